/* NSDistributedNotificationCenter+Device.m — Foundation's distributed notification center over
   the device's notification transport, in place of GNUstep's own.

   GNUstep's center talks to gdnc, a daemon per user that its first use starts, shared by every
   device on the machine and outliving them. This category replaces every method of GNUstep's
   class that would reach it (the GNU runtime puts a category's methods before the class's
   own), and the one that connects raises, so that nothing of that machinery can run. The
   default center is made without GNUstep's -init. */
#import <Foundation/Foundation.h>

#include <objc/runtime.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "FernNotify.h"
#include "FoundationDistributedHost.h"
#include "fl_blocks.h"

/* What -addObserverForName:object:queue:usingBlock: answers: the registration's token. */
@interface FLDistributedObservation : NSObject
@end
@implementation FLDistributedObservation
@end

/* A registration: by block (the observer is its token, retained here until removal) or by
   target and selector (the observer is not retained, as Foundation's centers do). */
typedef struct Entry {
  id observer;
  BOOL retained;
  NSString *name; /* nil: every name */
  uint64_t registration;
} Entry;

static Entry *entries;
static size_t entryCount, entryCapacity;
static id defaultCenter;
static BOOL suspended;

typedef struct Delivery {
  id block;     /* a block registration's, copied */
  id target;    /* or a target's */
  SEL selector; /* and its selector */
} Delivery;

static void deliver(void *context, FLNotifyChannel channel, const char *name) {
  (void)channel;
  Delivery *d = context;
  NSAutoreleasePool *pool = [NSAutoreleasePool new];
  NSNotification *note = [NSNotification notificationWithName:[NSString stringWithUTF8String:name]
                                                       object:nil
                                                     userInfo:nil];
  if (d->block) FLCallBlock1(d->block, note);
  else [d->target performSelector:d->selector withObject:note];
  [pool release];
}

static void releaseDelivery(void *context) {
  Delivery *d = context;
  FLBlockRelease(d->block);
  free(d);
}

static void addEntry(id observer, BOOL retain, NSString *name, Delivery *d) {
  if (entryCount == entryCapacity) {
    entryCapacity = entryCapacity ? entryCapacity * 2 : 8;
    entries = realloc(entries, entryCapacity * sizeof *entries);
    if (!entries) abort();
  }
  Entry *e = &entries[entryCount++];
  e->observer = retain ? [observer retain] : observer;
  e->retained = retain;
  e->name = [name copy];
  e->registration =
      FLNotifyAddObserver(FLNotifyChannelDistributed, name ? [name UTF8String] : NULL, deliver, d, releaseDelivery);
}

/* Removes the registrations of `observer` whose name is `name` (nil: any). Every registration
   here is for any sender, so only a nil object matches one. */
static void removeEntries(id observer, NSString *name, id object) {
  if (!observer || object) return;
  size_t kept = 0;
  for (size_t i = 0; i < entryCount; i++) {
    Entry e = entries[i];
    if (e.observer == observer && (!name || (e.name && [e.name isEqualToString:name]))) {
      FLNotifyRemoveObserver(e.registration);
      if (e.retained) [e.observer release];
      [e.name release];
    } else {
      entries[kept++] = e;
    }
  }
  entryCount = kept;
}

static void post(NSString *name, id object, id userInfo) {
  if (!name) return;
  FLNotifyPost(FLNotifyChannelDistributed, [name UTF8String], object == nil, userInfo == nil);
}

@implementation NSDistributedNotificationCenter (Device)

+ (id)defaultCenter {
  /* NSAllocateObject, not class_createInstance: GNUstep keeps an object's reference count in
     front of it. GNUstep's +allocWithZone: refuses, and its -init would set up the daemon's
     connection. */
  if (!defaultCenter) defaultCenter = NSAllocateObject(self, 0, NSDefaultMallocZone());
  return defaultCenter;
}

+ (NSDistributedNotificationCenter *)notificationCenterForType:(NSString *)type {
  if ([type isEqualToString:NSLocalNotificationCenterType]) return [self defaultCenter];
  [NSException raise:NSInvalidArgumentException format:@"no distributed notification center of type %@ here", type];
  return nil;
}

- (void)postNotificationName:(NSString *)name object:(NSString *)object userInfo:(NSDictionary *)userInfo {
  post(name, object, userInfo);
}

- (void)postNotificationName:(NSString *)name object:(NSString *)object {
  post(name, object, nil);
}

- (void)postNotification:(NSNotification *)notification {
  post([notification name], [notification object], [notification userInfo]);
}

- (void)postNotificationName:(NSString *)name
                      object:(NSString *)object
                    userInfo:(NSDictionary *)userInfo
          deliverImmediately:(BOOL)deliverImmediately {
  (void)deliverImmediately;
  post(name, object, userInfo);
}

/* Delivery runs from the main loop on the main thread: the work of the main queue, the only
   queue a block is delivered on here. nil (the poster's thread, on Foundation) is the main
   thread too. */
- (id)addObserverForName:(NSString *)name
                  object:(id)object
                   queue:(NSOperationQueue *)queue
              usingBlock:(id)block {
  (void)object;
  if (queue && queue != [NSOperationQueue mainQueue])
    [NSException raise:NSInvalidArgumentException format:@"distributed notifications are delivered on the main queue"];
  if (!block) [NSException raise:NSInvalidArgumentException format:@"no block to deliver to"];
  Delivery *d = calloc(1, sizeof *d);
  if (!d) abort();
  d->block = FLBlockCopy(block);
  FLDistributedObservation *token = [FLDistributedObservation new];
  addEntry(token, YES, name, d);
  return [token autorelease];
}

- (void)addObserver:(id)observer selector:(SEL)selector name:(NSString *)name object:(NSString *)object {
  (void)object;
  if (!observer || !selector) return;
  Delivery *d = calloc(1, sizeof *d);
  if (!d) abort();
  d->target = observer;
  d->selector = selector;
  addEntry(observer, NO, name, d);
}

- (void)addObserver:(id)observer
           selector:(SEL)selector
               name:(NSString *)name
             object:(NSString *)object
 suspensionBehavior:(NSNotificationSuspensionBehavior)suspensionBehavior {
  (void)suspensionBehavior;
  [self addObserver:observer selector:selector name:name object:object];
}

- (void)removeObserver:(id)observer name:(NSString *)name object:(NSString *)object {
  removeEntries(observer, name, object);
}

- (void)removeObserver:(id)observer {
  removeEntries(observer, nil, nil);
}

- (void)setSuspended:(BOOL)flag {
  suspended = flag;
}

- (BOOL)suspended {
  return suspended;
}

- (void)_connect {
  [NSException raise:NSInternalInconsistencyException format:@"the distributed notification daemon is not used here"];
}

@end

size_t FLDistributedObserverCount(const char *name) {
  return FLNotifyObserverCount(FLNotifyChannelDistributed, name);
}
