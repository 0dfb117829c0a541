// dispatch.cpp — the activation replacements and the action of each configured item.
#include <optional>

#include "actions.h"
#include "messages/messages.h"
#include "startup/hooks.h"

namespace {

// Every program lives under the jailbreak's root, the build's one layout constant: "" (rootful)
// or "/var/jb" (rootless).
#define JAILBREAK(path) FERNLOOP_JAILBREAK_ROOT path

// One start of a program: its path and at most two arguments, nullptr-terminated when shorter.
// Without arguments the task's argument list is left unset.
struct Program {
  const char* path;
  const char* arguments[2];
};

// Whether a path of the phone names something. Asked at the moment a command runs, since
// packages come and go while SpringBoard lives.
bool exists(const char* path) {
  StrongId manager = send<"defaultManager", StrongId>(objc_getClass("NSFileManager"));
  return send<"fileExistsAtPath:", BOOL>(manager, ns::string(path));
}

// Procursus bootstraps (every rootless jailbreak, and palera1n, Odyssey and Taurine rootful)
// leave this file at the jailbreak's root, and their uicache is uikittools-ng's.
bool procursusStrapped() { return exists(JAILBREAK("/.procursus_strapped")); }

// uikittools-ng's uicache only prints its help without options; -a is the rebuild of every
// application that the older uicache did when started bare. Without the Procursus mark the
// tool is taken to be the older one and started as before.
Program uicache() {
  if (procursusStrapped()) return {JAILBREAK("/usr/bin/uicache"), {"-a", nullptr}};
  return {JAILBREAK("/usr/bin/uicache"), {nullptr, nullptr}};
}

// sreboot where the bootstrap has it (the older rootful ones); Procursus has none and ships
// uikittools-ng's ldrestart, which stops every running service for launchd to start again.
Program ldrestart() {
  if (exists(JAILBREAK("/usr/bin/sreboot"))) return {JAILBREAK("/usr/bin/sreboot"), {nullptr, nullptr}};
  return {JAILBREAK("/usr/bin/ldrestart"), {nullptr, nullptr}};
}

// launchctl comes with the jailbreak, not with iOS: Procursus's package installs it in
// usr/bin under the jailbreak's root (bin/launchctl is only a link to it). A userspace reboot
// exists from iOS 15; before, the word starts nothing, as a command whose program is missing
// ends in nothing.
std::optional<Program> userspaceReboot() {
  StrongId device = send<"currentDevice", StrongId>(objc_getClass("UIDevice"));
  if (ns::floatValue(send<"systemVersion", Ref<NSString>>(device)) < 15.0f) return std::nullopt;
  return Program{JAILBREAK("/usr/bin/launchctl"), {"reboot", "userspace"}};
}

struct Command {
  NSString* (*word)();
  std::optional<Program> (*program)();
};

// In the order of testing.
constexpr Command kCommands[] = {
    {[] { return NSSTR("respring"); },
     [] { return std::optional<Program>({JAILBREAK("/usr/bin/killall"), {"SpringBoard", nullptr}}); }},
    {[] { return NSSTR("safe mode"); },
     [] { return std::optional<Program>({JAILBREAK("/usr/bin/killall"), {"-SEGV", "SpringBoard"}}); }},
    {[] { return NSSTR("uicache"); }, [] { return std::optional<Program>(uicache()); }},
    {[] { return NSSTR("ldrestart"); }, [] { return std::optional<Program>(ldrestart()); }},
    {[] { return NSSTR("userspace reboot"); }, userspaceReboot},
};

void start(const Program& program) {
  StrongId task = send<"new", StrongId>(objc_getClass("NSTask"));
  send<"setLaunchPath:">(task, ns::string(program.path));
  if (program.arguments[0]) {
    Ref<NSString> first = ns::string(program.arguments[0]);
    Ref<NSString> second = program.arguments[1] ? ns::string(program.arguments[1]) : nullptr;
    send<"setArguments:">(task, second ? ns::arrayOfStrings({first, second}) : ns::arrayOfStrings({first}));
  }
  // A program that is missing or not executable is the command's failure, never SpringBoard's:
  // -launchAndReturnError: answers NO for it where -launch would raise, and an exception crossing
  // this library's frames is what an arm64e SpringBoard must never unwind (the library holds no
  // C++ exception machinery at all). What it answers is not examined.
  send<"launchAndReturnError:", BOOL>(task, static_cast<id*>(nullptr));
}

bool isOurs(id item) { return ns::isEqualToString(send<"type", Ref<NSString>>(item), NSSTR("FernLoopItem")); }

}  // namespace

SavedImplementation<void (*)(id, SEL, id, id, id)> orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView;
void hook_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView(id self, SEL _cmd, id item, id bundle,
                                                                            id iconView) {
  if (isOurs(item)) performItemAction(item);
  orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView(self, _cmd, item, bundle, iconView);
}

SavedImplementation<void (*)(id, SEL, id, id)> orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem;
void hook_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem(
    id self, SEL _cmd, id controller, id item) {
  if (isOurs(item)) performItemAction(item);
  orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem(
      self, _cmd, controller, item);
}

void performItemAction(id item) {
  Ref<NSString> title = send<"localizedTitle", Ref<NSString>>(item);
  if (!title) return;  // an item without a title names nothing to do
  Ref<NSString> word = ns::lowercaseString(title);
  if (ns::isEqualToString(word, NSSTR("home"))) return requestNowAndAtNextLaunch(postGoHomeRequest);
  if (ns::isEqualToString(word, NSSTR("search"))) return requestNowAndAtNextLaunch(postSearchRequest);
  // Any other item ends a request still waiting for its launch: it belongs to that choice.
  cancelLaunchRequest();
  for (const Command& command : kCommands)
    if (ns::isEqualToString(word, command.word())) {
      if (std::optional<Program> program = command.program()) start(*program);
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
    hook<"activateShortcut:withBundleIdentifier:forIconView:",
         hook_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView,
         &orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView>("SBIconView", ClassObject,
                                                                                   SpringBoard, Modern),
    hook<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:",
         hook_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem,
         &orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem>(
        "SBUIAppIconForceTouchController", Instances, SpringBoard, Legacy),
};
}  // namespace

HookRows actionHookRows() { return kRows; }
