/* FernNotify.h — the transport that carries notification names between the processes of one
   device, on two channels (Darwin, Distributed), and the registry of this process's observers
   that the notification centers (CoreFoundation's, Foundation's distributed one) share.

   Main thread only. Deliveries always come from the main loop (the main dispatch queue), never
   from inside FLNotifyPost. C linkage, for C, C++ and Objective-C alike. */
#ifndef FERN_NOTIFY_H
#define FERN_NOTIFY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum FLNotifyChannel { FLNotifyChannelDarwin = 0, FLNotifyChannelDistributed = 1 } FLNotifyChannel;

/* ---- observers (the centers) ---------------------------------------------------------------- */

typedef void (*FLNotifyCallback)(void *context, FLNotifyChannel channel, const char *name);

/* Registers callback(context, channel, name) for every notification of `name` on `channel`
   (NULL: every name). The registration owns `context`: releaseContext(context), when given,
   runs once the registration is removed and no delivery is using it any more. The first
   observer of a name in this process subscribes the transport to it. Answers the
   registration's id, never 0. */
uint64_t FLNotifyAddObserver(FLNotifyChannel channel, const char *name, FLNotifyCallback callback, void *context,
                             void (*releaseContext)(void *context));
/* Removes a registration; an unknown or removed id does nothing. A registration removed during
   a delivery is not called after its removal. When the last observer of a name goes, the
   transport is unsubscribed a turn of the loop later, unless an observer of it came back. */
void FLNotifyRemoveObserver(uint64_t registration);
/* Registrations of `name` in force on `channel` (observers of every name not counted). */
size_t FLNotifyObserverCount(FLNotifyChannel channel, const char *name);

/* Sends `name` on `channel` to the observers of every process of the device (this one
   included), through the transport. Only the name travels; the flags tell the post watcher
   whether the sender passed an object or user information. */
void FLNotifyPost(FLNotifyChannel channel, const char *name, int objectWasNil, int userInfoWasNil);

/* ---- host controls ------------------------------------------------------------------------ */

/* A transport: what carries names to other processes. Its functions are called with `context`
   on the main thread. A transport hands what arrives to FLNotifyDeliver, from the main loop. */
typedef struct FLNotifyTransport {
  void *context;
  /* This process gained its first, or lost its last, observer of `name`. */
  void (*subscribe)(void *context, FLNotifyChannel channel, const char *name);
  void (*unsubscribe)(void *context, FLNotifyChannel channel, const char *name);
  void (*post)(void *context, FLNotifyChannel channel, const char *name);
} FLNotifyTransport;

/* Replaces the transport (copied); NULL puts back the loopback one, where a post reaches this
   process's own observers at the loop's next turn. The names this process observes are
   subscribed on the new transport. */
void FLNotifySetTransport(const FLNotifyTransport *transport);
/* Calls this process's observers of `name` on `channel`, now. For transports, from the main loop. */
void FLNotifyDeliver(FLNotifyChannel channel, const char *name);

/* Sees every post made in this process, before the transport carries it. NULL: none. */
typedef void (*FLNotifyPostWatcher)(void *context, FLNotifyChannel channel, const char *name, int objectWasNil,
                                    int userInfoWasNil);
void FLNotifySetPostWatcher(FLNotifyPostWatcher watcher, void *context);

/* The order in which the observers of one notification in this process are called. iOS
   promises none; hosts vary it to show that nothing relies on one. */
typedef enum FLNotifyOrder { FLNotifyOrderRegistration = 0, FLNotifyOrderReversed = 1 } FLNotifyOrder;
void FLNotifySetDeliveryOrder(FLNotifyOrder order);
FLNotifyOrder FLNotifyDeliveryOrder(void);

#ifdef __cplusplus
}
#endif

#endif
