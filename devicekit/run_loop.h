// run_loop.h — the process's main loop for the device's programs, in C++: the main loop of
// libdispatch's main queue (<main_loop.h>), on which the tweak's work runs too, plus the
// reaping of child processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>

#include "devicekit/export.h"

class DK_API RunLoop {
 public:
  // The main run loop of this process.
  static RunLoop& main();

  // Seconds on the loop's clock: monotonic, or the manual clock once it is in use.
  double now() const;
  // Switches to a manual clock that moves only through advance(); for replaying timers.
  void useManualClock(double start = 0);
  bool manualClock() const;

  // Runs `work` on the loop, after the work queued before it; never inside this call.
  void perform(std::function<void()> work);
  // Runs `work` once, no earlier than `delay` seconds from now. Returns a timer id.
  uint64_t addTimer(double delay, std::function<void()> work);
  // The same for the loop's own upkeep (looking for a child's exit, reaping orphans): work that
  // belongs to no request, which timerDueBy() leaves out.
  uint64_t addBackgroundTimer(double delay, std::function<void()> work);
  void cancelTimer(uint64_t timer);
  // Whether a timer other than a background one is due at `when` or before.
  bool timerDueBy(double when) const;
  // Calls `check` each time the loop has run everything that was ready and is about to wait
  // (with the manual clock: when a turn finds nothing to do), until it answers true; then it is
  // dropped. Checks run in the order they were added; a check added by a check waits for the
  // next time.
  void whenIdle(std::function<bool()> check);
  // Calls `onReady` on the loop whenever `fd` is readable (or hung up). Returns a source id.
  uint64_t addSource(int fd, std::function<void()> onReady);
  void removeSource(uint64_t source);
  // Reaps child `pid` of this process once it has ended and then calls `onExit` (if any) on the
  // loop with its wait status, as waitpid reports it; -1 if something else reaped it first. The
  // child is watched through a pidfd, or on a timer where the kernel has no pidfds. Answers
  // false, and changes nothing, when `pid` is watched already.
  bool watchChild(pid_t pid, std::function<void(int waitStatus)> onExit);
  // Children watched and not yet reaped.
  size_t watchedChildren() const { return children_.size(); }

  // One turn: queued work, due timers, then a wait of at most `maxWait` seconds for sources
  // (none with the manual clock). Returns whether anything ran.
  bool runOnce(double maxWait);
  // Runs queued work and due timers until nothing is left to do now.
  void runUntilIdle();
  // Manual clock: moves time forward to now()+seconds, running every timer at its own time.
  // Monotonic clock: runs the loop for that long.
  void advance(double seconds);
  // Runs until stop().
  void run();
  void stop();
  bool hasPendingTimers() const;

 private:
  std::set<pid_t> children_;
};
