// run_loop.cpp — the C++ face of the main loop, and child reaping.
#include "devicekit/run_loop.h"

#include <sys/wait.h>

#include <main_loop.h>

#include <memory>
#include <optional>

#include "devicekit/sys.h"

namespace {

using Function = std::function<void()>;

void callFunction(void* f) { (*static_cast<Function*>(f))(); }
void deleteFunction(void* f) { delete static_cast<Function*>(f); }

using Check = std::function<bool()>;
int callCheck(void* f) { return (*static_cast<Check*>(f))() ? 1 : 0; }
void deleteCheck(void* f) { delete static_cast<Check*>(f); }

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

RunLoop& RunLoop::main() {
  static auto* loop = new RunLoop();
  return *loop;
}

double RunLoop::now() const { return FLMainLoopNow(); }
void RunLoop::useManualClock(double start) { FLMainLoopUseManualClock(start); }
bool RunLoop::manualClock() const { return FLMainLoopUsesManualClock() != 0; }

void RunLoop::perform(Function work) { FLMainLoopPerform(callFunction, new Function(std::move(work)), deleteFunction); }

uint64_t RunLoop::addTimer(double delay, Function work) {
  return FLMainLoopAddTimer(delay, 0, callFunction, new Function(std::move(work)), deleteFunction);
}

uint64_t RunLoop::addBackgroundTimer(double delay, Function work) {
  return FLMainLoopAddTimer(delay, 1, callFunction, new Function(std::move(work)), deleteFunction);
}

void RunLoop::cancelTimer(uint64_t timer) { FLMainLoopCancelTimer(timer); }
bool RunLoop::timerDueBy(double when) const { return FLMainLoopTimerDueBy(when) != 0; }
bool RunLoop::hasPendingTimers() const { return FLMainLoopHasTimers() != 0; }
void RunLoop::whenIdle(Check check) { FLMainLoopWhenIdle(callCheck, new Check(std::move(check)), deleteCheck); }

uint64_t RunLoop::addSource(int fd, Function onReady) {
  return FLMainLoopAddSource(fd, callFunction, new Function(std::move(onReady)), deleteFunction);
}

void RunLoop::removeSource(uint64_t source) { FLMainLoopRemoveSource(source); }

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

bool RunLoop::runOnce(double maxWait) { return FLMainLoopRunOnce(maxWait) != 0; }
void RunLoop::runUntilIdle() { FLMainLoopRunUntilIdle(); }
void RunLoop::advance(double seconds) { FLMainLoopAdvance(seconds); }
void RunLoop::run() { FLMainLoopRun(); }
void RunLoop::stop() { FLMainLoopStop(); }
