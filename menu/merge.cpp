// merge.cpp — the shortcut list replacements and the merge of the configured items.
#include "config/config.h"
#include "menu.h"
#include "startup/hooks.h"

namespace {

// Looked up when the first item is made; an unsuccessful lookup is tried again next time.
Class shortcutItemClass = nullptr;

bool isSettingsApp(const NSString* bundleIdentifier) {
  return bundleIdentifier && bundleIdentifier->isEqualToString(NSSTR("com.apple.Preferences"));
}

StrongId (*orig_SBIconView_applicationShortcutItems)(id, SEL);
StrongId hook_SBIconView_applicationShortcutItems(id self, SEL _cmd) {
  Ref<NSString> bundle;
  if (send<"respondsToSelector:", BOOL>(self, sel_registerName("applicationBundleIdentifier")))
    bundle = send<"applicationBundleIdentifier", Ref<NSString>>(self);
  else if (send<"respondsToSelector:", BOOL>(self, sel_registerName("applicationBundleIdentifierForShortcuts")))
    bundle = send<"applicationBundleIdentifierForShortcuts", Ref<NSString>>(self);
  StrongId stock = orig_SBIconView_applicationShortcutItems(self, _cmd);
  return isSettingsApp(bundle) ? mergeShortcutItems(stock) : stock;
}

StrongId (*orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems)(id, SEL);
StrongId hook_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems(id self, SEL _cmd) {
  Ref<NSString> bundle = send<"applicationBundleIdentifier", Ref<NSString>>(self);
  StrongId stock = orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems(self, _cmd);
  return isSettingsApp(bundle) ? mergeShortcutItems(stock) : stock;
}

}  // namespace

StrongId mergeShortcutItems(id stock) {
  if (!enabled) return StrongId(stock);
  auto* stockList = obj_cast<NSArray>(stock);
  Ref<NSMutableArray> list = removeStockItems || !stockList ? NSMutableArray::make() : stockList->mutableCopy();
  if (!itemsList) return list;
  for (const StrongId& entry : itemsList->items) {
    if (!shortcutItemClass) shortcutItemClass = objc_getClass("SBSApplicationShortcutItem");
    // Without the class no item can be made; the entry is left out rather than a hole put in.
    StrongId item = send<"init", StrongId>(send<"alloc", StrongId>(objc_classObject(shortcutItemClass)));
    if (!item) continue;
    send<"setLocalizedTitle:">(item, entry.get());
    send<"setBundleIdentifierToLaunch:">(item, NSSTR("com.apple.Preferences"));
    send<"setType:">(item, NSSTR("FernLoopItem"));
    if (fernLoopItemsAboveStockItems)
      list->addObject(item);
    else
      list->insertObjectAtIndex(item, 0);
  }
  return list;
}

void supplyMergeHooks() {
  supplyHook("SBIconView", Side::Instances, "applicationShortcutItems", hook_SBIconView_applicationShortcutItems,
             &orig_SBIconView_applicationShortcutItems);
  supplyHook("SBUIAppIconForceTouchControllerDataProvider", Side::Instances, "applicationShortcutItems",
             hook_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems,
             &orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems);
}
