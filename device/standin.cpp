// standin.cpp — the device's stand-ins for /usr/bin/killall, /usr/bin/uicache and
// /usr/bin/sreboot, chosen by the name they were started under. They act on this device's
// processes only, through its supervisor; never on a process of the machine.
#include <signal.h>
#include <string.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "launchd.h"
#include "signals.h"

namespace {

// Returns launchd's own status, with its text in `out`. If the call itself fails, `out` holds the
// bus error and the result is 1, so callers can treat both kinds of failure alike.
int ask(bus::Connection& conn, const std::vector<std::string>& args, std::string* out) {
  int status = 1;
  std::string error;
  if (!conn.call(device::kLaunchdName, args, &status, out, &error, 10)) {
    *out = error;
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool = argc > 0 ? argv[0] : "";
  // With no slash, rfind gives npos and adding 1 wraps it to 0, so "killall" stays whole while
  // "/usr/bin/killall" loses its directory.
  tool = tool.substr(tool.rfind('/') + 1);
  device::setProcessName(tool);
  std::string error;
  auto conn = bus::Connection::open(bus::addressForRoot(device::here().root), &error);
  if (!conn) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), error.c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  if (tool == "killall") {
    int sig = SIGTERM;
    std::vector<std::string> names;
    for (auto& a : args) {
      // Names are only collected here, so a signal option applies to every name wherever it
      // stands, and the last one wins. A lone "-" counts as a name.
      if (a.size() > 1 && a[0] == '-') {
        sig = device::signalNumber(a.substr(1));
        if (!sig) {
          std::fprintf(stderr, "killall: unknown signal %s\n", a.c_str());
          return 1;
        }
      } else {
        names.push_back(a);
      }
    }
    // Naming nothing is a failure. One refused name makes the exit status 1, but the names after
    // it are still signalled.
    int status = names.empty() ? 1 : 0;
    for (auto& name : names) {
      device::log("killall " + name + " (SIG" + device::signalName(sig) + ")");
      if (ask(*conn, {"signal", name, std::to_string(sig)}, &out) != 0) {
        std::fprintf(stderr, "killall: %s", out.c_str());
        status = 1;
      }
    }
    return status;
  }
  if (tool == "uicache") {
    device::log("uicache: icon cache rebuilt");
    return 0;
  }
  if (tool == "sreboot") {
    device::log("sreboot: userspace reboot");
    return ask(*conn, {"reboot"}, &out);
  }
  std::fprintf(stderr, "%s: not a command of this device\n", tool.c_str());
  return 1;
}
