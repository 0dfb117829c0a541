// init.cpp — registers the host's classes when the host layer is loaded, before any library
// that links against it runs its own initialisers.
#include "foundation.h"
#include "notify.h"
#include "hostkit/settings_app.h"
#include "prefs.h"
#include "task.h"
#include "uikit.h"

namespace {
__attribute__((constructor)) void registerHostClasses() {
  NSObjectClass();
  registerFoundationClasses();
  NSNotification::cls();
  NSOperationQueue::cls();
  NSDistributedNotificationCenter::cls();
  NSTask::cls();
  HBPreferences::cls();
  UIDevice::cls();
  registerUIKitClasses();
}
}  // namespace
