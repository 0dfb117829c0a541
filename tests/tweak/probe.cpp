// probe.cpp — a bare process on GNUstep: loads the library named by its first option under
// whatever launch arguments it was started with, and prints what the library set up.
#include <dlfcn.h>

#include <HostInterface.hpp>
#include <foundation.h>

#include <cstdio>
#include <string>

#include "device/common.h"
#include "main_loop.h"

namespace {

std::string text(id obj) {
  auto* s = obj_cast<NSString>(obj);
  const char* p = s ? send<"UTF8String", const char*>(s) : nullptr;
  return p ? p : "?";
}

void show(void* lib) {
  auto present = [&](const char* name) {
    auto* ref = static_cast<GlobalRef<objc_object>*>(dlsym(lib, name));
    return ref && *ref ? "yes" : "no";
  };
  std::printf("preferences=%s pathFinderPreferences=%s settingsPreferences=%s items=", present("preferences"),
              present("pathFinderPreferences"), present("settingsPreferences"));
  auto* items = static_cast<GlobalRef<NSMutableArray>*>(dlsym(lib, "itemsList"));
  if (!items || !*items) {
    std::printf("absent\n");
    return;
  }
  std::string line;
  for (id item : ns::each(items->get())) line += "[" + text(item) + "]";
  std::printf("%s\n", line.c_str());
}

}  // namespace


// Usage: probe LIBRARY [reload]
// With "reload", waits for one line on standard input, posts the reload notification and
// prints the state again.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  AutoreleasePool pool;
  device::servePreferenceDomains();  // as the device's hosts do before their tweaks load
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  show(lib);
  if (argc > 2 && std::string(argv[2]) == "reload") {
    char buf[64];
    if (!std::fgets(buf, sizeof buf, stdin)) return 0;
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         cfString(ns::string("com.tolmaren.fernloop/ReloadPrefs")), nullptr, nullptr, YES);
    FLMainLoopRunUntilIdle();
    show(lib);
  }
  std::fflush(stdout);
  return 0;
}
