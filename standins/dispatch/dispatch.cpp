// dispatch.cpp — libdispatch's main queue on Linux: the process's main loop, with queued work,
// a timer heap on a monotonic or manual clock, idle checks, and file-descriptor sources waited
// on with poll.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "dispatch/dispatch.h"
#include "main_loop.h"

#define FL_EXPORT __attribute__((visibility("default")))

// The queue object itself; its address is the main queue, as libdispatch's is.
struct dispatch_queue_s {
  char unused;
};
extern "C" {
FL_EXPORT dispatch_queue_s _dispatch_main_q = {0};
}

namespace {

// A function and the context the loop owns: called at most once or (a source, an idle check)
// many times, released once.
template <class Fn>
class Owned {
 public:
  Owned() = default;
  Owned(Fn fn, void* context, FLMainLoopRelease release) : fn_(fn), context_(context), release_(release) {}
  Owned(Owned&& o) noexcept : fn_(o.fn_), context_(o.context_), release_(o.release_) { o.release_ = nullptr; }
  Owned& operator=(Owned&& o) noexcept {
    std::swap(fn_, o.fn_);
    std::swap(context_, o.context_);
    std::swap(release_, o.release_);
    return *this;
  }
  ~Owned() {
    if (release_) release_(context_);
  }
  auto operator()() const { return fn_ ? fn_(context_) : decltype(fn_(context_))(); }

 private:
  Fn fn_ = nullptr;
  void* context_ = nullptr;
  FLMainLoopRelease release_ = nullptr;
};
using Work = Owned<FLMainLoopWork>;
using IdleCheck = Owned<int (*)(void*)>;

struct Timer {
  Work work;
  bool background;
};

struct Source {
  int fd;
  Work onReady;
};

struct Loop {
  bool manual = false;
  double manualNow = 0;
  bool stopped = false;
  uint64_t nextId = 1;
  std::vector<Work> queue;
  std::multimap<std::pair<double, uint64_t>, Timer> timers;
  std::vector<IdleCheck> idleChecks;
  std::map<uint64_t, Source> sources;
};

// Lives for the process and is never destroyed: work may be queued from exit-time code.
Loop& loop() {
  static Loop* l = new Loop();
  return *l;
}

double monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Queued work first, in order (work queued meanwhile waits for the next round, so that work
// that queues more cannot starve the timers), then every timer due by now, earliest first.
bool runReady() {
  Loop& l = loop();
  bool ran = false;
  std::vector<Work> batch;
  batch.swap(l.queue);
  for (const Work& w : batch) {
    w();
    ran = true;
  }
  double now = FLMainLoopNow();
  while (!l.timers.empty() && l.timers.begin()->first.first <= now) {
    Work w = std::move(l.timers.begin()->second.work);
    l.timers.erase(l.timers.begin());
    w();
    ran = true;
  }
  return ran;
}

bool runIdleChecks() {
  Loop& l = loop();
  if (l.idleChecks.empty()) return false;
  std::vector<IdleCheck> checks, kept;
  checks.swap(l.idleChecks);
  bool done = false;
  for (IdleCheck& check : checks) {
    if (check()) done = true;
    else kept.push_back(std::move(check));
  }
  // Checks added meanwhile come after the ones kept.
  for (IdleCheck& added : l.idleChecks) kept.push_back(std::move(added));
  l.idleChecks.swap(kept);
  return done;
}

}  // namespace

extern "C" {

FL_EXPORT double FLMainLoopNow(void) { return loop().manual ? loop().manualNow : monotonicSeconds(); }

FL_EXPORT void FLMainLoopUseManualClock(double start) {
  loop().manual = true;
  loop().manualNow = start;
}

FL_EXPORT int FLMainLoopUsesManualClock(void) { return loop().manual; }

FL_EXPORT void FLMainLoopPerform(FLMainLoopWork work, void* context, FLMainLoopRelease release) {
  loop().queue.emplace_back(work, context, release);
}

FL_EXPORT uint64_t FLMainLoopAddTimer(double delay, int background, FLMainLoopWork work, void* context,
                                      FLMainLoopRelease release) {
  Loop& l = loop();
  uint64_t id = l.nextId++;
  double at = FLMainLoopNow() + (delay > 0 ? delay : 0);
  l.timers.emplace(std::make_pair(at, id), Timer{Work(work, context, release), background != 0});
  return id;
}

FL_EXPORT void FLMainLoopCancelTimer(uint64_t timer) {
  auto& timers = loop().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it)
    if (it->first.second == timer) {
      Timer dropped = std::move(it->second);
      timers.erase(it);
      return;
    }
}

FL_EXPORT int FLMainLoopTimerDueBy(double when) {
  for (auto& [key, timer] : loop().timers) {
    if (key.first > when) return 0;
    if (!timer.background) return 1;
  }
  return 0;
}

FL_EXPORT int FLMainLoopHasTimers(void) { return !loop().timers.empty(); }

FL_EXPORT void FLMainLoopWhenIdle(int (*check)(void*), void* context, FLMainLoopRelease release) {
  loop().idleChecks.emplace_back(check, context, release);
}

FL_EXPORT uint64_t FLMainLoopAddSource(int fd, FLMainLoopWork onReady, void* context, FLMainLoopRelease release) {
  uint64_t id = loop().nextId++;
  loop().sources.emplace(id, Source{fd, Work(onReady, context, release)});
  return id;
}

FL_EXPORT void FLMainLoopRemoveSource(uint64_t source) {
  auto& sources = loop().sources;
  auto it = sources.find(source);
  if (it == sources.end()) return;
  Source dropped = std::move(it->second);  // released after the map no longer holds it
  sources.erase(it);
}

// A time is nanoseconds on the loop's clock; 0 (DISPATCH_TIME_NOW) reads the clock.
FL_EXPORT dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER) return when;
  double base = when == DISPATCH_TIME_NOW ? FLMainLoopNow() * 1e9 : double(when);
  double t = base + double(delta);
  return t <= 0 ? 1 : dispatch_time_t(std::llround(t));
}

