/* notify.c — this process's observers of device-wide notification names, the transport that
   carries the names, and the in-process loopback transport. */
#include "FernNotify.h"

#include <dispatch/dispatch.h>
#include <stdlib.h>
#include <string.h>

/* A registration is shared by the registry and by each delivery in progress: a callback may
   remove its own registration (or another's) while a delivery holds a snapshot, and the
   context (a block, for the distributed center) must outlive that call. */
typedef struct Registration {
  uint64_t id;
  FLNotifyChannel channel;
  char *name; /* NULL: every name */
  FLNotifyCallback callback;
  void *context;
  void (*releaseContext)(void *);
  unsigned refs;
  int removed;
} Registration;

typedef struct Subscription {
  FLNotifyChannel channel;
  char *name;
} Subscription;

/* In registration order; ids only grow, so the order of ids is the order of registration. */
static Registration **registrations;
static size_t registrationCount, registrationCapacity;
static uint64_t nextId = 1;

static Subscription *subscriptions;
static size_t subscriptionCount, subscriptionCapacity;

static FLNotifyOrder order = FLNotifyOrderRegistration;
static FLNotifyPostWatcher watcher;
static void *watcherContext;

static void *grow(void *array, size_t *capacity, size_t count, size_t size) {
  if (count < *capacity) return array;
  size_t wanted = *capacity ? *capacity * 2 : 8;
  void *bigger = realloc(array, wanted * size);
  if (!bigger) abort();
  *capacity = wanted;
  return bigger;
}

static char *copyName(const char *name) {
  char *copy = strdup(name);
  if (!copy) abort();
  return copy;
}

/* ---- the loopback transport ------------------------------------------------------------- */

typedef struct Pending {
  FLNotifyChannel channel;
  char *name;
} Pending;

static Pending *makePending(FLNotifyChannel channel, const char *name) {
  Pending *p = malloc(sizeof *p);
  if (!p) abort();
  p->channel = channel;
  p->name = copyName(name);
  return p;
}

static void deliverPending(void *context) {
  Pending *p = context;
  FLNotifyDeliver(p->channel, p->name);
  free(p->name);
  free(p);
}

static void loopbackSubscribe(void *context, FLNotifyChannel channel, const char *name) {
  (void)context, (void)channel, (void)name;
}

static void loopbackPost(void *context, FLNotifyChannel channel, const char *name) {
  (void)context;
  dispatch_async_f(dispatch_get_main_queue(), makePending(channel, name), deliverPending);
}

static const FLNotifyTransport loopback = {NULL, loopbackSubscribe, loopbackSubscribe, loopbackPost};
static FLNotifyTransport transport = {NULL, loopbackSubscribe, loopbackSubscribe, loopbackPost};

void FLNotifySetTransport(const FLNotifyTransport *replacement) {
  transport = replacement ? *replacement : loopback;
  for (size_t i = 0; i < subscriptionCount; i++)
    transport.subscribe(transport.context, subscriptions[i].channel, subscriptions[i].name);
}

/* ---- subscriptions ------------------------------------------------------------------------- */

static long findSubscription(FLNotifyChannel channel, const char *name) {
  for (size_t i = 0; i < subscriptionCount; i++)
    if (subscriptions[i].channel == channel && strcmp(subscriptions[i].name, name) == 0) return (long)i;
  return -1;
}

static void subscribe(FLNotifyChannel channel, const char *name) {
  if (findSubscription(channel, name) >= 0) return;
  subscriptions = grow(subscriptions, &subscriptionCapacity, subscriptionCount, sizeof *subscriptions);
  subscriptions[subscriptionCount].channel = channel;
  subscriptions[subscriptionCount].name = copyName(name);
  subscriptionCount++;
  transport.subscribe(transport.context, channel, name);
}

/* A turn after the last observer of a name went: the transport lets go of it unless an
   observer came back meanwhile, so replacing the only observer of a name costs no round trip. */
static void unsubscribeIfUnobserved(void *context) {
  Pending *p = context;
  long i = findSubscription(p->channel, p->name);
  if (i >= 0 && FLNotifyObserverCount(p->channel, p->name) == 0) {
    char *name = subscriptions[i].name;
    subscriptions[i] = subscriptions[--subscriptionCount];
    transport.unsubscribe(transport.context, p->channel, name);
    free(name);
  }
  free(p->name);
  free(p);
}

/* ---- registrations ------------------------------------------------------------------------- */

static void unref(Registration *r) {
  if (--r->refs) return;
  if (r->releaseContext) r->releaseContext(r->context);
  free(r->name);
  free(r);
}

uint64_t FLNotifyAddObserver(FLNotifyChannel channel, const char *name, FLNotifyCallback callback, void *context,
                             void (*releaseContext)(void *)) {
  Registration *r = calloc(1, sizeof *r);
  if (!r) abort();
  r->id = nextId++;
  r->channel = channel;
  r->name = name ? copyName(name) : NULL;
  r->callback = callback;
  r->context = context;
  r->releaseContext = releaseContext;
  r->refs = 1;
  registrations = grow(registrations, &registrationCapacity, registrationCount, sizeof *registrations);
  registrations[registrationCount++] = r;
  if (name) subscribe(channel, name);
  return r->id;
}

void FLNotifyRemoveObserver(uint64_t registration) {
  for (size_t i = 0; i < registrationCount; i++) {
    Registration *r = registrations[i];
    if (r->id != registration) continue;
    memmove(registrations + i, registrations + i + 1, (registrationCount - i - 1) * sizeof *registrations);
    registrationCount--;
    r->removed = 1;
    if (r->name && FLNotifyObserverCount(r->channel, r->name) == 0)
      dispatch_async_f(dispatch_get_main_queue(), makePending(r->channel, r->name), unsubscribeIfUnobserved);
    unref(r);
    return;
  }
}

size_t FLNotifyObserverCount(FLNotifyChannel channel, const char *name) {
  size_t n = 0;
  for (size_t i = 0; name && i < registrationCount; i++)
    if (registrations[i]->channel == channel && registrations[i]->name && strcmp(registrations[i]->name, name) == 0)
      n++;
  return n;
}

/* ---- posting and delivery ---------------------------------------------------------------- */

void FLNotifyPost(FLNotifyChannel channel, const char *name, int objectWasNil, int userInfoWasNil) {
  if (!name) return;
  if (watcher) watcher(watcherContext, channel, name, objectWasNil, userInfoWasNil);
  transport.post(transport.context, channel, name);
}

void FLNotifyDeliver(FLNotifyChannel channel, const char *name) {
  if (!name) return;
  /* A snapshot: observers added during the delivery wait for the next notification. */
  size_t n = 0;
  Registration **calls = malloc((registrationCount + 1) * sizeof *calls);
  if (!calls) abort();
  for (size_t i = 0; i < registrationCount; i++) {
    Registration *r = registrations[i];
    if (r->channel != channel || (r->name && strcmp(r->name, name) != 0)) continue;
    r->refs++;
    calls[n++] = r;
  }
  for (size_t k = 0; k < n; k++) {
    Registration *r = calls[order == FLNotifyOrderReversed ? n - 1 - k : k];
    if (!r->removed) r->callback(r->context, channel, name);
  }
  for (size_t k = 0; k < n; k++) unref(calls[k]);
  free(calls);
}

void FLNotifySetPostWatcher(FLNotifyPostWatcher w, void *context) {
  watcher = w;
  watcherContext = context;
}

void FLNotifySetDeliveryOrder(FLNotifyOrder o) { order = o; }
FLNotifyOrder FLNotifyDeliveryOrder(void) { return order; }
