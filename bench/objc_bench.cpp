// objc_bench.cpp — fernloop-bench-objc: the interface's hot paths on GCC's Objective-C runtime
// and GNUstep Base, through the one backend, each beside its baseline in the same run: a send
// against a function-pointer call and against the runtime's own send written by hand, the
// hooked menu title setter against the unhooked one, the menu merge, and what 10,000 menus and
// reloads leave behind. Prints one table and exits non-zero when a goal is missed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <corefoundation.h>
#include <foundation.h>
#include <substrate.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <StandInControls.hpp>
#include "main_loop.h"

extern "C" {
IMP objc_msg_lookup(id receiver, SEL op);
Method class_getInstanceMethod(Class cls, SEL name);
IMP method_getImplementation(Method m);
}

namespace {

// Filled once by loadSpringBoard and only read by the benchmark loops, so set-up cost stays out of
// the timings. The strong handles keep the receivers alive for the whole run.
struct Fixture {
  StrongId answer;
  long (*answerImp)(id, SEL) = nullptr;
  SEL answerSel = nullptr;
  StrongId hookedCell, unhookedCell, settingsIcon;
  Ref<NSString> plainTitle;
} fx;

long answer(id, SEL) { return 42; }

// mkdtemp writes the chosen name over the X's in place, which is why the template is a writable
// array and not a pointer to a literal.
std::string makeRoot() {
  char tmpl[] = "/tmp/fl-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string dir = root + "/var/mobile/Library/Preferences";
  std::filesystem::create_directories(dir);
  const char* items[] = {"General/SOFTWARE_UPDATE_LINK", "WIFI", "Bluetooth", "home", "search", "respring",
                         "DISPLAY/TEXT_SIZE", "General/About", "BATTERY_USAGE", "Privacy/LOCATION", "safe mode",
                         "NOTIFICATIONS_ID"};
  std::ofstream out(dir + "/com.tolmaren.fernloop.plist");
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  // The keys count from 1 to match the slots: i = 0 writes item1 and i = 11 writes item12.
  for (int i = 0; i < 12; ++i) out << "<key>item" << i + 1 << "</key><string>" << items[i] << "</string>";
  out << "</dict></plist>\n";
  return root;
}

GlobalRef<NSArray> arguments;
IdResult (*origArguments)(id, SEL);
IdResult springBoardArguments(id, SEL) { return asId(arguments.get()); }

// dlopen runs the library's load-time code before it returns, so the environment, the arguments
// hook and the unhooked setter all have to be in place before that call.
void loadSpringBoard(const std::string& root) {
  setenv("FERNLOOP_ROOT", root.c_str(), 1);
  setenv("FERNLOOP_SYSTEM_VERSION", "14.4", 1);
  Class answerClass = FLDefineSubclass(objc_getClass("NSObject"), "BenchAnswer");
  addMethod(answerClass, "answer", answer);
  fx.answerSel = sel_registerName("answer");
  fx.answer = StrongId::adopt(send<"new", StrongId>(classObject(answerClass)).release());
  // Looked up once and cast to the method's real signature, so calling it costs no dispatch at
  // all.
  fx.answerImp = reinterpret_cast<long (*)(id, SEL)>(
      method_getImplementation(class_getInstanceMethod(answerClass, fx.answerSel)));
  // Before the hooks: the original setter, kept on a class of its own as the unhooked baseline.
  Class cellClass = objc_getClass("_UIContextMenuCellContentView");
  Class plainCell = FLDefineSubclass(cellClass, "BenchUnhookedCellContentView");
  // The implementation is added to the subclass itself. If it were merely inherited, a later hook
  // on the parent's setter would be reached from here too, and the baseline would measure the
  // hook.
  class_addMethod(plainCell, sel_registerName("setTitle:"),
                  method_getImplementation(class_getInstanceMethod(cellClass, sel_registerName("setTitle:"))), "v@:@");
  arguments = ns::arrayOfStrings({ns::string(root + "/System/Library/CoreServices/SpringBoard.app/SpringBoard")});
  MSHookMessageEx(objc_getClass("NSProcessInfo"), sel_registerName("arguments"),
                  reinterpret_cast<IMP>(springBoardArguments), reinterpret_cast<IMP*>(&origArguments));
  // RTLD_NOW resolves every symbol here, so a missing one fails the load instead of surfacing
  // inside a timed loop. Exit code 2 keeps a failed load apart from a missed goal, which is 1.
  if (!dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(2);
  }
  Class iconClass = FLDefineSubclass(objc_getClass("SBIconView"), "BenchIconView");
  FLIconViewClassOfferBundleIdentifierForShortcuts(iconClass);
  fx.settingsIcon = send<"new", StrongId>(classObject(iconClass));
  FLShortcutSourceSetBundleIdentifier(fx.settingsIcon, asId(ns::string("com.apple.Preferences")));
  Ref<NSMutableArray> stock = ns::mutableArray();
  for (const char* t : {"Bluetooth", "Wi-Fi", "Cellular Data", "Battery"})
    ns::addObject(stock, StrongId::adopt(FLShortcutItemCreate(asId(ns::string(t)), asId(ns::string("com.apple.Preferences.stock")),
                                                              asId(ns::string("com.apple.Preferences")))));
  FLShortcutSourceSetStockItems(fx.settingsIcon, asId(stock));
  // Matches none of the twelve items. Its length, 15, is not the length of any of them either, so
  // reloadItemsList leaves bit 15 of itemsListLengthMask clear.
  fx.plainTitle = ns::string("Open in New Tab");
  fx.hookedCell = send<"new", StrongId>(classObject(cellClass));
  fx.unhookedCell = send<"new", StrongId>(classObject(plainCell));
}

void BM_FunctionPointer(benchmark::State& state) {
  // The volatile pointer is read again on every pass, which keeps the compiler from seeing through
  // it and inlining answer. The static is set on the first call, so fx.answerImp must be filled by
  // then.
  static long (*volatile fn)(id, SEL) = fx.answerImp;
  for (auto _ : state) benchmark::DoNotOptimize(fn(fx.answer, fx.answerSel));
}
void BM_RuntimeSend(benchmark::State& state) {
  for (auto _ : state) {
    id self = fx.answer;
    // Makes the compiler treat the receiver as unknown on each pass. BM_InterfaceSend does the
    // same, so the two loops differ only in how the send is made.
    benchmark::DoNotOptimize(self);
    auto fn = reinterpret_cast<long (*)(id, SEL)>(objc_msg_lookup(self, fx.answerSel));
    benchmark::DoNotOptimize(fn(self, fx.answerSel));
  }
}
void BM_InterfaceSend(benchmark::State& state) {
  for (auto _ : state) {
    id self = fx.answer;
    benchmark::DoNotOptimize(self);
    benchmark::DoNotOptimize(send<"answer", long>(self));
  }
}
void BM_UnhookedTitle(benchmark::State& state) {
  for (auto _ : state) send<"setTitle:">(fx.unhookedCell, fx.plainTitle);
}
void BM_HookedTitle(benchmark::State& state) {
  for (auto _ : state) send<"setTitle:">(fx.hookedCell, fx.plainTitle);
}
void BM_Merge(benchmark::State& state) {
  for (auto _ : state) {
    // Drained on every pass, so autoreleased results don't pile up in main's pool; the draining is
    // part of the measured time.
    AutoreleasePool pool;
    benchmark::DoNotOptimize(send<"applicationShortcutItems", StrongId>(fx.settingsIcon));
  }
}

// Median real time per iteration of each benchmark, in nanoseconds.
struct Medians : benchmark::BenchmarkReporter {
  std::map<std::string, double> ns;
  bool ReportContext(const Context&) override { return true; }
  // Keyed by the bare function name, without the suffixes for repetitions or aggregates, so main
  // can look up "BM_Merge" directly.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
};

// The first two fields of statm are total and resident size, both in pages. With 4096-byte pages,
// 300 resident pages give 300 * 4 = 1200 KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Each post uses the name subscribeItemsListToReload observes, so the list is rebuilt between menu
// requests. Running the loop until idle before the pool goes keeps one round's work from spilling
// into the next.
void menusAndReloads(int n) {
  for (int i = 0; i < n; ++i) {
    AutoreleasePool pool;
    send<"applicationShortcutItems", StrongId>(fx.settingsIcon);
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         NSSTR("com.tolmaren.fernloop/ReloadPrefs"), nullptr, nullptr, YES);
    FLMainLoopRunUntilIdle();
  }
}

}  // namespace

