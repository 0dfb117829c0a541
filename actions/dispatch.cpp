// dispatch.cpp — the activation replacements and the action of each configured item.
#include <vector>

#include "actions.h"
#include "messages/messages.h"
#include "platform/task.h"
#include "startup/hooks.h"

namespace {

// One row of the table performItemAction searches: word is compared with the whole lower-cased
// title, and startCommand launches program for the first row that matches. Words must be lower
// case here, or no title could equal them.
struct Command {
  const char16_t* word;
  const char* program;
  const char* arguments[2];  // nullptr-terminated when shorter
  // When false, startCommand never calls setArguments and the task keeps its defaults.
  bool setsArguments;
};

// In the order of testing.
constexpr Command kCommands[] = {
    {u"respring", "/usr/bin/killall", {"SpringBoard", nullptr}, true},
    {u"safe mode", "/usr/bin/killall", {"-SEGV", "SpringBoard"}, true},
    {u"uicache", "/usr/bin/uicache", {nullptr, nullptr}, false},
    {u"ldrestart", "/usr/bin/sreboot", {nullptr, nullptr}, false},
};

// Builds a fresh task for each call and returns once it is launched, without waiting for it to
// exit.
void startCommand(const Command& command) {
  Ref<NSTask> task = NSTask::new_();
  task->setLaunchPath(NSString::withUTF8(command.program));
  if (command.setsArguments) {
    std::vector<StrongId> args;
    // Skips empty slots: "respring" passes one argument to killall, "safe mode" passes two.
    for (const char* a : command.arguments)
      if (a) args.push_back(NSString::withUTF8(a));
    task->setArguments(NSArray::withObjects(std::move(args)));
  }
  // A program that is missing or not executable makes launch raise; uncaught, that would take
  // SpringBoard down into safe mode. The failure is the command's, not SpringBoard's.
  try {
    task->launch();
  } catch (const NSException&) {
  }
}

// Both replacements use this test to tell configured items from others. An item with a nil type is
// not ours.
bool isOurs(id item) {
  Ref<NSString> type = send<"type", Ref<NSString>>(item);
  return type && type->isEqualToString(NSSTR("FernLoopItem"));
}

void (*orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView_)(id, SEL, id, id, id);
void hook_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView_(id self, SEL _cmd, id item, id bundle,
                                                                             id iconView) {
  // Our action runs first; the original is then called for every item, ours included, with its
  // arguments unchanged.
  if (isOurs(item)) performItemAction(item);
  orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView_(self, _cmd, item, bundle, iconView);
}

void (*orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem_)(
    id, SEL, id, id);
void hook_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem_(
    id self, SEL _cmd, id controller, id item) {
  if (isOurs(item)) performItemAction(item);
  orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem_(
      self, _cmd, controller, item);
}

}  // namespace

// Tests the command table, then "home" and "search", and treats what is left as a Settings page.
// Case is ignored but the match is exact: "Respring" starts killall, while "respring/x" goes to
// openSettingsPage.
void performItemAction(id item) {
  Ref<NSString> title = send<"localizedTitle", Ref<NSString>>(item);
  if (!title) return;  // an item without a title names nothing to do
  Ref<NSString> word = title->lowercaseString();
  for (const Command& command : kCommands)
    if (word->isEqualTo(command.word)) {
      startCommand(command);
      return;
    }
  if (word->isEqualTo(u"home")) {
    // Registered before the request is posted, so no launch can fall between the two steps
    // unobserved.
    addSettingsAppLaunchObserverWithBlock(postGoHomeRequest);
    postGoHomeRequest();
    return;
  }
  if (word->isEqualTo(u"search")) {
    addSettingsAppLaunchObserverWithBlock(postSearchRequest);
    postSearchRequest();
    return;
  }
  // Passes the original title, not the lower-cased word, so "WIFI" reaches the URL with its
  // capitals.
  openSettingsPage(title);
}

// Each replacement calls through its orig_ pointer without a null check, so that pointer must be
// filled before the replacement can run.
void supplyActionHooks() {
  supplyHook("SBIconView", Side::ClassObject, "activateShortcut:withBundleIdentifier:forIconView:",
             hook_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView_,
             &orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView_);
  supplyHook("SBUIAppIconForceTouchController", Side::Instances,
             "appIconForceTouchShortcutViewController:activateApplicationShortcutItem:",
             hook_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem_,
             &orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem_);
}
