// table.cpp — fernloop-device's commands: each one's name, usage, handler and needs, and the help
// made from them.
#include <cstring>

#include "cli.h"
#include "devicekit/text.h"

namespace cli {

namespace {

constexpr unsigned kOnDevice = kTrustedRoot | kRunningDevice;
// A gesture speaks to the hosts alone: the root is all of the layout it needs.
constexpr unsigned kGesture = kOnDevice | kRootAlone;

const Command kCommands[] = {
    {"create", "The device", "create [--ios VERSION] [--rootless] [--jailbreak NAME] [--language LANG]",
     "lay out a device root (the Settings pages, the tweak, stand-ins), rootful or, with\n"
     "--rootless, under var/jb; --jailbreak: that jailbreak's tools as it ships them, on an\n"
     "iOS it runs on (checkra1n, odysseyra1n, palera1n-rootful, palera1n-rootless, dopamine,\n"
     "unc0ver, odyssey; without it a Procursus bootstrap where one runs, else unc0ver);\n"
     "--language: the Settings app's texts from the panes' LANG.lproj (en for a new device)",
     createCommand, kTrustedRoot, 0, 0},
    {"start", "The device", "start [--ios VERSION] [--rootless] [--jailbreak NAME] [--language LANG]",
     "create if needed, then start its bus, SpringBoard, launchd",
     startCommand, kTrustedRoot, 0, 0},
    {"stop", "The device", "stop", "stop the device and every process of it", stopCommand, kTrustedRoot, 0, 0},
    {"install", "The device", "install FILE.deb",
     "install a package onto the running device as dpkg would (its preinst first; what the\n"
     "old install had and it lacks removed), then respring; create and start lay this\n"
     "build's own again",
     installCommand, kOnDevice, 1, 1},

    {"menu", "Gestures", "menu [BUNDLE_ID]", "long-press an icon: its shortcut menu as drawn", menuCommand, kGesture, 0, 1},
    {"choose", "Gestures", "choose N | choose TITLE", "choose entry N of the open menu, or the first entry titled TITLE",
     chooseCommand, kGesture | kSettle, 1, 1},
    {"launch", "Gestures", "launch BUNDLE_ID", "tap an icon", launchCommand, kGesture | kSettle, 1, 1},
    {"open", "Gestures", "open ROW_ID", "tap a row of the Settings app's current page", settingsGesture, kGesture | kSettle, 1, 1},
    {"scroll", "Gestures", "scroll OFFSET", "scroll the Settings app's current page", settingsGesture, kGesture | kSettle, 1, 1},
    {"type", "Gestures", "type TEXT", "type into the Settings app's search field", settingsGesture, kGesture | kSettle, 1, 1},
    {"flip", "Gestures", "flip ROW_ID", "on a settings pane's page: flip a switch", settingsGesture, kGesture | kSettle, 1, 1},
    {"fill", "Gestures", "fill ROW_ID TEXT", "on a settings pane's page: replace a text field's text with TEXT as it is",
     settingsGesture, kGesture | kSettle, 2, 2},
    {"clear", "Gestures", "clear ROW_ID", "on a settings pane's page: empty a text field", settingsGesture, kGesture | kSettle, 1, 1},
    {"longpress", "Gestures", "longpress ROW_ID [--seconds S]", "press a row of the current page (0.5 seconds, at most 60)",
     settingsGesture, kGesture | kSettle, 1, 1},
    {"tap", "Gestures", "tap BUTTON", "tap a button of the alert shown (SpringBoard's, else the Settings app's)", tapCommand,
     kGesture | kSettle, 1, 1},

    {"prefs", "Settings", "prefs set KEY VALUE | prefs set-bool KEY yes|no | prefs unset KEY | prefs show",
     "change FernLoop's settings as the pane does, or show them (every type as it is)", prefsCommand,
     kTrustedRoot | kRootAlone, 0, 3},

    {"status", "State", "status", "whether the device runs, its processes and SpringBoard's state", statusCommand,
     kTrustedRoot | kRootAlone, 0, 0},
    {"settings", "State", "settings", "the Settings app's state", settingsCommand, kOnDevice, 0, 0},
    {"pasteboard", "State", "pasteboard", "what was copied last", pasteboardCommand, kTrustedRoot, 0, 0},
    {"log", "State", "log [PROCESS] [--follow]",
     "the device's log, every line or one process's; --follow: the lines to come too, until\n"
     "interrupted",
     logCommand, kTrustedRoot, 0, 1},
    {"wait", "State", "wait", "return once what was caused has finished on the device", waitCommand,
     kOnDevice | kSettle, 0, 0},

    {"screenshot", "Screen", "screenshot [FILE.png] [--scale N]",
     "draw the screen as it is now into FILE (a new screenshot-DATE-TIME.png here without\n"
     "one), N pixels a point (2)",
     screenshotCommand, kOnDevice, 0, 1},

    {"fault", "Faults", "fault remove-command PATH | fault no-exec PATH | fault domain truncated|garbage|wrong-types | fault kill-bus",
     "break the device the ways a phone breaks", faultCommand, kTrustedRoot, 1, 2},
    {"kill", "Faults", "kill NAME [SIGNAL]", "signal one of the device's processes (SpringBoard, Preferences)", killCommand,
     kOnDevice, 1, 2},
    {"post", "Faults", "post NAME [COUNT]", "post a distributed notification COUNT times", postCommand,
     kOnDevice | kSettle, 1, 2},

    {"run", "Scripts", "run SCRIPT", "run the commands of a file, each echoed, stopping at the first that fails", runCommand,
     0, 1, 1},
    {"shell", "Scripts", "shell", "read commands from the terminal", shellCommand, 0, 0, 0},
    {"step", "Scripts", "step TITLE",
     "in a script: a heading; in the demonstration, the screen as the step before left it is\n"
     "drawn first",
     stepCommand, 0, 1, 1},
    {"demo", "Scripts", "demo [--screenshots DIR] [--scale N]",
     "the demonstration (a script) on a device of its own, a screenshot of each step into DIR\n"
     "(a new folder without one)",
     demoCommand, 0, 0, 0},
    {"help", "Scripts", "help [COMMAND]", "this, or one command's usage", helpCommand, 0, 0, 1},
};

constexpr const char* kTool = "fernloop-device [--root DIR] [--json] COMMAND\n";

std::string entry(const Command& c) {
  std::string out = "  " + std::string(c.usage) + "\n";
  const char* s = c.summary;
  for (const char* end; *s; s = *end ? end + 1 : end) {
    end = std::strchr(s, '\n');
    if (!end) end = s + std::strlen(s);
    out += "      " + std::string(s, end) + "\n";
  }
  return out;
}

}  // namespace

const Command* findCommand(const std::string& name) {
  for (auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string help() {
  std::string out = kTool;
  const char* group = "";
  for (auto& c : kCommands) {
    if (std::strcmp(group, c.group) != 0) out += std::string("\n") + (group = c.group) + ":\n";
    out += entry(c);
  }
  return out;
}

std::string usageOf(const std::string& name) {
  const Command* c = findCommand(name);
  if (!c) fail("no command " + devicekit::visible(name) + "; fernloop-device --help lists them");
  return kTool + entry(*c);
}

}  // namespace cli
