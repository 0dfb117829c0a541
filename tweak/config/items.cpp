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

void appendItem(NSMutableArray* list, id value) {
  // The list holds strings only: a slot holding anything else is passed over.
  auto* text = obj_cast<NSString>(value);
  if (!text) return;
  Ref<NSString> trimmed = ns::stringByTrimmingWhitespaceAndNewlines(text);
  if (ns::length(trimmed) == 0) return;
  ns::addObject(list, asId(trimmed.get()));
}

}  // namespace

void reloadItemsList() {
  Ref<NSMutableArray> list = ns::mutableArray();
  if (enabled) {
    for (GlobalRef<objc_object>* slot : {&item1, &item2, &item3, &item4, &item5, &item6, &item7, &item8, &item9, &item10,
                                         &item11, &item12})
      appendItem(list, slot->get());
    if (reverseItemsOrder) list = ns::reversedCopy(list);
  }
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
