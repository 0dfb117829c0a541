// dispatch.cpp — the activation replacements and the action of each configured item.
#include "actions.h"
#include "messages/messages.h"
#include "startup/hooks.h"

namespace {

struct Command {
  NSString* (*word)();
  const char* program;
  const char* arguments[2];  // nullptr-terminated when shorter
  bool setsArguments;
};

// In the order of testing. The programs live under the jailbreak's root, the build's one
// layout constant: "" (rootful) or "/var/jb" (rootless).
constexpr Command kCommands[] = {
    {[] { return NSSTR("respring"); }, FERNLOOP_JAILBREAK_ROOT "/usr/bin/killall", {"SpringBoard", nullptr}, true},
    {[] { return NSSTR("safe mode"); }, FERNLOOP_JAILBREAK_ROOT "/usr/bin/killall", {"-SEGV", "SpringBoard"}, true},
    {[] { return NSSTR("uicache"); }, FERNLOOP_JAILBREAK_ROOT "/usr/bin/uicache", {nullptr, nullptr}, false},
    {[] { return NSSTR("ldrestart"); }, FERNLOOP_JAILBREAK_ROOT "/usr/bin/sreboot", {nullptr, nullptr}, false},
};

void startCommand(const Command& command) {
  StrongId task = send<"new", StrongId>(objc_getClass("NSTask"));
  send<"setLaunchPath:">(task, ns::string(command.program));
  if (command.setsArguments) {
    Ref<NSString> first = command.arguments[0] ? ns::string(command.arguments[0]) : nullptr;
    Ref<NSString> second = command.arguments[1] ? ns::string(command.arguments[1]) : nullptr;
    send<"setArguments:">(task, second ? ns::arrayOfStrings({first, second}) : ns::arrayOfStrings({first}));
  }
  // A program that is missing or not executable makes -launch raise; uncaught, that would take
  // SpringBoard down into safe mode. The failure is the command's, not SpringBoard's; the
  // exception is the platform's own, so it is caught whatever its type.
  try {
    send<"launch">(task);
  } catch (...) {
  }
}

bool isOurs(id item) { return ns::isEqualToString(send<"type", Ref<NSString>>(item), NSSTR("FernLoopItem")); }

}  // namespace

void (*orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView)(id, SEL, id, id, id);
void hook_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView(id self, SEL _cmd, id item, id bundle,
                                                                            id iconView) {
  if (isOurs(item)) performItemAction(item);
  orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView(self, _cmd, item, bundle, iconView);
}

void (*orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem)(
    id, SEL, id, id);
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
    if (ns::isEqualToString(word, command.word())) return startCommand(command);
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
