// bench.cpp — fernloop-bench: FernLoop's hot paths, its loads and its request path on GCC's
// Objective-C runtime and GNUstep Base through the one backend, each measured beside a baseline
// in the same run, with instruction counts from callgrind for the in-process paths and the inert
// load. Prints one table and exits non-zero when a goal is missed; --quick leaves out callgrind.
//
// The program is also its own child processes, chosen by FERNLOOP_BENCH_MODE: a fresh process
// that loads one library (load), a run of one operation under callgrind (count), and the two
// hosts of the request path (springboard-peer, settings-peer).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <foundation.h>
#include <substrate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <HostInterface.hpp>
#include <StandInControls.h>

#include "common.h"
#include "devicekit/bus_daemon.h"
#include "devicekit/run_loop.h"
#include "devicekit/sys.h"
#include "main_loop.h"

// ---- allocation counting ------------------------------------------------------------------------

// Every malloc, calloc and realloc of a null pointer in the process, the runtime's, GNUstep's
// and the loaded library's included, is counted here: the program's definitions come first in
// every lookup, and hand the work to the C library's own.
static std::atomic<long> allocations{0};
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
void* malloc(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (!p) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

extern char** environ;

namespace {

namespace fs = std::filesystem;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Class named(const char* name) { return objc_getClass(name); }

// A domain of the same twelve items under another name, for processes that read one before
// they load the library.
constexpr char kWarmUpDomain[] = "com.tolmaren.fernloop.bench-warm-up";

// A device root whose domain file configures twelve items.
std::string makeRoot() {
  char tmpl[] = "/tmp/fl-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string dir = root + layout::kPreferencesDir;
  fs::create_directories(dir);
  const char* items[] = {"General/SOFTWARE_UPDATE_LINK", "WIFI", "Bluetooth", "home", "search", "respring",
                         "DISPLAY/TEXT_SIZE", "General/About", "BATTERY_USAGE", "Privacy/LOCATION", "safe mode",
                         "NOTIFICATIONS_ID"};
  std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  for (int i = 0; i < 12; ++i) plist += "<key>item" + std::to_string(i + 1) + "</key><string>" + items[i] + "</string>";
  plist += "</dict></plist>\n";
  std::ofstream(root + layout::kDomainFile) << plist;
  std::ofstream(dir + "/" + kWarmUpDomain + ".plist") << plist;
  return root;
}

// The library's own list of items, once it is loaded; nullptr where it is not.
GlobalRef<NSMutableArray>* itemsListOf(void* library) {
  return library ? static_cast<GlobalRef<NSMutableArray>*>(dlsym(library, "itemsList")) : nullptr;
}

// ---- the in-process fixtures (a SpringBoard process with twelve items) -------------------------

struct Fixture {
  StrongId answer;
  long (*answerImp)(id, SEL) = nullptr;
  SEL answerSel = nullptr;
  Class itemClass = nullptr, iconViewClass = nullptr;
  StrongId hookedCell, unhookedCell, settingsIcon, urlItem;
  Ref<NSMutableArray> stock;
  Ref<NSString> plainTitle, entryLengthTitle, entryPrefixTitle, itemTitle;
  GlobalRef<NSMutableArray>* itemsList = nullptr;
  long urlsOpened = 0;
} fx;

long answer(id, SEL) { return 42; }

// What -[NSProcessInfo arguments] answers in this process, once presented.
GlobalRef<NSArray> arguments;
IdResult (*origArguments)(id, SEL);
IdResult presentedArguments(id, SEL) { return asId(arguments.get()); }

void loadSpringBoard(const std::string& root) {
  setenv("FERNLOOP_ROOT", root.c_str(), 1);
  sys::setDeviceRoot(root);
  device::servePreferenceDomains();
  // A version whose menu titles are drawn by the cell content view's setTitle: (15).
  setenv("FERNLOOP_SYSTEM_VERSION", "15.7", 1);
  FLDeviceSetSystemVersion(asId(ns::string("15.7").get()));
  Class answerClass = FLDefineSubclass(named("NSObject"), "BenchAnswer");
  addMethod(answerClass, "answer", answer);
  fx.answerSel = sel_registerName("answer");
  fx.answer = send<"new", StrongId>(classObject(answerClass));
  fx.answerImp = reinterpret_cast<long (*)(id, SEL)>(
      method_getImplementation(class_getInstanceMethod(answerClass, fx.answerSel)));
  // Before the hooks: the original setter, kept on a class of its own as the unhooked baseline.
  Class cellClass = named("_UIContextMenuCellContentView");
  Class plainCell = FLDefineSubclass(cellClass, "BenchUnhookedCellContentView");
  class_addMethod(plainCell, sel_registerName("setTitle:"),
                  method_getImplementation(class_getInstanceMethod(cellClass, sel_registerName("setTitle:"))), "v@:@");
  arguments = ns::arrayOfStrings({ns::string(root + layout::kSpringBoardExecutable)});
  MSHookMessageEx(named("NSProcessInfo"), sel_registerName("arguments"), reinterpret_cast<IMP>(presentedArguments),
                  reinterpret_cast<IMP*>(&origArguments));
  FLApplicationSetURLHandler(
      [](id, void*) {
        ++fx.urlsOpened;
        return true;
      },
      nullptr);
  void* library = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(2);
  }
  fx.itemsList = itemsListOf(library);
  if (!fx.itemsList || ns::count(*fx.itemsList) != 12) {
    std::fprintf(stderr, "FernLoop did not start as in SpringBoard with twelve items\n");
    std::exit(2);
  }
  fx.iconViewClass = named("SBIconView");
  fx.itemClass = named("SBSApplicationShortcutItem");
  Class iconClass = FLDefineSubclass(fx.iconViewClass, "BenchIconView");
  FLIconViewClassOfferBundleIdentifierForShortcuts(iconClass);
  fx.settingsIcon = send<"new", StrongId>(classObject(iconClass));
  FLShortcutSourceSetBundleIdentifier(fx.settingsIcon, asId(NSSTR("com.apple.Preferences")));
  fx.stock = ns::mutableArray();
  for (const char* t : {"Bluetooth", "Wi-Fi", "Cellular Data", "Battery"})
    ns::addObject(fx.stock, StrongId::adopt(FLShortcutItemCreate(asId(ns::string(t)), asId(NSSTR("com.apple.Preferences.stock")),
                                                                 asId(NSSTR("com.apple.Preferences")))));
  FLShortcutSourceSetStockItems(fx.settingsIcon, asId(fx.stock));
  // Titles of no entry: of no entry's length (15), of an entry's length ("General/About" and
  // "BATTERY_USAGE", 13), and of that length with an entry's first eleven code units.
  fx.plainTitle = ns::string("Open in New Tab");
  fx.entryLengthTitle = ns::string("Share Contact");
  fx.entryPrefixTitle = ns::string("General/Abort");
  fx.itemTitle = ns::string("General/SOFTWARE_UPDATE_LINK");
  fx.urlItem = StrongId::adopt(FLShortcutItemCreate(asId(ns::string("G\xC3\xA9n\xC3\xA9ral/R\xC3\xA9seau mobile/Donn\xC3\xA9" "es")),
                                                    asId(NSSTR("FernLoopItem")), asId(NSSTR("com.apple.Preferences"))));
  fx.hookedCell = send<"new", StrongId>(classObject(cellClass));
  fx.unhookedCell = send<"new", StrongId>(classObject(plainCell));
}

// The operations measured; each runs once per call. The receiver goes through DoNotOptimize
// so that no lookup is hoisted out of a loop.
inline void opFunctionPointer() {
  static long (*volatile fn)(id, SEL) = fx.answerImp;
  benchmark::DoNotOptimize(fn(fx.answer, fx.answerSel));
}
inline void opRuntimeSend() {
  id self = fx.answer;
  benchmark::DoNotOptimize(self);
  auto fn = reinterpret_cast<long (*)(id, SEL)>(objc_msg_lookup(self, fx.answerSel));
  benchmark::DoNotOptimize(fn(self, fx.answerSel));
}
inline void opSend() {
  id self = fx.answer;
  benchmark::DoNotOptimize(self);
  benchmark::DoNotOptimize(send<"answer", long>(self));
}
inline void opUnhookedSetter() { send<"setTitle:">(fx.unhookedCell, fx.plainTitle); }
inline void opHookedSetter() { send<"setTitle:">(fx.hookedCell, fx.plainTitle); }
inline void opHookedSetterLength() { send<"setTitle:">(fx.hookedCell, fx.entryLengthTitle); }
inline void opHookedSetterPrefix() { send<"setTitle:">(fx.hookedCell, fx.entryPrefixTitle); }
inline void opHookedSetterItem() { send<"setTitle:">(fx.hookedCell, fx.itemTitle); }
inline void opMerge() { benchmark::DoNotOptimize(send<"applicationShortcutItems", StrongId>(fx.settingsIcon).get()); }
// What the merge makes of the same list and the same stock items, made by hand.
inline void opDirectItems() {
  Ref<NSMutableArray> list = ns::mutableCopy(fx.stock);
  for (id title : ns::each(*fx.itemsList)) {
    StrongId item = send<"init", StrongId>(send<"alloc", StrongId>(classObject(fx.itemClass)));
    send<"setLocalizedTitle:">(item, title);
    send<"setBundleIdentifierToLaunch:">(item, NSSTR("com.apple.Preferences"));
    send<"setType:">(item, NSSTR("FernLoopItem"));
    ns::insertObjectAtIndex(list, item.get(), 0);
  }
  benchmark::DoNotOptimize(list.get());
}
inline void opURL() {
  send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(fx.iconViewClass), fx.urlItem, nil, nil);
}

