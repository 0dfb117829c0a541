// startup_test.cpp — the role test and what each process gets at load, on GNUstep.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support.h"

extern "C" {
Method class_getInstanceMethod(Class cls, SEL name);
IMP method_getImplementation(Method m);
}

extern char** environ;

namespace {

bool present(const char* name) { return bool(test::global<GlobalRef<objc_object>>(name)); }

struct RoleCase {
  std::vector<std::string> args;
  bool springBoard;
  bool settings;
};

class Role : public ::testing::TestWithParam<RoleCase> {};

TEST_P(Role, OnlyTheNamedProcessesAct) {
  test::DeviceRoot root;
  test::loadLibrary(GetParam().args);
  EXPECT_EQ(present("preferences"), GetParam().springBoard);
  EXPECT_EQ(present("itemsList"), GetParam().springBoard);
  EXPECT_EQ(present("pathFinderPreferences"), GetParam().settings);
  EXPECT_EQ(present("settingsPreferences"), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, Role,
    ::testing::Values(RoleCase{{test::kSpringBoard}, true, false}, RoleCase{{"SpringBoard"}, true, false},
                      RoleCase{{"/x/SpringBoard/"}, true, false}, RoleCase{{test::kPreferences}, false, true},
                      RoleCase{{"/Applications/Preferences.app/Preferences/"}, false, true},
                      RoleCase{{"/x/springboard"}, false, false}, RoleCase{{"/x/SPRINGBOARD"}, false, false},
                      RoleCase{{"/x/preferences"}, false, false}, RoleCase{{"/usr/bin/MobileSafari"}, false, false},
                      RoleCase{{"/SpringBoard.app"}, false, false}, RoleCase{{}, false, false},
                      RoleCase{{""}, false, false}, RoleCase{{"/"}, false, false}));

// The library reads the real launch arguments of the process it is loaded into.
std::string runProbe(const std::string& argv0, const std::string& root, const std::string& input = "") {
  int out[2], in[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  std::string rootVar = "FERNLOOP_ROOT=" + root;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(rootVar.data());
  env.push_back(nullptr);
  std::string a0 = argv0, lib = FERNLOOP_DYLIB, mode = input.empty() ? "" : "reload";
  std::vector<char*> argv{a0.data(), lib.data()};
  if (!mode.empty()) argv.push_back(mode.data());
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, FERNLOOP_PROBE, &fa, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(in[0]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return text;
}

TEST(RealProcess, SpringBoardBuildsAndRebuildsItsList) {
  test::DeviceRoot root;
  test::writeDomain(root, test::dict({{"item1", test::str(" WIFI ")}, {"item3", test::str("respring")}}));
  std::string before = "preferences=yes pathFinderPreferences=no settingsPreferences=no items=[WIFI][respring]\n";
  EXPECT_EQ(runProbe(root.path() + test::kSpringBoard, root.path()), before);
  // The probe waits for a line, then posts the reload notification; the file changes first.
  std::string after = "preferences=yes pathFinderPreferences=no settingsPreferences=no items=[General/About]\n";
  test::writeDomain(root, test::dict({{"item2", test::str("General/About")}}));
  EXPECT_EQ(runProbe(root.path() + test::kSpringBoard, root.path(), "go\n"), after + after);
}

TEST(RealProcess, OtherProcessesAreUntouched) {
  test::DeviceRoot root;
  test::writeDomain(root, test::dict({{"item1", test::str("WIFI")}}));
  EXPECT_EQ(runProbe("/usr/libexec/springboardd", root.path()),
            "preferences=no pathFinderPreferences=no settingsPreferences=no items=absent\n");
  EXPECT_EQ(runProbe(root.path() + test::kPreferences, root.path()),
            "preferences=no pathFinderPreferences=yes settingsPreferences=yes items=absent\n");
}

}  // namespace

namespace {

struct Row {
  const char* cls;
  bool classSide;
  const char* sel;
};
const Row kRows[] = {
    {"SBIconView", false, "applicationShortcutItems"},
    {"SBIconView", true, "activateShortcut:withBundleIdentifier:forIconView:"},
    {"_UIContextMenuActionView", false, "initWithTitle:subtitle:image:"},
    {"_UIContextMenuActionView", false, "setTitle:"},
    {"_UIContextMenuCellContentView", false, "setTitle:"},
    {"SBUIAppIconForceTouchControllerDataProvider", false, "applicationShortcutItems"},
    {"SBUIAppIconForceTouchController", false, "appIconForceTouchShortcutViewController:activateApplicationShortcutItem:"},
    {"SBUIAction", false, "initWithTitle:subtitle:image:badgeView:handler:"},
    {"PSListController", false, "viewDidAppear:"},
    {"PSListController", false, "fernLoop_handleLongPress:"},
    {"PreferencesAppController", false, "application:didFinishLaunchingWithOptions:"},
};

IMP implementationOf(const Row& r) {
  Class cls = objc_getClass(r.cls);
  if (r.classSide) cls = object_getClass(classObject(cls));
  return method_getImplementation(class_getInstanceMethod(cls, sel_registerName(r.sel)));
}

// Which rows a process of each kind gets, told by comparing implementations before and after load.
std::string rowsInstalled(const std::string& process, const char* version) {
  std::vector<IMP> before;
  for (const Row& r : kRows) before.push_back(implementationOf(r));
  test::loadLibrary(process, version);
  std::string rows;
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (implementationOf(kRows[i]) != before[i]) rows += (rows.empty() ? "" : " ") + std::to_string(i + 1);
  // Row 2 sits on the metaclass: no instance method of that name appears.
  EXPECT_EQ(class_getInstanceMethod(objc_getClass("SBIconView"), sel_registerName(kRows[1].sel)), nullptr);
  return rows;
}

TEST(HookTable, ModernSpringBoardGetsRowsOneToFive) {
  test::DeviceRoot root;
  EXPECT_EQ(rowsInstalled(test::kSpringBoard, "14.2"), "1 2 3 4 5");
}

TEST(HookTable, LegacySpringBoardGetsRowsSixToEight) {
  test::DeviceRoot root;
  EXPECT_EQ(rowsInstalled(test::kSpringBoard, "12.5.1"), "6 7 8");
}

TEST(HookTable, TheSettingsAppGetsRowsNineToElevenWhateverItsVersion) {
  test::DeviceRoot root;
  EXPECT_EQ(rowsInstalled(test::kPreferences, "9.3"), "9 10 11");
}

TEST(HookTable, OtherProcessesGetNone) {
  test::DeviceRoot root;
  EXPECT_EQ(rowsInstalled("/usr/libexec/backboardd", "14.2"), "");
}

}  // namespace