FL_EXPORT void dispatch_after_f(dispatch_time_t when, dispatch_queue_t, void* context, dispatch_function_t work) {
  if (!work || when == DISPATCH_TIME_FOREVER) return;
  double at = when == DISPATCH_TIME_NOW ? FLMainLoopNow() : double(when) / 1e9;
  FLMainLoopAddTimer(at - FLMainLoopNow(), 0, work, context, nullptr);
}

FL_EXPORT void dispatch_async_f(dispatch_queue_t, void* context, dispatch_function_t work) {
  if (work) FLMainLoopPerform(work, context, nullptr);
}

FL_EXPORT int FLMainLoopRunOnce(double maxWait) {
  Loop& l = loop();
  bool ran = runReady();
  if (!ran && l.queue.empty()) ran = runIdleChecks();
  if (l.sources.empty()) {
    // Nothing to watch: wait for the next timer, no longer than asked.
    if (!ran && !l.manual && l.queue.empty() && maxWait > 0) {
      double wait = l.timers.empty() ? maxWait : std::min(maxWait, l.timers.begin()->first.first - FLMainLoopNow());
      if (wait > 0) {
        timespec ts{time_t(wait), long((wait - double(time_t(wait))) * 1e9)};
        nanosleep(&ts, nullptr);
      }
    }
    return ran;
  }
  if (ran || !l.queue.empty() || l.manual) maxWait = 0;  // work done this turn: only look, don't wait
  if (!l.timers.empty()) maxWait = std::min(maxWait, std::max(0.0, l.timers.begin()->first.first - FLMainLoopNow()));
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  for (auto& [id, source] : l.sources) {
    fds.push_back(pollfd{source.fd, POLLIN, 0});
    ids.push_back(id);
  }
  int timeout = maxWait < 0 ? -1 : int(std::ceil(maxWait * 1000));
  int n = poll(fds.data(), fds.size(), timeout);
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    auto it = l.sources.find(ids[i]);  // an earlier source's work may have removed it
    if (it == l.sources.end()) continue;
    // Called through a moved-out copy: the work may remove its own source.
    Source running = std::move(it->second);
    running.onReady();
    auto again = l.sources.find(ids[i]);
    if (again != l.sources.end()) again->second.onReady = std::move(running.onReady);
    ran = true;
  }
  return ran;
}

FL_EXPORT int FLMainLoopRunUntilIdle(void) {
  bool any = false;
  while (FLMainLoopRunOnce(0)) any = true;
  return any;
}

FL_EXPORT void FLMainLoopAdvance(double seconds) {
  Loop& l = loop();
  if (!l.manual) {
    double end = monotonicSeconds() + seconds;
    while (!l.stopped && monotonicSeconds() < end) FLMainLoopRunOnce(end - monotonicSeconds());
    return;
  }
  double target = l.manualNow + seconds;
  FLMainLoopRunUntilIdle();
  while (!l.timers.empty() && l.timers.begin()->first.first <= target) {
    l.manualNow = std::max(l.manualNow, l.timers.begin()->first.first);
    FLMainLoopRunUntilIdle();
  }
  l.manualNow = target;
  FLMainLoopRunUntilIdle();
}

FL_EXPORT void FLMainLoopRun(void) {
  Loop& l = loop();
  l.stopped = false;
  while (!l.stopped) FLMainLoopRunOnce(l.manual ? 0 : 3600);
}

FL_EXPORT void FLMainLoopStop(void) { loop().stopped = true; }

}  // extern "C"
