// fernloop-root.cpp — FernLoop's set-user-ID root helper. SpringBoard runs as mobile and what it
// starts inherits that, while ldrestart and a userspace reboot need root. The helper takes
// exactly one word of a fixed table and replaces itself by that word's fixed program with fixed
// arguments, as root, in an environment of its own.
//
//   fernloop-root ldrestart          the jailbreak's ldrestart
//   fernloop-root userspace-reboot   the jailbreak's launchctl reboot userspace
//
// Exit statuses (sysexits): 64 a command line other than one word of the table, 77 a caller
// that is neither mobile nor root or a helper that cannot become root, 69 a target program the
// jailbreak lacks, 71 an exec that failed.
#include "helper.h"

namespace {

// Every program lives under the jailbreak's root, the build's one layout constant: "" (rootful)
// or "/var/jb" (rootless).
#define JAILBREAK(path) FERNLOOP_JAILBREAK_ROOT path

constexpr unsigned kRoot = 0;
constexpr unsigned kMobile = 501;

struct Word {
  const char* word;
  // Where the program may be, in the order looked at: the first that is a program is run.
  const char* programs[2];
  // The arguments after the program's name, null-terminated.
  const char* arguments[3];
};

// Procursus installs launchctl in usr/bin (bin/launchctl links to it); the older bootstraps
// have it in bin only.
constexpr Word kWords[] = {
    {"ldrestart", {JAILBREAK("/usr/bin/ldrestart"), nullptr}, {nullptr}},
    {"userspace-reboot", {JAILBREAK("/usr/bin/launchctl"), JAILBREAK("/bin/launchctl")}, {"reboot", "userspace", nullptr}},
};

// The target's whole environment.
constexpr const char* kEnvironment[] = {
    "PATH=" JAILBREAK("/usr/bin") ":" JAILBREAK("/bin") ":" JAILBREAK("/usr/sbin") ":" JAILBREAK("/sbin") ":/usr/bin:/bin:/usr/sbin:/sbin",
    nullptr};

bool same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

int main(int argc, char** argv) {
  // Who called is read first; after it, nothing of the caller's environment is.
  helper::Caller caller = helper::identify();
  helper::clearEnvironment();
  helper::settle();
  if (caller.realUser != kMobile && caller.realUser != kRoot) {
    helper::say("fernloop-root: only mobile and root may use this helper");
    return 77;
  }
  // The argument itself is never written back: it is the caller's text.
  const Word* word = nullptr;
  if (argc == 2)
    for (const Word& w : kWords)
      if (same(argv[1], w.word)) word = &w;
  if (!word) {
    helper::say("usage: fernloop-root ldrestart|userspace-reboot");
    return 64;
  }
  const char* program = nullptr;
  for (const char* p : word->programs)
    if (p && !program && helper::isProgram(p)) program = p;
  if (!program) {
    helper::say("fernloop-root: ", word->word, ": this jailbreak has no such program");
    return 69;
  }
  if (!helper::becomeRoot(caller)) {
    helper::say("fernloop-root: cannot become root: the helper must be owned by root and set-user-ID");
    return 77;
  }
  const char* args[4] = {program, nullptr, nullptr, nullptr};
  for (int i = 0; word->arguments[i]; ++i) args[i + 1] = word->arguments[i];
  helper::exec(program, args, kEnvironment);
  helper::say("fernloop-root: ", program, ": the exec failed");
  return 71;
}
