// layouts_test.cpp — what a device is laid out as, and laying one out: the iOS versions it knows
// and the model that runs each, each jailbreak with its tools where it ships them and what each
// command word does there, a device laid out again while it runs, started by several processes
// at once, or refused a folder of other things.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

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

// The device is a model that runs its iOS: an iPhone X up to 16, an iPad with an A10 on 17, which
// no iPhone before the A12 runs. Laid out again for another version, it becomes that one's; uname
// and status say which.
TEST_F(Device, TheModelIsOneThatRunsTheVersion) {
  struct Case { const char* version; const char* product; const char* status; };
  startWith({"--ios", "16.7"});
  for (const Case& c : {Case{"16.7", "iPhone10,6", "running, iPhone X (iPhone10,6), iOS 16.7"},
                        Case{"17.0", "iPad7,11", "running, iPad (7th generation) (iPad7,11), iOS 17.0"},
                        Case{"11.4", "iPhone10,6", "running, iPhone X (iPhone10,6), iOS 11.4"}}) {
    if (std::string(c.version) != "16.7") {
      ok({"stop"});
      ok({"start", "--ios", c.version});
    }
    EXPECT_TRUE(has(ok({"status"}), c.status)) << c.version;
    EXPECT_TRUE(has(ok({"status", "--json"}), std::string("\"productType\":\"") + c.product + "\"")) << c.version;
    std::ifstream in(root + "/Library/FernLoop/device.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(std::regex_search(plist, std::regex(std::string("<key>ProductType</key>\\s*<string>") + c.product + "</string>")))
        << c.version;
  }
}

// A device is one of the versions whose classes it knows; on each of them the configured items
// show, a page item opens its page, "home" takes the Settings app back to its root and "search"
// focuses its search field there.
TEST_F(Device, EveryKnownVersionWorksAndNoOtherStarts) {
  ok({"stop"});
  Result refused = run({"start", "--ios", "14.3"});
  EXPECT_NE(refused.status, 0);
  EXPECT_TRUE(has(refused.out, "no device of iOS 14.3: the versions are 11.4, 12.5.1, 13.7")) << refused.out;
  for (const char* version : {"11.4", "12.5.1", "13.7", "14.8", "15.7", "16.7", "17.0"}) {
    ok({"stop"});
    ok({"start", "--ios", version});
    ok({"prefs", "set", "item1", "General/About"});
    ok({"prefs", "set", "item2", "home"});
    ok({"prefs", "set", "item3", "search"});
    std::string menu = ok({"menu"});
    EXPECT_TRUE(has(menu, "1. search\n") && has(menu, "2. home\n") && has(menu, "3. About\n")) << version << ": " << menu;
    ok({"choose", "3"});
    EXPECT_TRUE(has(ok({"settings"}), "pages: ROOT > General > About")) << version;
    ok({"menu"});
    ok({"choose", "2"});
    EXPECT_TRUE(has(ok({"settings"}), "pages: ROOT\n")) << version;
    ok({"open", "General"});
    ok({"menu"});
    ok({"choose", "1"});
    std::string settings = ok({"settings"});
    EXPECT_TRUE(has(settings, "pages: ROOT\n") && has(settings, "search: active, focused")) << version << ": " << settings;
    // The hook rows each host's tweak looked at, live or skipped; from 13 a version always lacks
    // one of the title views' methods.
    std::string state = ok({"status", "--json"});
    EXPECT_TRUE(has(state, "\"hooks\":{\"SpringBoard\":[{\"row\":")) << version << ": " << state;
    EXPECT_TRUE(has(state, "\"row\":\"-[PSListController viewDidAppear:]\",\"outcome\":\"live\"")) << version;
    EXPECT_EQ(has(state, "\"outcome\":\"skipped: "), std::string(version) >= "13") << version << ": " << state;
  }
}

// Each command word on each jailbreak as it ships: what SpringBoard starts, as whom, what the
// stand-in did, and what the user sees (a SpringBoard that comes back, in safe mode or not); or
// the one line of the system log that says why nothing was started.
struct JailbreakCommandCase {
  std::string name;
  Words flags;  // for start
  std::string title;
  std::vector<std::string> logged;
  bool restartsSpringBoard;
  bool safeMode = false;
};

class JailbreakCommand : public Device, public ::testing::WithParamInterface<JailbreakCommandCase> {
 protected:
  void SetUp() override { startWith(GetParam().flags); }
};

TEST_P(JailbreakCommand, DoesItsJobOrSaysWhyNot) {
  const JailbreakCommandCase& c = GetParam();
  ok({"prefs", "set", "item1", c.title});
  long pid = springBoardPid();
  ok({"menu"});
  ok({"choose", "1"});
  ok({"wait"});
  std::string l = log();
  for (const std::string& line : c.logged) EXPECT_TRUE(has(l, line)) << line << "\n" << l;
  if (has(c.logged.back(), "nothing was started")) {
    EXPECT_FALSE(has(l, "starting /")) << l;
  }
  EXPECT_FALSE(has(l, "refused")) << l;
  EXPECT_EQ(springBoardPid() != pid, c.restartsSpringBoard) << l;
  EXPECT_EQ(has(ok({"status"}), "SAFE MODE"), c.safeMode);
}

// The facts of each jailbreak the table is made of: the iOS it runs on here, where its tools
// are, whether it has an ldrestart, and whether it comes back from a userspace reboot there.
struct JailbreakFacts {
  const char* name;
  const char* ios;
  bool rootless;
  bool ldrestart;
  bool userspaceReboot;
};
constexpr JailbreakFacts kJailbreaks[] = {
    {"checkra1n", "12.5.1", false, true, false},       {"checkra1n", "13.7", false, true, true},
    {"odysseyra1n", "12.5.1", false, false, false},    {"odysseyra1n", "14.4", false, false, true},
    {"palera1n-rootful", "16.7", false, false, true},
    {"palera1n-rootless", "17.0", true, false, true},  {"dopamine", "15.7", true, false, true},
    {"unc0ver", "11.4", false, true, false},           {"unc0ver", "12.5.1", false, true, false},
    {"unc0ver", "14.4", false, true, false},
    {"odyssey", "13.7", false, true, true},
};

std::vector<JailbreakCommandCase> jailbreakCommandCases() {
  std::vector<JailbreakCommandCase> cases;
  for (const JailbreakFacts& j : kJailbreaks) {
    std::string jb = j.rootless ? "/var/jb" : "";
    std::string name = std::string(j.name) + "_" + j.ios;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    Words flags{"--jailbreak", j.name, "--ios", j.ios};
    cases.push_back({name + "_respring", flags, "respring",
                     {"starting " + jb + "/usr/bin/killall SpringBoard\n", "killall SpringBoard (SIGTERM) (as mobile)"}, true});
    cases.push_back({name + "_safeMode", flags, "safe mode",
                     {"starting " + jb + "/usr/bin/killall -SEGV SpringBoard", "killall SpringBoard (SIGSEGV) (as mobile)"}, true,
                     true});
    cases.push_back({name + "_uicache", flags, "uicache",
                     {"starting " + jb + "/usr/bin/uicache -a", "uicache: icon cache rebuilt"}, false});
    if (j.ldrestart)
      cases.push_back({name + "_ldrestart", flags, "ldrestart",
                       {"starting " + jb + "/usr/libexec/fernloop/fernloop-root ldrestart\n",
                        "ldrestart (as root): stopping every running service"}, true});
    else
      cases.push_back({name + "_ldrestart", flags, "ldrestart",
                       {"FernLoop: ldrestart: this jailbreak has neither sreboot nor ldrestart; nothing was started"}, false});
    if (j.userspaceReboot)
      cases.push_back({name + "_userspaceReboot", flags, "userspace reboot",
                       {"starting " + jb + "/usr/libexec/fernloop/fernloop-root userspace-reboot",
                        "launchctl (as root): userspace reboot"}, true});
    else
      cases.push_back({name + "_userspaceReboot", flags, "userspace reboot",
                       {std::string("FernLoop: userspace reboot: this jailbreak would not come back from one on iOS ") + j.ios +
                        "; nothing was started"}, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, JailbreakCommand, ::testing::ValuesIn(jailbreakCommandCases()),
                         [](const auto& info) { return info.param.name; });

// Each jailbreak lays out its tools where it ships them and leaves its marks; a pairing of a
// jailbreak and an iOS it was never made for, or a rootful one with --rootless, is refused.
TEST_F(Device, EachJailbreakIsLaidOutAsItShips) {
  struct Case {
    Words flags;
    std::vector<std::string> present, absent;
  } const cases[] = {
      {{"--jailbreak", "unc0ver", "--ios", "11.4"},
       {"/.installed_unc0ver", "/usr/bin/ldrestart", "/bin/launchctl"},
       {"/.procursus_strapped", "/usr/bin/launchctl", "/usr/bin/sreboot"}},
      {{"--jailbreak", "odysseyra1n", "--ios", "13.7"},
       {"/var/checkra1n.dmg", "/.procursus_strapped", "/usr/bin/launchctl"},
       {"/usr/bin/ldrestart", "/bin/launchctl"}},
      {{"--jailbreak", "odyssey", "--ios", "13.7"}, {"/odyssey/jailbreakd.plist", "/usr/bin/ldrestart"}, {"/var/checkra1n.dmg"}},
      {{"--jailbreak", "dopamine", "--ios", "15.7"},
       {"/var/jb/.installed_dopamine", "/var/jb/.procursus_strapped", "/var/jb/usr/bin/launchctl",
        "/var/jb/usr/libexec/fernloop/fernloop-root"},
       {"/var/jb/usr/bin/ldrestart", "/usr/bin/killall"}},
      {{"--jailbreak", "palera1n-rootful", "--ios", "17.0"}, {"/cores/jbloader", "/.procursus_strapped"}, {"/var/jb"}},
  };
  for (const Case& c : cases) {
    char tmpl[] = "/tmp/fl-jb-XXXXXX";
    std::string other = mkdtemp(tmpl);
    Result r = run(Words{"--root", other, "create"} + c.flags);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(other + p)) << c.flags[1] << ": " << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(other + p)) << c.flags[1] << ": " << p;
    fs::remove_all(other);
  }
  struct Refusal {
    Words flags;
    const char* said;
  } const refusals[] = {
      {{"--jailbreak", "dopamine", "--ios", "14.4"}, "dopamine does not run on iOS 14.4: of this device's versions it runs on 15.7"},
      {{"--jailbreak", "unc0ver", "--ios", "15.7"}, "unc0ver does not run on iOS 15.7"},
      {{"--jailbreak", "checkra1n", "--ios", "11.4"}, "checkra1n does not run on iOS 11.4"},
      {{"--jailbreak", "palera1n-rootful", "--ios", "16.7", "--rootless"}, "palera1n-rootful is a rootful jailbreak"},
      {{"--jailbreak", "electra"}, "no jailbreak electra: the jailbreaks are checkra1n, odysseyra1n, palera1n-rootful"},
  };
  for (const Refusal& c : refusals) {
    char tmpl[] = "/tmp/fl-jb-XXXXXX";
    std::string other = mkdtemp(tmpl);
    Result r = run(Words{"--root", other, "start"} + c.flags);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, c.said)) << r.out;
    EXPECT_FALSE(fs::exists(other + "/Library/FernLoop/device.plist")) << c.said;
    fs::remove_all(other);
  }
  // A device keeps the jailbreak it was laid out with.
  Result again = run({"start", "--jailbreak", "unc0ver"});
  EXPECT_NE(again.status, 0);
  EXPECT_TRUE(has(again.out, "is laid out with odysseyra1n")) << again.out;
}

