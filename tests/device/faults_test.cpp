// faults_test.cpp — a device under faults: each test breaks something the way a phone breaks
// and checks that nothing is lost and nothing hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "devicekit/bus.h"
#include "devicekit/domain.h"
#include "devicekit/layout.h"
#include "devicekit/property_list.h"
#include "device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Device;
using test::readAll;
using test::Result;
using test::runProgram;
using test::Words;
using test::operator+;

// A home or search request belongs to the launch it was made for: neither a later launch by
// hand nor the launch a page item causes brings it back.
TEST_F(Device, ARequestBelongsToTheLaunchItWasMadeFor) {
  ok({"prefs", "set", "item1", "search"});
  ok({"prefs", "set", "item2", "General/About"});
  ok({"menu"});
  ok({"choose", "2"});  // search: the Settings app launches into its search
  EXPECT_TRUE(has(ok({"settings"}), "search: active, focused"));
  ok({"kill", "Preferences", "9"});
  ok({"launch", "com.apple.Preferences"});  // the user opens it from its icon
  std::string s = ok({"settings"});
  EXPECT_TRUE(has(s, "running")) << s;
  EXPECT_TRUE(has(s, "search: inactive")) << s;
  ok({"kill", "Preferences", "9"});
  ok({"menu"});
  ok({"choose", "2"});
  ok({"kill", "Preferences", "9"});
  ok({"menu"});
  ok({"choose", "1"});  // About, with the search chosen before still unanswered by a launch
  s = ok({"settings"});
  EXPECT_TRUE(has(s, "pages: ROOT > General > About")) << s;
  EXPECT_TRUE(has(s, "search: none on this page")) << s;
}

TEST_F(Device, FiftyResprings) {
  ok({"prefs", "set", "item1", "respring"});
  ok({"prefs", "set", "item2", "General/About"});
  long first = springBoardPid();
  for (int i = 0; i < 50; ++i) {
    std::string menu = ok({"menu"});
    ASSERT_TRUE(has(menu, "1. About") && has(menu, "2. respring")) << i << ": " << menu;
    ok({"choose", "2"});
  }
  std::string menu = ok({"menu"});
  EXPECT_TRUE(has(menu, "2. respring")) << menu;
  EXPECT_NE(springBoardPid(), first);
  EXPECT_FALSE(has(ok({"status"}), "SAFE MODE"));
}

// Menus asked for while SpringBoard resprings are answered by the SpringBoard that comes back,
// or fail saying in words that the SpringBoard asked ended first; none with the bus's own text.
TEST_F(Device, MenusDuringRespringsAreAnswered) {
  ok({"prefs", "set", "item1", "respring"});
  std::vector<test::Child> menus;
  for (int round = 0; round < 5; ++round) {
    ok({"menu"});
    test::Child respring(test::deviceCommand({"--root", root, "choose", "respring"}));
    for (int i = 0; i < 8; ++i) menus.emplace_back(test::deviceCommand({"--root", root, "menu"}));
    Result r = respring.wait();
    EXPECT_EQ(r.status, 0) << r.out;
  }
  for (auto& m : menus) {
    Result r = m.wait();
    EXPECT_TRUE(r.status == 0 || r.out == "fernloop-device: org.fernloop.SpringBoard did not answer: it ended before it answered\n")
        << r.out;
  }
}

TEST_F(Device, AMissingOrNonExecutableCommandLeavesSpringBoardUp) {
  ok({"prefs", "set", "item1", "respring"});
  ok({"prefs", "set", "item2", "uicache"});
  long pid = springBoardPid();
  ok({"fault", "remove-command", "/usr/bin/killall"});
  ok({"menu"});
  ok({"choose", "2"});  // respring
  ok({"fault", "no-exec", "/usr/bin/uicache"});
  ok({"menu"});
  ok({"choose", "1"});  // uicache
  EXPECT_EQ(springBoardPid(), pid);
  std::string l = log();
  EXPECT_TRUE(has(l, "could not start /usr/bin/killall SpringBoard")) << l;
  EXPECT_TRUE(has(l, "could not start /usr/bin/uicache")) << l;
  EXPECT_TRUE(has(l, "brought up com.apple.Preferences (launching it)")) << l;
  EXPECT_TRUE(has(ok({"settings"}), "Settings app: running"));
}