int main(int argc, char** argv) {
  AutoreleasePool pool;
  std::string root = makeRoot();
  loadSpringBoard(root);
  benchmark::Initialize(&argc, argv);
  for (auto* b : {benchmark::RegisterBenchmark("BM_FunctionPointer", BM_FunctionPointer),
                  benchmark::RegisterBenchmark("BM_RuntimeSend", BM_RuntimeSend),
                  benchmark::RegisterBenchmark("BM_InterfaceSend", BM_InterfaceSend),
                  benchmark::RegisterBenchmark("BM_UnhookedTitle", BM_UnhookedTitle),
                  benchmark::RegisterBenchmark("BM_HookedTitle", BM_HookedTitle),
                  benchmark::RegisterBenchmark("BM_Merge", BM_Merge)})
    b->Repetitions(9)->ReportAggregatesOnly(true);
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  auto& m = medians.ns;
  menusAndReloads(1000);  // what the first rounds keep for good (caches, pools) is not growth
  long before = residentKiB();
  menusAndReloads(10000);
  long growth = residentKiB() - before;

  bool allMet = true;
  // The limit is inclusive, and one miss makes the exit code 1 for the whole run. A base of 0
  // means there is no baseline, and the ratio prints as 0 instead of dividing by it.
  auto row = [&](const char* what, double value, double base, double limit, const char* goal) {
    bool met = value <= limit;
    allMet &= met;
    std::printf("| %-58s | %9.2f ns | %9.2f ns | %5.2fx | %-26s | %-3s |\n", what, value, base, base ? value / base : 0,
                goal, met ? "met" : "MISSED");
  };
  std::printf("| %-58s | %12s | %12s | %6s | %-26s | %-3s |\n", "benchmark (GNUstep)", "time", "baseline", "ratio", "goal",
              "met");
  row("message send through the interface vs a function pointer", m["BM_InterfaceSend"], m["BM_FunctionPointer"],
      3 * m["BM_FunctionPointer"], "<= 3x");
  row("message send through the interface vs the runtime's own", m["BM_InterfaceSend"], m["BM_RuntimeSend"],
      1.2 * m["BM_RuntimeSend"], "<= 1.2x");
  // The allowance is added, not multiplied: with 10 ns unhooked and 2 ns a send, the hooked setter
  // may take up to 14 ns.
  row("hooked menu title setter, not an item, 12 items", m["BM_HookedTitle"], m["BM_UnhookedTitle"],
      m["BM_UnhookedTitle"] + 2 * m["BM_InterfaceSend"], "<= unhooked + 2 sends");
  // Reported only: the limit is too large for a real timing to miss.
  row("mergeShortcutItems, 12 items, 4 stock (through the list)", m["BM_Merge"], 0, 1e18, "report");
  std::printf("| %-58s | %8ld KiB | %12s | %6s | %-26s | %-3s |\n", "10,000 menu requests + 10,000 reloads", growth, "-",
              "-", "<= 64 KiB growth", growth <= 64 ? "met" : "MISSED");
  // Kept out of row because it is in KiB. Exactly 64 still passes, as does a shrinking process.
  allMet &= growth <= 64;
  std::error_code ec;
  // The error_code overload doesn't throw on a file system error, so a failed clean-up leaves the
  // verdict unchanged.
  std::filesystem::remove_all(root, ec);
  return allMet ? 0 : 1;
}
