// fuzz_domain.cpp — the bytes of the preference domain file through the whole SpringBoard side,
// on GCC's runtime and GNUstep Base: the preference library's reload, itemsList, the merge, the
// title prettifier and the action of every entry. Commands are recorded, not run; URLs are
// recorded, not opened.
#include <dlfcn.h>
#include <unistd.h>

#include <foundation.h>
#include <substrate.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <HostInterface.hpp>
#include <StandInControls.h>

#include "device/common.h"
#include "device/objc_values.h"
#include "devicekit/domain.h"
#include "devicekit/sys.h"
#include "devicekit/unicode.h"
#include "main_loop.h"


namespace {

constexpr const char* kSpringBoard = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";
constexpr const char* kDomainFile = "/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist";

std::string domainPath;
GlobalRef<NSMutableArray>* items = nullptr;
const BOOL* enabled = nullptr;
const BOOL* removeStockItems = nullptr;
GlobalRef<objc_object> settingsIcon, stockItems, cell;
long recordedCommands = 0, recordedURLs = 0, recordedPosts = 0, activations = 0;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

std::u16string unitsOf(const NSString* s) {
  std::u16string out;
  for (NSUInteger i = 0, n = ns::length(s); i < n; ++i)
    out.push_back(char16_t(send<"characterAtIndex:", unsigned short>(s, i)));
  return out;
}

// The launch arguments this process presents, as -[NSProcessInfo arguments] answers them.
GlobalRef<NSArray> launchArguments;
IdResult presentedArguments(id, SEL) { return asId(launchArguments.get()); }

// Recorded, not run: the launch returns as a started program's does.
void recordLaunch(id, SEL) { ++recordedCommands; }

void hookTaskLaunch() {
  // NSTask is a class cluster: the class of what +new makes is the one that launches.
  StrongId sample = send<"new", StrongId>(classObject(objc_getClass("NSTask")));
  IMP original = nullptr;
  MSHookMessageEx(object_getClass(sample), sel_registerName("launch"), reinterpret_cast<IMP>(recordLaunch), &original);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AutoreleasePool pool;
  // The domain file is written for every input: in memory (tmpfs) where the machine has it.
  char shm[] = "/dev/shm/fl-fuzz-XXXXXX", tmp[] = "/tmp/fl-fuzz-XXXXXX";
  const char* made = mkdtemp(shm);
  static std::string root = made ? made : mkdtemp(tmp);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  setenv("FERNLOOP_ROOT", root.c_str(), 1);
  sys::setDeviceRoot(root);
  // The preference library is served the domain as SpringBoard's is.
  device::servePreferenceDomains();
  // A version whose menu titles are drawn by the cell content view's setTitle: (15 and later).
  setenv("FERNLOOP_SYSTEM_VERSION", "16.7", 1);
  FLDeviceSetSystemVersion(asId(ns::string("16.7").get()));
  domainPath = root + kDomainFile;
  std::filesystem::create_directories(std::filesystem::path(domainPath).parent_path());
  // Timers run when an input says, and the main loop's clock moves only then.
  FLMainLoopUseManualClock(1000);

  hookTaskLaunch();
  FLApplicationSetURLHandler([](id, void*) { return ++recordedURLs > 0; }, nullptr);
  FLSpringBoardSetActivationHandler([](id, id, void*) { ++activations; }, nullptr);
  FLNotifySetPostWatcher(
      [](void*, FLNotifyChannel channel, const char*, int, int) {
        if (channel == FLNotifyChannelDistributed) ++recordedPosts;
      },
      nullptr);
  Ref<NSMutableArray> arguments = ns::mutableArray();
  ns::addObject(arguments, asId(ns::string(kSpringBoard)));
  launchArguments = arguments;
  IMP originalArguments = nullptr;
  MSHookMessageEx(objc_getClass("NSProcessInfo"), sel_registerName("arguments"),
                  reinterpret_cast<IMP>(presentedArguments), &originalArguments);

  void* lib = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(1);
  }
  items = static_cast<GlobalRef<NSMutableArray>*>(dlsym(lib, "itemsList"));
  enabled = static_cast<const BOOL*>(dlsym(lib, "enabled"));
  removeStockItems = static_cast<const BOOL*>(dlsym(lib, "removeStockItems"));
  if (!items || !enabled || !removeStockItems) {
    std::fprintf(stderr, "FernLoop exports no itemsList, enabled or removeStockItems\n");
    std::exit(1);
  }

