// device.cpp — the device as fernloop-device reaches it: its root, its bus and the hosts on it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "answers.h"
#include "cli.h"
#include "devicekit/safe_fs.h"
#include "processes.h"
#include "sync.h"

namespace fs = std::filesystem;

namespace cli {

void fail(const std::string& message) { throw Failure{message}; }

std::string rootPath(const Options& o) {
  if (o.root.empty()) fail("there is no home folder to keep the device in: give it a folder with --root DIR");
  std::string root = fs::absolute(o.root).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void trustRoot(const Options& o) {
  std::string why;
  if (safe_fs::checkRoot(rootPath(o), &why) == safe_fs::RootState::Refused) fail(why);
}

bool exists(const device::Layout& l) { return fs::exists(l.infoFile()); }

void requireDevice(const device::Layout& l) {
  if (!exists(l)) fail("no device at " + l.root + ": run `fernloop-device start --root " + l.root + "`");
}

device::Layout layoutOf(const Options& o) {
  device::Layout l;
  l.root = rootPath(o);
  l.rootless = o.rootless;
  if (exists(l)) {
    l = layout::read(l.root);
    if (!o.jailbreak.empty() && o.jailbreak != l.shipped().name)
      fail("the device at " + l.root + " is laid out with " + l.shipped().name + ": give another --root for " + o.jailbreak);
    return l;
  }
  std::string version = o.ios.empty() ? "14.4" : o.ios;
  const layout::Jailbreak& j = o.jailbreak.empty() ? layout::defaultJailbreak(version, o.rootless) : *layout::findJailbreak(o.jailbreak);
  if (o.rootless && !j.rootless) fail(std::string(j.name) + " is a rootful jailbreak: leave out --rootless");
  // A jailbreak exists for the iOS versions it was made for alone.
  bool runs = false;
  std::string versions;
  for (const char* v : j.versions) {
    runs = runs || version == v;
    versions += std::string(versions.empty() ? "" : ", ") + v;
  }
  if (!runs) fail(std::string(j.name) + " does not run on iOS " + version + ": of this device's versions it runs on " + versions);
  l.rootless = j.rootless;
  l.jailbreakName = j.name;
  return l;
}

namespace {

// How many commands of one device hold a bus connection at once: half of what its bus admits
// of one user (dbus-daemon's 256), so that however many commands run, its hosts always have
// room to connect (a SpringBoard that could not would exit, again and again).
constexpr int kCommandSlots = 128;

// Takes one of the device's command slots (a lock file of its run folder, held for as long as
// this process lives), waiting in turn for one, thirty seconds at most; then a command that
// needs the bus fails, and one that copes without it (stop, status) goes on without a slot, as
// it does where the slots cannot be made (a read-only root).
void takeCommandSlot(const device::Layout& l, bool required) {
  static int held = -1;
  if (held >= 0) return;
  std::string why;
  safe_fs::Dir root = safe_fs::openRoot(l.root, &why);
  safe_fs::Dir slots = root ? safe_fs::openDirs(root, l.runDir().substr(l.root.size() + 1) + "/commands", 0700, true, &why)
                            : safe_fs::Dir();
  if (!slots) return;
  // Each command starts its search at a slot of its own, so that few contend for one.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int pause = 1;; pause = std::min(pause * 2, 50)) {
    for (int k = 0; k < kCommandSlots; ++k) {
      std::string name = std::to_string((int(::getpid()) + k) % kCommandSlots);
      int fd = ::openat(slots.fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
      if (fd < 0) return;  // no slot can be made: none is taken
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held = fd;
        return;
      }
      ::close(fd);
    }
    if (std::chrono::steady_clock::now() >= until && !required) return;
    if (std::chrono::steady_clock::now() >= until)
      fail("the device at " + l.root + " is busy: " + std::to_string(kCommandSlots) +
           " other commands held it for thirty seconds");
    ::usleep(useconds_t(pause) * 1000);
  }
}

}  // namespace

std::unique_ptr<bus::Connection> connect(const device::Layout& l, bool required, std::string* why) {
  requireDevice(l);
  std::string local;
  std::string& error = why ? *why : local;
  if (fs::exists(l.busSocket())) takeCommandSlot(l, required);
  auto conn = fs::exists(l.busSocket()) ? bus::Connection::open(bus::addressForRoot(l.root), &error) : nullptr;
  // A bus that is there and does not answer, or takes no more connections, is said as that, not
  // as a device that stopped.
  if (!conn && required && (error.find("did not answer") != std::string::npos || busIsFull(error)))
    fail("the device at " + l.root + " does not answer: " + error);
  if (!conn && required) {
    std::string cause = whyStopped(l);
    fail("the device at " + l.root + " is not running" + (cause.empty() ? "" : " (" + cause + ")") +
         ": run `fernloop-device start --root " + l.root + "`");
  }
  return conn;
}

bool busIsFull(const std::string& why) { return why.find("takes no more connections") != std::string::npos; }

namespace {

// Whether launchd is bringing `peer` back: SpringBoard, kept alive, whose last start has not
// failed.
bool comingBack(bus::Connection& c, const char* peer) {
  if (std::string(peer) != device::kSpringBoardName) return false;
  int status = 0;
  std::string out, error;
  if (!c.call(device::kLaunchdName, {"status"}, &status, &out, &error, 5) || status != 0) return false;
  try {
    for (const answers::Job& j : answers::processesOf(answers::parsed(out, "launchd")).jobs)
      if (j.name == "SpringBoard") return j.failedStarts == 0;
  } catch (const std::invalid_argument&) {
  }
  return false;
}

}  // namespace

std::string call(bus::Connection& c, const char* peer, std::vector<std::string> args, double timeout) {
  int status = 0;
  std::string out, error;
  // A host between two launches (a respring) never got the request: it is asked again once
  // launchd has brought it back, for as long as launchd is bringing it back (SpringBoard, whose
  // starts have not failed) and fifteen seconds at most. Resprings in a row may each take it
  // away again.
  bool answered = c.call(peer, args, &status, &out, &error, timeout);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (int pause = 5; !answered && error == "it is not running" && std::chrono::steady_clock::now() < until &&
                      comingBack(c, peer);
       pause = std::min(pause * 2, 100)) {
    ::usleep(useconds_t(pause) * 1000);
    answered = c.call(peer, args, &status, &out, &error, timeout);
  }
  if (!answered) fail(std::string(peer) + " did not answer: " + error);
  if (status != 0) fail(out.empty() ? "request failed" : out.substr(0, out.find_last_not_of('\n') + 1));
  return out;
}

std::optional<std::string> callIfRunning(bus::Connection& c, const char* peer, std::vector<std::string> args,
                                         double timeout) {
  bus::Connection::Call call{peer, std::move(args)};
  call.ok = c.call(call.peer, call.args, &call.status, &call.output, &call.error, timeout);
  return answerIfRunning(c, call);
}

std::optional<std::string> answerIfRunning(bus::Connection& c, const bus::Connection::Call& call) {
  if (!call.ok) {
    if (!c.nameHasOwner(call.peer)) return std::nullopt;
    fail(call.peer + " did not answer: " + call.error);
  }
  if (call.status != 0) fail(call.output.empty() ? "request failed" : call.output.substr(0, call.output.find_last_not_of('\n') + 1));
  return call.output;
}

bool running(bus::Connection& c, const char* name) { return c.nameHasOwner(name); }

// Every host has handled what reached it, what that sent on has been handled in turn, the
// timers of its steps have run and the processes it started or ended are up or gone.
void settle(const device::Layout& l, bus::Connection& c) {
  if (!device::waitUntilSettled(c))
    fail("the device at " + l.root + " did not settle within 30 seconds: a host is stuck, or keeps finding something new");
}

pid_t launchdPid(const device::Layout& l) {
  std::ifstream in(l.launchdPid());
  pid_t pid = 0;
  in >> pid;
  return pid;
}

std::string whyStopped(const device::Layout& l) {
  std::string cause;
  if (fs::exists(l.busLostMarker())) cause = "its bus is gone";
  else if (fs::exists(l.launchdPid()))  // a supervisor that stops its device removes it
    cause = device::isProcessOf(launchdPid(l), l) ? "its bus is gone"
            // On a read-only root it can remove nothing: its end is not told from a crash.
            : ::access(l.runDir().c_str(), W_OK) != 0 && errno == EROFS
                ? "its root is read-only, so how its supervisor ended is not known"
                : "its supervisor ended without stopping it";
  if (size_t left = device::processesOf(l).size())
    cause += (cause.empty() ? "" : "; ") + std::to_string(left) + " of its processes still running";
  return cause;
}

void stopDevice(const device::Layout& l) {
  pid_t pid = launchdPid(l);
  if (!device::isProcessOf(pid, l)) pid = 0;  // gone, or the number is another process's now
  bool asked = false;
  if (auto c = connect(l, false)) {
    int status;
    std::string out, error;
    asked = c->call(device::kLaunchdName, {"shutdown"}, &status, &out, &error, 5);
  } else if (pid > 0) {
    asked = ::kill(pid, SIGTERM) == 0;
  }
  // The supervisor is never this process's child to reap: it daemonised itself. One that was
  // asked gets ten seconds; one that could not be asked is killed at once.
  if (pid > 0 && asked) device::waitForExit(pid, 10);
  if (pid > 0 && device::isProcessOf(pid, l)) ::kill(pid, SIGKILL);
  // Its children end with it; whatever else of the device is left ends here.
  device::endProcessesOf(l);
  std::error_code ec;
  fs::remove(l.launchdPid(), ec);
  fs::remove(l.busSocket(), ec);
}

void announceDomainChange(const device::Layout& l, const std::string& what) {
  std::string why;
  auto c = connect(l, false, &why);
  // A device that is stopped takes the change in when it starts; one that runs must be told.
  if (!c && device::isProcessOf(launchdPid(l), l))
    fail(what + ", but SpringBoard was not told: " + (busIsFull(why) ? "the device's bus takes no more connections" : why));
  if (!c) return;
  if (!bus::postNotification(*c, bus::Channel::Darwin, "com.tolmaren.fernloop/ReloadPrefs"))
    fail(what + ", but SpringBoard was not told: the reload could not be posted");
  if (!device::waitUntilSettled(*c)) fail(what + ", but SpringBoard did not take the reload in within 30 seconds");
}

}  // namespace cli
