// state.cpp — what the device is and shows: its status, the Settings app's state, the
// pasteboard, the log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "cli.h"
#include "devicekit/json.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"
#include "processes.h"
#include "text.h"

namespace cli {

namespace {

// The last `limit` bytes of a file, from the start of a line; "" when there is none.
std::string fileTail(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);  // a FIFO never holds it
  if (fd < 0) return "";
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t from = st.st_size > off_t(limit) ? st.st_size - off_t(limit) : 0;
    out.resize(size_t(st.st_size - from));
    ssize_t n = ::pread(fd, out.data(), out.size(), from);
    out.resize(n > 0 ? size_t(n) : 0);
    if (from > 0) out.erase(0, out.find('\n') == std::string::npos ? out.size() : out.find('\n') + 1);
  }
  ::close(fd);
  return out;
}

// What `log` shows: the log's last lines, read from its end (the one before it first, while
// there is room), however long the device has run.
std::string logTail(const device::Layout& l) {
  constexpr size_t kShown = 8 << 20;
  std::string now = fileTail(l.logFile(), kShown);
  return (now.size() < kShown ? fileTail(l.logFile() + ".1", kShown - now.size()) : "") + now;
}

// Whether a log line ("TIME PROCESS[PID]: ...") is the process's.
bool isLineOf(const std::string& line, const std::string& process) {
  size_t name = line.find(' ') + 1, bracket = line.find('[', name);
  return line.compare(name, bracket - name, process) == 0;
}

// Writes the log's lines (one process's, if named) as they are appended, until the process is
// interrupted. The log is read through a descriptor kept open: when the log is moved aside
// (rotated) or replaced, what was appended to the old file before that is read to its end first,
// then the new log from its start. A log that shrinks (a new device at the root) is read again
// from its start. What is no regular file is never read.
[[noreturn]] void followLog(const device::Layout& l, const std::string& process) {
  off_t offset = 0;
  std::string partial;
  int fd = -1;
  auto drain = [&] {
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = ::pread(fd, buf, sizeof buf, offset)) > 0; offset += n) partial.append(buf, size_t(n));
  };
  for (;;) {
    struct stat now {}, held {};
    bool there = ::stat(l.logFile().c_str(), &now) == 0 && S_ISREG(now.st_mode);
    if (fd >= 0 && ::fstat(fd, &held) == 0 && there && (held.st_ino != now.st_ino || held.st_dev != now.st_dev)) {
      drain();  // the rest of the log that was moved aside
      ::close(fd);
      fd = -1;
    }
    if (fd < 0 && there) {
      fd = ::open(l.logFile().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0 && (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))) ::close(fd), fd = -1;
      offset = 0;
    }
    if (fd >= 0 && ::fstat(fd, &held) == 0 && held.st_size < offset) offset = 0, partial.clear();
    drain();
    for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
      std::string line = partial.substr(0, end);
      if (!process.empty() && !isLineOf(line, process)) continue;
      std::cout << devicekit::visible(line) << "\n";
    }
    std::cout << std::flush;
    ::usleep(100 * 1000);
  }
}

}  // namespace

