// task.cpp — NSTask over posix_spawn, with children reaped through pidfds in the run loop.
#include "task.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "runloop.h"
#include "sys.h"

extern char** environ;

namespace {

std::function<void(const NSTask::Launch&)>& watcher() {
  static auto* w = new std::function<void(const NSTask::Launch&)>();
  return *w;
}
size_t unreaped = 0;

void pollChild(pid_t pid) {
  int status;
  if (::waitpid(pid, &status, WNOHANG) == 0)
    RunLoop::main().addTimer(0.05, [pid] { pollChild(pid); });
  else
    --unreaped;
}

void reapLater(pid_t pid) {
  ++unreaped;
  int fd = sys::ops().pidfd_open(pid, 0);
  RunLoop& loop = RunLoop::main();
  if (fd >= 0) {
    auto source = std::make_shared<uint64_t>(0);
    *source = loop.addSource(fd, [fd, source] {
      siginfo_t info{};
      if (sys::ops().waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOHANG) == 0 && info.si_pid == 0) return;
      RunLoop::main().removeSource(*source);
      sys::ops().close(fd);
      --unreaped;
    });
    return;
  }
  // Without pidfds (an old kernel), look for the child's exit on a timer.
  loop.addTimer(0.05, [pid] { pollChild(pid); });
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
      record.arguments.push_back(s ? s->utf8() : "");
    }
  std::string program = sys::devicePath(record.launchPath);
  std::vector<char*> argv;
  argv.push_back(record.launchPath.data());
  for (auto& a : record.arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = record.launchPath.empty() || record.launchPath[0] != '/'
                ? ENOENT
                : sys::ops().posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) {
    if (watcher()) watcher()(record);
    throw NSException{"NSInvalidArgumentException", "launch path not accessible"};
  }
  launched_ = true;
  record.started = true;
  record.pid = pid;
  reapLater(pid);
  if (watcher()) watcher()(record);
}
