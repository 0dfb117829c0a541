// merge.cpp — the shortcut list replacements and the merge of the configured items.
#include "config/config.h"
#include "menu.h"
#include "startup/hooks.h"

namespace {

// Looked up when the first item is made; an unsuccessful lookup is tried again next time.
Class shortcutItemClass = nullptr;

bool isSettingsApp(const NSString* bundleIdentifier) {
  return ns::isEqualToString(bundleIdentifier, NSSTR("com.apple.Preferences"));
}

}  // namespace

SavedImplementation<IdResult (*)(id, SEL)> orig_SBIconView_applicationShortcutItems;
IdResult hook_SBIconView_applicationShortcutItems(id self, SEL _cmd) {
  Ref<NSString> bundle;
  if (send<"respondsToSelector:", BOOL>(self, sel_registerName("applicationBundleIdentifier")))
    bundle = send<"applicationBundleIdentifier", Ref<NSString>>(self);
  else if (send<"respondsToSelector:", BOOL>(self, sel_registerName("applicationBundleIdentifierForShortcuts")))
    bundle = send<"applicationBundleIdentifierForShortcuts", Ref<NSString>>(self);
  StrongId stock = orig_SBIconView_applicationShortcutItems(self, _cmd);
  return returnObject(isSettingsApp(bundle) ? mergeShortcutItems(stock) : stock);
}

SavedImplementation<IdResult (*)(id, SEL)> orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems;
IdResult hook_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems(id self, SEL _cmd) {
  Ref<NSString> bundle = send<"applicationBundleIdentifier", Ref<NSString>>(self);
  StrongId stock = orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems(self, _cmd);
  return returnObject(isSettingsApp(bundle) ? mergeShortcutItems(stock) : stock);
}

StrongId mergeShortcutItems(id stock) {
  if (!enabled) return StrongId(stock);
  auto* stockList = obj_cast<NSArray>(stock);
  Ref<NSMutableArray> list = removeStockItems || !stockList ? ns::mutableArray() : ns::mutableCopy(stockList);
  for (id entry : ns::each(itemsList)) {
    if (!shortcutItemClass) shortcutItemClass = objc_getClass("SBSApplicationShortcutItem");
    // Without the class no item can be made; the entry is left out rather than a hole put in.
    StrongId item = send<"init", StrongId>(send<"alloc", StrongId>(shortcutItemClass));
    if (!item) continue;
    send<"setLocalizedTitle:">(item, entry);
    send<"setBundleIdentifierToLaunch:">(item, NSSTR("com.apple.Preferences"));
    send<"setType:">(item, NSSTR("FernLoopItem"));
    if (fernLoopItemsAboveStockItems)
      ns::addObject(list, item.get());
    else
      ns::insertObjectAtIndex(list, item.get(), 0);
  }
  return list;
}

// ---- hook rows ---------------------------------------------------------------------------------

namespace {
using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for them.
constexpr HookRow kRows[] = {
    hook<"applicationShortcutItems", hook_SBIconView_applicationShortcutItems, &orig_SBIconView_applicationShortcutItems>(
        "SBIconView", Instances, SpringBoard, Modern),
    hook<"applicationShortcutItems", hook_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems,
         &orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems>(
        "SBUIAppIconForceTouchControllerDataProvider", Instances, SpringBoard, Legacy),
};
}  // namespace

HookRows menuListHookRows() { return kRows; }
