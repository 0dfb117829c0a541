// consumers.h — what Apple's arm64e code does with the code and isa pointers FernLoop hands it,
// written out as the instructions that code executes, for aarch64 Linux under an emulator whose
// keys are enforced.
//
// Each consumer authenticates, re-signs and branches as the named Apple source does, with its own
// instructions and its own discriminators, never through darwin/src/ptrauth.h: a wrong key,
// operand or blend in the seam then shows as a fault here, as it would on a phone. A failed
// authentication poisons the pointer (qemu 7.2's max CPU has no FPAC, whose authentication would
// trap at once); a re-signing of a poisoned pointer keeps it poisoned; the branch or load through
// it faults.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace apple {

// ---- the instructions ------------------------------------------------------------------------

inline void* paciza(void* p) { asm("paciza %0" : "+r"(p)); return p; }
inline void* autiza(void* p) { asm("autiza %0" : "+r"(p)); return p; }
inline void* pacia(void* p, const void* m) { asm("pacia %0, %1" : "+r"(p) : "r"(m)); return p; }
inline void* autia(void* p, const void* m) { asm("autia %0, %1" : "+r"(p) : "r"(m)); return p; }
inline void* pacda(void* p, unsigned long m) { asm("pacda %0, %1" : "+r"(p) : "r"(m)); return p; }
inline void* autda(void* p, unsigned long m) { asm("autda %0, %1" : "+r"(p) : "r"(m)); return p; }
inline void* xpaci(void* p) { asm("xpaci %0" : "+r"(p)); return p; }
inline void* xpacd(void* p) { asm("xpacd %0" : "+r"(p)); return p; }

// Everything a call may change besides x0-x2, x16 and x17, which the calls below name as operands.
#define APPLE_CALL_CLOBBERS                                                                                     \
  "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x18", "x30", "v0", "v1", \
      "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16", "v17",   \
      "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc",   \
      "memory"

// A call through a pointer signed with key IA and `modifier` (blraa), arguments in x0-x2.
inline unsigned long callBlraa(void* fn, const void* modifier, unsigned long a0, unsigned long a1 = 0,
                               unsigned long a2 = 0) {
  register unsigned long x0 asm("x0") = a0;
  register unsigned long x1 asm("x1") = a1;
  register unsigned long x2 asm("x2") = a2;
  register void* x17 asm("x17") = fn;
  register const void* x16 asm("x16") = modifier;
  asm volatile("blraa x17, x16" : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x17), "+r"(x16) : : APPLE_CALL_CLOBBERS);
  return x0;
}

// A call through a C function pointer as code built with -fptrauth-calls makes it: key IA,
// discriminator 0 (blraaz).
inline unsigned long callBlraaz(void* fn, unsigned long a0, unsigned long a1 = 0, unsigned long a2 = 0) {
  register unsigned long x0 asm("x0") = a0;
  register unsigned long x1 asm("x1") = a1;
  register unsigned long x2 asm("x2") = a2;
  register void* x17 asm("x17") = fn;
  asm volatile("blraaz x17" : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x17) : : APPLE_CALL_CLOBBERS);
  return x0;
}

#undef APPLE_CALL_CLOBBERS

// ---- libobjc (objc4) -------------------------------------------------------------------------

// method_t::big of objc-runtime-new.h. Its imp is a MethodListIMP, IMP __ptrauth_objc_method_list_imp
// (objc-ptrauth.h): key IA, the field's address.
struct Method {
  const char* name;
  const char* types;
  void* imp;
};

// class_addMethod and method_setImplementation store the caller's IMP through method_t::setImp:
// the assignment of a plain IMP (key IA, discriminator 0) to the qualified field authenticates it
// so and signs it with the field's address.
inline void setImplementation(Method& m, void* imp) { m.imp = pacia(autiza(imp), &m.imp); }

// method_getImplementation: the field read through its qualifier and handed out as a plain IMP.
inline void* getImplementation(const Method& m) { return paciza(autia(m.imp, &m.imp)); }

// class_replaceMethod on a method the class has: the implementation before, then the new one.
inline void* replaceImplementation(Method& m, void* imp) {
  void* old = getImplementation(m);
  setImplementation(m, imp);
  return old;
}

// A call of a method's implementation as objc-msg-arm64.s's _method_invoke makes it: the imp and
// its field's address in x17 and x16, then TailCallMethodListImp (braa x17, x16), self in x0 and
// the selector in x1. A send that misses the cache reads the same field through its qualifier
// first (method_t::imp), so a wrong signature faults there as well. Called here, so blraa.
inline long send(const Method& m, void* self, long argument) {
  return static_cast<long>(callBlraa(m.imp, &m.imp, reinterpret_cast<unsigned long>(self),
                                     reinterpret_cast<unsigned long>(m.name), static_cast<unsigned long>(argument)));
}

// ---- ElleKit ---------------------------------------------------------------------------------

// MSHookMessageEx (Objective-C.swift, messageHook): the replacement is made callable
// (PAC.swift makeCallable, ellekitc.c sign_pointer: stripped, then signed IA/0) and given to
// class_replaceMethod; the implementation it replaced is made callable the same way and written
// to *result, so the caller gets it signed IA/0.
inline void hookMessage(Method& m, void* replacement, void** result) {
  void* old = replaceImplementation(m, paciza(xpaci(replacement)));
  if (result) *result = paciza(xpaci(old));
}

// ---- libdispatch -----------------------------------------------------------------------------

// _dispatch_client_callout (client_callout.mm): f(ctxt), a plain C function pointer call in code
// built with -fptrauth-calls.
inline void clientCallout(void* context, void* work) { callBlraaz(work, reinterpret_cast<unsigned long>(context)); }

