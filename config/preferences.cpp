// preferences.cpp — the domain "com.tolmaren.fernloop", its three preference objects and the
// variables bound to its keys.
#include "config.h"

// Ties global variables to keys of one preference domain, so that code such as reloadItemsList
// reads plain variables and never asks for a key. Each of the three entry points fills its own
// handle with a fresh object from makePreferences; the two that bind also register the address of
// each variable with its default. Until its bind function runs, a variable holds its zero value,
// NO or nil.
GlobalRef<HBPreferences> preferences;
GlobalRef<HBPreferences> pathFinderPreferences;
GlobalRef<HBPreferences> settingsPreferences;

BOOL enabled;
BOOL fernLoopItemsAboveStockItems;
BOOL removeStockItems;
BOOL reverseItemsOrder;
BOOL pathFinderEnabled;
GlobalRef<objc_object> item1, item2, item3, item4, item5, item6, item7, item8, item9, item10, item11, item12;

namespace {
Ref<HBPreferences> makePreferences() {
  return HBPreferences::alloc()->initWithIdentifier(NSSTR("com.tolmaren.fernloop"));
}
}  // namespace

void bindSpringBoardPreferences() {
  preferences = makePreferences();
  preferences->registerBool(&enabled, YES, NSSTR("enabled"));
  GlobalRef<objc_object>* slots[] = {&item1, &item2, &item3, &item4,  &item5,  &item6,
                                     &item7, &item8, &item9, &item10, &item11, &item12};
  // Paired with slots by index, so both must keep the same order: i = 0 ties item1 to "item1", i =
  // 11 ties item12 to "item12".
  static const char* const keys[] = {"item1", "item2", "item3", "item4", "item5", "item6",
                                     "item7", "item8", "item9", "item10", "item11", "item12"};
  // Item slots hold text; a domain with anything else in one is not taken.
  for (int i = 0; i < 12; ++i)
    preferences->registerObject(slots[i]->slot(), nil, NSString::withUTF8(keys[i]), objc_getClass("NSString"));
  preferences->registerBool(&fernLoopItemsAboveStockItems, NO, NSSTR("fernLoopItemsAboveStockItems"));
  preferences->registerBool(&removeStockItems, NO, NSSTR("removeStockItems"));
  preferences->registerBool(&reverseItemsOrder, NO, NSSTR("reverseItemsOrder"));
}

void bindPathFinderPreferences() {
  pathFinderPreferences = makePreferences();
  pathFinderPreferences->registerBool(&pathFinderEnabled, NO, NSSTR("pathFinderEnabled"));
}

void createSettingsPreferences() { settingsPreferences = makePreferences(); }
