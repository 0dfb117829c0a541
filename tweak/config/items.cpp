// items.cpp — itemsList, built from the twelve slots and rebuilt on the reload notification.
#include "config.h"

GlobalRef<NSMutableArray> itemsList;

namespace {

// Every title SpringBoard draws is tested against itemsList, and on a phone most are no entry.
// Equal strings have equal lengths: the lengths of the entries, one bit per length modulo 64,
// rule most titles out at the cost of one message. The bits hold for the list they were taken
// from as long as its mutation counter has not moved (other code in the process may change the
// exported list); otherwise the list is asked itself.
uint64_t entryLengths = 0;
const NSMutableArray* entryLengthsList = nullptr;
const unsigned long* entryLengthsCounter = nullptr;
unsigned long entryLengthsMutations = 0;
// The last class seen to be a string's: a test of the class pointer, not a message, per title.
Class lastStringClass = nullptr;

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
  entryLengths = 0;
  for (id entry : ns::each(list)) entryLengths |= uint64_t(1) << (ns::length(reinterpret_cast<NSString*>(entry)) & 63);
  itemsList = list;
  entryLengthsList = list.get();
  entryLengthsCounter = ns::mutationCounter(list);
  entryLengthsMutations = entryLengthsCounter ? *entryLengthsCounter : 0;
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

bool isConfiguredItem(id title) {
  if (!title || !itemsList) return false;
  if (itemsList.get() == entryLengthsList && entryLengthsCounter && *entryLengthsCounter == entryLengthsMutations) {
    Class cls = object_getClass(title);
    if (cls != lastStringClass) {
      if (!obj_cast<NSString>(title)) return false;  // a string is never equal to anything else
      lastStringClass = cls;
    }
    if (!((entryLengths >> (ns::length(reinterpret_cast<NSString*>(title)) & 63)) & 1)) return false;
  }
  return ns::containsObject(itemsList, title);
}
