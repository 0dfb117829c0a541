/* corefoundation.m — CoreFoundation's Darwin notify center over the device's notification
   transport. */
#import <Foundation/Foundation.h>

#include "CoreFoundation/CoreFoundation.h"
#include "CoreFoundationHost.h"
#include "FernNotify.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The center is a name for the one Darwin center: nothing is kept in it. */
static char darwinCenter;

typedef struct Observation {
  CFNotificationCenterRef center;
  const void *observer;
  CFNotificationCallback callback;
  NSString *name; /* the registered name, handed to the callback */
} Observation;

/* Every registration made here, so that an observer can be removed by (observer, name). */
typedef struct Entry {
  const void *observer;
  char *name;
  uint64_t registration;
} Entry;

static Entry *entries;
static size_t entryCount, entryCapacity;

static void callObserver(void *context, FLNotifyChannel channel, const char *name) {
  (void)channel, (void)name;
  Observation *o = context;
  NSAutoreleasePool *pool = [NSAutoreleasePool new];
  o->callback(o->center, (void *)o->observer, (CFStringRef)o->name, NULL, NULL);
  [pool release];
}

static void releaseObservation(void *context) {
  Observation *o = context;
  [o->name release];
  free(o);
}

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void) {
  return (CFNotificationCenterRef)(void *)&darwinCenter;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void *observer,
                                     CFNotificationCallback callback, CFStringRef name, const void *object,
                                     CFNotificationSuspensionBehavior suspensionBehavior) {
  (void)object, (void)suspensionBehavior;
  if (!center || !callback || !name) return;
  Observation *o = malloc(sizeof *o);
  if (!o) abort();
  o->center = center;
  o->observer = observer;
  o->callback = callback;
  o->name = [(NSString *)name copy];
  const char *utf8 = [o->name UTF8String];
  if (entryCount == entryCapacity) {
    entryCapacity = entryCapacity ? entryCapacity * 2 : 8;
    entries = realloc(entries, entryCapacity * sizeof *entries);
    if (!entries) abort();
  }
  entries[entryCount].observer = observer;
  entries[entryCount].name = strdup(utf8);
  if (!entries[entryCount].name) abort();
  entries[entryCount].registration =
      FLNotifyAddObserver(FLNotifyChannelDarwin, utf8, callObserver, o, releaseObservation);
  entryCount++;
}

/* Removes `observer`'s registrations, of `name` only when it is given. */
static void removeMatching(const void *observer, const char *name) {
  size_t kept = 0;
  for (size_t i = 0; i < entryCount; i++) {
    Entry e = entries[i];
    if (e.observer == observer && (!name || strcmp(e.name, name) == 0)) {
      FLNotifyRemoveObserver(e.registration);
      free(e.name);
    } else {
      entries[kept++] = e;
    }
  }
  entryCount = kept;
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void *observer, CFStringRef name,
                                        const void *object) {
  (void)object;
  if (!center) return;
  NSAutoreleasePool *pool = [NSAutoreleasePool new];
  removeMatching(observer, name ? [(NSString *)name UTF8String] : NULL);
  [pool release];
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void *observer) {
  if (center) removeMatching(observer, NULL);
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void *object,
                                          CFDictionaryRef userInfo, Boolean deliverImmediately) {
  (void)deliverImmediately;
  if (!center || !name) return;
  NSAutoreleasePool *pool = [NSAutoreleasePool new];
  FLNotifyPost(FLNotifyChannelDarwin, [(NSString *)name UTF8String], object == NULL, userInfo == NULL);
  [pool release];
}

size_t FLDarwinObserverCount(const char *name) { return FLNotifyObserverCount(FLNotifyChannelDarwin, name); }