// uikittools-ng's uicache without an option only prints its help: started as the tweak started
// it before, it would have rebuilt nothing. The older one rebuilds so.
TEST_F(Device, BareUicacheIsItsHelpOnAProcursusLayout) {
  auto bare = [&](const std::string& program, const Words& args = {}) {
    return runProgram(Words{root + program} + args, {{"FERNLOOP_ROOT", root}});
  };
  Result r = bare("/usr/bin/uicache");
  EXPECT_EQ(r.status, 0);  // as uikittools-ng's: its help is no failure
  EXPECT_TRUE(has(r.out, "Usage: uicache [-afhlr]") && has(r.out, "-a, --all")) << r.out;
  EXPECT_TRUE(has(log(), "uicache: printed its help"));
  EXPECT_FALSE(has(log(), "icon cache rebuilt"));
  EXPECT_TRUE(fs::exists(root + "/.procursus_strapped"));
  EXPECT_FALSE(fs::exists(root + "/usr/bin/sreboot"));
  r = bare("/usr/bin/uicache", {"-p", "/Applications/Sileo.app"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "-p is not modelled")) << r.out;
  r = bare("/usr/bin/launchctl", {"reboot", "system"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has(log(), "launchctl: userspace reboot"));

  run({"stop"});
  fs::remove_all(root);
  startWith({"--jailbreak", "unc0ver"});
  EXPECT_FALSE(fs::exists(root + "/.procursus_strapped"));
  r = bare("/usr/bin/uicache");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(log(), "uicache: icon cache rebuilt"));
}

