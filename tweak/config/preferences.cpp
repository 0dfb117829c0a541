// preferences.cpp — the domain "com.tolmaren.fernloop", its three preference objects and the
// variables bound to its keys.
#include "config.h"

GlobalRef<HBPreferences> preferences;
GlobalRef<HBPreferences> pathFinderPreferences;
GlobalRef<HBPreferences> settingsPreferences;

BOOL enabled;
BOOL fernLoopItemsAboveStockItems;
BOOL removeStockItems;
BOOL reverseItemsOrder;
BOOL pathFinderEnabled;
BOOL askBeforeRestarting;
BOOL pathFinderOffersAdd;
GlobalRef<objc_object> item1, item2, item3, item4, item5, item6, item7, item8, item9, item10, item11, item12;
BOOL labelsEnabled;
BOOL showIcons;
GlobalRef<objc_object> label1, label2, label3, label4, label5, label6, label7, label8, label9, label10, label11, label12;

namespace {

Ref<HBPreferences> makePreferences() {
  StrongId prefs = send<"alloc", StrongId>(classObject(classOf<HBPreferences>()));
  return send<"initWithIdentifier:", Ref<HBPreferences>>(prefs.get(), NSSTR("com.tolmaren.fernloop"));
}

void bindBool(id prefs, BOOL* variable, BOOL defaultValue, NSString* key) {
  send<"registerBool:default:forKey:">(prefs, variable, defaultValue, key);
}

// Constant-initialised, as every global a process pays for at load.
GlobalRef<objc_object>* const kSlotVariables[kItemSlots] = {&item1, &item2, &item3, &item4,  &item5,  &item6,
                                                             &item7, &item8, &item9, &item10, &item11, &item12};

GlobalRef<objc_object>* const kLabelVariables[kItemSlots] = {&label1, &label2, &label3, &label4,  &label5,  &label6,
                                                              &label7, &label8, &label9, &label10, &label11, &label12};

void bindItemSlots(id prefs) {
  for (int i = 0; i < kItemSlots; ++i) send<"registerObject:default:forKey:">(prefs, itemSlot(i).slot(), nil, itemKey(i));
}

}  // namespace

GlobalRef<objc_object>& itemSlot(int i) { return *kSlotVariables[i]; }
GlobalRef<objc_object>& labelSlot(int i) { return *kLabelVariables[i]; }

NSString* itemKey(int i) {
  NSString* keys[] = {NSSTR("item1"), NSSTR("item2"), NSSTR("item3"),  NSSTR("item4"),  NSSTR("item5"),  NSSTR("item6"),
                      NSSTR("item7"), NSSTR("item8"), NSSTR("item9"), NSSTR("item10"), NSSTR("item11"), NSSTR("item12")};
  return keys[i];
}

NSString* labelKey(int i) {
  NSString* keys[] = {NSSTR("label1"), NSSTR("label2"), NSSTR("label3"),  NSSTR("label4"),  NSSTR("label5"),  NSSTR("label6"),
                      NSSTR("label7"), NSSTR("label8"), NSSTR("label9"), NSSTR("label10"), NSSTR("label11"), NSSTR("label12")};
  return keys[i];
}

void bindSpringBoardPreferences() {
  preferences = makePreferences();
  id prefs = asId(preferences.get());
  bindBool(prefs, &enabled, YES, NSSTR("enabled"));
  bindItemSlots(prefs);
  bindBool(prefs, &fernLoopItemsAboveStockItems, NO, NSSTR("fernLoopItemsAboveStockItems"));
  bindBool(prefs, &removeStockItems, NO, NSSTR("removeStockItems"));
  bindBool(prefs, &reverseItemsOrder, NO, NSSTR("reverseItemsOrder"));
  // Bound after the keys above, whose order is fixed: a domain without these keys binds those
  // exactly as before.
  bindBool(prefs, &labelsEnabled, NO, NSSTR("labelsEnabled"));
  for (int i = 0; i < kItemSlots; ++i) send<"registerObject:default:forKey:">(prefs, labelSlot(i).slot(), nil, labelKey(i));
  bindBool(prefs, &showIcons, NO, NSSTR("showIcons"));
  bindBool(prefs, &askBeforeRestarting, NO, NSSTR("askBeforeRestarting"));
}

void bindPathFinderPreferences() {
  pathFinderPreferences = makePreferences();
  id prefs = asId(pathFinderPreferences.get());
  bindBool(prefs, &pathFinderEnabled, NO, NSSTR("pathFinderEnabled"));
  bindBool(prefs, &pathFinderOffersAdd, YES, NSSTR("pathFinderOffersAdd"));
  bindItemSlots(prefs);
}

void createSettingsPreferences() { settingsPreferences = makePreferences(); }
