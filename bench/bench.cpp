// bench.cpp — fernloop-bench: FernLoop's hot paths and its request path, each measured
// beside a baseline in the same run, with instruction counts from callgrind where they are
// stable. Prints one table and exits non-zero when a goal is missed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/controls.h"
#include "device/common.h"
#include "devicekit/bus.h"
#include "host/plist.h"
#include "hostkit/settings_app.h"
#include "devicekit/run_loop.h"
#include "hostkit/springboard.h"
#include "devicekit/sys.h"
#include "host/uikit.h"

// ---- allocation counting ------------------------------------------------------------------------

// Every operator new in the process, the loaded library's included, goes through here.
static std::atomic<long> allocations{0};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

extern char** environ;

namespace {

namespace fs = std::filesystem;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Ref<NSDictionary> domainWith12Items() {
  Ref<NSDictionary> d = NSDictionary::make();
  const char* items[] = {"General/SOFTWARE_UPDATE_LINK", "WIFI", "Bluetooth", "home", "search", "respring",
                         "DISPLAY/TEXT_SIZE", "General/About", "BATTERY_USAGE", "Privacy/LOCATION", "safe mode",
                         "NOTIFICATIONS_ID"};
  for (int i = 0; i < 12; ++i) d->entries.emplace_back(NSString::withUTF8("item" + std::to_string(i + 1)), NSString::withUTF8(items[i]));
  return d;
}

std::string makeRoot() {
  char tmpl[] = "/tmp/fl-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  device::Layout layout{root};
  fs::create_directories(fs::path(layout.domainFile()).parent_path());
  std::ofstream(layout.domainFile()) << plist::writeXML(domainWith12Items());
  return root;
}

// ---- the in-process fixtures (a SpringBoard process with twelve items) -------------------------

struct Fixture {
  Class plainCell = nullptr;
  Class answerClass = nullptr;
  StrongId answerObject;
  long (*answerImp)(id, SEL) = nullptr;
  Ref<SBIconView> settingsIcon;
  Ref<NSArray> stock;
  Ref<NSString> plainTitle, itemTitle, urlTitle;
  Ref<SBSApplicationShortcutItem> urlItem;
  StrongId hookedCell, unhookedCell;
};
Fixture fx;

void loadSpringBoard(const std::string& root) {
  sys::setDeviceRoot(root);
  // Before the hooks: the original setter, kept on a class of its own as the unhooked baseline.
  IMP original = method_getImplementation(
      class_getInstanceMethod(ContextMenuCellContentView::cls(), sel_registerName("setTitle:")));
  fx.plainCell = objc_defineClass("BenchUnhookedCellContentView", ContextMenuCellContentView::cls(), nullptr);
  class_addMethod(fx.plainCell, sel_registerName("setTitle:"), original, "v@:@");
  fx.answerClass = objc_defineClass("BenchAnswer", NSObjectClass(), nullptr);
  addMethod(fx.answerClass, "answer", +[](id, SEL) -> long { return 42; });
  fx.answerImp = reinterpret_cast<long (*)(id, SEL)>(
      method_getImplementation(class_getInstanceMethod(fx.answerClass, sel_registerName("answer"))));
  fx.answerObject = class_createInstance(fx.answerClass);

  hostkit::setLaunchArguments({device::Layout{root}.springBoard()});
  hostkit::setSystemVersion("14.4");
  hostkit::setURLHandler([](const NSURL*) { return true; });
  hostkit::registerFixtureClasses();
  if (!dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(2);
  }
  Class iconClass = objc_defineClass("BenchIconView", SBIconView::cls(), nullptr);
  SBIconView::offerBundleIdentifierForShortcuts(iconClass);
  fx.settingsIcon = ref_cast<SBIconView>(class_createInstance(iconClass));
  fx.settingsIcon->bundleIdentifier = NSString::withUTF8("com.apple.Preferences");
  std::vector<StrongId> stock;
  for (const char* t : {"Bluetooth", "Wi-Fi", "Cellular Data", "Battery"})
    stock.push_back(SBSApplicationShortcutItem::make(t, "com.apple.Preferences.stock", "com.apple.Preferences"));
  fx.stock = NSArray::withObjects(stock);
  fx.settingsIcon->stockItems = fx.stock;
  fx.plainTitle = NSString::withUTF8("Open in New Tab");
  fx.itemTitle = NSString::withUTF8("General/SOFTWARE_UPDATE_LINK");
  fx.urlTitle = NSString::withUTF8("G\xC3\xA9n\xC3\xA9ral/R\xC3\xA9seau mobile/Donn\xC3\xA9" "es");
  fx.urlItem = SBSApplicationShortcutItem::make("", "FernLoopItem", "com.apple.Preferences");
  fx.urlItem->localizedTitle = fx.urlTitle;
  fx.hookedCell = class_createInstance(ContextMenuCellContentView::cls());
  fx.unhookedCell = class_createInstance(fx.plainCell);
}

// The operations measured; each runs once per call.
void opFunctionPointer() {
  static long (*volatile fn)(id, SEL) = fx.answerImp;
  benchmark::DoNotOptimize(fn(fx.answerObject, nullptr));
}
void opMessageSend() { benchmark::DoNotOptimize(send<"answer", long>(fx.answerObject)); }
void opUnhookedSetter() { send<"setTitle:">(fx.unhookedCell, fx.plainTitle.get()); }
void opHookedSetter() { send<"setTitle:">(fx.hookedCell, fx.plainTitle.get()); }
void opHookedSetterItem() { send<"setTitle:">(fx.hookedCell, fx.itemTitle.get()); }
void opMerge() { benchmark::DoNotOptimize(send<"applicationShortcutItems", StrongId>(fx.settingsIcon)); }
void opDirectItems() {
  Ref<NSMutableArray> list = fx.stock->mutableCopy();
  static Class itemClass = objc_getClass("SBSApplicationShortcutItem");
  static Ref<NSString> bundle = NSString::withUTF8("com.apple.Preferences"), type = NSString::withUTF8("FernLoopItem");
  for (int i = 0; i < 12; ++i) {
    StrongId item = send<"init", StrongId>(send<"alloc", StrongId>(classObject(itemClass)));
    send<"setLocalizedTitle:">(item, fx.itemTitle.get());
    send<"setBundleIdentifierToLaunch:">(item, bundle.get());
    send<"setType:">(item, type.get());
    list->insertObjectAtIndex(item, 0);
  }
  benchmark::DoNotOptimize(list.get());
}
void opURL() {
  send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(SBIconView::cls()), fx.urlItem.get(), nil, nil);
}

