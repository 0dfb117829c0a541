/* HBPreferences.m — the preference library's HBPreferences over the domains its host serves
   (as cfprefsd serves a phone's), reloaded by the Darwin notification "<identifier>/ReloadPrefs". */
#import <Foundation/Foundation.h>

#include "Cephei/HBPreferences.h"
#include "CepheiHost.h"
#include "CoreFoundation/CoreFoundation.h"
#include "fl_blocks.h"

#include <stdlib.h>
#include <string.h>

/* The iPhone build's backend names Cephei's class by its Mach-O symbol so that dyld loads the
   library; the same source, built here, needs the same name to link against. */
__attribute__((visibility("default"))) char OBJC_CLASS_$_HBPreferences[1];

typedef struct Binding {
  NSString *key; /* copied; nil binds nothing but the default */
  char *keyUTF8;
  BOOL *flag;    /* a flag's variable, or */
  id *object;    /* an object's */
  BOOL flagDefault;
  id objectDefault; /* retained */
} Binding;

typedef struct Store {
  NSString *identifier;
  NSString *reloadName;
  NSDictionary *domain; /* never nil once initialised */
  Binding *bindings;
  size_t bindingCount, bindingCapacity;
  id *blocks; /* copied change blocks */
  size_t blockCount, blockCapacity;
} Store;

#define STORE(self) ((Store *)(self)->_store)

static void *grow(void *array, size_t *capacity, size_t count, size_t size) {
  if (count < *capacity) return array;
  size_t wanted = *capacity ? *capacity * 2 : 8;
  void *bigger = realloc(array, wanted * size);
  if (!bigger) abort();
  *capacity = wanted;
  return bigger;
}

/* Where the domains come from and where writes go (host/CepheiHost.h): none until a host sets them. */
static FLPreferencesDomainSource domainSource = NULL;
static void *domainSourceContext = NULL;
static FLPreferencesDomainWriter domainWriter = NULL;
static void *domainWriterContext = NULL;

static void apply(Store *s, const Binding *b) {
  id value = b->key ? [s->domain objectForKey:b->key] : nil;
  if (b->flag) {
    *b->flag = FLPreferencesFlagOf(value, b->flagDefault);
  } else {
    id old = *b->object;
    *b->object = [(value ? value : b->objectDefault) retain];
    [old release];
  }
}

static void reloadNotified(CFNotificationCenterRef center, void *observer, CFStringRef name, const void *object,
                           CFDictionaryRef userInfo);

@interface HBPreferences ()
- (Store *)_storage;
- (void)_reload;
- (BOOL)_readDomain;
- (Binding *)_addBindingForKey:(NSString *)key;
@end

@implementation HBPreferences

- (Store *)_storage {
  return _store;
}

+ (id)preferencesForIdentifier:(NSString *)identifier {
  return [[[self alloc] initWithIdentifier:identifier] autorelease];
}

- (id)initWithIdentifier:(NSString *)identifier {
  if (!(self = [super init])) return nil;
  if (!identifier) {
    [self release];
    return nil;
  }
  Store *s = calloc(1, sizeof *s);
  if (!s) abort();
  _store = s;
  s->identifier = [identifier copy];
  s->reloadName = [[NSString alloc] initWithFormat:@"%@/ReloadPrefs", identifier];
  s->domain = [NSDictionary new];
  [self _reload];
  /* The center holds the instance weakly; -dealloc removes the observation. */
  CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), self, reloadNotified,
                                  (CFStringRef)s->reloadName, NULL, CFNotificationSuspensionBehaviorDeliverImmediately);
  return self;
}

- (void)dealloc {
  Store *s = STORE(self);
  if (s) {
    CFNotificationCenterRemoveObserver(CFNotificationCenterGetDarwinNotifyCenter(), self,
                                       (CFStringRef)s->reloadName, NULL);
    for (size_t i = 0; i < s->bindingCount; i++) {
      [s->bindings[i].key release];
      free(s->bindings[i].keyUTF8);
      [s->bindings[i].objectDefault release];
    }
    for (size_t i = 0; i < s->blockCount; i++) FLBlockRelease(s->blocks[i]);
    free(s->bindings);
    free(s->blocks);
    [s->identifier release];
    [s->reloadName release];
    [s->domain release];
    free(s);
  }
  [super dealloc];
}

- (NSString *)identifier {
  return [[STORE(self)->identifier retain] autorelease];
}

/* Asks the source for the domain; answers whether it was read. A refused read (no source, one
   that answers no dictionary, or one that raises) keeps the values last read: what a domain file
   holds never ends the process reading it. */
- (BOOL)_readDomain {
  Store *s = STORE(self);
  if (!domainSource) return NO;
  NSAutoreleasePool *pool = [NSAutoreleasePool new];
  id next = nil;
  @try {
    next = domainSource(s->identifier, domainSourceContext);
  } @catch (NSException *e) {
    next = nil;
  }
  BOOL read = [next isKindOfClass:[NSDictionary class]];
  if (read) {
    [s->domain release];
    s->domain = [next copy];
  }
  [pool release];
  return read;
}

