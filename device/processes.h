// processes.h — the processes of a device as the machine shows them (/proc): its supervisor,
// its bus daemon and every program run from under its root, whoever started them.
#pragma once

#include <sys/types.h>

#include <vector>

#include "common.h"

namespace device {

// Whether `pid` is a process of this user's that belongs to the device at `layout`: its
// supervisor ("fernloop-device launchd --root ROOT"), its bus daemon (started with the
// device's bus configuration) or a program whose executable lies under the root (SpringBoard,
// the Settings app, the command stand-ins). Processes that have ended are none.
bool isProcessOf(pid_t pid, const Layout& layout);

// Every such process but this one.
std::vector<pid_t> processesOf(const Layout& layout);

// Kills (SIGKILL) every process of the device and waits, for up to five seconds, until none is
// left. Returns how many were killed.
size_t endProcessesOf(const Layout& layout);

}  // namespace device
