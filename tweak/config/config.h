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
// Whether a restart (respring, safe mode, ldrestart, userspace reboot) asks first (SpringBoard).
FERNLOOP_EXPORT BOOL askBeforeRestarting;
FERNLOOP_EXPORT BOOL pathFinderOffersAdd;  // Settings app: the path finder's "Add to FernLoop"
// The twelve slots: bound in SpringBoard for the menu, and in the Settings app for the path
// finder's "Add to FernLoop".
FERNLOOP_EXPORT GlobalRef<objc_object> item1, item2, item3, item4, item5, item6, item7, item8, item9, item10, item11,
    item12;
// The user's own text for each slot's entry, drawn while labelsEnabled reads YES; and whether the
// entries carry the system image of their kind (iOS 13 and later).
FERNLOOP_EXPORT BOOL labelsEnabled;
FERNLOOP_EXPORT BOOL showIcons;
FERNLOOP_EXPORT GlobalRef<objc_object> label1, label2, label3, label4, label5, label6, label7, label8, label9, label10,
    label11, label12;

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
// The twelve label slots, beside the item slots: label1 is slot 0's.
GlobalRef<objc_object>& labelSlot(int i);
NSString* labelKey(int i);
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
// Inline: every title SpringBoard draws is asked, and on a phone most are no entry.
inline bool isConfiguredItem(id title);

// ---- the membership test ---------------------------------------------------------------------

// A set of the entries' -hash values, one bit in 512 each, taken by reloadItemsList from the
// list it built. It answers for `list` only while the list's mutation counter reads `mutations`
// (other code in the process may change the exported list); `counter` always points at a
// counter, one that never reads `mutations` while there is no set to trust.
struct EntryHashes {
  uint64_t bits[8];
  const NSMutableArray* list;
  const unsigned long* counter;
  unsigned long mutations;
};
extern EntryHashes entryHashes;
// A hash's bit: its top nine bits after a multiplication by a 64-bit odd constant, so that
// hashes that differ in a few low bits still spread.
inline unsigned entryHashBit(NSUInteger hash) { return unsigned((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 55); }
// The list's own answer, for a title the set does not rule out.
bool isInItemsList(id title);

// Equal objects have equal hashes (-hash agrees with -isEqual:, and for strings that is the same
// code units), so a title whose bit is clear is no entry, whatever its class, length or prefix:
// one message and no string compared for all but a few in a hundred of the titles that are none.
inline bool isConfiguredItem(id title) {
  if (!title) return false;
  if (itemsList.get() == entryHashes.list && *entryHashes.counter == entryHashes.mutations) {
    unsigned bit = entryHashBit(send<"hash", NSUInteger>(title));
    if (!((entryHashes.bits[bit >> 6] >> (bit & 63)) & 1)) return false;
  }
  return isInItemsList(title);
}

// The label of entry `index` of itemsList: the text of the label slot beside the item slot the
// entry came from, trimmed as items are, as the last rebuild read it. nil where that slot is
// absent, not a string or blank, while labelsEnabled reads NO, and once itemsList is no longer
// the list that rebuild made (other code changed or replaced it): an entry whose slot is not
// known has no label.
Ref<NSString> labelOfEntry(NSUInteger index);
// Whether `title` equals the label of some entry of itemsList (as labelOfEntry gives them).
bool isEntryLabel(id title);
