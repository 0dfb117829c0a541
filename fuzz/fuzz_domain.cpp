// fuzz_domain.cpp — the bytes of the preference domain file through the whole SpringBoard side:
// the store, itemsList, the merge, the title prettifier and the action of every entry.
// Commands are recorded, not run; URLs are recorded, not opened.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hostkit/controls.h"
#include "devicekit/layout.h"
#include "host/notify.h"
#include "devicekit/run_loop.h"
#include "hostkit/springboard.h"
#include "devicekit/sys.h"
#include "host/task.h"
#include "host/uikit.h"

namespace {

std::string domainPath;
Ref<SBIconView> settingsIcon;
Ref<ContextMenuCellContentView> cell;
GlobalRef<NSMutableArray>* items = nullptr;
long recordedCommands = 0, recordedURLs = 0;

int recordSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const*,
                char* const*) {
  ++recordedCommands;
  return ENOENT;  // recorded, not run: the dispatcher sees a program that cannot start
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/fl-fuzz-XXXXXX";
  layout::Layout device{mkdtemp(tmpl)};
  sys::setDeviceRoot(device.root);
  // The device root goes with the process.
  static std::string rootToRemove = device.root;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootToRemove, ec);
  });
  domainPath = device.domainFile();
  std::filesystem::create_directories(std::filesystem::path(domainPath).parent_path());
  sys::ops().posix_spawn = recordSpawn;
  hostkit::setURLHandler([](const NSURL*) {
    ++recordedURLs;
    return true;
  });
  hostkit::setLaunchArguments({device.springBoard()});
  hostkit::setSystemVersion("14.4");
  hostkit::registerFixtureClasses();
  void* lib = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(1);
  }
  items = static_cast<GlobalRef<NSMutableArray>*>(dlsym(lib, "itemsList"));
  Class iconClass = objc_defineClass("FuzzIconView", SBIconView::cls(), nullptr);
  SBIconView::offerBundleIdentifier(iconClass);
  settingsIcon = ref_cast<SBIconView>(class_createInstance(iconClass));
  settingsIcon->bundleIdentifier = NSString::withUTF8("com.apple.Preferences");
  settingsIcon->stockItems = NSArray::withObjects({SBSApplicationShortcutItem::make("Wi-Fi", "stock", "com.apple.Preferences")});
  cell = ref_cast<ContextMenuCellContentView>(class_createInstance(ContextMenuCellContentView::cls()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(domainPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       NSString::withUTF8("com.tolmaren.fernloop/ReloadPrefs"), nullptr, nullptr, YES);
  RunLoop::main().runUntilIdle();

  NSMutableArray* list = items->get();
  if (!list || list->count() > 12) fail("itemsList holds 0 to 12 entries");
  for (auto& e : list->items()) {
    auto* s = obj_cast<NSString>(e.get());
    if (!s || s->length() == 0) fail("itemsList holds non-empty strings");
    if (!s->stringByTrimmingWhitespaceAndNewlines()->isEqualToString(s)) fail("itemsList entries are trimmed");
  }
  StrongId menu = send<"applicationShortcutItems", StrongId>(settingsIcon);
  auto* entries = obj_cast<NSArray>(menu);
  if (!entries) fail("the merged list is never missing");
  for (auto& item : entries->items()) {
    auto* shortcut = obj_cast<SBSApplicationShortcutItem>(item.get());
    if (!shortcut) fail("the menu holds shortcut items only");
    send<"setTitle:">(cell, shortcut->localizedTitle.get());
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(SBIconView::cls()), item.get(),
                                                               shortcut->bundleIdentifierToLaunch.get(), settingsIcon.get());
  }
  RunLoop::main().runUntilIdle();
  return 0;
}
