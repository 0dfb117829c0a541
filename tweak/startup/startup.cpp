// startup.cpp — the library's load-time entry: the three start-up routines, the role test and
// the choice of the iOS generation.
#include "config/config.h"
#include "hooks.h"
#include "settings/settings.h"

namespace {

// The process name: the last path component of the process's first launch argument, or nil.
// Read once at load; each routine makes its own role test against it.
Ref<NSString> processName() {
  Class processInfoClass = NSClassFromString(NSSTR("NSProcessInfo"));
  StrongId info = send<"processInfo", StrongId>(processInfoClass);
  Ref<NSArray> args = send<"arguments", Ref<NSArray>>(info);
  if (ns::count(args) == 0) return nullptr;
  auto* first = obj_cast<NSString>(ns::objectAtIndex(args, 0));
  return first ? ns::lastPathComponent(first) : nullptr;
}

NSString* process = nullptr;  // the name, for the duration of the load only

bool processIs(NSString* name) { return process && ns::isEqualToString(process, name); }

Generation runningGeneration() {
  StrongId device = send<"currentDevice", StrongId>(objc_getClass("UIDevice"));
  Ref<NSString> version = send<"systemVersion", Ref<NSString>>(device);
  return ns::floatValue(version) >= 13.0f ? Generation::Modern : Generation::Legacy;
}

void initSpringBoardSide() {
  if (!processIs(NSSTR("SpringBoard"))) return;
  bindSpringBoardPreferences();
  reloadItemsList();
  subscribeItemsListToReload();
  installRows(Routine::SpringBoard, runningGeneration());
}

void initPathFinder() {
  if (!processIs(NSSTR("Preferences"))) return;
  bindPathFinderPreferences();
  installRows(Routine::PathFinder, Generation::Any);
}

void initSettingsActions() {
  if (!processIs(NSSTR("Preferences"))) return;
  createSettingsPreferences();
  installRows(Routine::SettingsActions, Generation::Any);
  setupActionsListeners();
}

// One initialiser calls the routines in their fixed order: separate constructors are not
// reliably ordered across translation units. The loader runs it with no autorelease pool in
// force, so it brings its own for what the platform hands back unowned.
__attribute__((constructor)) void fernLoopLoad() {
  AutoreleasePool pool;
  Ref<NSString> name = processName();
  process = name;
  initSpringBoardSide();
  initPathFinder();
  initSettingsActions();
  process = nullptr;
}

}  // namespace
