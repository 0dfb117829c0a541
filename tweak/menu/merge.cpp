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

namespace {

// The key of a shortcut item's user information under which an item of ours whose title is not
// its item string keeps the item string.
NSString* itemKey() { return NSSTR("fernLoop.item"); }

// The title an entry's item is given in place of the entry itself, or nil for the entry. Without
// a label, the item string itself, which the menu title replacements draw in display form. With
// one, the label: the replacements leave a title that is some entry's label as it is, so that a
// label is drawn as the user wrote it even when it is also an item string. An entry without a
// label whose item string is another entry's label would then be drawn as that label: it is
// given its display form instead. Asked only while labelsEnabled reads YES, so that the merge
// costs what it did without labels.
Ref<NSString> relabelled(id entry, NSUInteger index) {
  if (Ref<NSString> label = labelOfEntry(index)) return label;
  if (!isEntryLabel(entry)) return nullptr;
  StrongId holder;
  displayFormOf(entry, holder);
  return Ref<NSString>(obj_cast<NSString>(holder.get()));
}

}  // namespace

Ref<NSString> itemStringOf(id item) {
  StrongId info = send<"userInfo", StrongId>(item);
  if (info && answers(info, "objectForKey:"))
    if (auto* text = obj_cast<NSString>(send<"objectForKey:", id>(info, itemKey()))) return Ref<NSString>(text);
  return send<"localizedTitle", Ref<NSString>>(item);
}

StrongId mergeShortcutItems(id stock) {
  if (!enabled) return StrongId(stock);
  auto* stockList = obj_cast<NSArray>(stock);
  Ref<NSMutableArray> list = removeStockItems || !stockList ? ns::mutableArray() : ns::mutableCopy(stockList);
  NSUInteger index = 0;
  for (id entry : ns::each(itemsList)) {
    NSUInteger entryIndex = index++;
    if (!shortcutItemClass) shortcutItemClass = objc_getClass("SBSApplicationShortcutItem");
    // Without the class no item can be made; the entry is left out rather than a hole put in.
    StrongId item = send<"init", StrongId>(send<"alloc", StrongId>(shortcutItemClass));
    if (!item) continue;
    Ref<NSString> title = labelsEnabled ? relabelled(entry, entryIndex) : nullptr;
    send<"setLocalizedTitle:">(item, title ? asId(title.get()) : entry);
    send<"setBundleIdentifierToLaunch:">(item, NSSTR("com.apple.Preferences"));
    send<"setType:">(item, NSSTR("FernLoopItem"));
    if (title) {
      StrongId info = send<"dictionaryWithObject:forKey:", StrongId>(objc_getClass("NSDictionary"), entry, itemKey());
      send<"setUserInfo:">(item, info);
    }
    if (showIcons) setEntryIcon(item, entry);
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
