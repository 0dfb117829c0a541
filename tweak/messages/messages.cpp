// messages.cpp — the notification names, the two requests and the settings-launch observer.
#include "messages.h"

#include <dispatch.h>

NSString* goHomeNotificationName() { return NSSTR("fernLoop.goGome"); }
NSString* searchNotificationName() { return NSSTR("fernLoop.search"); }
NSString* settingsLaunchNotificationName() { return NSSTR("fernLoop.settingsAppDidFinishLaunching"); }

namespace {

StrongId distributedCenter() {
  return send<"defaultCenter", StrongId>(objc_getClass("NSDistributedNotificationCenter"));
}
StrongId mainQueue() { return send<"mainQueue", StrongId>(objc_getClass("NSOperationQueue")); }

void post(NSString* name) { send<"postNotificationName:object:userInfo:">(distributedCenter(), name, nil, nil); }

// Registers `block` for `name` and answers the registration's token.
StrongId addObserver(NSString* name, id block) {
  return send<"addObserverForName:object:queue:usingBlock:", StrongId>(distributedCenter(), name, nil, mainQueue(),
                                                                       block);
}

StrongId blockOf(Action action) {
  return ns::block([action = std::move(action)](id) {
    if (action) action();
  });
}

}  // namespace

void postGoHomeRequest() { post(goHomeNotificationName()); }
void postSearchRequest() { post(searchNotificationName()); }
void postSettingsLaunchNotification() { post(settingsLaunchNotificationName()); }

void observeNotification(NSString* name, Action handler) { addObserver(name, blockOf(std::move(handler))); }

GlobalRef<objc_object> settingsAppLaunchObserver;

void addSettingsAppLaunchObserverWithBlock(id block) {
  // Removal first, so that two observers of ours are never registered at once. The center
  // takes no nil block: an observer that does nothing stands in for one.
  send<"removeObserver:name:object:">(distributedCenter(), settingsAppLaunchObserver, settingsLaunchNotificationName(),
                                      nil);
  StrongId nothing = block ? StrongId() : blockOf(nullptr);
  settingsAppLaunchObserver = addObserver(settingsLaunchNotificationName(), block ? block : asId(nothing));
}

void addSettingsAppLaunchObserver(Action action) { addSettingsAppLaunchObserverWithBlock(blockOf(std::move(action))); }

namespace {

// Which request is pending (0: none). A request's action and its lapse act only while it is
// still the pending one.
uint64_t pendingRequest = 0;
uint64_t lastRequest = 0;

void lapse(void* request) {
  if (pendingRequest == reinterpret_cast<uintptr_t>(request)) cancelLaunchRequest();
}

}  // namespace

void requestNowAndAtNextLaunch(void (*post)()) {
  uint64_t request = ++lastRequest;
  pendingRequest = request;
  addSettingsAppLaunchObserver([post, request] {
    if (pendingRequest != request) return;
    cancelLaunchRequest();  // at most once
    post();
  });
  post();
  dispatchAfter(dispatch_time(DISPATCH_TIME_NOW, int64_t(kLaunchRequestWindow * 1e9)), mainDispatchQueue(),
                reinterpret_cast<void*>(uintptr_t(request)), lapse);
}

void cancelLaunchRequest() {
  if (!pendingRequest) return;
  pendingRequest = 0;
  addSettingsAppLaunchObserverWithBlock(nil);
}
