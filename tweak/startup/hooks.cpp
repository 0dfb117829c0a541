// hooks.cpp — the hook table and its installation.
#include "hooks.h"

#include <cstring>

#include "actions/actions.h"
#include "menu/menu.h"
#include "settings/settings.h"

namespace {

using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for it.
constexpr HookRow kHookTable[] = {
    hook<"applicationShortcutItems", hook_SBIconView_applicationShortcutItems, &orig_SBIconView_applicationShortcutItems>(
        "SBIconView", Instances, SpringBoard, Modern),
    hook<"activateShortcut:withBundleIdentifier:forIconView:",
         hook_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView,
         &orig_meta_SBIconView_activateShortcut_withBundleIdentifier_forIconView>("SBIconView", ClassObject,
                                                                                   SpringBoard, Modern),
    hook<"initWithTitle:subtitle:image:", hook_UIContextMenuActionView_initWithTitle_subtitle_image,
         &orig_UIContextMenuActionView_initWithTitle_subtitle_image>("_UIContextMenuActionView", Instances, SpringBoard,
                                                                     Modern),
    hook<"setTitle:", hook_UIContextMenuActionView_setTitle, &orig_UIContextMenuActionView_setTitle>(
        "_UIContextMenuActionView", Instances, SpringBoard, Modern),
    hook<"setTitle:", hook_UIContextMenuCellContentView_setTitle, &orig_UIContextMenuCellContentView_setTitle>(
        "_UIContextMenuCellContentView", Instances, SpringBoard, Modern),
    hook<"applicationShortcutItems", hook_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems,
         &orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems>(
        "SBUIAppIconForceTouchControllerDataProvider", Instances, SpringBoard, Legacy),
    hook<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:",
         hook_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem,
         &orig_SBUIAppIconForceTouchController_appIconForceTouchShortcutViewController_activateApplicationShortcutItem>(
        "SBUIAppIconForceTouchController", Instances, SpringBoard, Legacy),
    hook<"initWithTitle:subtitle:image:badgeView:handler:", hook_SBUIAction_initWithTitle_subtitle_image_badgeView_handler,
         &orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler>("SBUIAction", Instances, SpringBoard, Legacy),
    hook<"viewDidAppear:", hook_PSListController_viewDidAppear, &orig_PSListController_viewDidAppear>(
        "PSListController", Instances, PathFinder, Any),
    added<"fernLoop_handleLongPress:", added_PSListController_fernLoop_handleLongPress, "v@:@">("PSListController",
                                                                                                PathFinder, Any),
    hook<"application:didFinishLaunchingWithOptions:", hook_PreferencesAppController_application_didFinishLaunchingWithOptions,
         &orig_PreferencesAppController_application_didFinishLaunchingWithOptions>("PreferencesAppController", Instances,
                                                                                  SettingsActions, Any),
};

}  // namespace

void installRows(Routine routine, Generation generation) {
  // Consecutive rows of one class share one lookup.
  const char* lastName = nullptr;
  Class cls = nullptr;
  for (const HookRow& row : kHookTable) {
    if (row.routine != routine || row.generation != generation) continue;
    if (!lastName || std::strcmp(lastName, row.className) != 0) {
      cls = objc_getClass(row.className);
      lastName = row.className;
    }
    Class target = row.side == ClassObject ? object_getClass(classObject(cls)) : cls;
    row.install(target, sel_registerName(row.selector));
  }
}