std::string statusCommand(Invocation& in) {
  const device::Layout& l = in.l;
  const Options& o = in.o;
  requireDevice(l);
  std::string why;
  auto c = connect(l, false, &why);
  // A device whose supervisor runs and whose bus takes no more connections runs: said so, and
  // not as a device that stopped.
  if (!c && busIsFull(why) && device::isProcessOf(launchdPid(l), l))
    fail("the device at " + l.root + " is running, but its bus takes no more connections: this user's limit of connections "
         "(dbus-daemon's max_connections_per_user) is reached; end some of them, or wait for them to end");
  if (!c && why.find("did not answer") != std::string::npos && device::isProcessOf(launchdPid(l), l))
    fail("the device at " + l.root + " is running, but its bus does not answer: " + why);
  // Both hosts are asked at once, in one wait; whether one runs is asked only if it does not
  // answer, and SpringBoard's answer counts only once launchd's has.
  std::vector<bus::Connection::Call> asked = {{device::kLaunchdName, {"status"}}, {device::kSpringBoardName, {"state"}}};
  if (c) c->callEach(asked);
  std::optional<std::string> processes = c ? answerIfRunning(*c, asked[0]) : std::nullopt;
  if (!processes) {
    std::string cause = whyStopped(l);
    std::string why = cause.empty() ? "stopped" : "stopped: " + cause;
    if (o.json) return json::Writer().beginObject().key("root").value(l.root).key("running").value(false)
                           .key("reason").value(why).endObject().str() + "\n";
    return "device " + l.root + ": " + why + "\n";
  }
  std::string board = answerIfRunning(*c, asked[1]).value_or("");
  // The device's version and model as launchd says them; read from the device's information
  // file only when a launchd of an older build does not.
  answers::Processes jobs = answerOf(*processes, answers::processesOf, "launchd");
  std::string version = jobs.systemVersion.empty() ? device::systemVersion(l) : jobs.systemVersion;
  std::string product = jobs.productType.empty() ? device::productType(l) : jobs.productType;
  if (!o.json) {
    std::string out = "device " + l.root + ": running, " + device::productName(product) + " (" + product + "), iOS " +
                      version + "\n" + text(jobs);
    return out + (board.empty() ? "" : text(answerOf(board, answers::springBoardOf, "SpringBoard")));
  }
  json::Writer w;
  w.beginObject().key("root").value(l.root).key("running").value(true).key("productType").value(product);
  w.key("systemVersion").value(version).key("springboard");
  try {
    if (board.empty()) w.null();
    else w.fragment(board);
  } catch (const std::invalid_argument&) {
    fail("SpringBoard answered its state in something other than JSON");
  }
  // What the tweak made of its hook rows in each host that runs: live, or skipped and why.
  w.key("hooks").beginObject();
  for (auto [peer, name] : {std::pair{device::kSpringBoardName, "SpringBoard"}, std::pair{device::kPreferencesName, "Preferences"}}) {
    w.key(name);
    std::string hooks = running(*c, peer) ? call(*c, peer, {"hooks"}) : "";
    try {
      if (hooks.empty()) w.null();
      else w.fragment(hooks);
    } catch (const std::invalid_argument&) {
      fail(std::string(name) + " answered its hooks in something other than JSON");
    }
  }
  w.endObject();
  return w.endObject().str() + "\n";
}

std::string settingsCommand(Invocation& in) {
  answers::SettingsApp notRunning;
  notRunning.running = false;
  std::string answer = running(*in.bus, device::kPreferencesName) ? call(*in.bus, device::kPreferencesName, {"state"})
                                                                   : answers::toJson(notRunning);
  return in.o.json ? answer : text(answerOf(answer, answers::settingsAppOf, "the Settings app"));
}

std::string pasteboardCommand(Invocation& in) {
  if (!exists(in.l)) fail("no device at " + in.l.root);
  auto text = sys::readFile(in.l.pasteboardFile());
  if (in.o.json) {
    json::Writer w;
    w.beginObject().key("string");
    if (text) w.value(*text);
    else w.null();
    return w.endObject().str() + "\n";
  }
  return "pasteboard: " + (text ? "\"" + devicekit::visible(*text) + "\"" : std::string("(empty)")) + "\n";
}

// log [PROCESS]: every line, or one process's.
std::string logCommand(Invocation& in) {
  const std::string process = in.arg(1);
  if (in.o.follow) {
    if (in.o.json) fail("log --follow writes lines, not JSON");
    followLog(in.l, process);
  }
  std::stringstream all(logTail(in.l));
  std::string out;
  json::Writer w;
  w.beginArray();
  for (std::string line; std::getline(all, line);) {
    if (!process.empty() && !isLineOf(line, process)) continue;
    if (in.o.json) w.value(line);
    else out += devicekit::visible(line) + "\n";
  }
  return in.o.json ? w.endArray().str() + "\n" : out;
}

std::string waitCommand(Invocation&) { return ""; }

}  // namespace cli