/* Every variable first, then the change blocks: a block sees the new values of all of them. */
- (void)_reload {
  [self retain]; /* a change block may let go of the last reference */
  Store *s = STORE(self);
  if ([self _readDomain]) {
    for (size_t i = 0; i < s->bindingCount; i++) apply(s, &s->bindings[i]);
    size_t blocks = s->blockCount; /* blocks registered meanwhile wait for the next reload */
    for (size_t i = 0; i < blocks; i++) {
      NSAutoreleasePool *pool = [NSAutoreleasePool new];
      FLCallBlock0(s->blocks[i]);
      [pool release];
    }
  }
  [self release];
}

- (Binding *)_addBindingForKey:(NSString *)key {
  Store *s = STORE(self);
  s->bindings = grow(s->bindings, &s->bindingCapacity, s->bindingCount, sizeof *s->bindings);
  Binding *b = &s->bindings[s->bindingCount++];
  memset(b, 0, sizeof *b);
  b->key = [key copy];
  b->keyUTF8 = strdup(key ? [key UTF8String] : "");
  if (!b->keyUTF8) abort();
  return b;
}

- (void)registerBool:(BOOL *)variable default:(BOOL)defaultValue forKey:(NSString *)key {
  if (!variable) return;
  Binding *b = [self _addBindingForKey:key];
  b->flag = variable;
  b->flagDefault = defaultValue;
  apply(STORE(self), b);
}

- (void)registerObject:(id *)variable default:(id)defaultValue forKey:(NSString *)key {
  if (!variable) return;
  Binding *b = [self _addBindingForKey:key];
  b->object = variable;
  b->objectDefault = [defaultValue retain];
  apply(STORE(self), b);
}

/* As Cephei does, the block also runs once before this returns, on the values as they stand. Nil
   is refused as Cephei's list of blocks refuses it. */
- (void)registerPreferenceChangeBlock:(id)block {
  if (!block) [NSException raise:NSInvalidArgumentException format:@"-registerPreferenceChangeBlock: nil block"];
  Store *s = STORE(self);
  s->blocks = grow(s->blocks, &s->blockCapacity, s->blockCount, sizeof *s->blocks);
  s->blocks[s->blockCount++] = FLBlockCopy(block);
  [self retain]; /* the block may let go of the last reference */
  NSAutoreleasePool *pool = [NSAutoreleasePool new];
  FLCallBlock0(block);
  [pool release];
  [self release];
}

/* As Cephei: the value goes to the daemon at once and the cache is left for the reload. */
- (void)setObject:(id)value forKey:(NSString *)key {
  if (!key) return;
  FLPreferencesWriteOutcome outcome =
      domainWriter ? domainWriter(STORE(self)->identifier, key, value, domainWriterContext) : FLPreferencesWriteRefused;
  if (outcome == FLPreferencesWriteNotMobile)
    [NSException raise:@"HBPreferencesNotMobileException" format:@"Writing preferences as a non-mobile user is disallowed."];
  [[NSNotificationCenter defaultCenter] postNotificationName:@"HBPreferencesDidChangeNotification" object:self];
}

- (void)removeObjectForKey:(NSString *)key {
  [self setObject:nil forKey:key];
}

- (id)objectForKey:(NSString *)key {
  return key ? [[[STORE(self)->domain objectForKey:key] retain] autorelease] : nil;
}

- (BOOL)boolForKey:(NSString *)key {
  return FLPreferencesFlagOf([self objectForKey:key], NO);
}

@end

static void reloadNotified(CFNotificationCenterRef center, void *observer, CFStringRef name, const void *object,
                           CFDictionaryRef userInfo) {
  (void)center, (void)name, (void)object, (void)userInfo;
  [(HBPreferences *)observer _reload];
}

size_t FLPreferencesBindings(id preferences, FLPreferenceBinding *out, size_t capacity) {
  HBPreferences *p = preferences;
  Store *s = p ? [p _storage] : NULL;
  if (!s) return 0;
  for (size_t i = 0; i < s->bindingCount && i < capacity; i++) {
    const Binding *b = &s->bindings[i];
    out[i].key = b->keyUTF8;
    out[i].flag = b->flag != NULL;
    out[i].flagDefault = b->flagDefault;
    out[i].objectDefault = b->objectDefault;
  }
  return s->bindingCount;
}

void FLPreferencesReload(id preferences) {
  if (preferences) [(HBPreferences *)preferences _reload];
}

void FLPreferencesSetDomainSource(FLPreferencesDomainSource source, void *context) {
  domainSource = source;
  domainSourceContext = source ? context : NULL;
}

void FLPreferencesSetDomainWriter(FLPreferencesDomainWriter writer, void *context) {
  domainWriter = writer;
  domainWriterContext = writer ? context : NULL;
}

bool FLPreferencesFlagOf(id value, bool absent) {
  if (!value) return absent;
  if ([value isKindOfClass:[NSNumber class]] || [value isKindOfClass:[NSString class]]) return [value boolValue] ? YES : NO;
  return NO;
}