// Runs `Op` n times. Operations that autorelease run inside a pool drained every 64 calls, the
// same for an operation and its baseline.
template <void (*Op)(), bool Pooled>
void repeat(long n) {
  if constexpr (Pooled) {
    void* pool = objc_autoreleasePoolPush();
    for (long i = 0; i < n; ++i) {
      Op();
      if (i % 64 == 63) {
        objc_autoreleasePoolPop(pool);
        pool = objc_autoreleasePoolPush();
      }
    }
    objc_autoreleasePoolPop(pool);
  } else {
    for (long i = 0; i < n; ++i) Op();
  }
}
template <void (*Op)(), bool Pooled>
void measure(benchmark::State& state) {
  if constexpr (Pooled) {
    void* pool = objc_autoreleasePoolPush();
    long i = 0;
    for (auto _ : state) {
      Op();
      if (i++ % 64 == 63) {
        objc_autoreleasePoolPop(pool);
        pool = objc_autoreleasePoolPush();
      }
    }
    objc_autoreleasePoolPop(pool);
  } else {
    for (auto _ : state) Op();
  }
}

struct Operation {
  void (*run)(long n);
  void (*measure)(benchmark::State&);
};
template <void (*Op)(), bool Pooled>
constexpr Operation operation() {
  return {repeat<Op, Pooled>, measure<Op, Pooled>};
}
const std::map<std::string, Operation> kOps = {
    {"fnptr", operation<opFunctionPointer, false>()}, {"runtime", operation<opRuntimeSend, false>()},
    {"send", operation<opSend, false>()},             {"unhooked", operation<opUnhookedSetter, false>()},
    {"hooked", operation<opHookedSetter, false>()},   {"item", operation<opHookedSetterItem, true>()},
    {"hookedLength", operation<opHookedSetterLength, false>()}, {"hookedPrefix", operation<opHookedSetterPrefix, false>()},
    {"merge", operation<opMerge, true>()},            {"direct", operation<opDirectItems, true>()},
    {"url", operation<opURL, true>()},
};

