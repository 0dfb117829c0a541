// commands.cpp — the device's stand-ins for the jailbreak's commands the tweak starts: killall,
// uicache, ldrestart and launchctl, where the device's jailbreak has them (layout::jailbreaks()),
// chosen by the name they were started under. They act on this device's processes only,
// through its supervisor; never on a process of the machine. Each runs as the device user it
// was started as (identity.h), and those that need root refuse anyone else as the real ones do. Beside them uname and sysctl
// (usr/sbin), which a package's preinst asks about the phone: they answer from the device's
// information file, as the phone it is, and need no bus.
#include <getopt.h>
#include <signal.h>
#include <string.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "identity.h"
#include "signals.h"

namespace {

int ask(bus::Connection& conn, const std::vector<std::string>& args, std::string* out) {
  int status = 1;
  std::string error;
  if (!conn.call(device::kLaunchdName, args, &status, out, &error, 10)) {
    *out = error;
    return 1;
  }
  return status;
}

// uikittools-ng's uicache (a Procursus bootstrap's) prints its help and exits 0 when it has no
// option, and rebuilds with -a; saurik's rebuilds whenever it is started, its arguments ignored. Registering
// or listing single applications is not modelled: those options are refused.
int uicache(int argc, char** argv) {
  if (device::here().shipped().uicache == layout::Uicache::Saurik) {
    device::log("uicache: icon cache rebuilt");
    return 0;
  }
  static const option longOptions[] = {{"all", no_argument, nullptr, 'a'},          {"path", required_argument, nullptr, 'p'},
                                       {"unregister", required_argument, nullptr, 'u'}, {"respring", no_argument, nullptr, 'r'},
                                       {"list", optional_argument, nullptr, 'l'},   {"info", required_argument, nullptr, 'i'},
                                       {"help", no_argument, nullptr, 'h'},         {"verbose", no_argument, nullptr, 'v'},
                                       {"force", no_argument, nullptr, 'f'},        {nullptr, 0, nullptr, 0}};
  bool all = false, help = false;
  std::string refused;
  for (int c; (c = getopt_long(argc, argv, "ap:u:rl::i:hfv", longOptions, nullptr)) != -1;) {
    if (c == 'a') all = true;
    else if (c == 'h') help = true;
    else if (c == 'p' || c == 'u' || c == 'r' || c == 'l' || c == 'i') refused = std::string("-") + char(c);
  }
  if (help || argc == 1) {
    std::printf(
        "Usage: uicache [-afhlr] [-i id] [-p path] [-u path]\n\n"
        "Update iOS registered applications and optionally restart SpringBoard\n\n"
        "  -a, --all                Update all system and internal applications\n"
        "  -f, --force              Force -a to reregister all Applications\n"
        "  -p, --path <path>        Update application bundle at the specified path\n"
        "  -u, --unregister <path>  Unregister application bundle at the specified path\n"
        "  -r, --respring           Restart SpringBoard and backboardd after updating applications\n"
        "  -l, --list               List the bundle ids of installed apps\n"
        "  -i, --info <bundleid>    Give information about given bundle id\n"
        "  -h, --help               Give this help list.\n");
    device::log("uicache: printed its help");
    return 0;
  }
  if (!refused.empty()) {
    std::fprintf(stderr, "uicache: %s is not modelled on this device\n", refused.c_str());
    return 1;
  }
  if (all) device::log("uicache: icon cache rebuilt");
  return 0;
}

// uname: the kernel's name (-s, and with no option), and the machine (-m), which on an iPhone is
// its model ("iPhone10,6").
int uname(const std::vector<std::string>& args) {
  std::string out;
  for (auto& a : args) {
    std::string word;
    if (a == "-s") word = "Darwin";
    else if (a == "-m") word = layout::infoValue(device::here(), "ProductType").value_or("iPhone10,6");
    else {
      std::fprintf(stderr, "uname: invalid option -- '%s'\n", a.c_str());
      return 1;
    }
    out += (out.empty() ? "" : " ") + word;
  }
  std::printf("%s\n", out.empty() ? "Darwin" : out.c_str());
  return 0;
}

// sysctl [-n] NAME...: hw.cpusubtype (the processor's CPU subtype), hw.machine (the model) and
// kern.osproductversion (the iOS version, "14.4"); any other name is unknown, as on a phone an
// unknown oid is, kern.osversion included: the device has an iOS version but no build.
int sysctl(const std::vector<std::string>& args) {
  bool valuesOnly = false;
  int status = 0;
  for (auto& a : args) {
    if (a == "-n") {
      valuesOnly = true;
      continue;
    }
    std::optional<std::string> value;
    if (a == "hw.cpusubtype") value = layout::infoValue(device::here(), "CPUSubtype").value_or("1");
    else if (a == "hw.machine") value = layout::infoValue(device::here(), "ProductType").value_or("iPhone10,6");
    else if (a == "kern.osproductversion") value = device::systemVersion(device::here());
    if (!value) {
      std::fprintf(stderr, "sysctl: unknown oid '%s'\n", a.c_str());
      status = 1;
      continue;
    }
    if (valuesOnly) std::printf("%s\n", value->c_str());
    else std::printf("%s: %s\n", a.c_str(), value->c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool = argc > 0 ? argv[0] : "";
  tool = tool.substr(tool.rfind('/') + 1);
  device::setProcessName(tool);
  if (tool == "uname") return uname({argv + 1, argv + argc});
  if (tool == "sysctl") return sysctl({argv + 1, argv + argc});
  std::string error;
  auto conn = bus::Connection::open(bus::addressForRoot(device::here().root), &error);
  if (!conn) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), error.c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  device::identity::Credentials who = device::identity::current(device::here());
  std::string as = " (as " + device::identity::name(who.effective) + ")";
  if (tool == "killall") {
    int sig = SIGTERM;
    std::vector<std::string> names;
    for (auto& a : args) {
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
    int status = names.empty() ? 1 : 0;
    for (auto& name : names) {
      device::log("killall " + name + " (SIG" + device::signalName(sig) + ")" + as);
      if (ask(*conn, {"signal", name, std::to_string(sig)}, &out) != 0) {
        std::fprintf(stderr, "killall: %s", out.c_str());
        status = 1;
      }
    }
    return status;
  }
  if (tool == "uicache") return uicache(argc, argv);
  if (tool == "ldrestart") {
    // Asks launchd to stop every running service, which launchd starts again; launchd removes
    // no job of the system domain for anyone but root.
    if (who.effective != device::identity::kRoot) {
      device::log("ldrestart" + as + ": refused by launchd");
      std::fprintf(stderr, "ldrestart: Operation not permitted\n");
      return 1;
    }
    device::log("ldrestart" + as + ": stopping every running service");
    return ask(*conn, {"reboot"}, &out);
  }
  if (tool == "launchctl") {
    if (args == std::vector<std::string>{"reboot", "userspace"}) {
      // Procursus's launchctl: reboot3() answers EPERM to anyone but root, printed as
      // "Failed to <word>: <errno>: <text>" with the errno as the exit status.
      if (who.effective != device::identity::kRoot) {
        device::log("launchctl" + as + ": userspace reboot refused");
        std::fprintf(stderr, "Failed to userspace: 1: Operation not permitted\n");
        return 1;
      }
      device::log("launchctl" + as + ": userspace reboot");
      return ask(*conn, {"reboot"}, &out);
    }
    if (!args.empty() && args[0] == "reboot") {
      std::fprintf(stderr, "launchctl: this device has only the userspace reboot\n");
      return 1;
    }
    if (args.empty()) std::fprintf(stderr, "Usage: launchctl <subcommand> ... | help [subcommand]\n");
    else std::fprintf(stderr, "Unrecognized subcommand: %s\n", args[0].c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: not a command of this device\n", tool.c_str());
  return 1;
}
