// notify.cpp — the Darwin and distributed centers and the in-process transport.
#include "notify.h"

#include <algorithm>
#include <map>
#include <set>

#include "devicekit/run_loop.h"

namespace {

using Channel = NotificationTransport::Channel;

// In-process transport: a post goes back to this process's own observers, so it keeps no
// subscriptions and delivers names that nobody asked for too; the registry finds no observer for
// those.
class LoopbackTransport : public NotificationTransport {
 public:
  void subscribe(Channel, const std::string&) override {}
  void unsubscribe(Channel, const std::string&) override {}
  void post(Channel channel, const std::string& name) override {
    // Delivery is queued on the main run loop, so no observer is called from inside post().
    // `deliver` is read when the queued closure runs, not when the post is made.
    RunLoop::main().perform([this, channel, name] {
      if (deliver) deliver(channel, name);
    });
  }
};

// Allocated once and never destroyed, so the reference stays valid even for posts made while the
// process exits. The registries and the transport slot below are kept the same way.
std::function<void(const PostRecord&)>& postWatcher() {
  static auto* w = new std::function<void(const PostRecord&)>();
  return *w;
}

// One process's observers of one channel, by name, in registration order.
struct Registration {
  // Unique within one Registry and rising with each add, so it gives both the identity used for
  // removal and the order of calls.
  uint64_t serial;
  std::function<void(const std::string&)> call;
  // Tells which list holds the registration, since a copy taken for delivery has left its list.
  bool anyName;
};

// The observers of one channel. Named observers drive the transport's subscriptions; any-name
// observers make no subscribe call and hear whatever the transport delivers.
class Registry {
 public:
  explicit Registry(Channel c) : channel_(c) {}
  uint64_t add(const std::string& name, bool anyName, std::function<void(const std::string&)> call) {
    uint64_t serial = next_++;
    auto& list = anyName ? any_ : byName_[name];
    // Only the first observer of a name subscribes. A name whose last observer has just left is
    // still in `subscribed_` until the queued closure in remove() runs, so adding it again in that
    // time makes no second call.
    if (!anyName && subscribed_.insert(name).second) notificationTransport().subscribe(channel_, name);
    list.push_back({serial, std::move(call), anyName});
    return serial;
  }
  void remove(const std::string& name, bool anyName, uint64_t serial) {
    auto& list = anyName ? any_ : byName_[name];
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& r) { return r.serial == serial; }), list.end());
    // Any-name observers have no subscription to give up, and a name with observers left keeps its
    // own.
    if (anyName || !list.empty()) return;
    byName_.erase(name);
    // The transport lets go of the name a turn later, unless an observer of it came back
    // meanwhile: replacing the only observer of a name costs no round trip to the bus.
    RunLoop::main().perform([this, name] {
      // Example: "a" loses its only observer and gains another in the same turn; count is 1, so
      // the subscription stays. If "a" is emptied twice in one turn, two closures are queued: the
      // first erases the name and unsubscribes, the second finds nothing to erase and stops.
      if (byName_.count(name) || !subscribed_.erase(name)) return;
      notificationTransport().unsubscribe(channel_, name);
    });
  }
  void deliver(const std::string& name) {
    // A snapshot: observers added during delivery wait for the next notification, and one
    // removed during delivery is not called.
    std::vector<Registration> calls;
    if (auto it = byName_.find(name); it != byName_.end()) calls = it->second;
    calls.insert(calls.end(), any_.begin(), any_.end());
    // Merges the two lists back into registration order: named observers 1 and 3 with any-name
    // observer 2 are called 1, 2, 3.
    std::sort(calls.begin(), calls.end(), [](auto& a, auto& b) { return a.serial < b.serial; });
    for (auto& r : calls)
      if (stillRegistered(name, r)) r.call(name);
  }
  // Counts observers registered under this very name; any-name observers are left out.
  size_t count(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? 0 : it->second.size();
  }

 private:
  bool stillRegistered(const std::string& name, const Registration& r) {
    auto& list = r.anyName ? any_ : byName_[name];
    return std::any_of(list.begin(), list.end(), [&](auto& x) { return x.serial == r.serial; });
  }
  Channel channel_;
  uint64_t next_ = 1;
  std::map<std::string, std::vector<Registration>> byName_;
  // Names the transport has been asked for. A name may stay here for a turn after its entry in
  // `byName_` is gone.
  std::set<std::string> subscribed_;
  std::vector<Registration> any_;
};