// ---- results ----------------------------------------------------------------------------------

struct Row {
  std::string name, time, baseline, ratio, goal, met;
  bool missed = false;
};
std::vector<Row> rows;

// Median real time per iteration of each benchmark, in nanoseconds.
struct Medians : benchmark::BenchmarkReporter {
  std::map<std::string, double> ns;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
};

std::string fmt(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, v < 10 ? "%.2f %s" : v < 1000 ? "%.1f %s" : "%.0f %s", v, unit);
  return buf;
}
std::string fmtRatio(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fx", r);
  return buf;
}

void addRatioRow(const std::string& name, double t, double base, double limit, const std::string& goalText,
                 double ir = -1, double irBase = -1) {
  Row r{name, fmt(t, "ns"), fmt(base, "ns"), fmtRatio(t / base), goalText, "", false};
  if (ir >= 0 && irBase > 0) {
    r.time += " (" + fmt(ir, "Ir") + ")";
    r.baseline += " (" + fmt(irBase, "Ir") + ")";
    r.ratio += " (" + fmtRatio(ir / irBase) + " Ir)";
  }
  r.missed = !(t <= limit);
  r.met = r.missed ? "MISSED" : "met";
  rows.push_back(r);
}
void addFailedRow(const std::string& name, const std::string& goal) {
  rows.push_back({name, "failed", "-", "-", goal, "MISSED", true});
}

// Instructions per operation under callgrind: the difference between runs of N and 2N calls.
std::string self;
double instructions(const std::string& op, const std::string& root) {
  auto run = [&](long n) -> double {
    std::string out = root + "/callgrind." + op + "." + std::to_string(n);
    std::string cmd = "FERNLOOP_BENCH_MODE=count FERNLOOP_BENCH_OP=" + op + " FERNLOOP_BENCH_N=" + std::to_string(n) +
                      " FERNLOOP_BENCH_ROOT=" + root + " valgrind --tool=callgrind --callgrind-out-file=" + out +
                      " " + self + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) return std::atof(line.substr(line.find(':') + 1).c_str());
    return -1;
  };
  double a = run(20000), b = run(40000);
  return a < 0 || b < 0 ? -1 : (b - a) / 20000.0;
}

int countMode() {
  AutoreleasePool pool;
  loadSpringBoard(std::getenv("FERNLOOP_BENCH_ROOT"));
  kOps.at(std::getenv("FERNLOOP_BENCH_OP")).run(std::atol(std::getenv("FERNLOOP_BENCH_N")));
  return 0;
}

// ---- process-level measurements --------------------------------------------------------------

