// notify.h — the system-wide notification centers: the Darwin notify center (names only) and
// the distributed notification center, over a transport that carries names between processes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation.h"

// Carries notification names between the processes of one device. Deliveries arrive through
// `deliver`, always from the main run loop, never inside post().
class FL_API NotificationTransport {
 public:
  enum class Channel { Darwin, Distributed };
  virtual ~NotificationTransport() = default;
  // Called when this process gains its first, or loses its last, observer of a name.
  virtual void subscribe(Channel channel, const std::string& name) = 0;
  virtual void unsubscribe(Channel channel, const std::string& name) = 0;
  virtual void post(Channel channel, const std::string& name) = 0;
  std::function<void(Channel, const std::string&)> deliver;
};

// The in-process transport: a post reaches this process's own observers, on the run loop.
FL_API std::unique_ptr<NotificationTransport> makeLoopbackTransport();
FL_API NotificationTransport& notificationTransport();
// Replaces the transport (before any observer is registered).
FL_API void setNotificationTransport(std::unique_ptr<NotificationTransport> transport);

// Every post made in this process, for hosts and tests that watch the traffic.
struct PostRecord {
  NotificationTransport::Channel channel;
  std::string name;
  bool objectWasNil;
  bool userInfoWasNil;
};
FL_API void setPostWatcher(std::function<void(const PostRecord&)> watcher);

// ---- Darwin notify center (CoreFoundation's C interface) ---------------------------------------

#include <corefoundation.h>

// For the host layer's own observers (the preference store).
FL_API void darwinAddObserver(const std::string& name, std::function<void()> callback);
// Observers of a Darwin name in this process, for tests.
FL_API size_t darwinObserverCount(const std::string& name);

// ---- distributed notification center ----------------------------------------------------------

class FL_API NSNotification : public objc_object {
 public:
  static Class cls();
  Ref<NSString> name;
};

class FL_API NSOperationQueue : public objc_object {
 public:
  static Class cls();
  // The queue of the main run loop.
  static NSOperationQueue* mainQueue();
};

using NotificationBlock = std::function<void(NSNotification*)>;

class FL_API NSDistributedNotificationCenter : public objc_object {
 public:
  static Class cls();
  static NSDistributedNotificationCenter* defaultCenter();
  // Delivered by name to the observers of every process. Only the name travels.
  void postNotificationName(const NSString* name, id object, id userInfo);
  // `block` runs on `queue` (the main queue) for every notification of `name` (nil: every
  // name) from any sender. The center keeps the block, and what it captured, until the
  // registration is removed. Returns the registration's token.
  StrongId addObserverForName(const NSString* name, id object, NSOperationQueue* queue, NotificationBlock block);
  // Removes the registration of `token` when `name` (nil: any) and `object` (nil: any) match
  // it; nil removes nothing.
  void removeObserver(id token, const NSString* name, id object);
  // Registrations in force, for tests and the device's state.
  size_t observerCount(const std::string& name) const;
};
