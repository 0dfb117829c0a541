// sync.cpp — sync requests: answered by each host once it is idle, asked round after round by
// fernloop-device until the device has settled.
#include "sync.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common.h"
#include "devicekit/run_loop.h"
#include "devicekit/sys.h"

namespace device {

namespace {
long posted = 0, delivered = 0, served = 0;

std::string answer() {
  return std::to_string(getpid()) + " " + std::to_string(posted) + " " + std::to_string(delivered) + " " +
         std::to_string(served) + "\n";
}
}  // namespace

std::function<size_t()>& runningTasks() {
  static auto* count = new std::function<size_t()>([] { return size_t(0); });
  return *count;
}

void countPosted() { ++posted; }
void setRunningTasks(std::function<size_t()> count) { runningTasks() = std::move(count); }
void countDelivered() { ++delivered; }

bus::Connection::Handler answeringSync(bus::Connection::Handler handler, std::function<bool()> busy) {
  return [handler = std::move(handler), busy = std::move(busy)](std::vector<std::string> args,
                                                                bus::Connection::Reply reply) {
    if (args.empty() || args[0] != "sync") {
      ++served;
      return handler(std::move(args), std::move(reply));
    }
    RunLoop& loop = RunLoop::main();
    double deadline = loop.now() + (args.size() > 1 ? std::max(0.0, std::atof(args[1].c_str())) : 0.0);
    // Everything queued before this request runs before the loop is next idle; a timer due by
    // the deadline keeps it from being done, and wakes the loop when it is due.
    loop.whenIdle([&loop, deadline, busy, reply] {
      if (loop.timerDueBy(deadline) || runningTasks()() > 0 || (busy && busy())) return false;
      reply(0, answer());
      return true;
    });
  };
}

void serveHost(bus::Connection& connection, const char* busName, bus::Connection::Handler handler) {
  connection.serve(answeringSync(std::move(handler)));
  connection.requestName(busName);
}

void checkIn(bus::Connection& connection, const char* job) {
  int status = 0;
  std::string out, error;
  connection.call(kLaunchdName, {"checked-in", job, std::to_string(getpid())}, &status, &out, &error, 10);
}

SyncAnswer readSyncAnswer(const std::string& text) {
  SyncAnswer a;
  if (std::sscanf(text.c_str(), "%ld %ld %ld %ld", &a.pid, &a.posted, &a.delivered, &a.served) != 4) return {};
  return a;
}

bool waitUntilSettled(bus::Connection& connection, double seconds) {
  static const char* const kHosts[] = {kSpringBoardName, kLaunchdName, kPreferencesName};
  const std::string horizon = std::to_string(kStepHorizon);
  RunLoop& loop = RunLoop::main();
  const double end = loop.now() + seconds;
  std::vector<SyncAnswer> last;
  for (int round = 0;; ++round) {
    std::vector<SyncAnswer> answers;
    for (const char* host : kHosts) {
      double left = end - loop.now();
      if (left <= 0) return false;
      int status = 1;
      std::string out, error;
      bool answered = connection.call(host, {"sync", horizon}, &status, &out, &error, left) && status == 0;
      answers.push_back(answered ? readSyncAnswer(out) : SyncAnswer{});
    }
    if (round > 0 && answers == last) return true;
    last = std::move(answers);
  }
}

bool waitForExit(pid_t pid, double seconds) {
  if (pid <= 0) return true;
  int fd = sys::ops().pidfd_open(pid, 0);
  if (fd < 0) return errno == ESRCH || ::kill(pid, 0) != 0;  // without pidfds, no waiting
  pollfd p{fd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, int(seconds * 1000));
  while (n < 0 && errno == EINTR);
  sys::ops().close(fd);
  return n > 0;
}

}  // namespace device
