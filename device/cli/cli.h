// cli.h — fernloop-device: its options, its command table, and what every command group uses to
// reach the device (its root, its bus, the hosts on it).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"

namespace cli {

struct Options {
  std::string root;
  bool json = false;
  bool rootless = false;     // lay a new device out as a rootless phone
  std::string jailbreak;     // lay a new device out with this jailbreak's tools (layout::jailbreaks())
  std::string ios;
  double seconds = 0.5;
  double scale = 2;          // pixels to the point of a screenshot
  std::string language;      // the device's language (a new device's: en)
  std::string screenshots;   // demo: the folder of its screenshots
  bool help = false;         // --help: the usage, of the command if one is named
  int scripts = 0;           // how many scripts deep this command runs
  pid_t owner = 0;           // start: the device ends when this process does, and its root with it
  bool follow = false;       // log --follow: stream the log until interrupted
};

// What a command reports as its failure: said on stderr (or after "error: " in a script), and
// the command exits 1.
struct Failure {
  std::string message;
};
[[noreturn]] void fail(const std::string& message);

// ---- the command table --------------------------------------------------------------------------

// What a command needs before its handler runs, and after.
enum Need : unsigned {
  kTrustedRoot = 1,    // a root that is its user's alone (safe_fs::checkRoot)
  kRunningDevice = 2,  // the device's bus, connected: the invocation's `bus`
  kSettle = 4,         // once the handler has answered, what it caused has finished on the device
  // With kTrustedRoot: the invocation's layout is the root's alone, its information file unread
  // (what is rootless or the jailbreak's is not known), unless an option names a layout to check.
  kRootAlone = 8,
};

struct Invocation {
  Options& o;
  const std::vector<std::string>& a;  // the command's name and its arguments
  device::Layout l;
  bus::Connection* bus = nullptr;      // with kRunningDevice
  std::string arg(size_t i) const { return i < a.size() ? a[i] : ""; }
};

struct Command {
  const char* name;
  const char* group;    // the heading it is listed under
  const char* usage;    // how it is called, after fernloop-device's own options
  const char* summary;  // what it does, in lines of the help
  std::string (*run)(Invocation&);
  unsigned needs;
  size_t fewest, most;  // how many arguments it takes
};

// The command of that name in the table; nullptr when there is none.
const Command* findCommand(const std::string& name);
// The whole help, and one command's (its usage and summary under the tool's own line).
std::string help();
std::string usageOf(const std::string& name);

// Runs one command line (options anywhere among the words); what it prints.
std::string execute(Options o, std::vector<std::string> a);

// ---- the groups' handlers ---------------------------------------------------------------------

// lifecycle.cpp: the device's life
std::string createCommand(Invocation&);
std::string startCommand(Invocation&);
std::string stopCommand(Invocation&);
std::string installCommand(Invocation&);
// gestures.cpp: what a finger does
std::string menuCommand(Invocation&);
std::string chooseCommand(Invocation&);
std::string launchCommand(Invocation&);
std::string settingsGesture(Invocation&);  // open, scroll, type, flip, fill, clear, longpress, tap
// tap BUTTON: SpringBoard's alert while it shows one, else the Settings app's.
std::string tapCommand(Invocation&);
// prefs.cpp: the domain
std::string prefsCommand(Invocation&);
// state.cpp: what the device is and shows
std::string statusCommand(Invocation&);
std::string settingsCommand(Invocation&);
std::string pasteboardCommand(Invocation&);
std::string logCommand(Invocation&);
std::string waitCommand(Invocation&);
// screen.cpp: the screen drawn
std::string screenshotCommand(Invocation&);
// faults.cpp: the device broken as phones break
std::string faultCommand(Invocation&);
std::string killCommand(Invocation&);
std::string postCommand(Invocation&);
// scripts.cpp: commands from a file or a person
std::string helpCommand(Invocation&);
std::string runCommand(Invocation&);
std::string shellCommand(Invocation&);
std::string stepCommand(Invocation&);
std::string demoCommand(Invocation&);

// ---- the device, from the command's side ------------------------------------------------------

// The device root the options name, absolute, without trailing slashes.
std::string rootPath(const Options& o);
// Refuses a root that is not its user's alone; a missing one is fine.
void trustRoot(const Options& o);
// The layout a device was created with; for a new one, the layout asked for.
device::Layout layoutOf(const Options& o);
bool exists(const device::Layout& l);
// Fails, saying how to make one, when there is no device at `l`.
void requireDevice(const device::Layout& l);

// The device's bus. Without one: with `required`, a failure saying why the device is not
// running; else nullptr and, in `why`, what the bus said.
std::unique_ptr<bus::Connection> connect(const device::Layout& l, bool required = true, std::string* why = nullptr);
// A request to a host on the bus; its answer (JSON, for a state), or a failure with what it said.
std::string call(bus::Connection& c, const char* peer, std::vector<std::string> args, double timeout = 30);
// The same question to a peer that may not be running: nothing when no one owns its name (asked
// only once the call has failed, so a running peer costs one round trip); a peer that is there
// and does not answer, or answers a failure, ends the command as call() does.
std::optional<std::string> callIfRunning(bus::Connection& c, const char* peer, std::vector<std::string> args,
                                         double timeout = 30);
// What a call made with others (bus::Connection::callEach) came to, as callIfRunning says it:
// its answer, nothing when no one owns the peer's name, or a failure.
std::optional<std::string> answerIfRunning(bus::Connection& c, const bus::Connection::Call& call);
bool running(bus::Connection& c, const char* name);
// Returns once what the last command caused has finished on the device (device::waitUntilSettled).
void settle(const device::Layout& l, bus::Connection& c);
// The supervisor's process, as its pid file says; 0 when there is none.
pid_t launchdPid(const device::Layout& l);
// Why the device at `l`, found not running, is not: "" when it was stopped.
std::string whyStopped(const device::Layout& l);
// Stops the device at `l`, whatever is left of it.
void stopDevice(const device::Layout& l);
// Tells the hosts that the domain changed, as the settings pane does after writing it, and returns
// once they have taken it in. Fails, naming `what` was done ("item1 is set") and why the hosts were
// not told, when the device runs and the reload cannot reach them or is not taken in.
void announceDomainChange(const device::Layout& l, const std::string& what);
// Whether a bus connection failed because the bus takes no more connections.
bool busIsFull(const std::string& why);

}  // namespace cli