const std::map<std::string, void (*)()> kOps = {
    {"fnptr", opFunctionPointer}, {"send", opMessageSend},      {"unhooked", opUnhookedSetter},
    {"hooked", opHookedSetter},   {"item", opHookedSetterItem}, {"merge", opMerge},
    {"direct", opDirectItems},    {"url", opURL},
};

// ---- results ----------------------------------------------------------------------------------

struct Row {
  std::string name, time, baseline, ratio, goal, met;
  bool missed = false;
};
std::vector<Row> rows;
std::map<std::string, double> nsPerOp;

class Capture : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") nsPerOp[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  bool ReportContext(const Context&) override { return true; }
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

// ---- process-level measurements --------------------------------------------------------------

// Starts this program under `argv0` in `mode` and returns what it printed.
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

// Median time of dlopen in fresh processes, alternating the two libraries, and the median of
// the ratios of neighbouring pairs, which the machine's drift affects least.
struct LoadTimes {
  double lib, empty, ratio;
};
LoadTimes loadTimes(const std::string& argv0, const std::string& root) {
  std::vector<double> a, b;
  for (int i = 0; i < 101; ++i) {
    for (int which = 0; which < 2; ++which) {
      std::string lib = which == 0 ? FERNLOOP_DYLIB : FERNLOOP_EMPTY_DYLIB;
      double ns = std::atof(runChild(argv0, {{"FERNLOOP_BENCH_MODE", "load"}, {"FERNLOOP_BENCH_LIB", lib},
                                             {"FERNLOOP_ROOT", root}}).c_str());
      (which == 0 ? a : b).push_back(ns);
    }
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  return {median(a), median(b), median(ratios)};
}

// Instructions dlopen takes in a fresh process, under callgrind.
double loadInstructions(const std::string& argv0, const std::string& lib, const std::string& root) {
  std::string out = root + "/callgrind.load." + fs::path(lib).stem().string() + "." + fs::path(argv0).filename().string();
  std::string cmd = "FERNLOOP_BENCH_MODE=load FERNLOOP_BENCH_LIB=" + lib + " FERNLOOP_ROOT=" + root +
                    " valgrind --tool=callgrind --trace-children=yes --toggle-collect=dlopen_doit --callgrind-out-file=" + out +
                    " bash -c 'exec -a " + argv0 + " " + self + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("summary:", 0) == 0) return std::atof(line.substr(8).c_str());
  return -1;
}

