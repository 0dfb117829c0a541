// launchd.h — the device's process supervisor: starts the bus daemon and SpringBoard, keeps
// SpringBoard alive (safe mode after a crash), launches apps on request, signals the device's
// processes by name, and reaps everything it started.
#pragma once

#include "common.h"

namespace device {

// Runs the supervisor of the device at `layout` until it is shut down. Returns the exit status.
int runLaunchd(const Layout& layout);

// The bus name of the supervisor.
constexpr const char* kLaunchdName = "org.fernloop.launchd";
constexpr const char* kSpringBoardName = "org.fernloop.SpringBoard";
constexpr const char* kPreferencesName = "org.fernloop.Preferences";
// Posted (distributed) when URLs wait for the Settings app to take them.
constexpr const char* kURLsPendingNotification = "org.fernloop.launchd.urlsPending";

}  // namespace device
