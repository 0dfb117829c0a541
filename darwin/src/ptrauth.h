// ptrauth.h — where this library's plain arm64 code meets Apple's arm64e code: the signing and
// authentication of the code and isa pointers that cross, and nothing else.
//
// The library is compiled as plain arm64 for both slices of the iPhone dylib: its own calls and
// returns carry no pointer authentication. Apple's code in an arm64e process authenticates what
// it is handed and signs what it hands back, so each crossing signs or authenticates as the
// arm64e ABI says (libobjc, libclosure and libdispatch are compiled with -fptrauth-calls):
//   - a C function pointer (an IMP for class_addMethod or a hooking library, a dispatch or
//     notification callback) is signed with key IA and discriminator 0;
//   - a block's invoke, copy and dispose pointers are signed with key IA and the address of the
//     field that holds them (libclosure's StorageSignedFunctionPointer);
//   - a block's isa is signed with key DA and the field's address blended with 0x6AE1
//     (__ptrauth_objc_isa_pointer).
// The arm64e slice is built with FERNLOOP_PTRAUTH, and only there do these functions hold
// pointer-authentication instructions: A8-A11 chips lack the non-hint ones, so the arm64 slice
// (and every other build) gets the pointers back unchanged. In a process whose keys are off, the
// instructions leave the pointers as they are. Nothing here includes another header, so the same
// functions are built for aarch64 Linux and exercised under an emulator that enforces the keys.
#pragma once

namespace ptrauth {

// The discriminator arm64e code uses for an isa field at `field`: the field's address with its
// top 16 bits replaced by 0x6AE1 (ptrauth_blend_discriminator).
inline unsigned long isaDiscriminator(const void* field) {
  return (reinterpret_cast<unsigned long>(field) & 0x0000FFFFFFFFFFFFul) | (0x6AE1ul << 48);
}

#if defined(FERNLOOP_PTRAUTH)

// The functions are always inlined and the instructions written out, since this compiler emits
// no pointer authentication of its own for the arm64 target.
#define FL_PTRAUTH_INLINE inline __attribute__((always_inline))

// A C function pointer as arm64e code calls one: key IA, discriminator 0 (paciza).
FL_PTRAUTH_INLINE void* signFunction(void* fn) {
  asm("paciza %0" : "+r"(fn));
  return fn;
}

// A code pointer kept at `field`, as libclosure keeps a block's invoke, copy and dispose: key IA,
// the field's address (pacia).
FL_PTRAUTH_INLINE void* signFunctionAt(void* fn, const void* field) {
  asm("pacia %0, %1" : "+r"(fn) : "r"(field));
  return fn;
}

// A block's isa at `field`: key DA, the field's address blended with 0x6AE1 (pacda).
FL_PTRAUTH_INLINE void* signIsaAt(void* isa, const void* field) {
  asm("pacda %0, %1" : "+r"(isa) : "r"(isaDiscriminator(field)));
  return isa;
}

// A C function pointer arm64e code handed back (a saved implementation), authenticated as key IA,
// discriminator 0 (autiza), so that a plain branch can call it. A pointer that was not signed so
// comes back poisoned, and the branch to it faults, as an authenticating branch would.
FL_PTRAUTH_INLINE void* authFunction(void* fn) {
  asm("autiza %0" : "+r"(fn));
  return fn;
}

#undef FL_PTRAUTH_INLINE

#else

inline void* signFunction(void* fn) { return fn; }
inline void* signFunctionAt(void* fn, const void*) { return fn; }
inline void* signIsaAt(void* isa, const void*) { return isa; }
inline void* authFunction(void* fn) { return fn; }

#endif

// A block literal made by hand, signed where it lies as a compiler for arm64e signs one: its isa
// (key DA, blended field address) and its invoke (key IA, field address). `Literal` has the
// blocks ABI's fields isa and invoke.
template <class Literal>
void signBlockLiteral(Literal& literal) {
  literal.isa = signIsaAt(literal.isa, &literal.isa);
  literal.invoke = reinterpret_cast<decltype(literal.invoke)>(
      signFunctionAt(reinterpret_cast<void*>(literal.invoke), &literal.invoke));
}

// A block descriptor's copy and dispose helpers, signed in place (key IA, field address), as
// libclosure authenticates them. Signed once: the descriptor is shared by every block of its kind.
template <class Descriptor>
void signBlockHelpers(Descriptor& descriptor) {
  descriptor.copy = reinterpret_cast<decltype(descriptor.copy)>(
      signFunctionAt(reinterpret_cast<void*>(descriptor.copy), &descriptor.copy));
  descriptor.dispose = reinterpret_cast<decltype(descriptor.dispose)>(
      signFunctionAt(reinterpret_cast<void*>(descriptor.dispose), &descriptor.dispose));
}

}  // namespace ptrauth