int loadMode() {
  const char* lib = std::getenv("FERNLOOP_BENCH_LIB");
  double t0 = now();
  void* h = dlopen(lib, RTLD_LAZY | RTLD_GLOBAL);  // as the injection loader does
  double t1 = now();
  std::printf("%.0f\n", h ? (t1 - t0) * 1e9 : -1.0);
  return 0;
}

// ---- the request path across two processes ------------------------------------------------------

long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

bool waitFor(bool& flag, double seconds) {
  double end = now() + seconds;
  while (!flag && now() < end) RunLoop::main().runOnce(0.05);
  bool got = flag;
  flag = false;
  return got;
}

// The Settings side: the library as in the Settings app, with a root list without a search
// whose scroll to the top (goHome's last step) answers "bench.done"; and a bare responder to
// "bench.ping".
int settingsPeer() {
  device::connectHost("Preferences");
  Class list = PSListController::cls();
  PSListController::declareTable(list);
  PSListController::offerSearchController(list);
  Class table = objc_defineClass("BenchTable", UITableView::cls(), nullptr);
  addMethod(table, "_scrollToTopIfPossible:", +[](id, SEL, BOOL) -> BOOL {
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(NSString::withUTF8("bench.done"), nil, nil);
    return YES;
  });
  auto root = PSListController::make(list);
  root->table = ref_cast<UITableView>(class_createInstance(table));
  PSURLManager::sharedManager()->topLevelController = root;
  hostkit::setLaunchArguments({device::here().preferences()});
  hostkit::registerFixtureClasses();
  if (!dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL)) return 2;
  NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
      NSString::withUTF8("bench.ping"), nil, NSOperationQueue::mainQueue(), [](NSNotification*) {
        NSDistributedNotificationCenter::defaultCenter()->postNotificationName(NSString::withUTF8("bench.done"), nil, nil);
      });
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(NSString::withUTF8("bench.ready"), nil, nil);
  RunLoop::main().run();
  return 0;
}

int springBoardPeer() {
  device::connectHost("SpringBoard");
  bool done = false, ready = false;
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  center->addObserverForName(NSString::withUTF8("bench.done"), nil, NSOperationQueue::mainQueue(), [&](NSNotification*) { done = true; });
  center->addObserverForName(NSString::withUTF8("bench.ready"), nil, NSOperationQueue::mainQueue(), [&](NSNotification*) { ready = true; });
  hostkit::setLaunchArguments({device::here().springBoard()});
  hostkit::registerFixtureClasses();
  if (!dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL)) return 2;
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
  auto home = SBSApplicationShortcutItem::make("home", "FernLoopItem", "com.apple.Preferences");
  std::vector<double> bare, request;
  for (int i = 0; i < 300; ++i) {
    double t0 = now();
    center->postNotificationName(NSString::withUTF8("bench.ping"), nil, nil);
    if (!waitFor(done, 5)) return 4;
    double t1 = now();
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(SBIconView::cls()), home.get(), nil, nil);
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
  device::Layout layout{root};
  std::string error;
  pid_t busPid = hostkit::startBusDaemon(layout, &error);
  if (!busPid) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {-1, -1};
  }
  std::string out = runChild(layout.springBoard(), {{"FERNLOOP_BENCH_MODE", "springboard-peer"}, {"FERNLOOP_ROOT", root},
                                                  {"FERNLOOP_BENCH_SELF", self}});
  kill(busPid, SIGTERM);
  waitpid(busPid, nullptr, 0);
  double request = -1, bare = -1;
  std::sscanf(out.c_str(), "%lf %lf", &request, &bare);
  return {request, bare};
}

// ---- whole fernloop-device commands on a running device -------------------------------------