  Class iconClass = FLDefineSubclass(objc_getClass("SBIconView"), "FuzzIconView");
  FLIconViewClassOfferBundleIdentifier(iconClass);
  settingsIcon = send<"new", StrongId>(classObject(iconClass));
  Ref<NSMutableArray> stock = ns::mutableArray();
  StrongId wifi = StrongId::adopt(FLShortcutItemCreate(asId(ns::string("Wi-Fi")), asId(ns::string("com.apple.Preferences.wifi")),
                                                       asId(ns::string("com.apple.Preferences"))));
  ns::addObject(stock, wifi);
  stockItems = StrongId(asId(stock));
  FLShortcutSourceSetBundleIdentifier(settingsIcon, asId(ns::string("com.apple.Preferences")));
  FLShortcutSourceSetStockItems(settingsIcon, stockItems);
  cell = send<"new", StrongId>(classObject(objc_getClass("_UIContextMenuCellContentView")));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AutoreleasePool pool;
  {
    std::ofstream out(domainPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       cfString(NSSTR("com.tolmaren.fernloop/ReloadPrefs")), nullptr, nullptr, YES);
  FLMainLoopRunUntilIdle();
  // Every domain the domain module reads becomes the host's objects: no value it holds makes the
  // host refuse it (or raise).
  {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto read = bytes.size() <= sys::kMaxFileSize ? propertylist::read(bytes) : std::nullopt;
    if (read && read->type == domain::Value::Type::Dictionary &&
        !device::isKind(device::domainDictionary(sys::deviceRoot(), "com.tolmaren.fernloop"), "NSDictionary"))
      fail("a domain the module reads is served to the host");
  }

  NSMutableArray* list = items->get();
  if (!list || ns::count(list) > 12) fail("itemsList holds 0 to 12 entries");
  for (id e : ns::each(list)) {
    auto* s = obj_cast<NSString>(e);
    if (!s || ns::length(s) == 0) fail("itemsList holds non-empty strings");
    if (unitsOf(ns::stringByTrimmingWhitespaceAndNewlines(s)) != unitsOf(s)) fail("itemsList entries are trimmed");
  }

  StrongId menu = send<"applicationShortcutItems", StrongId>(settingsIcon);
  auto* entries = obj_cast<NSArray>(menu);
  if (!entries) fail("the merged list is never missing");
  if (!*enabled && asId(entries) != stockItems.get()) fail("disabled, the menu is the very stock list");
  if (*enabled && ns::count(entries) != ns::count(list) + (*removeStockItems ? 0 : 1))
    fail("the menu holds every entry, and the stock items unless they are removed");
  for (id item : ns::each(entries)) {
    if (!isKindOfClass(item, objc_getClass("SBSApplicationShortcutItem"))) fail("the menu holds shortcut items only");
    Ref<NSString> title = send<"localizedTitle", Ref<NSString>>(item);
    bool ours = ns::isEqualToString(send<"type", Ref<NSString>>(item), NSSTR("FernLoopItem"));
    send<"setTitle:">(cell, title);
    if (ours && !FLContextMenuViewTitle(cell)) fail("an entry is drawn with a title");
    if (ours) {
      // Drawn, the title keeps the U+FEFF its last component starts with, as a phone's does.
      std::u16string entry = unitsOf(title), drawn = unitsOf(obj_cast<NSString>(FLContextMenuViewTitle(cell)));
      size_t last = entry.rfind(u'/') == std::u16string::npos ? 0 : entry.rfind(u'/') + 1;
      auto marks = [](const std::u16string& t, size_t from) {
        size_t i = from;
        while (i < t.size() && t[i] == u'\xFEFF') ++i;
        return i - from;
      };
      if (marks(drawn, 0) != marks(entry, last)) fail("a drawn title keeps the U+FEFF its text starts with");
    }

    long before = recordedCommands + recordedURLs + recordedPosts, activated = activations;
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(objc_getClass("SBIconView")), item,
                                                               send<"bundleIdentifierToLaunch", StrongId>(item),
                                                               settingsIcon);
    FLMainLoopRunUntilIdle();
    if (activations != activated + 1) fail("the platform's activation follows every choice");
    long done = recordedCommands + recordedURLs + recordedPosts - before;
    // An entry that is not valid UTF-16 is no command word, and its page has no URL: it opens
    // nothing, as a phone's CFURL makes none of such text.
    bool acts = ours && unicode::isWellFormed(std::u16string_view(unitsOf(title)));
    if (done != (acts ? 1 : 0))
      fail("an entry of valid text starts one command, posts one request or opens one page; others do nothing");
  }
  // A request's window for the Settings app's launch closes.
  FLMainLoopAdvance(60);
  return 0;
}