// Starts this program under `argv0` with `env` added and returns what it printed.
std::string runChild(const std::string& argv0, const std::map<std::string, std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string a0 = argv0;
  char* argv[] = {a0.data(), nullptr};
  pid_t pid;
  int r = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  if (r == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return text;
}

// The mappings of the process: one line of /proc/self/maps each.
long mappings() {
  std::ifstream maps("/proc/self/maps");
  long n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

long pageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// A fresh process under the launch argument it was started with: loads one library as the
// injection loader does, then prints the nanoseconds dlopen took, how many items the library's
// list holds (-1: the library has no list), and the page faults and new mappings the load
// made. Like every program on GNUstep, and as the device's hosts do before they load tweaks,
// it has a pool in force first: the pool's first use is GNUstep's own start-up, which the
// process pays whatever it loads. With FERNLOOP_BENCH_WARM set, the process has also asked for
// its launch arguments and read a domain through HBPreferences before the load, so that the
// first use of each GNUstep class those take (their +initialize) is paid before the clock
// starts.
int loadMode() {
  AutoreleasePool pool;
  device::servePreferenceDomains();
  if (std::getenv("FERNLOOP_BENCH_WARM")) {
    StrongId info = send<"processInfo", StrongId>(classObject(named("NSProcessInfo")));
    send<"arguments", StrongId>(info);
    send<"preferencesForIdentifier:", StrongId>(classObject(named("HBPreferences")), ns::string(kWarmUpDomain));
  }
  const char* lib = std::getenv("FERNLOOP_BENCH_LIB");
  long maps0 = mappings();
  long faults0 = pageFaults();
  double t0 = now();
  void* h = dlopen(lib, RTLD_LAZY | RTLD_GLOBAL);
  double t1 = now();
  long faults = pageFaults() - faults0;
  long maps = mappings() - maps0;
  GlobalRef<NSMutableArray>* list = itemsListOf(h);
  std::printf("%.0f %ld %ld %ld\n", h ? (t1 - t0) * 1e9 : -1.0, list ? long(ns::count(*list)) : -1L, faults, maps);
  return 0;
}

// Median time of dlopen in fresh processes, alternating the two libraries, and the median of
// the ratios of neighbouring pairs, which the machine's drift affects least; beside them the
// median page faults and new mappings of each load. `items`: how many items FernLoop's list
// must hold after its start-up there; a load that answers otherwise, or fails, makes the
// measurement fail.
struct LoadTimes {
  double lib = -1, empty = -1, ratio = -1;
  double libFaults = -1, emptyFaults = -1, libMaps = -1, emptyMaps = -1;
};
LoadTimes loadTimes(const std::string& argv0, const std::string& root, long items, bool warm = false) {
  std::vector<double> a, b, faults[2], maps[2];
  for (int i = 0; i < 101; ++i) {
    for (int which = 0; which < 2; ++which) {
      std::string lib = which == 0 ? FERNLOOP_DYLIB : FERNLOOP_EMPTY_DYLIB;
      double ns = -1;
      long count = -2, f = -1, m = -1;
      std::map<std::string, std::string> env = {{"FERNLOOP_BENCH_MODE", "load"}, {"FERNLOOP_BENCH_LIB", lib},
                                                {"FERNLOOP_ROOT", root}, {"FERNLOOP_SYSTEM_VERSION", "14.4"}};
      if (warm) env["FERNLOOP_BENCH_WARM"] = "1";
      std::sscanf(runChild(argv0, env).c_str(), "%lf %ld %ld %ld", &ns, &count, &f, &m);
      if (ns < 0 || count != (which == 0 ? items : -1)) {
        std::fprintf(stderr, "loading %s as %s: %.0f ns, %ld items\n", lib.c_str(), argv0.c_str(), ns, count);
        return {};
      }
      (which == 0 ? a : b).push_back(ns);
      faults[which].push_back(double(f));
      maps[which].push_back(double(m));
    }
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  return {median(a), median(b), median(ratios), median(faults[0]), median(faults[1]), median(maps[0]), median(maps[1])};
}

// Instructions dlopen takes in a fresh process, under callgrind. `program`: a link to this
// program whose last path component is the launch argument the process is to have.
double loadInstructions(const std::string& program, const std::string& lib, const std::string& root, bool warm) {
  std::string out = root + "/callgrind.load." + fs::path(lib).stem().string() + "." + fs::path(program).filename().string() +
                    (warm ? ".warm" : "");
  std::string cmd = std::string(warm ? "FERNLOOP_BENCH_WARM=1 " : "") + "FERNLOOP_BENCH_MODE=load FERNLOOP_BENCH_LIB=" + lib +
                    " FERNLOOP_ROOT=" + root + " valgrind --tool=callgrind --toggle-collect=dlopen_doit --callgrind-out-file=" +
                    out + " " + program + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("summary:", 0) == 0) return std::atof(line.substr(8).c_str());
  return -1;
}

// ---- the request path across two processes ------------------------------------------------------

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

StrongId distributedCenter() { return send<"defaultCenter", StrongId>(classObject(named("NSDistributedNotificationCenter"))); }
void postDistributed(NSString* name) { send<"postNotificationName:object:userInfo:">(distributedCenter(), name, nil, nil); }
// Keeps the registration for the life of the process.
void observeDistributed(NSString* name, std::function<void()> action) {
  StrongId queue = send<"mainQueue", StrongId>(classObject(named("NSOperationQueue")));
  StrongId token = send<"addObserverForName:object:queue:usingBlock:", StrongId>(
      distributedCenter(), name, nil, queue, ns::block([action = std::move(action)](id) { action(); }));
  token.release();
}

bool waitFor(bool& flag, double seconds) {
  double end = now() + seconds;
  while (!flag && now() < end) {
    AutoreleasePool turn;
    RunLoop::main().runOnce(0.05);
  }
  bool got = flag;
  flag = false;
  return got;
}

// The Settings side, started under the Settings app's launch argument: the library as in the
// Settings app, with a root list without a search whose scroll to the top (goHome's last step)
// answers "bench.done"; and a bare responder to "bench.ping".
int settingsPeer() {
  AutoreleasePool pool;
  device::connectHost("Preferences");
  // The device's classes are a version's, as the device's Settings app makes them first.
  const char* version = std::getenv("FERNLOOP_SYSTEM_VERSION");
  FLDeviceSetSystemVersion(asId(ns::string(version ? version : "14.4").get()));
  Class list = named("PSListController");
  FLListControllerDeclareTable(list);
  FLListControllerOfferSearchController(list);
  Class table = FLDefineSubclass(named("UITableView"), "BenchTable");
  addMethod(table, "_scrollToTopIfPossible:", +[](id, SEL, BOOL) -> BOOL {
    postDistributed(NSSTR("bench.done"));
    return YES;
  });
  StrongId root = send<"new", StrongId>(classObject(list));
  FLListControllerSetTable(root, send<"new", StrongId>(classObject(table)));
  FLURLManagerSetTopLevelController(root);
  void* library = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!library) return 2;
  observeDistributed(NSSTR("bench.ping"), [] { postDistributed(NSSTR("bench.done")); });
  postDistributed(NSSTR("bench.ready"));
  for (;;) {
    AutoreleasePool turn;
    RunLoop::main().runOnce(3600);
  }
}

// The SpringBoard side, started under SpringBoard's launch argument: starts the Settings side,
// then times bare round trips (bench.ping, bench.done) against home requests, in turns.
int springBoardPeer() {
  AutoreleasePool pool;
  device::connectHost("SpringBoard");
  const char* version = std::getenv("FERNLOOP_SYSTEM_VERSION");
  FLDeviceSetSystemVersion(asId(ns::string(version ? version : "14.4").get()));
  static bool done = false, ready = false;
  observeDistributed(NSSTR("bench.done"), [] { done = true; });
  observeDistributed(NSSTR("bench.ready"), [] { ready = true; });
  void* library = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!library || ns::count(*itemsListOf(library)) != 12) return 2;
  pid_t peer = 0;
  {
    std::string a0 = device::here().preferences();
    char* argv[] = {a0.data(), nullptr};
    setenv("FERNLOOP_BENCH_MODE", "settings-peer", 1);
    // Not on our standard output, which our parent reads to its end.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&peer, std::getenv("FERNLOOP_BENCH_SELF"), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  } reap{peer};
  if (!waitFor(ready, 10)) return 3;
  StrongId home = StrongId::adopt(
      FLShortcutItemCreate(asId(NSSTR("home")), asId(NSSTR("FernLoopItem")), asId(NSSTR("com.apple.Preferences"))));
  Class iconView = named("SBIconView");
  std::vector<double> bare, request;
  for (int i = 0; i < 300; ++i) {
    AutoreleasePool turn;
    double t0 = now();
    postDistributed(NSSTR("bench.ping"));
    if (!waitFor(done, 5)) return 4;
    double t1 = now();
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(iconView), home, nil, nil);
    if (!waitFor(done, 5)) return 5;
    double t2 = now();
    if (i >= 20) {  // after a warm-up
      bare.push_back((t1 - t0) * 1e9);
      request.push_back((t2 - t1) * 1e9);
    }
  }
  std::printf("%.0f %.0f\n", median(request), median(bare));
  return 0;
}