// Seconds one fernloop-device command takes from its start to its exit; -1 when it fails.
double timeCommand(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), {FERNLOOP_DEVICE_TOOL, "--root", root});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  double t0 = now();
  pid_t pid;
  int r = posix_spawn(&pid, FERNLOOP_DEVICE_TOOL, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  if (r != 0 || waitpid(pid, &status, 0) != pid) return -1;
  double t = now() - t0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

struct CommandTimes {
  double status = -1, prefsSet = -1, choose = -1, screenshot = -1;
};

// Medians of `status` (a question to SpringBoard and launchd), `prefs set` and `choose` of a
// page item with the Settings app running, taken in turns on one warm device.
CommandTimes commandTimes(int rounds) {
  char tmpl[] = "/tmp/fl-cmd-XXXXXX";
  std::string root = mkdtemp(tmpl);
  CommandTimes t;
  std::vector<double> status, set, choose, shot;
  bool ok = timeCommand(root, {"start"}) > 0 && timeCommand(root, {"prefs", "set", "item1", "General/About"}) > 0;
  for (int i = -3; ok && i < rounds; ++i) {  // three rounds to warm up
    double s = timeCommand(root, {"status"});
    double p = timeCommand(root, {"prefs", "set", "item2", i % 2 ? "WIFI" : "Bluetooth"});
    ok = timeCommand(root, {"menu"}) > 0;
    double picture = timeCommand(root, {"screenshot", root + "/menu.png"});
    double c = timeCommand(root, {"choose", "2"});  // About: the items come in reverse order
    ok = ok && s > 0 && p > 0 && c > 0 && picture > 0;
    if (i < 0) continue;
    status.push_back(s);
    set.push_back(p);
    choose.push_back(c);
    shot.push_back(picture);
  }
  timeCommand(root, {"stop"});
  fs::remove_all(root);
  if (ok) t = {median(status), median(set), median(choose), median(shot)};
  return t;
}

// ---- the table ----------------------------------------------------------------------------------

void addRatioRow(const std::string& name, double t, double base, double goal, const std::string& goalText,
                 double ir = -1, double irBase = -1) {
  Row r{name, fmt(t, "ns"), fmt(base, "ns"), fmtRatio(t / base), goalText, "", false};
  if (ir >= 0 && irBase > 0) {
    r.time += " (" + fmt(ir, "Ir") + ")";
    r.baseline += " (" + fmt(irBase, "Ir") + ")";
    r.ratio += " (" + fmtRatio(ir / irBase) + " Ir)";
  }
  r.missed = t > goal;
  r.met = r.missed ? "MISSED" : "met";
  rows.push_back(r);
}

int countMode() {
  loadSpringBoard(std::getenv("FERNLOOP_BENCH_ROOT"));
  auto op = kOps.at(std::getenv("FERNLOOP_BENCH_OP"));
  long n = std::atol(std::getenv("FERNLOOP_BENCH_N"));
  for (long i = 0; i < n; ++i) op();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  self = fs::canonical("/proc/self/exe").string();
  std::string mode = std::getenv("FERNLOOP_BENCH_MODE") ? std::getenv("FERNLOOP_BENCH_MODE") : "";
  if (mode == "load") return loadMode();
  if (mode == "count") return countMode();
  if (mode == "settings-peer") return settingsPeer();
  if (mode == "springboard-peer") return springBoardPeer();
  bool quick = argc > 1 && std::string(argv[1]) == "--quick";  // no callgrind

  std::string root = makeRoot();
  loadSpringBoard(root);
  for (auto& [name, op] : kOps) {
    auto fn = op;
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) {
      for (auto _ : s) fn();
    })->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
  }
  int bargc = 1;
  char* bargv[] = {argv[0], nullptr};
  benchmark::Initialize(&bargc, bargv);
  Capture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);

  std::map<std::string, double> ir;
  if (!quick)
    for (auto op : {"fnptr", "send", "unhooked", "hooked", "merge", "direct"}) ir[op] = instructions(op, root);
  auto irOf = [&](const char* op) { return ir.count(op) ? ir[op] : -1.0; };

  double sendNs = nsPerOp["send"], fnptr = nsPerOp["fnptr"];
  addRatioRow("message send to a cached method", sendNs, fnptr, 3 * fnptr, "<= 3x", irOf("send"), irOf("fnptr"));
  double unhooked = nsPerOp["unhooked"], hooked = nsPerOp["hooked"];
  addRatioRow("hooked menu title setter, not an item, 12 items", hooked, unhooked, unhooked + 2 * sendNs,
              "<= unhooked + 2 sends (" + fmt(unhooked + 2 * sendNs, "ns") + ")", irOf("hooked"), irOf("unhooked"));
  {
    long before = allocations;
    for (int i = 0; i < 1000; ++i) opHookedSetterItem();
    double perCall = double(allocations - before) / 1000;
    rows.push_back({"prettify \"General/SOFTWARE_UPDATE_LINK\" (through the setter)", fmt(nsPerOp["item"], "ns"), "-",
                    "-", "report", fmt(perCall, "allocations"), false});
  }
  addRatioRow("mergeShortcutItems, 12 items, 4 stock", nsPerOp["merge"], nsPerOp["direct"], 1.5 * nsPerOp["direct"],
              "<= 1.5x", irOf("merge"), irOf("direct"));
  rows.push_back({"buildSettingsURL + open, 3 components, non-ASCII (through the activation)", fmt(nsPerOp["url"], "ns"),
                  "-", "-", "report", "-", false});

  LoadTimes other = loadTimes("/usr/libexec/backboardd", root);
  addRatioRow("load FernLoop.dylib, neither SpringBoard nor Settings", other.lib, other.empty, 1.1 * other.empty,
              "<= 1.1x (median of paired ratios)", quick ? -1 : loadInstructions("/usr/libexec/backboardd", FERNLOOP_DYLIB, root),
              quick ? -1 : loadInstructions("/usr/libexec/backboardd", FERNLOOP_EMPTY_DYLIB, root));
  rows.back().ratio.replace(0, rows.back().ratio.find('x') + 1, fmtRatio(other.ratio));
  rows.back().missed = other.ratio > 1.1;
  rows.back().met = rows.back().missed ? "MISSED" : "met";
  LoadTimes sbTimes = loadTimes(device::Layout{root}.springBoard(), root);
  double sb = sbTimes.lib, sbEmpty = sbTimes.empty;
  Row startup{"start-up in SpringBoard (load, bind, list, rows 1-5)", fmt(sb / 1000, "us"), fmt(sbEmpty / 1000, "us"),
              fmtRatio(sb / sbEmpty), "<= 1 ms", sb <= 1e6 ? "met" : "MISSED", sb > 1e6};
  rows.push_back(startup);

  auto [request, bare] = requestPath(root);
  if (request < 0) {
    rows.push_back({"device: home request until goHome has finished", "failed", "-", "-", "<= 2x", "MISSED", true});
  } else {
    Row r{"device: home request until goHome has finished", fmt(request / 1000, "us"), fmt(bare / 1000, "us"),
          fmtRatio(request / bare), "<= 2x", request <= 2 * bare ? "met" : "MISSED", request > 2 * bare};
    rows.push_back(r);
  }

  CommandTimes commands = commandTimes(quick ? 15 : 31);
  for (auto [name, t] : {std::pair<const char*, double>{"device: whole `fernloop-device prefs set` (vs `status`)", commands.prefsSet},
                         {"device: whole `choose` of a page item, Settings running (vs `status`)", commands.choose}}) {
    if (t < 0 || commands.status < 0) {
      rows.push_back({name, "failed", "-", "-", "<= 2x", "MISSED", true});
      continue;
    }
    rows.push_back({name, fmt(t * 1000, "ms"), fmt(commands.status * 1000, "ms"), fmtRatio(t / commands.status), "<= 2x",
                    t <= 2 * commands.status ? "met" : "MISSED", t > 2 * commands.status});
  }

  rows.push_back({"device: whole `screenshot` of the open menu, 750x1624 (vs `status`)",
                  commands.screenshot < 0 ? "failed" : fmt(commands.screenshot * 1000, "ms"),
                  commands.status < 0 ? "-" : fmt(commands.status * 1000, "ms"),
                  commands.screenshot < 0 || commands.status < 0 ? "-" : fmtRatio(commands.screenshot / commands.status), "report",
                  "-", commands.screenshot < 0});

  {
    // Warm up, then 10,000 menu requests and 10,000 reloads.
    for (int i = 0; i < 500; ++i) opMerge();
    long before = residentBytes();
    for (int i = 0; i < 10000; ++i) {
      StrongId list = send<"applicationShortcutItems", StrongId>(fx.settingsIcon);
      for (auto& item : obj_cast<NSArray>(list)->items())
        send<"setTitle:">(fx.hookedCell, obj_cast<SBSApplicationShortcutItem>(item.get())->localizedTitle.get());
    }
    for (int i = 0; i < 10000; ++i) {
      CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                           NSString::withUTF8("com.tolmaren.fernloop/ReloadPrefs"), nullptr, nullptr, YES);
      RunLoop::main().runUntilIdle();
    }
    double growth = double(residentBytes() - before) / 1024;
    rows.push_back({"10,000 menu requests + 10,000 reloads", fmt(growth, "KiB growth"), fmt(double(before) / 1024, "KiB"),
                    "-", "<= 64 KiB", growth <= 64 ? "met" : "MISSED", growth > 64});
  }
  fs::remove_all(root);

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
  bool missed = false;
  for (auto& r : rows) {
    std::string c[6] = {r.name, r.time, r.baseline, r.ratio, r.goal, r.met};
    line(c);
    missed = missed || r.missed;
  }
  return missed ? 1 : 0;
}
