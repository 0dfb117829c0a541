// runloop.cpp — the main run loop, child reaping and the main dispatch queue.
#include "runloop.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>

#include "sys.h"

RunLoop& RunLoop::main() {
  static auto* loop = new RunLoop();
  return *loop;
}

double RunLoop::now() const {
  if (manual_) return manualNow_;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void RunLoop::useManualClock(double start) {
  manual_ = true;
  manualNow_ = start;
}

void RunLoop::perform(std::function<void()> work) { queue_.push_back(std::move(work)); }

uint64_t RunLoop::addTimer(double delay, std::function<void()> work) {
  uint64_t id = nextId_++;
  timers_.emplace(std::make_pair(now() + std::max(0.0, delay), id), Timer{std::move(work), false});
  return id;
}

uint64_t RunLoop::addBackgroundTimer(double delay, std::function<void()> work) {
  uint64_t id = nextId_++;
  timers_.emplace(std::make_pair(now() + std::max(0.0, delay), id), Timer{std::move(work), true});
  return id;
}

bool RunLoop::timerDueBy(double when) const {
  for (auto& [key, timer] : timers_) {
    if (key.first > when) return false;
    if (!timer.background) return true;
  }
  return false;
}

void RunLoop::whenIdle(std::function<bool()> check) { idleChecks_.push_back(std::move(check)); }

bool RunLoop::runIdleChecks() {
  if (idleChecks_.empty()) return false;
  std::vector<std::function<bool()>> checks, kept;
  checks.swap(idleChecks_);
  bool done = false;
  for (auto& check : checks) {
    if (check()) done = true;
    else kept.push_back(std::move(check));
  }
  // Checks added meanwhile come after the ones kept.
  for (auto& added : idleChecks_) kept.push_back(std::move(added));
  idleChecks_.swap(kept);
  return done;
}

void RunLoop::cancelTimer(uint64_t timer) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->first.second == timer) {
      timers_.erase(it);
      return;
    }
}

uint64_t RunLoop::addSource(int fd, std::function<void()> onReady) {
  uint64_t id = nextId_++;
  sources_.emplace(id, std::make_pair(fd, std::move(onReady)));
  return id;
}

void RunLoop::removeSource(uint64_t source) { sources_.erase(source); }

namespace {

// The wait status waitpid would have reported for what waitid says.
int waitStatusOf(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED: return (info.si_status & 0xff) << 8;
    case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
    default: return info.si_status & 0x7f;  // CLD_KILLED
  }
}

// The child's wait status once it has ended and is reaped, -1 if it is not ours to reap (any
// more), nothing while it runs.
std::optional<int> reap(idtype_t type, id_t id) {
  siginfo_t info{};
  if (::waitid(type, id, &info, WEXITED | WNOHANG) != 0) return -1;
  if (info.si_pid == 0) return std::nullopt;
  return waitStatusOf(info);
}

void pollChild(RunLoop& loop, pid_t pid, std::function<void(int)> done) {
  if (auto status = reap(P_PID, id_t(pid))) return done(*status);
  loop.addBackgroundTimer(0.05, [&loop, pid, done = std::move(done)]() mutable { pollChild(loop, pid, std::move(done)); });
}

}  // namespace

bool RunLoop::watchChild(pid_t pid, std::function<void(int)> onExit) {
  if (!children_.insert(pid).second) return false;
  auto done = [this, pid, onExit = std::move(onExit)](int status) {
    children_.erase(pid);
    if (onExit) onExit(status);
  };
  int fd = sys::ops().pidfd_open(pid, 0);
  if (fd < 0) {
    // Without pidfds (an old kernel), look for the child's exit on a timer.
    addBackgroundTimer(0.05, [this, pid, done] { pollChild(*this, pid, done); });
    return true;
  }
  auto source = std::make_shared<uint64_t>(0);
  *source = addSource(fd, [this, fd, source, done] {
    auto status = reap(P_PIDFD, id_t(fd));
    if (!status) return;  // readable before the child was waitable
    removeSource(*source);
    sys::ops().close(fd);
    done(*status);
  });
  return true;
}

bool RunLoop::runReady() {
  bool ran = false;
  // Work queued while this batch runs waits for the next batch, so that a callback that
  // queues more work cannot starve the timers.
  std::vector<std::function<void()>> batch;
  batch.swap(queue_);
  for (auto& w : batch) {
    w();
    ran = true;
  }
  double t = now();
  while (!timers_.empty() && timers_.begin()->first.first <= t) {
    auto work = std::move(timers_.begin()->second.work);
    timers_.erase(timers_.begin());
    work();
    ran = true;
  }
  return ran;
}

bool RunLoop::runOnce(double maxWait) {
  bool ran = runReady();
  if (!ran && queue_.empty()) ran = runIdleChecks();
  if (sources_.empty()) {
    // Nothing to watch: wait for the next timer, no longer than asked.
    if (!ran && !manual_ && queue_.empty() && maxWait > 0) {
      double wait = timers_.empty() ? maxWait : std::min(maxWait, timers_.begin()->first.first - now());
      if (wait > 0) {
        timespec ts{time_t(wait), long((wait - double(time_t(wait))) * 1e9)};
        nanosleep(&ts, nullptr);
      }
    }
    return ran;
  }
  if (ran || !queue_.empty() || manual_) maxWait = 0;  // work done this turn: only look, don't wait
  if (!timers_.empty()) maxWait = std::min(maxWait, std::max(0.0, timers_.begin()->first.first - now()));
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  for (auto& [id, src] : sources_) {
    fds.push_back({src.first, POLLIN, 0});
    ids.push_back(id);
  }
  int timeout = maxWait < 0 ? -1 : int(std::ceil(maxWait * 1000));
  int n = ::poll(fds.data(), fds.size(), timeout);
  if (n <= 0) return ran;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    auto it = sources_.find(ids[i]);
    if (it == sources_.end()) continue;
    auto cb = it->second.second;  // the callback may remove its own source
    cb();
    ran = true;
  }
  return ran;
}

void RunLoop::runUntilIdle() {
  while (runOnce(0)) {
  }
}

void RunLoop::advance(double seconds) {
  if (!manual_) {
    double end = now() + seconds;
    while (!stopped_ && now() < end) runOnce(end - now());
    return;
  }
  double target = manualNow_ + seconds;
  runUntilIdle();
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    manualNow_ = std::max(manualNow_, timers_.begin()->first.first);
    runUntilIdle();
  }
  manualNow_ = target;
  runUntilIdle();
}

void RunLoop::run() {
  stopped_ = false;
  while (!stopped_) runOnce(manual_ ? 0 : 3600);
}

dispatch_queue_t mainDispatchQueue() {
  static int token;
  return reinterpret_cast<dispatch_queue_t>(&token);
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  double base = when == DISPATCH_TIME_NOW ? RunLoop::main().now() : double(when) / 1e9;
  double t = base + double(delta) / 1e9;
  return t <= 0 ? 1 : dispatch_time_t(std::llround(t * 1e9));
}

void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (queue != mainDispatchQueue() || !work) return;  // the main queue is the only one here
  RunLoop& loop = RunLoop::main();
  loop.addTimer(double(when) / 1e9 - loop.now(), [context, work] { work(context); });
}