// A Settings app that cannot start is reported, and the pages asked of that launch go with it:
// the next launch that does start opens none of them.
TEST_F(Device, ASettingsAppThatCannotStartTakesItsPagesWithIt) {
  layout::Layout l = layout::read(root);
  const std::string app = l.preferences(), saved = root + "/Preferences.saved";
  fs::copy_file(app, saved);
  ok({"prefs", "set", "item1", "General/About"});
  struct {
    const char* fault;
    const char* reason;
  } const cases[] = {{"remove-command", "No such file or directory"}, {"no-exec", "Permission denied"}};
  for (auto& c : cases) {
    ok({"fault", c.fault, layout::kPreferencesExecutable});
    for (int i = 0; i < 3; ++i) {
      ok({"menu"});
      ok({"choose", "1"});
    }
    EXPECT_TRUE(has(ok({"settings"}), "Settings app: not running")) << c.fault;
    std::string sb = ok({"log", "SpringBoard"});
    EXPECT_EQ(linesHaving(sb, std::string("could not open prefs:root=General&path=About: cannot start Preferences: ") + c.reason), 3u)
        << c.fault << "\n" << sb;
    EXPECT_EQ(linesHaving(sb, std::string("could not bring up com.apple.Preferences: cannot start Preferences: ") + c.reason), 3u)
        << c.fault << "\n" << sb;
    // The URL and the app's launch are one request: launchd tried one start for each choice.
    std::string launchd = ok({"log", "launchd"});
    EXPECT_EQ(linesHaving(launchd, std::string("cannot start Preferences: ") + c.reason), 3u) << c.fault << "\n" << launchd;
    fs::copy_file(saved, app, fs::copy_options::overwrite_existing);
    fs::permissions(app, fs::perms::owner_all);
    ok({"launch", "com.apple.Preferences"});
    std::string s = ok({"settings"});
    EXPECT_TRUE(has(s, "pages: ROOT\n")) << c.fault << "\n" << s;
    EXPECT_FALSE(has(ok({"log", "Preferences"}), "opened prefs:")) << c.fault;
    ok({"kill", "Preferences", "KILL"});
  }
  EXPECT_TRUE(has(ok({"status"}), "SpringBoard running"));
}

// SpringBoard without its icons file still comes up, with an empty home screen, and says why:
// launchd keeps it alive, and one that ended at once would only start again and again.
TEST_F(Device, SpringBoardWithoutItsIconsComesUpWithNone) {
  fs::remove(layout::read(root).iconsFile());
  long pid = springBoardPid();
  ok({"kill", "SpringBoard", "TERM"});  // started again, it reads its icons anew
  EXPECT_NE(springBoardPid(), pid);
  Result r = run({"menu"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "no icon for com.apple.Preferences (icons: none)")) << r.out;
  EXPECT_TRUE(has(ok({"log", "SpringBoard"}), std::string(layout::kIconsFile) + ": no such file"));
  EXPECT_EQ(linesHaving(ok({"log", "launchd"}), "SpringBoard["), 3u) << "started twice, ended once, no more";
}

TEST_F(Device, ABrokenDomainFileKeepsTheLastGoodItems) {
  ok({"prefs", "set", "item1", "WIFI"});
  ok({"prefs", "set", "item2", "General/About"});
  long pid = springBoardPid();
  std::string good = ok({"menu"});
  for (const char* broken : {"truncated", "garbage"}) {
    ok({"fault", "domain", broken});
    EXPECT_EQ(ok({"menu"}), good) << broken;
  }
  // Values of the wrong type cost their own keys: item1 a number, item2 a list, enabled a
  // dictionary (read as NO), so no item shows, and the stock items stay.
  ok({"fault", "domain", "wrong-types"});
  std::string wrong = ok({"menu"});
  EXPECT_FALSE(has(wrong, "Wifi") || has(wrong, "About")) << wrong;
  EXPECT_TRUE(has(wrong, "Bluetooth")) << wrong;
  // The settings pane writes a good file again: the wrong values go, a new item comes.
  ok({"prefs", "unset", "item2"});
  ok({"prefs", "unset", "enabled"});
  ok({"prefs", "set", "item1", "DISPLAY"});
  EXPECT_TRUE(has(ok({"menu"}), "1. Display")) << "a good file after the broken ones";
  EXPECT_EQ(springBoardPid(), pid);
}

