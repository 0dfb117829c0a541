// probe_host.cpp — a bare host process: loads the library named by its first option under
// whatever launch arguments it was started with, and prints what the library set up.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "hostkit/controls.h"
#include "host/foundation.h"
#include "host/notify.h"
#include "host/prefs.h"
#include "devicekit/run_loop.h"

namespace {
void show(void* lib) {
  auto present = [&](const char* name) {
    auto* ref = static_cast<Ref<objc_object>*>(dlsym(lib, name));
    return ref && *ref ? "yes" : "no";
  };
  std::printf("preferences=%s pathFinderPreferences=%s settingsPreferences=%s items=", present("preferences"),
              present("pathFinderPreferences"), present("settingsPreferences"));
  auto* items = static_cast<Ref<NSMutableArray>*>(dlsym(lib, "itemsList"));
  if (!items || !*items) {
    std::printf("absent\n");
    return;
  }
  std::string line;
  for (auto& item : (*items)->items()) {
    auto* s = obj_cast<NSString>(item.get());
    line += "[" + (s ? s->utf8() : std::string("?")) + "]";
  }
  std::printf("%s\n", line.c_str());
}
}  // namespace

// Usage: probe LIBRARY [reload]
// With "reload", waits for one line on standard input, posts the reload notification and
// prints the state again.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  hostkit::registerFixtureClasses();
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
                                         NSString::withUTF8("com.tolmaren.fernloop/ReloadPrefs"), nullptr, nullptr, YES);
    RunLoop::main().runUntilIdle();
    show(lib);
  }
  std::fflush(stdout);
  return 0;
}
