// dispatch.cpp — the activation replacements and the action of each configured item.
#include <optional>
#include <string_view>

#include "actions.h"
#include "menu/menu.h"
#include "messages/messages.h"
#include "hooks/queries.h"
#include "hooks/table.h"

namespace {

// Every program lives under the jailbreak's root, the build's one layout constant: "" (rootful)
// or "/var/jb" (rootless).
#define JAILBREAK(path) FERNLOOP_JAILBREAK_ROOT path

// FernLoop's own set-user-ID helper, which the package installs owned by root: SpringBoard runs
// as mobile, and what it starts inherits that, while ldrestart and a userspace reboot need root.
// It takes one word of its fixed table and starts a fixed program for it.
constexpr std::string_view kRootHelper = JAILBREAK("/usr/libexec/fernloop/fernloop-root");

// One start of a program: its path and at most two arguments (an empty one is none); without
// arguments the task's argument list is left unset. Texts written in the source, their lengths
// known where they are written, so that the library asks the C library for nothing.
struct Program {
  std::string_view path;
  std::string_view arguments[2];
};

// What a command word does on the phone as it is now: a program to start, or none, and then the
// line the system log gets instead.
struct Decision {
  std::optional<Program> program;
  Ref<NSString> reason;
};

Decision starts(Program program) { return {program, nullptr}; }
Decision nothing(Ref<NSString> reason) { return {std::nullopt, std::move(reason)}; }

// Whether a path of the phone names something. Asked at the moment a command runs, since
// packages come and go while SpringBoard lives.
bool exists(std::string_view path) {
  StrongId manager = send<"defaultManager", StrongId>(objc_getClass("NSFileManager"));
  return send<"fileExistsAtPath:", BOOL>(manager, ns::string(path));
}

// The marks the jailbreaks leave. A Procursus bootstrap (every rootless jailbreak; palera1n,
// odysseyra1n, Odyssey and Taurine rootful) marks the jailbreak's root; checkra1n keeps its
// loader's disk image in /var; the Odyssey family (Chimera, Odyssey, Taurine) from the releases
// that survive a userspace reboot keeps its jailbreakd's property list in /odyssey.
bool procursusStrapped() { return exists(JAILBREAK("/.procursus_strapped")); }
bool checkra1n() { return exists("/var/checkra1n.dmg"); }
bool odysseyFamilyWithJailbreakd() { return exists("/odyssey/jailbreakd.plist"); }

// A userspace reboot ends every process above the kernel; the jailbreak comes back only where
// it re-enters launchd by itself: checkra1n from 0.12.2 on iOS 13 and 14, the Odyssey family
// where its jailbreakd's list is, and a Procursus launchctl on iOS 15 and later. Elsewhere
// (unc0ver, an Odyssey before 1.3, checkra1n on iOS 12) the phone would come back without it.
bool survivesUserspaceReboot(float version) {
  if (procursusStrapped() && version >= 15.0f) return true;
  if (odysseyFamilyWithJailbreakd()) return true;
  return checkra1n() && version >= 13.0f && version < 15.0f;
}

Decision respring() { return starts({JAILBREAK("/usr/bin/killall"), {"SpringBoard", {}}}); }
Decision safeMode() { return starts({JAILBREAK("/usr/bin/killall"), {"-SEGV", "SpringBoard"}}); }

// uikittools-ng's uicache prints its usage without an option, and -a is its rebuild of every
// application; saurik's uicache ignores its arguments. So -a is right on every bootstrap.
Decision uicache() { return starts({JAILBREAK("/usr/bin/uicache"), {"-a", {}}}); }

// sreboot is the set-user-ID tool of the ldrestarthelper package, already root. A bare
// ldrestart (unc0ver's, the Odyssey family's) run as mobile cannot stop the daemons, so it is
// run through the helper. Procursus ships none.
Decision ldrestart() {
  if (exists(JAILBREAK("/usr/bin/sreboot"))) return starts({JAILBREAK("/usr/bin/sreboot"), {{}, {}}});
  if (exists(JAILBREAK("/usr/bin/ldrestart"))) return starts({kRootHelper, {"ldrestart", {}}});
  return nothing(ns::string("FernLoop: ldrestart: this jailbreak has neither sreboot nor ldrestart; nothing was started"));
}

// launchd refuses a userspace reboot to mobile, so the helper asks for it as root.
Decision userspaceReboot() {
  Ref<NSString> version = systemVersion();
  if (!survivesUserspaceReboot(ns::floatValue(version)))
    return nothing(ns::stringWithFormat(
        NSSTR("FernLoop: userspace reboot: this jailbreak would not come back from one on iOS %@; nothing was started"),
        version));
  if (!exists(JAILBREAK("/usr/bin/launchctl")) && !exists(JAILBREAK("/bin/launchctl")))
    return nothing(ns::string("FernLoop: userspace reboot: this jailbreak has no launchctl; nothing was started"));
  return starts({kRootHelper, {"userspace-reboot", {}}});
}

struct Command {
  NSString* (*word)();
  Decision (*decide)();
};

// In the order of testing.
constexpr Command kCommands[] = {
    {[] { return NSSTR("respring"); }, respring},   {[] { return NSSTR("safe mode"); }, safeMode},
    {[] { return NSSTR("uicache"); }, uicache},     {[] { return NSSTR("ldrestart"); }, ldrestart},
    {[] { return NSSTR("userspace reboot"); }, userspaceReboot},
};

void start(const NSString* word, const Program& program) {
  StrongId task = send<"new", StrongId>(objc_getClass("NSTask"));
  Ref<NSString> path = ns::string(program.path);
  send<"setLaunchPath:">(task, path);
  if (!program.arguments[0].empty()) {
    Ref<NSString> first = ns::string(program.arguments[0]);
    Ref<NSString> second = !program.arguments[1].empty() ? ns::string(program.arguments[1]) : nullptr;
    send<"setArguments:">(task, second ? ns::arrayOfStrings({first, second}) : ns::arrayOfStrings({first}));
  }
  // A program that is missing or not executable is the command's failure, never SpringBoard's:
  // -launchAndReturnError: answers NO for it where -launch would raise, and an exception crossing
  // this library's frames is what an arm64e SpringBoard must never unwind (the library holds no
  // C++ exception machinery at all). A refusal is said in the system log, as nothing started.
  if (!send<"launchAndReturnError:", BOOL>(task, static_cast<id*>(nullptr)))
    ns::log(ns::stringWithFormat(NSSTR("FernLoop: %@: %@ could not be started"), word, path));
}

bool isOurs(id item) { return ns::isEqualToString(send<"type", Ref<NSString>>(item), NSSTR("FernLoopItem")); }

// +[SBIconView activateShortcut:withBundleIdentifier:forIconView:] (iOS 13 and later)
struct IconActivation : HookPoint<IconActivation, void(id, SEL, id, id, id)> {
  static void replacement(id self, SEL cmd, id item, id bundle, id iconView) {
    if (isOurs(item)) performItemAction(item);
    original(self, cmd, item, bundle, iconView);
  }
};

// -[SBUIAppIconForceTouchController appIconForceTouchShortcutViewController:activateApplicationShortcutItem:]
// (before iOS 13)
struct ForceTouchActivation : HookPoint<ForceTouchActivation, void(id, SEL, id, id)> {
  static void replacement(id self, SEL cmd, id controller, id item) {
    if (isOurs(item)) performItemAction(item);
    original(self, cmd, controller, item);
  }
};

}  // namespace

