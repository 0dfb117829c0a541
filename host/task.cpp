// task.cpp — NSTask over posix_spawn, with children reaped by the main run loop.
#include "task.h"

#include <cerrno>

#include "devicekit/run_loop.h"
#include "devicekit/sys.h"

extern char** environ;

namespace {

// Built on first use and never deleted, so it stays usable during static destruction. It is empty
// until a host sets a watcher, hence the test before each call.
std::function<void(const NSTask::Launch&)>& watcher() {
  static auto* w = new std::function<void(const NSTask::Launch&)>();
  return *w;
}
size_t unreaped = 0;

void reapLater(pid_t pid) {
  // Counted before the watch is set, since the exit callback takes one off and an unsigned count
  // must not pass below zero.
  ++unreaped;
  RunLoop::main().watchChild(pid, [](int) { --unreaped; });
}

}  // namespace

void NSTask::setLaunchWatcher(std::function<void(const Launch&)> w) { watcher() = std::move(w); }
size_t NSTask::unreapedChildren() { return unreaped; }

Class NSTask::cls() {
  static Class c = [] {
    Class k = objc_defineClass("NSTask", NSObjectClass(), makeObject<NSTask>);
    addMethod(k, "setLaunchPath:", +[](id s, SEL, id path) { static_cast<NSTask*>(s)->setLaunchPath(obj_cast<NSString>(path)); });
    addMethod(k, "setArguments:", +[](id s, SEL, id args) { static_cast<NSTask*>(s)->setArguments(obj_cast<NSArray>(args)); });
    addMethod(k, "launch", +[](id s, SEL) { static_cast<NSTask*>(s)->launch(); });
    return k;
  }();
  return c;
}

Ref<NSTask> NSTask::new_() { return makeInstance<NSTask>(); }

void NSTask::launch() {
  if (launched_) throw NSException{"NSInvalidArgumentException", "task already launched"};
  Launch record{launchPath_ ? launchPath_->utf8() : "", {}, false, 0};
  if (arguments_)
    for (auto& a : arguments_->items()) {
      auto* s = obj_cast<NSString>(a.get());
      // A non-string argument becomes an empty one, so those after it keep their positions.
      record.arguments.push_back(s ? s->utf8() : "");
    }
  std::string program = sys::devicePath(record.launchPath);
  // argv borrows the buffers of record's strings, so the path and arguments must stay unchanged
  // until the spawn returns.
  std::vector<char*> argv;
  argv.push_back(record.launchPath.data());
  for (auto& a : record.arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = record.launchPath.empty() || record.launchPath[0] != '/'
                ? ENOENT
                : sys::ops().posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) {
    // The watcher hears of a failed launch too, with started false and pid 0. launched_ stays
    // false, so the task can be launched again.
    if (watcher()) watcher()(record);
    throw NSException{"NSInvalidArgumentException", "launch path not accessible"};
  }
  launched_ = true;
  record.started = true;
  record.pid = pid;
  reapLater(pid);
  if (watcher()) watcher()(record);
}
