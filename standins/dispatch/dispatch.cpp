// dispatch.cpp — libdispatch's main queue on Linux: the process's main loop, with queued work,
// a timer heap on a monotonic or manual clock, and file-descriptor sources waited on with poll.
#include <poll.h>
#include <time.h>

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

struct Work {
  dispatch_function_t fn;
  void* context;
};

struct Loop {
  bool manual = false;
  double manualNow = 0;
  bool stopped = false;
  uint64_t nextId = 1;
  std::vector<Work> queue;
  std::multimap<std::pair<double, uint64_t>, Work> timers;
  std::map<uint64_t, std::pair<int, Work>> sources;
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

// Queued work first, in order (work queued by work waits for the next round), then every
// timer due by now, earliest first.
bool runReady() {
  Loop& l = loop();
  bool ran = false;
  std::vector<Work> batch;
  batch.swap(l.queue);
  for (const Work& w : batch) {
    w.fn(w.context);
    ran = true;
  }
  double now = FLMainLoopNow();
  while (!l.timers.empty() && l.timers.begin()->first.first <= now) {
    Work w = l.timers.begin()->second;
    l.timers.erase(l.timers.begin());
    w.fn(w.context);
    ran = true;
  }
  return ran;
}

}  // namespace

extern "C" {

FL_EXPORT double FLMainLoopNow(void) { return loop().manual ? loop().manualNow : monotonicSeconds(); }

FL_EXPORT void FLMainLoopUseManualClock(double start) {
  loop().manual = true;
  loop().manualNow = start;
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
  loop().timers.emplace(std::make_pair(at, loop().nextId++), Work{work, context});
}

FL_EXPORT void dispatch_async_f(dispatch_queue_t, void* context, dispatch_function_t work) {
  if (work) loop().queue.push_back(Work{work, context});
}

FL_EXPORT int FLMainLoopRunOnce(double maxWait) {
  Loop& l = loop();
  bool ran = runReady();
  if (ran || l.manual || !l.queue.empty()) return ran;
  double wait = maxWait;
  if (!l.timers.empty()) wait = std::min(wait, std::max(0.0, l.timers.begin()->first.first - FLMainLoopNow()));
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  for (auto& [id, source] : l.sources) {
    fds.push_back(pollfd{source.first, POLLIN, 0});
    ids.push_back(id);
  }
  int timeout = wait < 0 ? -1 : int(std::ceil(wait * 1000));
  int n = poll(fds.data(), fds.size(), timeout);
  if (n < 0 && errno != EINTR) return false;
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    auto it = l.sources.find(ids[i]);  // an earlier source's work may have removed it
    if (it == l.sources.end()) continue;
    Work w = it->second.second;
    w.fn(w.context);
    ran = true;
  }
  return runReady() || ran;
}

FL_EXPORT int FLMainLoopRunUntilIdle(void) {
  bool any = false;
  while (runReady()) any = true;
  return any;
}

FL_EXPORT void FLMainLoopAdvance(double seconds) {
  Loop& l = loop();
  if (l.manual) {
    double end = l.manualNow + seconds;
    FLMainLoopRunUntilIdle();
    while (!l.timers.empty() && l.timers.begin()->first.first <= end) {
      l.manualNow = std::max(l.manualNow, l.timers.begin()->first.first);
      FLMainLoopRunUntilIdle();
    }
    l.manualNow = end;
    FLMainLoopRunUntilIdle();
    return;
  }
  double end = monotonicSeconds() + seconds;
  for (double left = seconds; left > 0; left = end - monotonicSeconds()) FLMainLoopRunOnce(left);
  FLMainLoopRunUntilIdle();
}

FL_EXPORT void FLMainLoopRun(void) {
  loop().stopped = false;
  while (!loop().stopped) FLMainLoopRunOnce(-1);
}

FL_EXPORT void FLMainLoopStop(void) { loop().stopped = true; }

FL_EXPORT uint64_t FLMainLoopAddSource(int fd, void (*onReady)(void*), void* context) {
  uint64_t id = loop().nextId++;
  loop().sources.emplace(id, std::make_pair(fd, Work{onReady, context}));
  return id;
}

FL_EXPORT void FLMainLoopRemoveSource(uint64_t source) { loop().sources.erase(source); }

FL_EXPORT int FLMainLoopHasTimers(void) { return !loop().timers.empty(); }

}  // extern "C"