// ldrestart and launchctl's userspace reboot need root, as launchd grants them to root alone:
// mobile, or a user id that names no one, gets the real tools' refusal and status, and nothing
// restarts.
TEST_F(Device, ToolsThatNeedRootRefuseOthers) {
  struct Case {
    Words argv;
    const char* uid;
    const char* said;
  };
  auto refused = [&](const Case& c) {
    Words argv = c.argv;
    argv[0] = root + argv[0];
    Result r = runProgram(argv, {{"FERNLOOP_ROOT", root}, {"FERNLOOP_UID", c.uid}});
    EXPECT_EQ(r.status, 1) << c.argv[0] << " as " << c.uid;
    EXPECT_EQ(r.out, std::string(c.said) + "\n") << c.argv[0] << " as " << c.uid;
  };
  // Procursus's launchctl (odysseyra1n, this device's).
  long pid = springBoardPid();
  for (const Case& c : {Case{{"/usr/bin/launchctl", "reboot", "userspace"}, "501", "Failed to userspace: 1: Operation not permitted"},
                        Case{{"/usr/bin/launchctl", "reboot", "userspace"}, "mobile", "Failed to userspace: 1: Operation not permitted"}})
    refused(c);
  ok({"wait"});
  EXPECT_EQ(springBoardPid(), pid);
  std::string l = log();
  EXPECT_TRUE(has(l, "launchctl (as mobile): userspace reboot refused")) << l;
  // Root is obeyed.
  Result r = runProgram({root + "/usr/bin/launchctl", "reboot", "userspace"}, {{"FERNLOOP_ROOT", root}, {"FERNLOOP_UID", "0"}});
  EXPECT_EQ(r.status, 0) << r.out;
  ok({"wait"});
  EXPECT_TRUE(has(log(), "launchctl (as root): userspace reboot"));
  EXPECT_NE(springBoardPid(), pid);

  // unc0ver's ldrestart.
  run({"stop"});
  fs::remove_all(root);
  startWith({"--jailbreak", "unc0ver"});
  pid = springBoardPid();
  for (const Case& c : {Case{{"/usr/bin/ldrestart"}, "501", "ldrestart: Operation not permitted"},
                        Case{{"/usr/bin/ldrestart"}, "502", "ldrestart: Operation not permitted"}})
    refused(c);
  ok({"wait"});
  EXPECT_EQ(springBoardPid(), pid);
  l = log();
  EXPECT_TRUE(has(l, "ldrestart (as 502): refused by launchd")) << l;
  EXPECT_FALSE(has(l, "stopping every running service")) << l;
}