std::pair<double, double> requestPath(const std::string& root) {
  layout::Layout layout{root};
  std::string error;
  pid_t busPid = devicekit::startBusDaemon(layout, &error);
  if (!busPid) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {-1, -1};
  }
  std::string out = runChild(layout.springBoard(), {{"FERNLOOP_BENCH_MODE", "springboard-peer"}, {"FERNLOOP_ROOT", root},
                                                    {"FERNLOOP_SYSTEM_VERSION", "14.4"}, {"FERNLOOP_BENCH_SELF", self}});
  kill(busPid, SIGTERM);
  waitpid(busPid, nullptr, 0);
  double request = -1, bare = -1;
  std::sscanf(out.c_str(), "%lf %lf", &request, &bare);
  return {request, bare};
}

// ---- whole fernloop-device commands on a running device -------------------------------------

// Seconds one program takes from its start to its exit, its output thrown away; -1 when it fails.
double timeProgram(const char* program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  double t0 = now();
  pid_t pid;
  int r = posix_spawn(&pid, program, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  if (r != 0 || waitpid(pid, &status, 0) != pid) return -1;
  double t = now() - t0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// One fernloop-device command on the device at `root`.
double timeCommand(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), {FERNLOOP_DEVICE_TOOL, "--root", root});
  return timeProgram(FERNLOOP_DEVICE_TOOL, std::move(args));
}