TEST_F(Device, TenThousandRequestsInABurst) {
  ok({"prefs", "set", "item1", "home"});
  ok({"menu"});
  ok({"choose", "1"});
  long before = residentKiB("Preferences");
  ASSERT_GT(before, 0);
  ok({"post", "fernLoop.goGome", "5000"});
  ok({"post", "fernLoop.search", "5000"});
  std::string s = ok({"settings"});
  EXPECT_TRUE(has(s, "Settings app: running")) << s;
  EXPECT_TRUE(has(s, "pages: ROOT")) << s;
  long after = residentKiB("Preferences");
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
  // AddressSanitizer keeps freed memory in quarantine: the bound is the normal build's.
  (void)after;
  return;
#endif
#endif
  EXPECT_LT(after, before + 8 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
}

TEST_F(Device, WhenTheBusDiesEveryHostSaysSoAndExits) {
  ok({"prefs", "set", "item1", "home"});
  ok({"menu"});
  ok({"choose", "1"});  // the Settings app runs too
  ok({"fault", "kill-bus"});
  std::string s = ok({"status"});
  EXPECT_TRUE(has(s, "stopped: its bus is gone")) << s;
  // kill-bus returns once the supervisor has ended, the last of the device to go.
  EXPECT_EQ(processesOfDevice(), 0);
  std::ifstream console(layout::Layout{root}.consoleFile());
  std::string text((std::istreambuf_iterator<char>(console)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(text, "SpringBoard: the device bus is gone; exiting")) << text;
  EXPECT_TRUE(has(text, "Preferences: the device bus is gone; exiting")) << text;
  Result r = run({"menu"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "lost its bus") || has(r.out, "not running")) << r.out;
}

// ---- the settings pane under bad input --------------------------------------------------------

size_t linesWith(const std::string& text, const std::string& what) {
  size_t n = 0;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(what) != std::string::npos;
  return n;
}

struct BadPaneCase {
  const char* name;
  const char* bytes;    // the entry file's contents; nullptr: no entry file at all
  const char* logged;   // in the one line the Settings app logs about it
  bool row;             // whether the root page still has the FernLoop row
};

// Specifiers the app does not know, an item that is no dictionary, a switch whose domain is a
// path out of the preferences folder, beside a switch that works.
const char* kOddSpecifiers = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>entry</key><dict><key>cell</key><string>PSLinkCell</string><key>label</key><string>FernLoop</string></dict>
<key>items</key><array>
<dict><key>cell</key><string>PSSliderCell</string><key>label</key><string>Volume</string>
  <key>key</key><string>enabled</string><key>defaults</key><string>com.tolmaren.fernloop</string></dict>
<string>not a specifier</string>
<dict><key>label</key><string>Cell-less</string></dict>
<dict><key>cell</key><string>PSSwitchCell</string><key>label</key><string>Escape</string><key>key</key><string>Filter</string>
  <key>defaults</key><string>../../../Library/MobileSubstrate/DynamicLibraries/FernLoop</string>
  <key>default</key><false/></dict>
<dict><key>cell</key><string>PSSwitchCell</string><key>label</key><string>Enabled</string><key>key</key><string>enabled</string>
  <key>defaults</key><string>com.tolmaren.fernloop</string><key>default</key><true/>
  <key>PostNotification</key><string>com.tolmaren.fernloop/ReloadPrefs</string></dict>
</array></dict></plist>
)";

class BadPane : public Device, public ::testing::WithParamInterface<BadPaneCase> {};

// The Settings app starts whatever the pane holds, shows what it can, says so in one line, and
// writes no domain on its own.
TEST_P(BadPane, TheSettingsAppShowsWhatItCanAndWritesNothing) {
  const BadPaneCase& c = GetParam();
  layout::Layout l = layout::read(root);
  std::string entry = l.paneDir() + "/FernLoop/FernLoop.plist";
  std::string filter = readAll(l.tweakDir() + "/FernLoop.plist");
  if (c.bytes) std::ofstream(entry, std::ios::binary | std::ios::trunc) << c.bytes;
  else fs::remove(entry);
  ok({"launch", "com.apple.Preferences"});
  EXPECT_TRUE(has(ok({"settings"}), "Settings app: running"));
  Result open = run({"open", "FernLoop"});
  EXPECT_EQ(open.status == 0, c.row) << open.out;
  std::string preferencesLog = ok({"log", "Preferences"});
  EXPECT_EQ(linesWith(preferencesLog, "PreferenceLoader"), 1u) << preferencesLog;
  EXPECT_EQ(linesWith(preferencesLog, c.logged), 1u) << preferencesLog;
  if (c.row) {
    std::string s = ok({"settings"});
    EXPECT_TRUE(has(s, "pages: ROOT > FernLoop")) << s;
    EXPECT_TRUE(has(s, "      Volume (PSSliderCell)\n      Cell-less (no cell)\n      Escape: off\n      Enabled: on\n")) << s;
    Result escape = run({"flip", "Escape"});
    EXPECT_NE(escape.status, 0) << escape.out;
    EXPECT_EQ(readAll(l.tweakDir() + "/FernLoop.plist"), filter);
    EXPECT_FALSE(fs::exists(l.domainFile()));
    ok({"flip", "Enabled"});  // what it knows works
    EXPECT_TRUE(has(ok({"prefs", "show"}), "enabled = no"));
  } else {
    EXPECT_FALSE(fs::exists(l.domainFile()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPane,
    ::testing::Values(BadPaneCase{"missing", nullptr, "no PreferenceLoader entries in /Library/PreferenceLoader/Preferences", false},
                      BadPaneCase{"notAPropertyList", "\x01\xff not a property list", "FernLoop.plist: is no property list", false},
                      BadPaneCase{"noEntry", "<plist><dict><key>items</key><array/></dict></plist>", "has no entry dictionary", false},
                      BadPaneCase{"oddSpecifiers", kOddSpecifiers,
                                  "FernLoop.plist: cells this app does not know, shown as plain rows: PSSliderCell, "
                                  "(no cell); items that are no dictionary, left out: 1; controls without a key or a "
                                  "valid domain, which change nothing: Escape",
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A domain file that is no readable dictionary is never overwritten by a change: the change is
// refused and said so, and the file stays as the fault left it.
TEST_F(Device, ThePaneLeavesAnUnreadableDomainAsItIs) {
  ok({"prefs", "set", "item1", "WIFI"});
  ok({"fault", "domain", "garbage"});
  layout::Layout l = layout::read(root);
  std::string broken = readAll(l.domainFile());
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  EXPECT_TRUE(has(ok({"settings"}), "(com.tolmaren.fernloop cannot be read: its controls show their defaults)"));
  for (const Words& change : {Words{"flip", "Enabled"}, Words{"fill", "Action 1", "General"}, Words{"clear", "Action 1"}}) {
    Result r = run(change);
    EXPECT_NE(r.status, 0) << change[0];
    EXPECT_TRUE(has(r.out, "its file is no readable dictionary")) << change[0] << ": " << r.out;
  }
  EXPECT_EQ(readAll(l.domainFile()), broken);
  EXPECT_EQ(linesWith(ok({"log", "Preferences"}), "left com.tolmaren.fernloop as it is"), 3u);
}

// ---- the supervisor, the bus, the logs and the files the device writes ------------------------

// The supervisor's end is the device's end. Killed: none of its processes is left, status says
// what happened, and start brings the device back. Frozen: stop ends it and all it started.
TEST_F(Device, NothingOutlivesItsSupervisor) {
  struct Case {
    const char* name;
    int signal;
    const char* status;  // what status says then, if it is asked
  };
  const Case cases[] = {{"killed", SIGKILL, "stopped: its supervisor ended without stopping it"}, {"frozen", SIGSTOP, nullptr}};
  ok({"prefs", "set", "item1", "home"});
  for (const Case& c : cases) {
    ok({"menu"});
    ok({"choose", "1"});  // the Settings app runs too
    std::ifstream in(layout::Layout{root}.launchdPid());
    pid_t launchd = 0;
    in >> launchd;
    ASSERT_GT(launchd, 0) << c.name;
    ASSERT_EQ(::kill(launchd, c.signal), 0) << c.name;
    if (c.status) {
      waitUntilProcessesEnd();
      EXPECT_EQ(processesOfDevice(), 0) << c.name;
      std::string s = ok({"status"});
      EXPECT_TRUE(has(s, c.status)) << c.name << ": " << s;
    }
    ok({"stop"});
    EXPECT_EQ(processesOfDevice(), 0) << c.name;
    ok({"start"});
    std::string menu = ok({"menu"});
    EXPECT_TRUE(has(menu, ". home")) << c.name << ": " << menu;
  }
}

// A change that would make the domain larger than the device reads is refused, saying why, and
// leaves the file as it was.
TEST_F(Device, AWriteTheDeviceCouldNotReadIsRefused) {
  layout::Layout l = layout::read(root);
  domain::Value d = domain::Value::dictionary();
  d.set(u"paste", domain::Value::ofData(std::string((16u << 20) - 64, 'x')));
  fs::create_directories(fs::path(l.domainFile()).parent_path());
  std::ofstream(l.domainFile(), std::ios::binary | std::ios::trunc) << propertylist::binary(d);
  std::string before = readAll(l.domainFile());
  Result r = run({"prefs", "set", "item1", "General/About"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "more than the 16 MiB the device reads; nothing was changed")) << r.out;
  EXPECT_TRUE(readAll(l.domainFile()) == before) << "the file was changed";
}

// Log and console files that something else has replaced (a FIFO no one reads, a link) are
// replaced, never waited on: every command answers, SpringBoard comes back after a respring, and
// the device's lines land in a regular log again.
TEST_F(Device, ALogThatIsNoFileIsReplacedNeverWaitedOn) {
  const std::string logs = root + "/var/log/fernloop/";
  fs::remove(logs + "device.log");
  ASSERT_EQ(::mkfifo((logs + "device.log").c_str(), 0600), 0);
  fs::remove(logs + "console.log");
  fs::create_symlink(root + "/elsewhere", logs + "console.log");
  for (const Words& cmd : {Words{"status"}, Words{"menu"}, Words{"prefs", "set", "item1", "home"}, Words{"log"},
                           Words{"kill", "SpringBoard", "KILL"}, Words{"menu"}}) {
    Result r = run(cmd, test::timeLimit(30s));
    EXPECT_FALSE(r.timedOut) << cmd[0] << " waited";
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(cmd) << ": " << r.out;
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logs + "device.log")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logs + "console.log")));
  EXPECT_FALSE(fs::exists(root + "/elsewhere"));
  EXPECT_TRUE(has(ok({"log", "SpringBoard"}), "SpringBoard is up"));
}

// launchd tries again, later each time, a start of SpringBoard that failed, and says so in
// status; SpringBoard comes back once what kept it down is mended.
TEST_F(Device, AFailedStartIsTriedAgainUntilItWorks) {
  const std::string console = root + "/var/log/fernloop/console.log";
  fs::remove(console);
  fs::create_directories(console + "/in-the-way");
  ok({"kill", "SpringBoard", "KILL"});
  std::string status;
  for (int i = 0; i < 100 && !has(status, "starts failed"); ++i, std::this_thread::sleep_for(50ms)) status = ok({"status"});
  EXPECT_TRUE(std::regex_search(status, std::regex("SpringBoard not running: [0-9]+ starts failed \\(Is a directory\\), "
                                                   "trying again in [0-9]+ s"))) << status;
  EXPECT_TRUE(has(ok({"log", "launchd"}), "cannot start SpringBoard: Is a directory; trying again in 0.25 s"));
  fs::remove_all(console);
  for (int i = 0; i < 200 && !has(status, "SpringBoard running"); ++i, std::this_thread::sleep_for(50ms)) status = ok({"status"});
  EXPECT_TRUE(has(status, "SpringBoard running")) << status;
  EXPECT_FALSE(has(status, "failed")) << status;
  EXPECT_TRUE(has(ok({"menu"}), "Menu of Settings"));
}

// With every connection the bus admits for this user taken, status says the device runs and its
// bus is full, not that it stopped, and prefs set says the reload was not delivered: both exit
// non-zero. Once connections are free again, both work.
TEST_F(Device, ABusAtItsConnectionLimitIsToldFromOneThatIsGone) {
  std::vector<std::unique_ptr<bus::Connection>> taken;
  std::string why;
  for (int i = 0; i < 1100; ++i) {
    auto c = bus::Connection::open(bus::addressForRoot(root), &why);
    if (!c) break;
    taken.push_back(std::move(c));
  }
  ASSERT_LT(taken.size(), 1100u) << "the bus admitted every connection";
  Result status = run({"status"}, test::timeLimit(60s));
  EXPECT_NE(status.status, 0) << status.out;
  EXPECT_TRUE(has(status.out, "running, but its bus takes no more connections")) << status.out;
  EXPECT_FALSE(has(status.out, "stopped")) << status.out;
  Result set = run({"prefs", "set", "item1", "home"}, test::timeLimit(60s));
  EXPECT_NE(set.status, 0) << set.out;
  EXPECT_TRUE(has(set.out, "item1 is set, but SpringBoard was not told: the device's bus takes no more connections")) << set.out;
  taken.clear();
  EXPECT_TRUE(has(ok({"status"}), ": running"));
  ok({"prefs", "set", "item1", "home"});
  EXPECT_TRUE(has(ok({"menu"}), "home"));
}

// A write that fails leaves no temporary file: past the file size limit it is reported (the
// signal is ignored), and what a killed writer left is swept by the next write.
TEST_F(Device, FailedAndKilledWritesLeaveNoTemporaryFiles) {
  fs::path domain = fs::path(root) / "var/mobile/Library/Preferences/com.tolmaren.fernloop.plist";
  fs::path stale = domain.string() + ".tmp.2147483000";  // a process that does not run
  std::ofstream(stale) << "half a domain";
  auto temporaries = [&] {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(domain.parent_path())) n += e.path().filename().string().find(".tmp.") != std::string::npos;
    return n;
  };
  Result r = run({"prefs", "set", "item1", "home"}, test::fileSizeLimit(0));
  EXPECT_TRUE(r.status == 1) << r.out;
  EXPECT_TRUE(has(r.out, strerror(EFBIG))) << r.out;
  EXPECT_EQ(temporaries(), 0u) << "the failed write's file and the killed writer's are gone";
  ok({"prefs", "set", "item1", "home"});
  EXPECT_TRUE(has(ok({"prefs", "show"}), "home"));
}

// The loader reads and loads only what the device's owner or the superuser owns and no one else
// can write, and says what it passed over; the Settings app reads its pane's entries by the same
// rule. Each case is undone before the next, and the library loads again.
TEST_F(Device, TheLoaderTakesOnlyWhatNoOneElseCanChange) {
  layout::Layout l = layout::read(root);
  const std::string dylib = l.tweakDir() + "/FernLoop.dylib", plist = l.tweakDir() + "/FernLoop.plist";
  struct Case {
    std::string what, path;
    std::function<void(const std::string&)> change, undo;
    std::string said;
  };
  auto mode = [](mode_t m) { return [m](const std::string& p) { ::chmod(p.c_str(), m); }; };
  auto owner = [](uid_t u) { return [u](const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), u, u), 0); }; };
  std::vector<Case> cases{
      {"a library anyone can write", dylib, mode(0666), mode(0755), "not loaded: FernLoop.dylib is writable by others than its owner"},
      {"a filter of its group's", plist, mode(0664), mode(0644), "not loaded: FernLoop.plist is writable by others than its owner"},
      {"a folder anyone can write", l.tweakDir(), mode(0777), mode(0755),
       "not loaded: the folder of FernLoop.plist is writable by others than its owner"},
      {"another user's library", dylib, owner(65534), owner(::getuid()),
       "not loaded: FernLoop.dylib belongs to user 65534, neither the device's owner nor the superuser"},
  };
  for (const Case& c : cases) {
    c.change(c.path);
    ok({"kill", "SpringBoard", "KILL"});
    std::string status = ok({"status"});
    EXPECT_TRUE(has(status, "tweaks loaded: none")) << c.what << ": " << status;
    EXPECT_TRUE(has(ok({"log", "SpringBoard"}), c.said)) << c.what;
    c.undo(c.path);
    ok({"kill", "SpringBoard", "KILL"});
    EXPECT_TRUE(has(ok({"status"}), "tweaks loaded: FernLoop")) << c.what;
  }
  const std::string entry = l.paneDir() + "/FernLoop/FernLoop.plist";
  ASSERT_EQ(::chmod(entry.c_str(), 0666), 0);
  ok({"launch", "com.apple.Preferences"});
  EXPECT_NE(run({"open", "FernLoop"}).status, 0) << "the pane's row is there";
  EXPECT_TRUE(has(ok({"log", "Preferences"}), "FernLoop.plist: not read: FernLoop.plist is writable by others than its owner, left out"));
}

