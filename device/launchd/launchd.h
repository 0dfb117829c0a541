// launchd.h — the device's process supervisor: starts the bus daemon and SpringBoard, keeps
// SpringBoard alive (safe mode after a crash), launches apps on request and hands them the URLs
// they are asked to open, signals the device's processes by name, and reaps everything it
// started.
#pragma once

#include <string>
#include <vector>

namespace device {

// `fernloop-device launchd --root R`: detaches from whoever started it and supervises the
// device at R until the device is shut down. Returns the exit status (0 at once in the process
// that started it).
int launchdMain(const std::vector<std::string>& args);

}  // namespace device
