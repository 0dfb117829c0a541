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

void appendItem(NSMutableArray* list, id value) {
  if (Ref<NSString> entry = itemEntryOf(value)) ns::addObject(list, asId(entry.get()));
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
  if (enabled) {
    for (int i = 0; i < kItemSlots; ++i) appendItem(list, itemSlot(i).get());
    if (reverseItemsOrder) list = ns::reversedCopy(list);
  }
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
  if (itemsList.get() == entryHashesList && entryHashesCounter && *entryHashesCounter == entryHashesMutations) {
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