// ---- libclosure ------------------------------------------------------------------------------

// Block_layout, Block_descriptor_1 and Block_descriptor_2 of Block_private.h. The isa is
// __ptrauth_objc_isa_pointer (key DA, the field's address blended with 0x6AE1, objc4's
// ISA_SIGNING_DISCRIMINATOR); invoke, copy and dispose are StorageSignedFunctionPointers (key IA,
// ptrauth_key_block_function, the field's address).
struct BlockLayout {
  void* isa;
  int flags;
  int reserved;
  void* invoke;
  void* descriptor;
};

struct BlockDescriptor1 {
  unsigned long reserved;
  unsigned long size;
};

struct BlockDescriptor2 {
  void* copy;
  void* dispose;
};

constexpr int kBlockRefcountMask = 0xfffe;
constexpr int kBlockDeallocating = 0x0001;
constexpr int kBlockNeedsFree = 1 << 24;
constexpr int kBlockHasCopyDispose = 1 << 25;
constexpr int kBlockIsGlobal = 1 << 28;

// objc4's ISA_MASK where pointer authentication is on (isa.h), and the isa discriminator's blend
// as objc-msg-arm64.s's ExtractISA writes it: movk of 0x6AE1 into the address's top 16 bits.
constexpr unsigned long kIsaMask = 0x007ffffffffffff8ul;
inline unsigned long isaModifier(const void* field) {
  unsigned long m = reinterpret_cast<unsigned long>(field);
  asm("movk %0, #0x6AE1, lsl #48" : "+r"(m));
  return m;
}

// The class _Block_copy gives a heap block (_NSConcreteMallocBlock): first word kMallocBlockMark.
constexpr unsigned long kMallocBlockMark = 0x4EA9B10C;
inline void* mallocBlockClass[32] = {reinterpret_cast<void*>(kMallocBlockMark)};

// _Block_get_descriptor: a large descriptor's pointer is stripped (key DA), never authenticated.
inline BlockDescriptor1* descriptorOf(const BlockLayout* block) {
  return static_cast<BlockDescriptor1*>(xpacd(block->descriptor));
}

inline BlockDescriptor2* helpersOf(const BlockLayout* block) {
  return reinterpret_cast<BlockDescriptor2*>(descriptorOf(block) + 1);
}

// _Block_get_copy_fn and _Block_get_dispose_fn: StorageSignedFunctionPointer::completeReadFn
// authenticates the helper with its field's address and re-signs it as a C function pointer
// (ptrauth_auth_function), which _call_custom_copy_helper and _call_custom_dispose_helper call.
inline void* helperFunction(void* const& field) { return paciza(autia(field, &field)); }

// _Block_copy (runtime.cpp) of a stack block: a bit copy, then the invoke pointer re-signed for
// its new place (StorageSignedFunctionPointer::prepareWrite of the other's: authenticated with
// &src->invoke, signed with &dst->invoke), the copy helper called on the copy, and the isa set
// last through its qualifier. The stack block's isa is not read.
inline void* blockCopy(const void* arg) {
  auto* src = static_cast<BlockLayout*>(const_cast<void*>(arg));
  if (src->flags & (kBlockNeedsFree | kBlockIsGlobal)) return src;
  std::size_t size = descriptorOf(src)->size;
  auto* dst = static_cast<BlockLayout*>(std::malloc(size));
  std::memmove(dst, src, size);
  dst->invoke = pacia(autia(src->invoke, &src->invoke), &dst->invoke);
  dst->flags &= ~(kBlockRefcountMask | kBlockDeallocating);
  dst->flags |= kBlockNeedsFree | 2;
  if (src->flags & kBlockHasCopyDispose)
    callBlraaz(helperFunction(helpersOf(src)->copy), reinterpret_cast<unsigned long>(dst),
               reinterpret_cast<unsigned long>(src));
  dst->isa = pacda(mallocBlockClass, isaModifier(&dst->isa));
  return dst;
}

// _Block_release (runtime.cpp) of a heap block whose last reference goes: the dispose helper,
// then free.
inline void blockRelease(const void* arg) {
  auto* block = static_cast<BlockLayout*>(const_cast<void*>(arg));
  if (!(block->flags & kBlockNeedsFree)) return;
  block->flags -= 2;
  if ((block->flags & kBlockRefcountMask) != 0) return;
  if (block->flags & kBlockHasCopyDispose)
    callBlraaz(helperFunction(helpersOf(block)->dispose), reinterpret_cast<unsigned long>(block));
  std::free(block);
}

// A call of a block, as clang emits it for arm64e: invoke loaded and called with blraa and the
// field's address, the block itself in x0.
inline long blockInvoke(const void* arg, long argument) {
  auto* block = static_cast<const BlockLayout*>(arg);
  return static_cast<long>(
      callBlraa(block->invoke, &block->invoke, reinterpret_cast<unsigned long>(block), static_cast<unsigned long>(argument)));
}

// A read of a block's class where libobjc reads an object's (ExtractISA in
// ISA_SIGNING_AUTH mode): masked, authenticated with key DA and the blended field address, then
// loaded from, as a message send loads the class's cache. Answers the class's first word.
inline unsigned long blockClassWord(const void* arg) {
  auto* block = static_cast<const BlockLayout*>(arg);
  void* cls = reinterpret_cast<void*>(reinterpret_cast<unsigned long>(block->isa) & kIsaMask);
  cls = autda(cls, isaModifier(&block->isa));
  return *static_cast<volatile unsigned long*>(cls);
}

}  // namespace apple
