// controls.h — what host programs (tests, the device, benchmarks) control and observe in the
// host backend, and what the tweak never sees: launch arguments and system version set by a
// host, watchers of opened URLs, launched tasks and posted notifications, the platform's own
// activation of a shortcut, the pasteboard's store, and counters for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/notify.h"
#include "host/task.h"
#include "host/uikit.h"
#include "hostkit/springboard.h"

namespace hostkit {

// Makes sure the fixture classes of SpringBoard and the Settings app exist; a host calls it
// before any tweak is loaded, since the tweak looks its classes up by name.
void registerFixtureClasses();

// For host programs that start under another argv[0] than the one they present.
void setLaunchArguments(std::vector<std::string> arguments);
// The running system's version ("14.4"); FERNLOOP_SYSTEM_VERSION otherwise.
void setSystemVersion(std::string_view version);

// What -[UIApplication _openURL:] does with a URL: the device routes prefs: URLs to the Settings
// app, tests record them. Answers whether the URL was taken.
void setURLHandler(std::function<bool(const NSURL* url)> handler);
// Sees every -[NSTask launch] of this process, started or not.
void setLaunchWatcher(std::function<void(const NSTask::Launch&)> watcher);
// Sees every post made in this process.
void setPostWatcher(std::function<void(const PostRecord&)> watcher);
// What the platform's own activation of a shortcut does (bring up the item's app).
void setActivationHandler(springboard::ActivationHandler handler);
// Makes the pasteboard device-wide.
void setPasteboardStore(UIPasteboard::Store store);

// How often a selector was registered in this process, for tests of the send cache.
uint64_t selectorRegistrations();
// Children started and not yet reaped.
size_t unreapedChildren();

}  // namespace hostkit
