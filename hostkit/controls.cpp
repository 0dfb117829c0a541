// controls.cpp — the host-only controls, over the backend's own.
#include "hostkit/controls.h"

#include "hostkit/settings_app.h"

// Forwards host controls to the backend classes that own the settings and reads two counters back;
// no state is kept here.
extern uint64_t selectorRegistrations;  // host/objc.cpp

namespace hostkit {

// Each cls() defines its class on the first call and returns the stored one afterwards, so calling
// this again, as loadTweaks does, changes nothing.
void registerFixtureClasses() {
  springboard::registerClasses();
  PSSpecifier::cls();
  PSTableCell::cls();
}

void setLaunchArguments(std::vector<std::string> arguments) {
  NSProcessInfo::processInfo()->setArguments(std::move(arguments));
}
void setSystemVersion(std::string_view version) { UIDevice::currentDevice()->setSystemVersion(version); }
void setURLHandler(std::function<bool(const NSURL*)> handler) { UIApplication::setURLHandler(std::move(handler)); }
void setLaunchWatcher(std::function<void(const NSTask::Launch&)> watcher) {
  NSTask::setLaunchWatcher(std::move(watcher));
}
void setPostWatcher(std::function<void(const PostRecord&)> watcher) { ::setPostWatcher(std::move(watcher)); }
void setActivationHandler(springboard::ActivationHandler handler) {
  springboard::setActivationHandler(std::move(handler));
}
void setPasteboardStore(UIPasteboard::Store store) { UIPasteboard::setStore(std::move(store)); }

// The leading :: picks the global counter; inside hostkit the bare name is this function.
uint64_t selectorRegistrations() { return ::selectorRegistrations; }
size_t unreapedChildren() { return NSTask::unreapedChildren(); }

}  // namespace hostkit
