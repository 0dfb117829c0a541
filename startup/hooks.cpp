// hooks.cpp — the hook table and its installation.
#include "hooks.h"

#include <cstring>
#include <iterator>

#include "platform/substrate.h"

namespace {

HookRow table[] = {
    {"SBIconView", Side::Instances, "applicationShortcutItems", Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"SBIconView", Side::ClassObject, "activateShortcut:withBundleIdentifier:forIconView:", Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"_UIContextMenuActionView", Side::Instances, "initWithTitle:subtitle:image:", Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"_UIContextMenuActionView", Side::Instances, "setTitle:", Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"_UIContextMenuCellContentView", Side::Instances, "setTitle:", Routine::SpringBoard, Generation::Modern, nullptr, nullptr, nullptr},
    {"SBUIAppIconForceTouchControllerDataProvider", Side::Instances, "applicationShortcutItems", Routine::SpringBoard, Generation::Legacy, nullptr, nullptr, nullptr},
    {"SBUIAppIconForceTouchController", Side::Instances, "appIconForceTouchShortcutViewController:activateApplicationShortcutItem:", Routine::SpringBoard, Generation::Legacy, nullptr, nullptr, nullptr},
    {"SBUIAction", Side::Instances, "initWithTitle:subtitle:image:badgeView:handler:", Routine::SpringBoard, Generation::Legacy, nullptr, nullptr, nullptr},
    {"PSListController", Side::Instances, "viewDidAppear:", Routine::PathFinder, Generation::Any, nullptr, nullptr, nullptr},
    {"PSListController", Side::Instances, "fernLoop_handleLongPress:", Routine::PathFinder, Generation::Any, "v@:@", nullptr, nullptr},
    {"PreferencesAppController", Side::Instances, "application:didFinishLaunchingWithOptions:", Routine::SettingsActions, Generation::Any, nullptr, nullptr, nullptr},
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
