// demo.cpp — a first demonstration: a SpringBoard process loads the library with a sample
// domain, shows the items it built, then shows them again after a change and a reload.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation.h"
#include "platform/notify.h"
#include "platform/plist.h"
#include "platform/runloop.h"
#include "platform/sys.h"

namespace {

// Plays two roles with one program. Started normally, it makes a temporary device root, writes a
// preferences domain there and runs itself again under a SpringBoard path; that child loads the
// library, prints its items, rewrites the domain, posts the reload notification and prints them
// again. The parent hands the root over in FERNLOOP_ROOT, waits, deletes the root and passes on
// the child's exit status.
constexpr const char* kSpringBoard = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";

Ref<NSDictionary> domain(std::initializer_list<std::pair<const char*, StrongId>> entries) {
  Ref<NSDictionary> d(new NSDictionary());
  d->isa = objc_getClass("NSDictionary");
  for (auto& [k, v] : entries) d->entries.emplace_back(NSString::withUTF8(k), v);
  return d;
}

void writeDomain(const NSDictionary* d) {
  std::string path = sys::devicePath("/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary that ends with this statement, so the file is closed before the
  // rename puts it in place.
  std::ofstream(path + ".new") << plist::writeXML(const_cast<NSDictionary*>(d));
  std::filesystem::rename(path + ".new", path);
}

void showItems(void* lib, const char* when) {
  // dlsym gives the address of the variable, hence a pointer to a Ref. A missing symbol and an
  // empty Ref both print as 0 entries.
  auto* items = static_cast<Ref<NSMutableArray>*>(dlsym(lib, "itemsList"));
  std::printf("%s: itemsList has %zu entries\n", when, items && *items ? (*items)->count() : 0);
  if (items && *items)
    for (auto& e : (*items)->items) std::printf("  - \"%s\"\n", obj_cast<NSString>(e.get())->utf8().c_str());
}

int springBoard() {
  Ref<NSArray> args = NSProcessInfo::processInfo()->arguments();
  std::printf("SpringBoard (pid %d, started as %s) loads FernLoop.dylib\n", getpid(),
              obj_cast<NSString>(args->objectAtIndex(0))->utf8().c_str());
  void* lib = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
    return 1;
  }
  showItems(lib, "at start-up");
  std::printf("\nThe settings pane reverses the order, clears item2 and posts com.tolmaren.fernloop/ReloadPrefs\n");
  // The whole domain is replaced, so leaving item2 out is what clears it;
  // fernLoopItemsAboveStockItems goes the same way.
  writeDomain(domain({{"item1", NSString::withUTF8("General/About")},
                      {"item3", NSString::withUTF8("  respring\n")},
                      {"item4", NSString::withUTF8("home")},
                      {"reverseItemsOrder", NSNumber::withBool(true)}}));
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       NSString::withUTF8("com.tolmaren.fernloop/ReloadPrefs"), nullptr, nullptr, YES);
  // Nothing else drives the run loop in this process, so pending work has to run here before the
  // items are read again.
  RunLoop::main().runUntilIdle();
  showItems(lib, "after the reload");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && NSString::withUTF8(argv[0])->lastPathComponent()->utf8() == "SpringBoard") return springBoard();
  // Set up a device root with a sample domain, then start SpringBoard under its device path.
  char tmpl[] = "/tmp/fernloop-demo-XXXXXX";
  std::string root = mkdtemp(tmpl);
  sys::setDeviceRoot(root);
  writeDomain(domain({{"item1", NSString::withUTF8("General/About")},
                      {"item2", NSString::withUTF8("WIFI")},
                      {"item3", NSString::withUTF8("  respring\n")},
                      {"item4", NSString::withUTF8("home")},
                      {"fernLoopItemsAboveStockItems", NSNumber::withBool(true)}}));
  std::printf("device root %s\n\n", root.c_str());
  // Without the flush, output sent to a pipe or file could show the child's lines ahead of this
  // one.
  std::fflush(stdout);
  std::string argv0 = root + kSpringBoard;
  setenv("FERNLOOP_ROOT", root.c_str(), 1);
  pid_t pid = fork();
  if (pid == 0) {
    // /proc/self/exe is this same binary; only argv[0] differs, and its last component makes main
    // take the SpringBoard branch.
    execl("/proc/self/exe", argv0.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(root);
  (void)argc;
  // A child ended by a signal has no exit status and gives 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
