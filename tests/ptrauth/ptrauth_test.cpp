// ptrauth_test.cpp — darwin/src/ptrauth.h against Apple's arm64e consumers (consumers.h), on
// aarch64 Linux under `qemu-aarch64 -cpu max`, whose keys are enforced as a phone's are.
//
// Built twice from this source: with FERNLOOP_PTRAUTH, as the arm64e slice is, and without, as
// the arm64 slice and every other build are. `PROGRAM CASE` runs one case in a forked child and
// compares how the child ended (it ran to the end and its check held, or a signal killed it) with
// what the case expects in this build; `PROGRAM --list` names this build's cases. Exit status 0
// when they agree, 1 when not, 2 for a case this build does not have.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "consumers.h"
#include "ptrauth.h"

namespace {

#if defined(FERNLOOP_PTRAUTH)
constexpr bool kSeamSigns = true;
#else
constexpr bool kSeamSigns = false;
#endif

// What a test forges: a code pointer signed with key IB, or with a data key.
void* pacizb(void* p) { asm("pacizb %0" : "+r"(p)); return p; }
void* pacdza(void* p) { asm("pacdza %0" : "+r"(p)); return p; }

template <class F>
void* code(F* fn) {
  return reinterpret_cast<void*>(fn);
}

// ---- the library's side: plain arm64 code, as FernLoop's own ----------------------------------

using Imp = long (*)(void* self, const char* cmd, long argument);

long doubled(void*, const char*, long argument) { return argument * 2; }

// A hook's replacement calls the implementation it replaced as SavedImplementation does
// (platform/runtime.h): authenticated by the seam, then a plain blr.
void* savedImplementation;
long replacement(void* self, const char* cmd, long argument) {
  auto original = reinterpret_cast<Imp>(ptrauth::authFunction(savedImplementation));
  return original(self, cmd, argument) + 1000;
}

void addSeven(void* context) { *static_cast<long*>(context) += 7; }

// A block of one long capture, laid out as darwin/src/foundation.cpp lays out its blocks: the
// blocks ABI's literal and a descriptor with copy and dispose helpers, a signature and a layout.
struct Descriptor {
  unsigned long reserved;
  unsigned long size;
  void (*copy)(void* dst, const void* src);
  void (*dispose)(const void* block);
  const char* signature;
  const char* layout;
};

struct Literal {
  void* isa;
  int flags;
  int reserved;
  long (*invoke)(void* block, long argument);
  const Descriptor* descriptor;
  long addend;
};

static_assert(offsetof(Literal, isa) == offsetof(apple::BlockLayout, isa));
static_assert(offsetof(Literal, flags) == offsetof(apple::BlockLayout, flags));
static_assert(offsetof(Literal, invoke) == offsetof(apple::BlockLayout, invoke));
static_assert(offsetof(Literal, descriptor) == offsetof(apple::BlockLayout, descriptor));
static_assert(offsetof(Descriptor, size) == offsetof(apple::BlockDescriptor1, size));
static_assert(offsetof(Descriptor, copy) == sizeof(apple::BlockDescriptor1) + offsetof(apple::BlockDescriptor2, copy));
static_assert(offsetof(Descriptor, dispose) ==
              sizeof(apple::BlockDescriptor1) + offsetof(apple::BlockDescriptor2, dispose));

// What the helpers and the invoke function did, in order: c(opy), i(nvoke), d(ispose).
char trace[8];
std::size_t traced;
void note(char event) {
  if (traced + 1 < sizeof trace) trace[traced++] = event;
}

void copyHelper(void* dst, const void* src) {
  static_cast<Literal*>(dst)->addend = static_cast<const Literal*>(src)->addend + 1;
  note('c');
}
void disposeHelper(const void*) { note('d'); }
long invokeBlock(void* block, long argument) {
  note('i');
  return argument + static_cast<Literal*>(block)->addend;
}

constexpr unsigned long kStackBlockMark = 0x57AC6B10C;
void* stackBlockClass[32] = {reinterpret_cast<void*>(kStackBlockMark)};

constexpr int kBlockHasSignature = 1 << 30;
Descriptor descriptor = {0, sizeof(Literal), copyHelper, disposeHelper, "q16@?0q8", nullptr};

// A stack literal, signed where it lies as foundation.cpp's makeBlock signs one, its kind's
// descriptor signed in place (signedBlockDescriptor).
void makeSignedBlock(Literal& literal) {
  static const bool helpersSigned = (ptrauth::signBlockHelpers(descriptor), true);
  (void)helpersSigned;
  literal = {stackBlockClass, apple::kBlockHasCopyDispose | kBlockHasSignature, 0, invokeBlock, &descriptor, 41};
  ptrauth::signBlockLiteral(literal);
}

// The block's whole life on the platform: _Block_copy, a call, _Block_release.
bool blockLives(Literal& literal) {
  void* heap = apple::blockCopy(&literal);
  long answer = apple::blockInvoke(heap, 0);
  apple::blockRelease(heap);
  return answer == 42 && std::strcmp(trace, "cid") == 0;
}

// ---- the cases ---------------------------------------------------------------------------------

// Keys are on: signing changes a pointer, stripping and authenticating give it back, an unsigned
// pointer authenticated comes back changed, and keys IA and IB sign differently.
bool keysAreOn() {
  void* p = code(doubled);
  void* s = apple::paciza(p);
  return s != p && apple::xpaci(s) == p && apple::autiza(s) == p && apple::autiza(p) != p && pacizb(p) != s;
}

// class_addMethod with what addMethod hands it, then a message send.
bool objcCallsTheImp() {
  apple::Method method{"doubled:", "q24@0:8q16", nullptr};
  apple::setImplementation(method, ptrauth::signFunction(code(doubled)));
  return apple::send(method, &method, 21) == 42;
}

// MSHookMessageEx with what hookMessage hands it, on a method the image signed for its field; a
// message send reaches the replacement, whose saved implementation reaches the original.
bool hookReachesTheOriginal() {
  apple::Method method{"doubled:", "q24@0:8q16", nullptr};
  method.imp = apple::pacia(code(doubled), &method.imp);
  apple::hookMessage(method, ptrauth::signFunction(code(replacement)), &savedImplementation);
  return apple::send(method, &method, 21) == 1042;
}

// dispatch_after_f's work, as dispatchAfter signs it, called back with its context.
bool dispatchCallsTheWork() {
  long counter = 35;
  apple::clientCallout(&counter, ptrauth::signFunction(code(addSeven)));
  return counter == 42;
}

bool blockLivesOnThePlatform() {
  Literal literal;
  makeSignedBlock(literal);
  return blockLives(literal);
}

// The stack literal's class read where it lies, and its heap copy's, which _Block_copy signed.
bool blockClassIsRead() {
  Literal literal;
  makeSignedBlock(literal);
  if (apple::blockClassWord(&literal) != kStackBlockMark) return false;
  void* heap = apple::blockCopy(&literal);
  bool heapClassRead = apple::blockClassWord(heap) == apple::kMallocBlockMark;
  apple::blockRelease(heap);
  return heapClassRead;
}

bool ibSignedImp() {
  apple::Method method{"doubled:", "q24@0:8q16", nullptr};
  apple::setImplementation(method, pacizb(code(doubled)));
  return apple::send(method, &method, 21) == 42;
}

bool dataSignedCallback() {
  long counter = 35;
  apple::clientCallout(&counter, pacdza(code(addSeven)));
  return counter == 42;
}

// The invoke pointer signed as a C function pointer (discriminator 0), not with its field.
bool invokeSignedWithZero() {
  Literal literal;
  makeSignedBlock(literal);
  literal.invoke = reinterpret_cast<decltype(literal.invoke)>(apple::paciza(code(invokeBlock)));
  return blockLives(literal);
}

// A signed literal moved by memcpy: its invoke still carries the first field's address.
bool blockMovedByMemcpy() {
  Literal literal;
  makeSignedBlock(literal);
  Literal moved;
  std::memcpy(&moved, &literal, sizeof moved);
  return blockLives(moved);
}

// The helpers signed as C function pointers, not with their fields.
bool helpersSignedWithZero() {
  Literal literal;
  makeSignedBlock(literal);
  descriptor.copy = reinterpret_cast<decltype(descriptor.copy)>(apple::paciza(code(copyHelper)));
  descriptor.dispose = reinterpret_cast<decltype(descriptor.dispose)>(apple::paciza(code(disposeHelper)));
  return blockLives(literal);
}

// The isa signed with its field's bare address, without the 0x6AE1 blend.
bool isaSignedWithoutTheBlend() {
  Literal literal;
  makeSignedBlock(literal);
  literal.isa = apple::pacda(stackBlockClass, reinterpret_cast<unsigned long>(&literal.isa));
  return apple::blockClassWord(&literal) == kStackBlockMark;
}

enum class End { returns, faults };

// A case has a name in each build it runs in (none: it does not run there) and its end there.
struct Case {
  const char* name;       // with FERNLOOP_PTRAUTH
  const char* plainName;  // without: the seam hands every pointer over as it is
  bool (*body)();
  End withSeam;
  End withoutSeam;
};

constexpr Case kCases[] = {
    {"keys_are_on", "keys_are_on_in_the_unsigned_build", keysAreOn, End::returns, End::returns},
    {"objc_accepts_a_signed_imp", "unsigned_imp_faults_in_objc", objcCallsTheImp, End::returns, End::faults},
    {"saved_implementation_reaches_the_hooked_original", "signed_original_faults_without_authentication",
     hookReachesTheOriginal, End::returns, End::faults},
    {"dispatch_calls_a_signed_callback", "unsigned_callback_faults_in_dispatch", dispatchCallsTheWork, End::returns,
     End::faults},
    {"block_is_copied_called_and_released", "unsigned_block_faults_in_block_copy", blockLivesOnThePlatform,
     End::returns, End::faults},
    {"block_isa_authenticates_where_it_is_read", "unsigned_block_isa_faults_where_it_is_read", blockClassIsRead,
     End::returns, End::faults},
    {"ib_signed_imp_faults_in_objc", nullptr, ibSignedImp, End::faults, End::faults},
    {"da_signed_callback_faults_in_dispatch", nullptr, dataSignedCallback, End::faults, End::faults},
    {"invoke_signed_with_zero_faults_when_the_block_is_called", nullptr, invokeSignedWithZero, End::faults,
     End::faults},
    {"block_moved_by_memcpy_faults_when_its_copy_is_called", nullptr, blockMovedByMemcpy, End::faults, End::faults},
    {"helpers_signed_with_zero_fault_in_block_copy", nullptr, helpersSignedWithZero, End::faults, End::faults},
    {"isa_signed_without_the_blend_faults_where_it_is_read", nullptr, isaSignedWithoutTheBlend, End::faults,
     End::faults},
};

const char* nameHere(const Case& c) { return kSeamSigns ? c.name : c.plainName; }

const char* describe(End end) { return end == End::returns ? "runs to the end" : "faults (SIGSEGV or SIGILL)"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Case& c : kCases)
      if (nameHere(c)) std::printf("%s\n", nameHere(c));
    return 0;
  }
  const Case* found = nullptr;
  for (const Case& c : kCases)
    if (argc == 2 && nameHere(c) && std::strcmp(argv[1], nameHere(c)) == 0) found = &c;
  if (!found) {
    std::fprintf(stderr, "usage: %s CASE, one of those --list names\n", argv[0]);
    return 2;
  }
  End expected = kSeamSigns ? found->withSeam : found->withoutSeam;

  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    // A fault is the expected end of half the cases: no core file for it.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    _exit(found->body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    std::perror("waitpid");
    return 1;
  }
  bool agrees = false;
  if (WIFEXITED(status)) {
    bool held = WEXITSTATUS(status) == 0;
    std::printf("%s: ran to the end, %s\n", argv[1], held ? "and what it called answered right" : "but its check failed");
    agrees = held && expected == End::returns;
  } else if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    std::printf("%s: died by signal %d (%s)\n", argv[1], signal, strsignal(signal));
    agrees = (signal == SIGSEGV || signal == SIGILL) && expected == End::faults;
  }
  std::printf("%s: expected: %s (%s FERNLOOP_PTRAUTH) — %s\n", argv[1], describe(expected),
              kSeamSigns ? "with" : "without", agrees ? "agrees" : "DISAGREES");
  return agrees ? 0 : 1;
}