TEST_F(Device, RootfulJailbreaksAreRootfulOnly) {
  char tmpl[] = "/tmp/fl-fault-XXXXXX";
  std::string other = mkdtemp(tmpl);
  Result r = run({"--root", other, "create", "--rootless", "--jailbreak", "unc0ver"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "unc0ver is a rootful jailbreak: leave out --rootless")) << r.out;
  fs::remove_all(other);
}

// Laying a running device out again replaces its programs under them: nothing is written into
// a running program's file, and the device runs on, a respring from the new files included.
TEST_F(Device, CreatingARunningDeviceAgainReplacesItsPrograms) {
  Result r = run({"create"});
  EXPECT_EQ(r.status, 0) << r.out;
  ok({"prefs", "set", "item1", "respring"});
  long pid = springBoardPid();
  ok({"menu"});
  ok({"choose", "1"});
  EXPECT_NE(springBoardPid(), pid);
  EXPECT_TRUE(has(ok({"menu"}), "1. respring"));
}

// Starts of one root at the same time: one starts the device, the others find it running, and
// one supervisor runs.
TEST(Start, ConcurrentStartsOfOneRootStartOneDevice) {
  char tmpl[] = "/tmp/fl-starts-XXXXXX";
  std::string root = std::string(mkdtemp(tmpl)) + "/device";
  std::vector<test::Child> starts;
  for (int i = 0; i < 4; ++i) starts.emplace_back(test::deviceCommand({"--root", root, "start"}));
  int started = 0;
  for (test::Child& start : starts) {
    Result r = start.wait();
    if (r.status == 0) ++started;
    else  // running, or running and too busy to answer at once: never a second device
      EXPECT_TRUE(r.out.find("is already running") != std::string::npos || r.out.find("does not answer") != std::string::npos) << r.out;
  }
  EXPECT_EQ(started, 1);
  int supervisors = 0;
  for (auto& p : fs::directory_iterator("/proc")) {
    std::ifstream cmdline(p.path() / "cmdline");
    std::string text(std::istreambuf_iterator<char>(cmdline), {});
    std::replace(text.begin(), text.end(), '\0', ' ');
    supervisors += text.find("launchd --root " + root + " ") != std::string::npos;
  }
  EXPECT_EQ(supervisors, 1);
  test::device({"--root", root, "stop"});
  fs::remove_all(fs::path(root).parent_path());
}

// A folder of other things is no place for a device: create and start leave it as it is.
TEST(Start, AFolderOfOtherThingsIsLeftAsItIs) {
  char tmpl[] = "/tmp/fl-foreign-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  fs::create_directories(dir + "/usr/bin");
  std::ofstream(dir + "/usr/bin/killall") << "the machine's own";
  for (const char* cmd : {"create", "start"}) {
    Result r = test::device({"--root", dir, cmd});
    EXPECT_TRUE(r.status == 1) << cmd << ": " << r.out;
    EXPECT_NE(r.out.find("holds usr and no device"), std::string::npos) << cmd << ": " << r.out;
  }
  std::ifstream killall(dir + "/usr/bin/killall");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(killall), {}), "the machine's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
