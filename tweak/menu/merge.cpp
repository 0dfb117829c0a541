// merge.cpp — the shortcut list replacements and the merge of the configured items.
#include "config/config.h"
#include "menu.h"
#include "hooks/queries.h"
#include "hooks/table.h"

namespace {

// Looked up when the first item is made; an unsuccessful lookup is tried again next time.
Class shortcutItemClass = nullptr;

bool isSettingsApp(const NSString* bundleIdentifier) {
  return ns::isEqualToString(bundleIdentifier, NSSTR("com.apple.Preferences"));
}

// -[SBIconView applicationShortcutItems] (iOS 13 and later)
struct IconShortcutList : HookPoint<IconShortcutList, IdResult(id, SEL)> {
  static IdResult replacement(id self, SEL cmd) {
    Ref<NSString> bundle;
    if (answers(self, "applicationBundleIdentifier"))
      bundle = send<"applicationBundleIdentifier", Ref<NSString>>(self);
    else if (answers(self, "applicationBundleIdentifierForShortcuts"))
      bundle = send<"applicationBundleIdentifierForShortcuts", Ref<NSString>>(self);
    StrongId stock = original(self, cmd);
    return returnObject(isSettingsApp(bundle) ? mergeShortcutItems(stock) : stock);
  }
};

// -[SBUIAppIconForceTouchControllerDataProvider applicationShortcutItems] (before iOS 13)
struct ForceTouchShortcutList : HookPoint<ForceTouchShortcutList, IdResult(id, SEL)> {
  static IdResult replacement(id self, SEL cmd) {
    Ref<NSString> bundle = send<"applicationBundleIdentifier", Ref<NSString>>(self);
    StrongId stock = original(self, cmd);
    return returnObject(isSettingsApp(bundle) ? mergeShortcutItems(stock) : stock);
  }
};

}  // namespace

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
    hook<"applicationShortcutItems", IconShortcutList>("SBIconView", Instances, SpringBoard, Modern),
    hook<"applicationShortcutItems", ForceTouchShortcutList>("SBUIAppIconForceTouchControllerDataProvider", Instances,
                                                             SpringBoard, Legacy),
};
}  // namespace

HookRows menuListHookRows() { return kRows; }
