// items.cpp — itemsList, built from the twelve slots and rebuilt on the reload notification.
#include <corefoundation.h>

#include "config.h"

GlobalRef<NSMutableArray> itemsList;

namespace {

void appendItem(NSMutableArray* list, id value) {
  // The list holds strings only: a slot holding anything else is passed over.
  auto* text = obj_cast<NSString>(value);
  if (!text) return;
  Ref<NSString> trimmed = ns::stringByTrimmingWhitespaceAndNewlines(text);
  if (ns::length(trimmed) == 0) return;
  ns::addObject(list, asId(trimmed.get()));
}

void reloadItemsListCallback(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  reloadItemsList();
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
  itemsList = list;
}

void subscribeItemsListToReload() {
  CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), nullptr, reloadItemsListCallback,
                                  NSSTR("com.tolmaren.fernloop/ReloadPrefs"), nullptr,
                                  CFNotificationSuspensionBehaviorDeliverImmediately);
}

bool isConfiguredItem(id title) { return ns::containsObject(itemsList, title); }
