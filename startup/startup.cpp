// startup.cpp — the library's load-time entry: the three start-up routines, the role test and
// the choice of the iOS generation.
#include "config/config.h"
#include "hooks.h"
#include "platform/foundation.h"
#include "platform/uikit.h"

namespace {

// Whether the last path component of the process's first launch argument is `name`.
bool processIs(const char16_t* name) {
  if (!NSClassFromString("NSProcessInfo")) return false;
  NSArray* args = NSProcessInfo::processInfo()->arguments();
  if (!args || args->count() == 0) return false;
  auto* first = obj_cast<NSString>(args->objectAtIndex(0));
  return first && first->lastPathComponentIs(name);
}

Generation runningGeneration() {
  Ref<NSString> version = UIDevice::currentDevice()->systemVersion();
  float v = version ? version->floatValue() : 0.0f;
  return v >= 13.0f ? Generation::Modern : Generation::Legacy;
}

void initSpringBoardSide() {
  if (!processIs(u"SpringBoard")) return;
  bindSpringBoardPreferences();
  reloadItemsList();
  subscribeItemsListToReload();
  installRows(Routine::SpringBoard, runningGeneration());
}

void initPathFinder() {
  if (!processIs(u"Preferences")) return;
  bindPathFinderPreferences();
  installRows(Routine::PathFinder, Generation::Any);
}

void initSettingsActions() {
  if (!processIs(u"Preferences")) return;
  createSettingsPreferences();
  installRows(Routine::SettingsActions, Generation::Any);
  if (settingsStartupStep) settingsStartupStep();
}

// One initialiser calls the routines in their fixed order: separate constructors are not
// reliably ordered across translation units.
__attribute__((constructor)) void fernLoopLoad() {
  initSpringBoardSide();
  initPathFinder();
  initSettingsActions();
}

}  // namespace