struct CommandTimes {
  double status = -1, prefsSet = -1, choose = -1, screenshot = -1, ask = -1;
};

// Medians of `status` (a question to SpringBoard and launchd), `prefs set`, `screenshot` of the
// open menu and `choose` of a page item with the Settings app running, taken in turns on one
// warm device.
CommandTimes commandTimes(int rounds) {
  char tmpl[] = "/tmp/fl-cmd-XXXXXX";
  std::string root = mkdtemp(tmpl);
  CommandTimes t;
  std::vector<double> status, set, choose, shot, ask;
  bool ok = timeCommand(root, {"start"}) > 0 && timeCommand(root, {"prefs", "set", "item1", "General/About"}) > 0;
  for (int i = -3; ok && i < rounds; ++i) {  // three rounds to warm up
    // The baseline of `status`: a bare process that connects to the bus and asks SpringBoard once.
    // The two take turns at going first: the first after the round before (a screenshot, the
    // Settings app opened) runs while the machine is still busier with what those left.
    auto bare = [&] { return timeProgram(FERNLOOP_BENCH_ASK, {FERNLOOP_BENCH_ASK, root, "org.fernloop.SpringBoard", "state"}); };
    double s = -1, a = -1;
    if (i % 2) a = bare(), s = timeCommand(root, {"status"});
    else s = timeCommand(root, {"status"}), a = bare();
    double p = timeCommand(root, {"prefs", "set", "item2", i % 2 ? "WIFI" : "Bluetooth"});
    ok = timeCommand(root, {"menu"}) > 0;
    double picture = timeCommand(root, {"screenshot", root + "/menu.png"});
    double c = timeCommand(root, {"choose", "2"});  // About: the items come in reverse order
    ok = ok && s > 0 && p > 0 && c > 0 && picture > 0 && a > 0;
    if (i < 0) continue;
    status.push_back(s);
    set.push_back(p);
    choose.push_back(c);
    shot.push_back(picture);
    ask.push_back(a);
  }
  timeCommand(root, {"stop"});
  fs::remove_all(root);
  if (ok) t = {median(status), median(set), median(choose), median(shot), median(ask)};
  return t;
}

// ---- what repeated menus and reloads leave behind ------------------------------------------------

// Each menu request draws every entry through the hooked title setter, as SpringBoard does.
void menusAndReloads(int n) {
  for (int i = 0; i < n; ++i) {
    AutoreleasePool pool;
    Ref<NSArray> list = send<"applicationShortcutItems", Ref<NSArray>>(fx.settingsIcon);
    for (id item : ns::each(list)) send<"setTitle:">(fx.hookedCell, send<"localizedTitle", StrongId>(item));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         cfString(NSSTR("com.tolmaren.fernloop/ReloadPrefs")), nullptr, nullptr, YES);
    FLMainLoopRunUntilIdle();
  }
}