void performItemAction(id item) {
  // The item string, which an item drawn with a label keeps beside its title.
  Ref<NSString> title = itemStringOf(item);
  if (!title) return;  // an item without a title names nothing to do
  Ref<NSString> word = ns::lowercaseString(title);
  if (ns::isEqualToString(word, NSSTR("home"))) return requestNowAndAtNextLaunch(postGoHomeRequest);
  if (ns::isEqualToString(word, NSSTR("search"))) return requestNowAndAtNextLaunch(postSearchRequest);
  // Any other item ends a request still waiting for its launch: it belongs to that choice.
  cancelLaunchRequest();
  for (const Command& command : kCommands)
    if (ns::isEqualToString(word, command.word())) {
      Decision decision = command.decide();
      if (decision.program) start(command.word(), *decision.program);
      else ns::log(decision.reason);
      return;
    }
  openSettingsPage(title);
}

// ---- hook rows ---------------------------------------------------------------------------------

namespace {
using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for them.
constexpr HookRow kRows[] = {
    hook<"activateShortcut:withBundleIdentifier:forIconView:", IconActivation>("SBIconView", ClassObject, SpringBoard,
                                                                               Modern),
    hook<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:", ForceTouchActivation>(
        "SBUIAppIconForceTouchController", Instances, SpringBoard, Legacy),
};
}  // namespace

HookRows actionHookRows() { return kRows; }
