// init.cpp — registers the host's classes when the host layer is loaded, before any library
// that links against it runs its own initialisers.
#include "foundation.h"
#include "notify.h"
#include "prefs.h"
#include "task.h"
#include "uikit.h"

#include <dispatch.h>

// The main queue is the dispatch library's (the stand-in's, over the process's main loop).
extern "C" char _dispatch_main_q;
dispatch_queue_t mainDispatchQueue() { return reinterpret_cast<dispatch_queue_t>(&_dispatch_main_q); }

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
