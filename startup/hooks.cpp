// hooks.cpp — the hook table and its installation.
#include "hooks.h"

#include <cstring>
#include <iterator>

#include "platform/substrate.h"

namespace {

HookRow table[] = {
    {"SBIconView", "applicationShortcutItems", Side::Instances, Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"SBIconView", "activateShortcut:withBundleIdentifier:forIconView:", Side::ClassObject, Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"_UIContextMenuActionView", "initWithTitle:subtitle:image:", Side::Instances, Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"_UIContextMenuActionView", "setTitle:", Side::Instances, Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"_UIContextMenuCellContentView", "setTitle:", Side::Instances, Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"SBUIAppIconForceTouchControllerDataProvider", "applicationShortcutItems", Side::Instances, Routine::SpringBoard, Generation::Legacy, nullptr, nullptr, nullptr},
    {"SBUIAppIconForceTouchController", "appIconForceTouchShortcutViewController:activateApplicationShortcutItem:", Side::Instances, Routine::SpringBoard, Generation::Legacy, nullptr, nullptr, nullptr},
    {"SBUIAction", "initWithTitle:subtitle:image:badgeView:handler:", Side::Instances, Routine::SpringBoard, Generation::Legacy, nullptr, nullptr, nullptr},
    {"PSListController", "viewDidAppear:", Side::Instances, Routine::PathFinder, Generation::Any, nullptr, nullptr, nullptr},
    {"PSListController", "fernLoop_handleLongPress:", Side::Instances, Routine::PathFinder, Generation::Any, "v@:@", nullptr, nullptr},
    {"PreferencesAppController", "application:didFinishLaunchingWithOptions:", Side::Instances, Routine::SettingsActions, Generation::Any, nullptr, nullptr, nullptr},
};

}  // namespace

void (*settingsStartupStep)() = nullptr;

void supplyRow(const char* className, Side side, const char* selector, IMP replacement, IMP* slot) {
  for (HookRow& row : table)
    if (row.side == side && std::strcmp(row.className, className) == 0 && std::strcmp(row.selector, selector) == 0) {
      row.replacement = replacement;
      row.slot = slot;
      return;
    }
}

void installRows(Routine routine, Generation generation) {
  // The components supply their replacements the first time a routine gets this far, so that a
  // process the library does not act in pays nothing for them.
  static const bool supplied = (supplyMenuHooks(), supplyActionHooks(), supplySettingsHooks(), true);
  (void)supplied;
  // Consecutive rows of one class share one lookup.
  const char* lastName = nullptr;
  Class cls = nullptr;
  for (HookRow& row : table) {
    if (row.routine != routine || row.generation != generation || !row.replacement) continue;
    if (!lastName || std::strcmp(lastName, row.className) != 0) {
      cls = objc_getClass(row.className);
      lastName = row.className;
    }
    Class target = row.side == Side::ClassObject ? object_getClass(objc_classObject(cls)) : cls;
    SEL sel = sel_registerName(row.selector);
    if (row.addedTypes)
      class_addMethod(target, sel, row.replacement, row.addedTypes);
    else
      MSHookMessageEx(target, sel, row.replacement, row.slot);
  }
}