void printTable() {
  size_t w[6] = {9, 4, 8, 5, 4, 3};
  for (auto& r : rows) {
    std::string cells[6] = {r.name, r.time, r.baseline, r.ratio, r.goal, r.met};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i].size());
  }
  auto line = [&](const std::string (&c)[6]) {
    std::string s = "|";
    for (int i = 0; i < 6; ++i) s += " " + c[i] + std::string(w[i] - c[i].size(), ' ') + " |";
    std::printf("%s\n", s.c_str());
  };
  std::string head[6] = {"benchmark", "time", "baseline", "ratio", "goal", "met"};
  line(head);
  std::string sep[6];
  for (int i = 0; i < 6; ++i) sep[i] = std::string(w[i], '-');
  line(sep);
  for (auto& r : rows) {
    std::string c[6] = {r.name, r.time, r.baseline, r.ratio, r.goal, r.met};
    line(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  self = fs::canonical("/proc/self/exe").string();
  std::string mode = std::getenv("FERNLOOP_BENCH_MODE") ? std::getenv("FERNLOOP_BENCH_MODE") : "";
  if (mode == "load") return loadMode();
  if (mode == "count") return countMode();
  if (mode == "settings-peer") return settingsPeer();
  if (mode == "springboard-peer") return springBoardPeer();
  // --quick: no callgrind, fewer rounds of commands. --only GROUP[,GROUP]: the rows of those
  // groups alone ("paths": the in-process rows and the memory row, "loads": the loads and the
  // start-ups, "device": the request path and the commands), for measuring a few rows again.
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") quick = true;
    else if (a == "--only" && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
    else return std::fprintf(stderr, "usage: fernloop-bench [--quick] [--only paths,loads,device]\n"), 2;
  }
  auto want = [&](const char* group) { return only.empty() || only.find("," + std::string(group) + ",") != std::string::npos; };

  AutoreleasePool pool;
  std::string root = makeRoot();
  loadSpringBoard(root);
  if (want("paths")) {
    for (auto& [name, op] : kOps) benchmark::RegisterBenchmark(name.c_str(), op.measure)->Repetitions(9)->ReportAggregatesOnly(true);
    int bargc = 1;
    char* bargv[] = {argv[0], nullptr};
    benchmark::Initialize(&bargc, bargv);
    Medians medians;
    benchmark::RunSpecifiedBenchmarks(&medians);
    auto& m = medians.ns;

    std::map<std::string, double> ir;
    if (!quick)
      for (auto op : {"fnptr", "runtime", "send", "unhooked", "hooked", "hookedLength", "hookedPrefix", "merge", "direct"})
        ir[op] = instructions(op, root);
    auto irOf = [&](const char* op) { return ir.count(op) ? ir[op] : -1.0; };

    double sendNs = m["send"];
    addRatioRow("message send through the interface vs a function pointer", sendNs, m["fnptr"], 3 * m["fnptr"], "<= 3x",
                irOf("send"), irOf("fnptr"));
    // Judged on instructions: the two sends' code is fixed, and their times move by a tenth from
    // one link to the next with the alignment of the loop. What the interface adds is a nil test,
    // the site's load and test, the call of objc_lookupSend and there its jump, and the selector
    // loaded again for the call: ten instructions at most. Without callgrind
    // (--quick) the row is judged on time, against the old line of 1.2x.
    if (irOf("send") >= 0 && irOf("runtime") > 0) {
      addRatioRow("message send through the interface vs the runtime's own", sendNs, m["runtime"], 1e18,
                  "<= runtime's own + 10 Ir (on Ir)", irOf("send"), irOf("runtime"));
      Row& r = rows.back();
      r.missed = irOf("send") > irOf("runtime") + 10;
      r.met = r.missed ? "MISSED" : "met";
    } else {
      addRatioRow("message send through the interface vs the runtime's own", sendNs, m["runtime"], 1.2 * m["runtime"],
                  "<= 1.2x (on time)");
    }
    double unhooked = m["unhooked"];
    const std::string setterGoal = "<= unhooked + 2 sends (" + fmt(unhooked + 2 * sendNs, "ns") + ", on time)";
    addRatioRow("hooked menu title setter, not an item, no entry's length (15)", m["hooked"], unhooked,
                unhooked + 2 * sendNs, setterGoal, irOf("hooked"), irOf("unhooked"));
    addRatioRow("hooked menu title setter, not an item, an entry's length (13)", m["hookedLength"], unhooked,
                unhooked + 2 * sendNs, setterGoal, irOf("hookedLength"), irOf("unhooked"));
    addRatioRow("hooked menu title setter, not an item, an entry's length and prefix", m["hookedPrefix"], unhooked,
                unhooked + 2 * sendNs, setterGoal, irOf("hookedPrefix"), irOf("unhooked"));
    {
      AutoreleasePool calls;
      long before = allocations;
      for (int i = 0; i < 1000; ++i) opHookedSetterItem();
      double perCall = double(allocations - before) / 1000;
      rows.push_back({"prettify \"General/SOFTWARE_UPDATE_LINK\" (through the setter)", fmt(m["item"], "ns"), "-", "-",
                      "report", fmt(perCall, "allocations"), false});
    }
    addRatioRow("mergeShortcutItems, 12 items, 4 stock (vs the same list made directly)", m["merge"], m["direct"],
                1.5 * m["direct"], "<= 1.5x", irOf("merge"), irOf("direct"));
    if (fx.urlsOpened > 0)
      rows.push_back({"buildSettingsURL + open, 3 components, non-ASCII (through the activation)", fmt(m["url"], "ns"), "-",
                      "-", "report", "-", false});
    else
      addFailedRow("buildSettingsURL + open, 3 components, non-ASCII (through the activation)", "report");

  }
  if (want("loads")) {
    // Each load twice: in a process where only the pool has started GNUstep (a report), and in
    // one that has already used the classes FernLoop's start-up uses (the goal). The difference is
    // GNUstep's own first use of NSProcessInfo and of a property list read (their +initialize,
    // some 0.2 ms and 3 ms here), which a process pays once whoever asks first; on a phone
    // SpringBoard and Foundation have paid theirs before any tweak is loaded. The goal holds
    // FernLoop to what it adds.
    const std::string backboardd = root + "/usr/libexec/backboardd";  // for callgrind
    fs::create_directories(fs::path(backboardd).parent_path());
    fs::create_symlink(self, backboardd);
    for (bool warm : {false, true}) {
      const std::string name = warm ? "load FernLoop.dylib, neither SpringBoard nor Settings; GNUstep's classes in use"
                                    : "load FernLoop.dylib, neither SpringBoard nor Settings";
      const std::string goal = warm ? "<= 1.1x (median of paired ratios)" : "report";
      LoadTimes other = loadTimes("/usr/libexec/backboardd", root, 0, warm);
      if (other.ratio < 0) {
        addFailedRow(name, goal);
        continue;
      }
      addRatioRow(name, other.lib, other.empty, 1e18, goal, quick ? -1 : loadInstructions(backboardd, FERNLOOP_DYLIB, root, warm),
                  quick ? -1 : loadInstructions(backboardd, FERNLOOP_EMPTY_DYLIB, root, warm));
      Row& r = rows.back();
      r.ratio.replace(0, r.ratio.find('x') + 1, fmtRatio(other.ratio));
      auto pages = [](double faults, double maps) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " [%.0f faults, %.0f maps]", faults, maps);
        return std::string(buf);
      };
      r.time += pages(other.libFaults, other.libMaps);
      r.baseline += pages(other.emptyFaults, other.emptyMaps);
      r.missed = warm && other.ratio > 1.1;
      r.met = !warm ? "-" : r.missed ? "MISSED" : "met";
    }
    for (bool warm : {false, true}) {
      const std::string name = warm ? "start-up in SpringBoard (load, bind, list, rows 1-5); GNUstep's classes in use"
                                    : "start-up in SpringBoard (load, bind, list, rows 1-5)";
      LoadTimes sb = loadTimes(layout::Layout{root}.springBoard(), root, 12, warm);
      if (sb.ratio < 0)
        addFailedRow(name, warm ? "<= 1 ms" : "report");
      else if (!warm)
        rows.push_back({name, fmt(sb.lib / 1000, "us"), fmt(sb.empty / 1000, "us"), fmtRatio(sb.lib / sb.empty), "report", "-"});
      else
        rows.push_back({name, fmt(sb.lib / 1000, "us"), fmt(sb.empty / 1000, "us"), fmtRatio(sb.lib / sb.empty), "<= 1 ms",
                        sb.lib <= 1e6 ? "met" : "MISSED", sb.lib > 1e6});
    }

  }
  if (want("device")) {
    const std::string homeName = "device: home request until goHome has finished (vs a bare round trip)";
    auto [request, bare] = requestPath(root);
    if (request < 0 || bare <= 0)
      addFailedRow(homeName, "<= 2x");
    else
      rows.push_back({homeName, fmt(request / 1000, "us"), fmt(bare / 1000, "us"), fmtRatio(request / bare), "<= 2x",
                      request <= 2 * bare ? "met" : "MISSED", request > 2 * bare});

    CommandTimes commands = commandTimes(quick ? 15 : 31);
    {
      // A command that needs neither the object runtime nor the drawing loads neither: what is
      // left of `status` is its process, the bus and two questions.
      const std::string name = "device: whole `fernloop-device status` (vs a bare process that connects and asks once)";
      if (commands.status < 0 || commands.ask <= 0) {
        addFailedRow(name, "<= 1.5x and <= 2 ms");
      } else {
        bool missed = commands.status > 1.5 * commands.ask || commands.status > 2e-3;
        rows.push_back({name, fmt(commands.status * 1000, "ms"), fmt(commands.ask * 1000, "ms"),
                        fmtRatio(commands.status / commands.ask), "<= 1.5x and <= 2 ms", missed ? "MISSED" : "met", missed});
      }
    }
    for (auto [name, t] : {std::pair<const char*, double>{"device: whole `fernloop-device prefs set` (vs `status`)", commands.prefsSet},
                           {"device: whole `choose` of a page item, Settings running (vs `status`)", commands.choose}}) {
      if (t < 0 || commands.status < 0) {
        addFailedRow(name, "<= 2x");
        continue;
      }
      rows.push_back({name, fmt(t * 1000, "ms"), fmt(commands.status * 1000, "ms"), fmtRatio(t / commands.status), "<= 2x",
                      t <= 2 * commands.status ? "met" : "MISSED", t > 2 * commands.status});
    }
    rows.push_back({"device: whole `screenshot` of the open menu, 750x1624 (vs `status`)",
                    commands.screenshot < 0 ? "failed" : fmt(commands.screenshot * 1000, "ms"),
                    commands.status < 0 ? "-" : fmt(commands.status * 1000, "ms"),
                    commands.screenshot < 0 || commands.status < 0 ? "-" : fmtRatio(commands.screenshot / commands.status),
                    "report", commands.screenshot < 0 ? "MISSED" : "-", commands.screenshot < 0});

  }
  if (want("paths")) {
    menusAndReloads(1000);  // what the first rounds keep for good (caches, pools) is not growth
    long before = residentKiB();
    menusAndReloads(10000);
    long growth = residentKiB() - before;
    rows.push_back({"10,000 menu requests + 10,000 reloads", fmt(double(growth), "KiB growth"), fmt(double(before), "KiB"),
                    "-", "<= 64 KiB", growth <= 64 ? "met" : "MISSED", growth > 64});
  }
  std::error_code ec;
  fs::remove_all(root, ec);

  printTable();
  return std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.missed; }) ? 1 : 0;
}
