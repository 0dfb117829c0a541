// config.h — the preference domain's bound variables and the item list, as the rest of the
// library reads them. All of it lives on the main thread.
#pragma once

#include <cephei.h>
#include <foundation.h>

#include "hooks/exports.h"

// Created by start-up in the process whose role binds them; absent elsewhere.
FERNLOOP_EXPORT GlobalRef<HBPreferences> preferences;          // SpringBoard
FERNLOOP_EXPORT GlobalRef<HBPreferences> pathFinderPreferences;  // Settings app
FERNLOOP_EXPORT GlobalRef<HBPreferences> settingsPreferences;  // Settings app, binds nothing

// Bound variables, named after their keys. Flags are one byte: zero is NO.
FERNLOOP_EXPORT BOOL enabled;
FERNLOOP_EXPORT BOOL fernLoopItemsAboveStockItems;
FERNLOOP_EXPORT BOOL removeStockItems;
FERNLOOP_EXPORT BOOL reverseItemsOrder;
FERNLOOP_EXPORT BOOL pathFinderEnabled;
FERNLOOP_EXPORT BOOL pathFinderOffersAdd;  // Settings app: the path finder's "Add to FernLoop"
// The twelve slots: bound in SpringBoard for the menu, and in the Settings app for the path
// finder's "Add to FernLoop".
FERNLOOP_EXPORT GlobalRef<objc_object> item1, item2, item3, item4, item5, item6, item7, item8, item9, item10, item11,
    item12;

// The configured item strings: trimmed, never empty, slot order (or reversed), 0 to 12 of them.
// Absent until the first build; replaced whole at every rebuild. Other code in the process may
// change it; every reader takes it as it is at the moment of use.
FERNLOOP_EXPORT GlobalRef<NSMutableArray> itemsList;

// Creates `preferences` and binds the SpringBoard keys in their fixed order.
void bindSpringBoardPreferences();
// Creates `pathFinderPreferences` and binds pathFinderEnabled, pathFinderOffersAdd and the twelve
// slots.
void bindPathFinderPreferences();
// The twelve slots: slot i's variable and key, item1 being slot 0.
constexpr int kItemSlots = 12;
GlobalRef<objc_object>& itemSlot(int i);
NSString* itemKey(int i);
// Whether a slot's value is an entry of the item list, and if so its trimmed text (nil for
// none): a string that is not blank after trimming.
Ref<NSString> itemEntryOf(id value);
// Creates `settingsPreferences`, which binds no key.
void createSettingsPreferences();

// Rebuilds itemsList from the slots and flags as they read now.
void reloadItemsList();
// Subscribes reloadItemsList to the domain's reload notification, for good, through the change
// block of `preferences` (made by bindSpringBoardPreferences): the rebuild sees the new values.
void subscribeItemsListToReload();
// Whether `title` is an entry of itemsList (the same code units); NO for nil or no list.
bool isConfiguredItem(id title);
