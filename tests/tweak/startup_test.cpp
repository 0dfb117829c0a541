// startup_test.cpp — the role test and what each process gets at load, on GNUstep.
#include <gtest/gtest.h>

#include "hooks/table.h"
#include "gnustep_fixture.h"
#include "runner.h"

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
                      RoleCase{{""}, false, false}, RoleCase{{"/"}, false, false}, RoleCase{{"//"}, false, false},
                      RoleCase{{"/x/SpringBoard\xC3\xA9"}, false, false}, RoleCase{{"/x/Spring\xC3\x9Foard"}, false, false},
                      // A path past any buffer of a path's length, and a name longer than any name.
                      RoleCase{{"/" + std::string(5000, 'x') + "/SpringBoard"}, true, false},
                      RoleCase{{"/" + std::string(5000, 'x') + "/Preferences//"}, false, true},
                      RoleCase{{"/x/" + std::string(3000, 'S') + "SpringBoard"}, false, false}));

// The library reads the real launch arguments of the process it is loaded into.
std::string runProbe(const std::string& argv0, const std::string& root, const std::string& input = "") {
  test::Command probe;
  probe.program = FERNLOOP_PROBE;
  probe.argv0 = argv0;
  probe.args = {FERNLOOP_DYLIB};
  if (!input.empty()) probe.args.push_back("reload");
  probe.input = input;
  probe.set = {{"FERNLOOP_ROOT", root}};
  test::Result r = test::run(probe);
  EXPECT_EQ(r.status, 0) << "signal " << r.signal << ": " << r.err;
  return r.out;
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

// The library's own hook table, row by row in installation order: read only to learn which
// methods a load changed, never to say which it should have.
std::vector<HookRow> hookTable() {
  std::vector<HookRow> rows;
  for (auto group : kHookRowGroups)
    for (const HookRow& row : group()) rows.push_back(row);
  return rows;
}

IMP implementationOf(const HookRow& r) {
  Class cls = objc_getClass(r.className);
  if (r.side == Side::ClassObject) cls = object_getClass(classObject(cls));
  return method_getImplementation(class_getInstanceMethod(cls, sel_registerName(r.selector)));
}

std::string describe(const HookRow& r) {
  return std::string(r.side == Side::ClassObject ? "+[" : "-[") + r.className + " " + r.selector + "]";
}

using Rows = std::vector<std::pair<std::string, std::string>>;

const char* const kLive = "live";
const char* const kNoMethod = "skipped: the class does not answer it";
const char* const kNoClass = "skipped: no such class";

// What a process of one kind and version must get, written out by hand: every row it looks at,
// in installation order, and what becomes of it. The library's report must be exactly these
// rows, and the methods the load changed exactly the live ones; a class-side row adds no
// instance method of its name.
void expectRows(const std::string& process, const char* version, const Rows& wanted) {
  test::useVersion(version);
  std::vector<HookRow> table = hookTable();
  std::vector<IMP> before;
  for (const HookRow& r : table) before.push_back(implementationOf(r));
  test::loadLibrary(process, version);
  Rows reported;
  auto* outcomes = static_cast<FernLoopHookOutcome*>(test::symbol("fernLoopHookOutcomes"));
  size_t count = test::global<size_t>("fernLoopHookOutcomeCount");
  for (size_t i = 0; i < count; ++i)
    reported.emplace_back(std::string(1, outcomes[i].side) + "[" + outcomes[i].className + " " + outcomes[i].selector + "]",
                          outcomes[i].outcome);
  EXPECT_EQ(reported, wanted);
  std::vector<std::string> installed, live;
  for (size_t i = 0; i < table.size(); ++i) {
    if (implementationOf(table[i]) != before[i]) installed.push_back(describe(table[i]));
    if (table[i].side == Side::ClassObject) {
      EXPECT_EQ(class_getInstanceMethod(objc_getClass(table[i].className), sel_registerName(table[i].selector)), nullptr);
    }
  }
  for (const auto& [row, outcome] : wanted)
    if (outcome == kLive) live.push_back(row);
  EXPECT_EQ(installed, live);
}

// SpringBoard from iOS 13 looks at the icon view's list and activation and every context-menu
// title row; each version's classes take some of the title rows.
TEST(HookTable, ModernSpringBoardGetsItsModernRows) {
  test::DeviceRoot root;
  expectRows(test::kSpringBoard, "14.2",
             {{"-[SBIconView applicationShortcutItems]", kLive},
              {"+[SBIconView activateShortcut:withBundleIdentifier:forIconView:]", kLive},
              {"-[_UIContextMenuActionView initWithTitle:subtitle:image:]", kNoMethod},
              {"-[_UIContextMenuActionView setTitle:]", kLive},
              {"-[_UIContextMenuCellContentView setTitle:]", kNoClass},
              {"-[_UIContextMenuCellContentView setAttributedTitle:]", kNoClass}});
}

TEST(HookTable, ModernSpringBoardFrom16GetsTheCellTitleRows) {
  test::DeviceRoot root;
  expectRows(test::kSpringBoard, "16.7",
             {{"-[SBIconView applicationShortcutItems]", kLive},
              {"+[SBIconView activateShortcut:withBundleIdentifier:forIconView:]", kLive},
              {"-[_UIContextMenuActionView initWithTitle:subtitle:image:]", kNoClass},
              {"-[_UIContextMenuActionView setTitle:]", kNoClass},
              {"-[_UIContextMenuCellContentView setTitle:]", kLive},
              {"-[_UIContextMenuCellContentView setAttributedTitle:]", kLive}});
}

// SpringBoard before iOS 13: the force-touch menu's list, activation and actions, and no other.
TEST(HookTable, LegacySpringBoardGetsItsLegacyRows) {
  test::DeviceRoot root;
  expectRows(test::kSpringBoard, "12.5.1",
             {{"-[SBUIAppIconForceTouchControllerDataProvider applicationShortcutItems]", kLive},
              {"-[SBUIAppIconForceTouchController appIconForceTouchShortcutViewController:activateApplicationShortcutItem:]",
               kLive},
              {"-[SBUIAction initWithTitle:subtitle:image:badgeView:handler:]", kLive}});
}

// The path finder's rows, then the launch announcement, on an old Settings app as on any.
TEST(HookTable, TheSettingsAppGetsItsRowsWhateverItsVersion) {
  test::DeviceRoot root;
  expectRows(test::kPreferences, "9.3",
             {{"-[PSListController viewDidAppear:]", kLive},
              {"-[PSListController fernLoop_handleLongPress:]", kLive},
              {"-[UITableView dealloc]", kLive},
              {"-[PreferencesAppController application:didFinishLaunchingWithOptions:]", kLive}});
}

TEST(HookTable, OtherProcessesGetNone) {
  test::DeviceRoot root;
  expectRows("/usr/libexec/backboardd", "14.2", {});
}

}  // namespace
