// layout.h — where things live on a simulated device: every path of the device's layout, as a
// device path (absolute on the phone) and under a device root on this machine. A device is laid
// out rootful (the jailbreak's files under /) or rootless (under /var/jb), as phones are.
#pragma once

#include <string>

#include <optional>
#include <span>

#include "devicekit/bus.h"

namespace layout {

// Device paths, as the phone has them.
constexpr const char* kSpringBoardExecutable = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";
// The home screen's icons and their stock shortcut items, which SpringBoard reads when it starts.
constexpr const char* kIconsFile = "/System/Library/CoreServices/SpringBoard.app/Icons.plist";
constexpr const char* kPreferencesExecutable = "/Applications/Preferences.app/Preferences";
constexpr const char* kPagesFile = "/Applications/Preferences.app/Pages.plist";
constexpr const char* kTweakDir = "/Library/MobileSubstrate/DynamicLibraries";
constexpr const char* kPreferencesDir = "/var/mobile/Library/Preferences";
constexpr const char* kDomainFile = "/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist";
constexpr const char* kCommandDir = "/usr/bin";
constexpr const char* kPaneDir = "/Library/PreferenceLoader/Preferences";
// Where a rootless jailbreak keeps everything of its own.
constexpr const char* kRootlessPrefix = "/var/jb";
// The jailbreak's commands the tweak starts, under usr/bin. A Procursus bootstrap (every
// rootless jailbreak, and the rootful palera1n, Odyssey and Taurine) ships uikittools-ng's
// uicache and ldrestart and its launchctl, and no sreboot; it marks the jailbreak's root with
// .procursus_strapped. The older rootful bootstraps had sreboot and the older uicache.
constexpr const char* kProcursusCommands[] = {"killall", "uicache", "ldrestart", "launchctl"};
constexpr const char* kLegacyCommands[] = {"killall", "uicache", "sreboot"};
constexpr const char* kProcursusMarker = "/.procursus_strapped";
// What a package's maintainer scripts ask about the machine, in every bootstrap: uname
// (coreutils) and sysctl (system-cmds).
constexpr const char* kUnameCommand = "/usr/bin/uname";
constexpr const char* kSysctlCommand = "/usr/sbin/sysctl";
// The jailbreak's package database, as its dpkg keeps it: status, and info/PACKAGE.list.
constexpr const char* kDpkgDir = "/var/lib/dpkg";

// The device path of one of the commands on a rootful phone: "/usr/bin/killall".
inline std::string commandPath(const char* name) { return std::string(kCommandDir) + "/" + name; }

// Paths under one device root.
struct Layout {
  std::string root;
  bool rootless = false;
  bool procursus = true;  // the jailbreak's tools are a Procursus bootstrap's, else the older ones
  std::string under(const char* devicePath) const { return root + devicePath; }
  // The jailbreak's own files: the tweaks, the pane, the commands.
  std::string jailbreak() const { return root + (rootless ? kRootlessPrefix : ""); }
  // A command's device path on this device: "/usr/bin/killall" or "/var/jb/usr/bin/killall".
  std::string commandDevicePath(const char* name) const {
    return (rootless ? std::string(kRootlessPrefix) : std::string()) + commandPath(name);
  }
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
  std::string iconsFile() const { return under(kIconsFile); }
  std::string tweakDir() const { return jailbreak() + kTweakDir; }
  std::string paneDir() const { return jailbreak() + kPaneDir; }
  std::string springBoard() const { return under(kSpringBoardExecutable); }
  std::string preferences() const { return under(kPreferencesExecutable); }
  std::string command(const char* name) const { return root + commandDevicePath(name); }
  std::span<const char* const> commands() const {
    if (procursus) return kProcursusCommands;
    return kLegacyCommands;
  }
  std::string procursusMarker() const { return jailbreak() + kProcursusMarker; }
  std::string uname() const { return jailbreak() + kUnameCommand; }
  std::string sysctl() const { return jailbreak() + kSysctlCommand; }
  std::string dpkgDir() const { return jailbreak() + kDpkgDir; }
};

// The layout of the device at `root`, as its creation recorded it (rootful, with Procursus's
// tools, when it did not).
DK_API Layout read(const std::string& root);
// A text of the device's information file (SystemVersion, Jailbreak); nothing when the file or
// the key is missing, or the value is no text.
DK_API std::optional<std::string> infoValue(const Layout& layout, const char* key);

}  // namespace layout
