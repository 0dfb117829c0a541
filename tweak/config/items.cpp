// items.cpp — itemsList, built from the twelve slots and rebuilt on the reload notification.
#include "config.h"

GlobalRef<NSMutableArray> itemsList;

namespace {
// What the set's counter points at while there is no set to trust: it never reads the set's
// `mutations` (1), so every title is asked of the list itself.
constexpr unsigned long kNoSet = 0;
}  // namespace

// Constant-initialised, in no set: a process the library does not act in never writes it.
EntryHashes entryHashes = {{}, nullptr, &kNoSet, 1};

namespace {
// The list the set was taken from, held: while the set names it, no other list can be made at
// its address (and its counter read where another's is), whatever other code does to itemsList.
GlobalRef<NSMutableArray> hashedList;

// Whether the slot added an entry.
bool appendItem(NSMutableArray* list, id value) {
  Ref<NSString> entry = itemEntryOf(value);
  if (!entry) return false;
  ns::addObject(list, asId(entry.get()));
  return true;
}

// The labels of the entries of the list the last rebuild made, in the list's order: the label
// slot's trimmed text, or an empty string for none. Taken at the rebuild with the items, so that
// an entry keeps the label of the slot it came from, however the list was ordered.
GlobalRef<NSMutableArray> entryLabels;
bool anyEntryLabel = false;

// Whether itemsList is still the list the last rebuild made, unchanged.
bool listIsAsBuilt() {
  return itemsList && itemsList.get() == entryHashes.list && *entryHashes.counter == entryHashes.mutations;
}

}  // namespace

// The list holds strings only: a slot holding anything else is passed over.
Ref<NSString> itemEntryOf(id value) {
  auto* text = obj_cast<NSString>(value);
  if (!text) return nullptr;
  Ref<NSString> trimmed = ns::stringByTrimmingWhitespaceAndNewlines(text);
  return ns::length(trimmed) ? trimmed : nullptr;
}

void reloadItemsList() {
  Ref<NSMutableArray> list = ns::mutableArray();
  Ref<NSMutableArray> labels = ns::mutableArray();
  anyEntryLabel = false;
  if (enabled) {
    for (int i = 0; i < kItemSlots; ++i) {
      if (!appendItem(list, itemSlot(i).get())) continue;
      Ref<NSString> label = itemEntryOf(labelSlot(i).get());
      anyEntryLabel = anyEntryLabel || label;
      ns::addObject(labels, label ? asId(label.get()) : asId(NSSTR("")));
    }
    if (reverseItemsOrder) {
      list = ns::reversedCopy(list);
      labels = ns::reversedCopy(labels);
    }
  }
  entryLabels = labels;
  EntryHashes set = {{}, list.get(), ns::mutationCounter(list), 0};
  for (id entry : ns::each(list)) {
    unsigned bit = entryHashBit(send<"hash", NSUInteger>(entry));
    set.bits[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
  // A list whose counter the platform does not hand out is asked itself, every time.
  if (set.counter) set.mutations = *set.counter;
  else set = {{}, nullptr, &kNoSet, 1};
  itemsList = list;
  hashedList = list;
  entryHashes = set;
}

// The list is rebuilt from the preference object's change block, not from an observer of the
// reload notification of our own: Cephei updates the bound variables from its own observer of
// that notification, and the Darwin center calls two observers of one name in no promised order,
// so an observer of ours could rebuild from the values of the change before. Cephei calls a change
// block after its variables hold the new values; it also calls it once on registration, which
// rebuilds the list start-up has just built from the same values.
void subscribeItemsListToReload() {
  StrongId block = ns::block([] { reloadItemsList(); });
  send<"registerPreferenceChangeBlock:">(asId(preferences.get()), block.get());
}

bool isInItemsList(id title) { return itemsList && ns::containsObject(itemsList, title); }

Ref<NSString> labelOfEntry(NSUInteger index) {
  if (!labelsEnabled || !anyEntryLabel || !listIsAsBuilt() || index >= ns::count(entryLabels)) return nullptr;
  auto* label = obj_cast<NSString>(ns::objectAtIndex(entryLabels, index));
  return ns::length(label) == 0 ? nullptr : Ref<NSString>(label);
}

bool isEntryLabel(id title) {
  if (!title || !labelsEnabled || !anyEntryLabel || !listIsAsBuilt()) return false;
  for (id label : ns::each(entryLabels))
    if (ns::length(obj_cast<NSString>(label)) != 0 && ns::isEqualToString(obj_cast<NSString>(label), obj_cast<NSString>(title)))
      return true;
  return false;
}
