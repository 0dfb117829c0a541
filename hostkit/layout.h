// layout.h — where things live on a simulated device: every path of the device's layout, as a
// device path (absolute on the phone) and under a device root on this machine.
#pragma once

#include <string>

#include "host/bus.h"

namespace layout {

// Device paths, as the phone has them.
constexpr const char* kSpringBoardExecutable = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";
constexpr const char* kPreferencesExecutable = "/Applications/Preferences.app/Preferences";
constexpr const char* kPagesFile = "/Applications/Preferences.app/Pages.plist";
constexpr const char* kTweakDir = "/Library/MobileSubstrate/DynamicLibraries";
constexpr const char* kPreferencesDir = "/var/mobile/Library/Preferences";
constexpr const char* kDomainFile = "/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist";
constexpr const char* kCommandDir = "/usr/bin";
constexpr const char* kCommands[] = {"killall", "uicache", "sreboot"};

// The device path of one of the commands: "/usr/bin/killall".
inline std::string commandPath(const char* name) { return std::string(kCommandDir) + "/" + name; }

// Paths under one device root.
struct Layout {
  std::string root;
  std::string under(const char* devicePath) const { return root + devicePath; }
  std::string runDir() const { return root + "/var/run/fernloop"; }
  std::string busSocket() const { return bus::socketPathForRoot(root); }
  std::string busConfig() const { return runDir() + "/bus.conf"; }
  std::string busPidFile() const { return runDir() + "/bus.pid"; }
  std::string busLostMarker() const { return runDir() + "/bus-lost"; }
  std::string launchdPid() const { return runDir() + "/launchd.pid"; }
  std::string logFile() const { return root + "/var/log/fernloop/device.log"; }
  std::string consoleFile() const { return root + "/var/log/fernloop/console.log"; }
  std::string safeModeMarker() const { return root + "/var/mobile/Library/SpringBoard/crashed-into-safe-mode"; }
  std::string infoFile() const { return root + "/Library/FernLoop/device.plist"; }
  std::string domainFile() const { return under(kDomainFile); }
  std::string pasteboardFile() const { return root + "/var/mobile/Library/Caches/pasteboard.txt"; }
  std::string pagesFile() const { return under(kPagesFile); }
  std::string tweakDir() const { return under(kTweakDir); }
  std::string springBoard() const { return under(kSpringBoardExecutable); }
  std::string preferences() const { return under(kPreferencesExecutable); }
  std::string command(const char* name) const { return root + commandPath(name); }
};

}  // namespace layout
