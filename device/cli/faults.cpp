// faults.cpp — the device broken the ways a phone breaks: a command stand-in gone or no longer
// executable, a domain file damaged, the bus killed, a process signalled, notifications posted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli.h"
#include "devicekit/property_list.h"
#include "devicekit/sys.h"
#include "processes.h"
#include "signals.h"
#include "sync.h"

namespace fs = std::filesystem;
using propertylist::Value;

namespace cli {

std::string faultCommand(Invocation& in) {
  const device::Layout& l = in.l;
  const auto& a = in.a;
  if (!exists(l)) fail("no device at " + l.root);
  std::string what = a.size() > 1 ? a[1] : "";
  // A command stand-in, or the Settings app's own program.
  auto commandPath = [&](const std::string& p) {
    if (p == layout::kPreferencesExecutable) return l.preferences();
    std::string all;
    auto tools = l.commands();
    for (size_t i = 0; i < tools.size(); ++i) {
      const char* tool = tools[i];
      if (p == l.commandDevicePath(tool)) return l.command(tool);
      all += (i == 0 ? "" : i + 1 == tools.size() ? " and " : ", ") + l.commandDevicePath(tool);
    }
    fail("the command stand-ins are " + all + "; the Settings app is " + layout::kPreferencesExecutable);
  };
  if (what == "remove-command" && a.size() == 3) {
    std::error_code ec;
    if (!fs::remove(commandPath(a[2]), ec) && ec) fail("cannot remove " + a[2] + ": " + ec.message());
    return "removed " + a[2] + "\n";
  }
  if (what == "no-exec" && a.size() == 3) {
    if (::chmod(commandPath(a[2]).c_str(), 0644) != 0) fail("cannot make " + a[2] + " not executable: " + strerror(errno));
    return a[2] + " is no longer executable\n";
  }
  if (what == "domain" && a.size() == 3) {
    std::string bytes;
    if (a[2] == "truncated") {
      std::string good = sys::readFile(l.domainFile()).value_or(propertylist::xml(Value::dictionary()));
      bytes = good.substr(0, good.size() / 2);
    } else if (a[2] == "garbage") {
      static const char garbage[] = "\x00\xff garbage \x01\x02 not a property list";
      bytes.assign(garbage, sizeof garbage - 1);
    } else if (a[2] == "wrong-types") {
      Value d = Value::dictionary();
      d.set(u"item1", Value::ofInteger(42));
      Value list = Value::array();
      list.elements.push_back(Value::ofUtf8("WIFI"));
      d.set(u"item2", std::move(list));
      d.set(u"enabled", Value::dictionary());
      bytes = propertylist::binary(d);
    } else {
      fail("fault domain truncated|garbage|wrong-types");
    }
    // Written in place, as a crashed or foreign writer would leave it, then announced.
    int fd = ::open(l.domainFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (!written) fail("cannot write " + l.domainFile() + ": " + strerror(error));
    announceDomainChange(l, "the domain file is " + a[2]);
    return "domain file " + a[2] + "\n";
  }
  if (what == "kill-bus") {
    std::ifstream in(l.busPidFile());
    pid_t pid = 0;
    in >> pid;
    pid_t supervisor = launchdPid(l);
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) fail("the device's bus daemon is not running");
    // Every host notices on its own and exits; the supervisor, stopping the device, ends last.
    device::waitForExit(supervisor, 10);
    return "killed the bus daemon\n";
  }
  fail("fault remove-command PATH | fault no-exec PATH | fault domain truncated|garbage|wrong-types | fault kill-bus");
}


std::string killCommand(Invocation& in) {
  int sig = in.a.size() > 2 ? device::signalNumber(in.a[2]) : SIGTERM;
  if (!sig) fail("unknown signal " + in.a[2] + ": give its number or its name (TERM, SEGV, KILL ...)");
  call(*in.bus, device::kLaunchdName, {"signal", in.a[1], std::to_string(sig)});
  // A signal that ends no process (STOP, CONT, ...) leaves nothing under way to wait for; a
  // stopped host would not answer.
  if (device::signalEndsProcess(sig)) settle(in.l, *in.bus);
  return "";
}

std::string postCommand(Invocation& in) {
  long count = in.a.size() > 2 ? std::atol(in.a[2].c_str()) : 1;
  for (long i = 0; i < count; ++i)
    if (!bus::postNotification(*in.bus, bus::Channel::Distributed, in.a[1])) fail("the bus refused the post");
  return "posted " + in.a[1] + " " + std::to_string(count) + " times\n";
}

}  // namespace cli
