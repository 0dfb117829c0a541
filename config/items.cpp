// items.cpp — itemsList, built from the twelve slots and rebuilt on the reload notification.
#include <algorithm>

#include "config.h"
#include "platform/notify.h"

GlobalRef<NSMutableArray> itemsList;
uint64_t itemsListLengthMask = 0;

namespace {

void appendItem(id value) {
  // A slot holding anything but text (a number, a list) counts as empty: the list holds
  // strings only.
  auto* text = obj_cast<NSString>(value);
  if (!text) return;
  Ref<NSString> trimmed = text->stringByTrimmingWhitespaceAndNewlines();
  if (trimmed->length() == 0) return;
  itemsList->addObject(trimmed);
}

void reloadItemsListCallback(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  reloadItemsList();
}

}  // namespace

void reloadItemsList() {
  itemsList = NSMutableArray::make();
  itemsListLengthMask = 0;
  if (!enabled) return;
  for (GlobalRef<objc_object>* slot : {&item1, &item2, &item3, &item4, &item5, &item6, &item7, &item8, &item9, &item10,
                                       &item11, &item12})
    appendItem(*slot);
  if (reverseItemsOrder) {
    Ref<NSMutableArray> reversed = NSMutableArray::make();
    reversed->items.assign(itemsList->items.rbegin(), itemsList->items.rend());
    itemsList = reversed;
  }
  for (const StrongId& entry : itemsList->items)
    itemsListLengthMask |= uint64_t{1} << (static_cast<NSString*>(entry.get())->length() % 64);
}

void subscribeItemsListToReload() {
  CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), nullptr, reloadItemsListCallback,
                                  NSSTR("com.tolmaren.fernloop/ReloadPrefs"), nullptr, 0);
}
