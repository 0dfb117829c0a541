// items.cpp — itemsList, built from the twelve slots and rebuilt on the reload notification.
#include "config.h"

GlobalRef<NSMutableArray> itemsList;

namespace {

// Every title SpringBoard draws is tested against itemsList, and on a phone most are no entry.
// Equal strings have equal hashes (-hash agrees with -isEqual:, and for strings that is the same
// code units), so a set of the entries' hashes, one bit in 512 per hash, rules out all but a few
// in a hundred of the other titles with one message and no string compared, whatever their
// length or prefix; a title whose bit is set is looked up in the list itself. The set holds for
// the list it was taken from as long as the list's mutation counter has not moved (other code
// in the process may change the exported list); otherwise the list is asked itself.
uint64_t entryHashes[8] = {};
const NSMutableArray* entryHashesList = nullptr;
const unsigned long* entryHashesCounter = nullptr;
unsigned long entryHashesMutations = 0;

// A hash's bit in the set: its top nine bits after a multiplication by a 64-bit odd constant,
// so that hashes that differ in a few low bits still spread.
unsigned hashBit(NSUInteger hash) { return unsigned((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 55); }
NSUInteger hashOf(id s) { return send<"hash", NSUInteger>(s); }
// The last class seen to be a string's: a test of the class pointer, not a message, per title.
Class lastStringClass = nullptr;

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
  return itemsList && itemsList.get() == entryHashesList && entryHashesCounter &&
         *entryHashesCounter == entryHashesMutations;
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
    GlobalRef<objc_object>* slotLabels[] = {&label1, &label2, &label3, &label4,  &label5,  &label6,
                                            &label7, &label8, &label9, &label10, &label11, &label12};
    for (int i = 0; i < kItemSlots; ++i) {
      if (!appendItem(list, itemSlot(i).get())) continue;
      Ref<NSString> label = itemEntryOf(slotLabels[i]->get());
      anyEntryLabel = anyEntryLabel || label;
      ns::addObject(labels, label ? asId(label.get()) : asId(NSSTR("")));
    }
    if (reverseItemsOrder) {
      list = ns::reversedCopy(list);
      labels = ns::reversedCopy(labels);
    }
  }
  entryLabels = labels;
  for (uint64_t& word : entryHashes) word = 0;
  for (id entry : ns::each(list)) {
    unsigned bit = hashBit(hashOf(entry));
    entryHashes[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
  itemsList = list;
  entryHashesList = list.get();
  entryHashesCounter = ns::mutationCounter(list);
  entryHashesMutations = entryHashesCounter ? *entryHashesCounter : 0;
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
  if (listIsAsBuilt()) {
    Class cls = object_getClass(title);
    if (cls != lastStringClass) {
      if (!obj_cast<NSString>(title)) return false;  // a string is never equal to anything else
      lastStringClass = cls;
    }
    unsigned bit = hashBit(hashOf(title));
    if (!((entryHashes[bit >> 6] >> (bit & 63)) & 1)) return false;
  }
  return ns::containsObject(itemsList, title);
}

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