Registry& darwinRegistry() {
  static auto* r = new Registry(Channel::Darwin);
  return *r;
}
Registry& distributedRegistry() {
  static auto* r = new Registry(Channel::Distributed);
  return *r;
}

std::unique_ptr<NotificationTransport>& transportSlot() {
  static auto* slot = new std::unique_ptr<NotificationTransport>();
  return *slot;
}

// Connects a transport's incoming notifications to the registry of their channel. Until this is
// done, the loopback transport drops what is posted.
void wire(NotificationTransport& t) {
  t.deliver = [](Channel channel, const std::string& name) {
    (channel == Channel::Darwin ? darwinRegistry() : distributedRegistry()).deliver(name);
  };
}

// Runs the watcher synchronously, before the post reaches the transport, so it sees posts that
// have no observers as well.
void record(Channel channel, const std::string& name, bool objectNil, bool userInfoNil) {
  if (postWatcher()) postWatcher()({channel, name, objectNil, userInfoNil});
}

}  // namespace

std::unique_ptr<NotificationTransport> makeLoopbackTransport() { return std::make_unique<LoopbackTransport>(); }

// Falls back to the loopback transport on first use, which may be the first named observer or the
// first post. A transport set earlier is used instead.
NotificationTransport& notificationTransport() {
  auto& slot = transportSlot();
  if (!slot) {
    slot = makeLoopbackTransport();
    wire(*slot);
  }
  return *slot;
}

// `transport` must not be null: it is dereferenced at once to be wired.
void setNotificationTransport(std::unique_ptr<NotificationTransport> transport) {
  transportSlot() = std::move(transport);
  wire(*transportSlot());
}

void setPostWatcher(std::function<void(const PostRecord&)> watcher) { postWatcher() = std::move(watcher); }

// ---- Darwin ---------------------------------------------------------------------------------

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter() {
  // The address serves only as a non-null identity; it is checked for null and handed back to
  // callbacks, and nothing is read through it.
  static int center;
  return reinterpret_cast<CFNotificationCenterRef>(&center);
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void*,
                                     CFNotificationSuspensionBehavior) {
  if (!center || !callback || !name) return;
  // Shared by the closure, so the name passed to the callback lives as long as the registration.
  // `observer` is kept as a bare pointer and returned untouched.
  Ref<NSString> keep(const_cast<NSString*>(name));
  darwinRegistry().add(name->utf8(), false, [center, observer, callback, keep](const std::string&) {
    callback(center, const_cast<void*>(observer), keep, nullptr, nullptr);
  });
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void* object,
                                          CFDictionaryRef userInfo, BOOL) {
  if (!center || !name) return;
  std::string n = name->utf8();
  // Only the name travels. Object and user info are reduced to whether they were nil, for the
  // watcher, and Darwin callbacks receive null for both.
  record(Channel::Darwin, n, object == nullptr, userInfo == nullptr);
  notificationTransport().post(Channel::Darwin, n);
}

size_t darwinObserverCount(const std::string& name) { return darwinRegistry().count(name); }

void darwinAddObserver(const std::string& name, std::function<void()> callback) {
  darwinRegistry().add(name, false, [cb = std::move(callback)](const std::string&) { cb(); });
}

// ---- distributed ----------------------------------------------------------------------------

namespace {

// The caller's handle on a registration, carrying what Registry::remove needs to find it. The
// registration does not refer back to it, so dropping the token does not end the observation.
class ObserverToken : public objc_object {
 public:
  static Class cls() {
    static Class c = objc_defineClass("NSObserverToken", NSObjectClass(), makeObject<ObserverToken>);
    return c;
  }
  std::string name;
  bool anyName = false;
  uint64_t serial = 0;
  bool registered = true;
};

// An unchecked cast: it relies on the method being called on an instance of the class it was added
// to.
template <class T>
T* self_(id self) {
  return static_cast<T*>(self);
}
// Methods added to the metaclass are class methods, as `mainQueue` and `defaultCenter` must be.
Class metaOf(Class cls) { return object_getClass(classObject(cls)); }

}  // namespace

Class NSOperationQueue::cls() {
  static Class c = [] {
    Class k = objc_defineClass("NSOperationQueue", NSObjectClass(), makeObject<NSOperationQueue>);
    addMethod(metaOf(k), "mainQueue", +[](id, SEL) -> StrongId { return StrongId(mainQueue()); });
    return k;
  }();
  return c;
}

