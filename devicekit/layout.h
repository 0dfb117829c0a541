// layout.h — where things live on a simulated device: every path of the device's layout, as a
// device path (absolute on the phone) and under a device root on this machine. A device is laid
// out rootful (the jailbreak's files under /) or rootless (under /var/jb), as phones are.
#pragma once

#include <string>

#include <optional>
#include <vector>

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
// One jailbreak as it ships: which of the tools the tweak starts it has and where (under its
// root), what its uicache is, the files it leaves that tell it apart (device paths), the iOS
// versions of the device it runs on, and whether it is rootless.
enum class Uicache {
  Saurik,        // saurik's uikittools: rebuilds whenever it runs, whatever its arguments
  UikittoolsNg,  // Procursus's: its help without an option, the rebuild with -a
};
struct Jailbreak {
  const char* name;  // as --jailbreak takes it
  const char* title;
  bool rootless;
  std::vector<const char*> versions;
  std::vector<const char*> tools;  // "/usr/bin/killall", "/bin/launchctl", ... under the jailbreak's root
  std::vector<const char*> marks;  // "/var/jb/.procursus_strapped", "/var/checkra1n.dmg", ...
  Uicache uicache;
};
// Every jailbreak a device can be laid out with, in the order `help` names them.
DK_API const std::vector<Jailbreak>& jailbreaks();
// The jailbreak of that name; nullptr for none.
DK_API const Jailbreak* findJailbreak(const std::string& name);
// The one a device of `version` gets when none is named: a Procursus bootstrap where one runs
// there (odysseyra1n up to iOS 14, palera1n from 15; palera1n rootless when rootless), else
// unc0ver.
DK_API const Jailbreak& defaultJailbreak(const std::string& version, bool rootless);
constexpr const char* kProcursusMarker = "/.procursus_strapped";
// What a package's maintainer scripts ask about the machine, in every bootstrap: uname
// (coreutils) and sysctl (system-cmds).
constexpr const char* kUnameCommand = "/usr/bin/uname";
constexpr const char* kSysctlCommand = "/usr/sbin/sysctl";
// The jailbreak's package database, as its dpkg keeps it: status, and info/PACKAGE.list.
constexpr const char* kDpkgDir = "/var/lib/dpkg";

// Paths under one device root.
struct Layout {
  std::string root;
  bool rootless = false;
  std::string jailbreakName = {};  // the jailbreak as it ships (jailbreaks()); "" for the layout's default
  std::string under(const char* devicePath) const { return root + devicePath; }
  // The jailbreak's own files: the tweaks, the pane, the commands.
  std::string jailbreak() const { return root + (rootless ? kRootlessPrefix : ""); }
  // A tool's device path on this device: "/usr/bin/killall" or "/var/jb/usr/bin/killall".
  std::string commandDevicePath(const char* tool) const {
    return (rootless ? std::string(kRootlessPrefix) : std::string()) + tool;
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
  std::string command(const char* tool) const { return root + commandDevicePath(tool); }
  // The device's jailbreak: the one recorded, else the layout's default for 14.4.
  const Jailbreak& shipped() const {
    const Jailbreak* j = findJailbreak(jailbreakName);
    return j ? *j : defaultJailbreak("14.4", rootless);
  }
  const std::vector<const char*>& commands() const { return shipped().tools; }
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
