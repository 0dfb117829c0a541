// common.h — what the device's programs share: the layout of a device root, the device log,
// the names they answer under on the bus, and the start of a host process (bus, notification
// transport, run loop).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicekit/bus.h"
#include "devicekit/bus_daemon.h"
#include "devicekit/layout.h"

namespace device {

using Layout = layout::Layout;

// The bus names the device's programs answer under.
constexpr const char* kLaunchdName = "org.fernloop.launchd";
constexpr const char* kSpringBoardName = "org.fernloop.SpringBoard";
constexpr const char* kPreferencesName = "org.fernloop.Preferences";

// The device of this process, from FERNLOOP_ROOT.
const Layout& here();

// Appends one line to the device log: "<time> <process>[<pid>]: <message>". A log past
// kLogRotateSize is moved to device.log.1 and a new one begun.
constexpr size_t kLogRotateSize = 4 << 20;
void setProcessName(std::string name);
void log(const std::string& message);

// Reads the system version recorded when the device was created ("14.4" if none).
std::string systemVersion(const Layout& layout);
// The device's language, as its Settings app shows texts ("en" if none was chosen).
std::string language(const Layout& layout);

// The model a device of iOS `version` is, as uname -m names it: the version's own, an iPhone X
// (iPhone10,6, A11) for iOS 11 to 16, and for 17, which no iPhone before the A12 runs, an iPad
// (7th generation) with an A10 (iPad7,11), both arm64 without pointer authentication; or `kept`,
// the model recorded before, when it is none of this table's (one a user wrote in).
std::string productTypeFor(const std::string& version, const std::optional<std::string>& kept);
// A model's name ("iPhone X"), or the type itself for one this table does not know.
std::string productName(const std::string& productType);
// The model recorded when the device was laid out (its version's, if none was).
std::string productType(const Layout& layout);

// Connects this process to its device's bus and drives it from the run loop. If the bus goes
// away the process says so on stderr and in the log, and exits with status 3. Exits with a
// message when there is no bus.
bus::Connection& openBus(const std::string& processName);
// openBus, and the notification centers put on the bus: each delivery and each post is logged
// and counted for sync answers, and the tasks the host starts are counted as running until
// they end.
bus::Connection& connectHost(const std::string& processName);
// Serves the preference library's stand-in (HBPreferences) the domains of this device, as the
// preference daemon serves a phone's: each read is the domain module's, of the device root in
// force (sys::deviceRoot()) at the time, and so is each write (one key set or removed under the
// domain's lock, the others kept), taken from the user mobile alone as Cephei takes it.
// connectHost does it; a host without a bus may too.
void servePreferenceDomains();

// Writes `bytes` to `path` through a temporary file and a rename (see safe_fs::writeFile): a
// link at `path` is replaced, never followed, and a failed write leaves no temporary file.
bool writeFileAtomically(const std::string& path, const std::string& bytes, int mode = 0644);

}  // namespace device

namespace device {

// What the loaded tweak made of each of its hook rows, as it exports it ("live", or "skipped: "
// and why); empty when no tweak exports a report.
struct HookOutcome {
  std::string row;  // "-[Class selector]" or "+[Class selector]"
  std::string outcome;
};
std::vector<HookOutcome> hookOutcomes();
// The report as a JSON array of {"row", "outcome"}, what a host answers to "hooks".
std::string hookOutcomesJson();
// Logs the report once a host's tweaks are loaded: how many rows are live and skipped, then
// each skipped row and why.
void logHookOutcomes();

}  // namespace device