// With the device's bus stopped, each command answers within seconds, fails, and says what does
// not answer (prefs set, that SpringBoard was not told of the change it wrote); stop still ends
// the device.
TEST_F(Device, AStoppedBusMakesNoCommandWaitLong) {
  pid_t bus = 0;
  for (auto& p : fs::directory_iterator("/proc")) {
    std::ifstream cmdline(p.path() / "cmdline");
    std::string text(std::istreambuf_iterator<char>(cmdline), {});
    if (text.rfind("dbus-daemon", 0) == 0 && text.find(root) != std::string::npos) bus = std::atoi(p.path().filename().c_str());
  }
  ASSERT_GT(bus, 0);
  ASSERT_EQ(::kill(bus, SIGSTOP), 0);
  // The commands run at once, each waiting out the bus's own bound; each is bounded by the test
  // too, so that a regression fails instead of hanging it.
  const std::vector<Words> commands = {Words{"menu"}, Words{"settings"}, Words{"prefs", "set", "item1", "home"}};
  std::vector<test::Child> running;
  for (const Words& cmd : commands)
    running.emplace_back(test::deviceCommand(Words{"--root", root} + cmd, test::timeLimit(60s)));
  for (size_t i = 0; i < commands.size(); ++i) {
    const Words& cmd = commands[i];
    Result r = running[i].wait();
    EXPECT_FALSE(r.timedOut) << cmd[0] << " waited a minute";
    EXPECT_NE(r.status, 0) << cmd[0] << ": " << r.out;
    EXPECT_TRUE(has(r.out, cmd[0] == "prefs" ? "item1 is set, but SpringBoard was not told: " : "does not answer"))
        << cmd[0] << ": " << r.out;
  }
  ::kill(bus, SIGCONT);
}

