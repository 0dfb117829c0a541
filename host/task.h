// task.h — NSTask: starts a program as a process of its own and never waits for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation.h"

// The launch path is a device path: "/usr/bin/killall" runs <root>/usr/bin/killall, with the
// launch path itself as argv[0], the arguments after it, and the environment inherited. No
// shell is involved. Children are reaped from the main run loop, so none is left a zombie.
// Instances answer -setLaunchPath:, -setArguments: and -launch.
class FL_API NSTask : public objc_object {
 public:
  static Class cls();
  static Ref<NSTask> new_();
  void setLaunchPath(const NSString* path) { launchPath_ = path ? NSString::withUnits(path->units) : nullptr; }
  void setArguments(const NSArray* args) { arguments_ = args ? NSArray::withObjects(args->items()) : nullptr; }
  // Raises NSInvalidArgumentException ("launch path not accessible") when the program is missing
  // or cannot be executed, and when the task was launched before.
  void launch();

  // What every launch in this process did, for hosts that keep a log and for tests.
  struct Launch {
    std::string launchPath;
    std::vector<std::string> arguments;
    bool started;
    pid_t pid;
  };
  static void setLaunchWatcher(std::function<void(const Launch&)> watcher);
  // Children started and not yet reaped.
  static size_t unreapedChildren();

 private:
  Ref<NSString> launchPath_;
  Ref<NSArray> arguments_;
  bool launched_ = false;
};