NSOperationQueue* NSOperationQueue::mainQueue() {
  static NSOperationQueue* q = [] {
    // release() takes the instance out of its Ref, leaving the static pointer to hold it for the
    // life of the process.
    NSOperationQueue* queue = makeInstance<NSOperationQueue>().release();
    queue->immortal_ = true;
    return queue;
  }();
  return q;
}

Class NSNotification::cls() {
  static Class c = [] {
    Class k = objc_defineClass("NSNotification", NSObjectClass(), makeObject<NSNotification>);
    addMethod(k, "name", +[](id s, SEL) -> StrongId { return self_<NSNotification>(s)->name; });
    return k;
  }();
  return c;
}

Class NSDistributedNotificationCenter::cls() {
  static Class c = [] {
    using Center = NSDistributedNotificationCenter;
    Class k = objc_defineClass("NSDistributedNotificationCenter", NSObjectClass(), makeObject<Center>);
    addMethod(metaOf(k), "defaultCenter", +[](id, SEL) -> StrongId { return StrongId(defaultCenter()); });
    addMethod(k, "postNotificationName:object:userInfo:", +[](id s, SEL, id name, id object, id userInfo) {
      self_<Center>(s)->postNotificationName(obj_cast<NSString>(name), object, userInfo);
    });
    addMethod(k, "addObserverForName:object:queue:usingBlock:",
              +[](id s, SEL, id name, id object, id queue, id block) -> StrongId {
                // The closure's copy of this Ref keeps the block alive while the observer is
                // registered. Without a block the observer is still registered and counted, but
                // does nothing.
                Ref<NSBlock> body(obj_cast<NSBlock>(block));
                return self_<Center>(s)->addObserverForName(obj_cast<NSString>(name), object,
                                                             obj_cast<NSOperationQueue>(queue),
                                                             [body](NSNotification* note) {
                                                               if (body) body->invoke(note);
                                                             });
              });
    addMethod(k, "removeObserver:name:object:", +[](id s, SEL, id token, id name, id object) {
      self_<Center>(s)->removeObserver(token, obj_cast<NSString>(name), object);
    });
    return k;
  }();
  return c;
}

NSDistributedNotificationCenter* NSDistributedNotificationCenter::defaultCenter() {
  static NSDistributedNotificationCenter* c = [] {
    NSDistributedNotificationCenter* center = makeInstance<NSDistributedNotificationCenter>().release();
    center->immortal_ = true;
    return center;
  }();
  return c;
}

void NSDistributedNotificationCenter::postNotificationName(const NSString* name, id object, id userInfo) {
  if (!name) return;
  std::string n = name->utf8();
  record(Channel::Distributed, n, object == nullptr, userInfo == nullptr);
  notificationTransport().post(Channel::Distributed, n);
}

// A nil name observes every name on the channel. The sender and queue arguments are ignored: the
// block runs wherever the transport delivers, with a fresh notification that carries only the
// name.
StrongId NSDistributedNotificationCenter::addObserverForName(const NSString* name, id, NSOperationQueue*,
                                                            NotificationBlock block) {
  auto token = makeInstance<ObserverToken>();
  token->anyName = name == nullptr;
  token->name = name ? name->utf8() : "";
  // The block is owned by the registration; the notification handed to it lives for the call.
  token->serial = distributedRegistry().add(token->name, token->anyName, [block](const std::string& n) {
    auto note = makeInstance<NSNotification>();
    note->name = NSString::withUTF8(n);
    block(note);
  });
  return token;
}

void NSDistributedNotificationCenter::removeObserver(id token, const NSString* name, id object) {
  auto* t = obj_cast<ObserverToken>(token);
  // Every registration here is for any sender, so only a nil object matches it.
  if (!t || !t->registered || object) return;
  // A nil name matches whatever the token observes; a given name must be the token's own. A token
  // for "a" is removed by nil or "a" but not by "b", and an any-name token only by nil.
  if (name && (t->anyName || t->name != name->utf8())) return;
  distributedRegistry().remove(t->name, t->anyName, t->serial);
  // Makes a second removal with the same token return at the first check.
  t->registered = false;
}

size_t NSDistributedNotificationCenter::observerCount(const std::string& name) const {
  return distributedRegistry().count(name);
}
