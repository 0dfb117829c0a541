// common.h — what the device's programs share: the layout of a device root, the device log,
// and the start of a host process (bus, notification transport, run loop).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "host/bus.h"

namespace device {

// Paths under a device root.
struct Layout {
  std::string root;
  std::string runDir() const { return root + "/var/run/fernloop"; }
  std::string busSocket() const { return bus::socketPathForRoot(root); }
  std::string busConfig() const { return runDir() + "/bus.conf"; }
  std::string launchdPid() const { return runDir() + "/launchd.pid"; }
  std::string logFile() const { return root + "/var/log/fernloop/device.log"; }
  std::string consoleFile() const { return root + "/var/log/fernloop/console.log"; }
  std::string safeModeMarker() const { return root + "/var/mobile/Library/SpringBoard/crashed-into-safe-mode"; }
  std::string infoFile() const { return root + "/Library/FernLoop/device.plist"; }
  std::string domainFile() const { return root + "/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist"; }
  std::string pasteboardFile() const { return root + "/var/mobile/Library/Caches/pasteboard.txt"; }
  std::string pagesFile() const { return root + "/Applications/Preferences.app/Pages.plist"; }
  std::string tweakDir() const { return root + "/Library/MobileSubstrate/DynamicLibraries"; }
  std::string springBoard() const { return root + "/System/Library/CoreServices/SpringBoard.app/SpringBoard"; }
  std::string preferences() const { return root + "/Applications/Preferences.app/Preferences"; }
};

// The device of this process, from FERNLOOP_ROOT.
const Layout& here();

// Appends one line to the device log: "<time> <process>[<pid>]: <message>".
void setProcessName(std::string name);
void log(const std::string& message);

// Reads the system version recorded when the device was created ("14.4" if none).
std::string systemVersion(const Layout& layout);

// Connects this host to its device's bus, puts the notification centers on it (each delivery
// is logged) and drives it from the run loop. If the bus goes away the process says so on
// stderr and in the log, and exits with status 3. Exits with a message when there is no bus.
bus::Connection& connectHost(const std::string& processName);

// Starts the device's private dbus-daemon (socket under the root, its directory 0700, only
// this user admitted) and waits until it answers. Returns its pid, or 0 with `error` set.
pid_t startBusDaemon(const Layout& layout, std::string* error);

// Writes `bytes` to `path` through a temporary file and a rename.
bool writeFileAtomically(const std::string& path, const std::string& bytes, int mode = 0644);

}  // namespace device