// A log that grows without end is moved aside before it is past what `log` reads, and `log`
// shows its last lines, however long the device has run.
TEST_F(Device, ALongLogIsRotatedAndStillShown) {
  fs::path log = fs::path(root) / "var/log/fernloop/device.log";
  {
    // Twenty MiB of lines, as weeks of a running device would leave.
    std::ofstream out(log, std::ios::app);
    std::string line = "00:00:00.000 SpringBoard[1]: " + std::string(100, 'x') + "\n";
    for (size_t written = 0; written < (20u << 20); written += line.size()) out << line;
  }
  ok({"prefs", "set", "item1", "home"});  // a line of SpringBoard's after the long ones
  EXPECT_FALSE(fs::exists(log) && fs::file_size(log) > (16u << 20)) << "the log was not moved aside";
  EXPECT_TRUE(fs::exists(log.string() + ".1"));
  std::string shown = ok({"log", "SpringBoard"});
  EXPECT_TRUE(has(shown, "received com.tolmaren.fernloop/ReloadPrefs")) << shown.substr(shown.size() > 400 ? shown.size() - 400 : 0);
  EXPECT_LE(shown.size(), (9u << 20));
}

// What a host answers stays under what the bus carries: an item of 6 MiB of control characters
// (36 MiB as JSON) is shown shortened, says so, and SpringBoard lives on.
TEST_F(Device, AHugeItemIsShownShortenedAndEndsNoHost) {
  layout::Layout l = layout::read(root);
  domain::Value d = domain::Value::dictionary();
  d.set(u"item1", domain::Value::ofUtf8(std::string(6 << 20, '\x01')));
  std::ofstream(l.domainFile(), std::ios::binary | std::ios::trunc) << propertylist::binary(d);
  ok({"prefs", "set", "item2", "x"});
  long pid = springBoardPid();
  for (const Words& cmd : {Words{"menu"}, Words{"menu", "--json"}, Words{"status", "--json"}}) {
    std::string out = ok(cmd);
    EXPECT_TRUE(has(out, "(6291456 bytes in all)")) << ::testing::PrintToString(cmd);
    EXPECT_LT(out.size(), size_t(1) << 20) << ::testing::PrintToString(cmd);
  }
  EXPECT_EQ(springBoardPid(), pid) << "SpringBoard was disconnected";
  // The pane shows the item in its field, shortened as well, in text and in a picture.
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  for (const Words& cmd : {Words{"settings"}, Words{"settings", "--json"}, Words{"screenshot", root + "/huge.png", "--json"}}) {
    std::string out = ok(cmd);
    EXPECT_TRUE(has(out, cmd.size() == 2 && cmd[1] == "--json" ? "(6291456 bytes in all)" : " bytes in all)"))
        << ::testing::PrintToString(cmd);
    EXPECT_LT(out.size(), size_t(1) << 20) << ::testing::PrintToString(cmd);
  }
}

}  // namespace
