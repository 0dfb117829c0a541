// bus_daemon.h — a device's private dbus-daemon: started under the device root, reachable by
// this user alone.
#pragma once

#include <sys/types.h>

#include <string>

#include "devicekit/layout.h"

namespace devicekit {

// Starts the device's dbus-daemon (socket under the root, its directory 0700, only this user
// admitted) and waits until it answers. Returns its pid, or 0 with `error` set.
pid_t startBusDaemon(const layout::Layout& layout, std::string* error);

}  // namespace devicekit
