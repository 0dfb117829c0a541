// faults_test.cpp — a device under faults: each test breaks something the way a phone breaks
// and checks that nothing is lost and nothing hangs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "devicekit/bus.h"
#include "devicekit/domain.h"
#include "devicekit/property_list.h"
#include "devicekit/json.h"
#include "devicekit/layout.h"
#include "devicekit/unicode.h"
#include "device_command.h"
#include "domain_values.h"
#include "forge.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Result;
using Words = std::vector<std::string>;

Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A program other than fernloop-device (argv[0] looked up in PATH), its stderr merged into its
// stdout.
Result runProgram(const Words& argv, std::vector<std::pair<std::string, std::string>> set = {}) {
  test::Command c;
  c.program = argv.at(0);
  c.args.assign(argv.begin() + 1, argv.end());
  c.set = std::move(set);
  c.mergeErr = true;
  return test::run(c);
}

class Device : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override { startWith({}); }
  void startWith(const Words& flags) {
    char tmpl[] = "/tmp/fl-fault-XXXXXX";
    root = mkdtemp(tmpl);
    Result r = run(Words{"start"} + flags);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void TearDown() override {
    run({"stop"});
    // Nothing of the device may outlive it.
    EXPECT_EQ(processesOfDevice(), 0) << "processes left running";
    fs::remove_all(root);
  }
  // fernloop-device on this device, its stderr merged into its stdout.
  Result run(const Words& args, const test::Conditions& c = {}) { return test::device(Words{"--root", root} + args, c); }
  std::string ok(const Words& args) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << ": " << r.out;
    return r.out;
  }
  std::string log() { return ok({"log"}); }
  static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
  static size_t linesHaving(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
  long springBoardPid() {
    std::smatch m;
    std::string s = ok({"status"});
    return std::regex_search(s, m, std::regex("SpringBoard running \\(pid ([0-9]+)")) ? std::stol(m[1]) : 0;
  }
  long residentKiB(const char* name) {
    std::smatch m;
    std::string s = ok({"status"});
    return std::regex_search(s, m, std::regex(std::string(name) + " running \\(pid [0-9]+, ([0-9]+) KiB")) ? std::stol(m[1]) : 0;
  }
  int processesOfDevice() { return int(pidsOfDevice().size()); }
  // Waits on each process of the device until it has ended: ten seconds at most each.
  void waitUntilProcessesEnd() {
    for (pid_t pid : pidsOfDevice()) {
      int fd = int(::syscall(SYS_pidfd_open, pid, 0));
      if (fd < 0) continue;  // gone already
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 10000);
      ::close(fd);
    }
  }
  std::vector<pid_t> pidsOfDevice() {
    std::vector<pid_t> pids;
    for (auto& e : fs::directory_iterator("/proc")) {
      // read() rather than a stream iterator: a process that ends meanwhile fails the read,
      // and an iterator would throw.
      std::ifstream in(e.path() / "cmdline");
      char buf[4096];
      in.read(buf, sizeof buf);
      if (has(std::string(buf, size_t(in.gcount())), root)) pids.push_back(pid_t(std::atol(e.path().filename().c_str())));
    }
    return pids;
  }
};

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

// kill takes a signal's name or number; a signal it does not know is an error, and nothing is
// sent.
TEST_F(Device, KillTakesSignalNamesAndRefusesOthers) {
  long pid = springBoardPid();
  for (const char* unknown : {"BOGUS", "SIGBOGUS", "0", "65", "9x", "-9"}) {
    Result r = run({"kill", "SpringBoard", unknown});
    EXPECT_NE(r.status, 0) << unknown;
    EXPECT_TRUE(has(r.out, std::string("unknown signal ") + unknown)) << r.out;
  }
  EXPECT_EQ(springBoardPid(), pid);
  ok({"kill", "SpringBoard", "TERM"});
  EXPECT_NE(springBoardPid(), pid);
  EXPECT_FALSE(has(ok({"status"}), "SAFE MODE"));
  ok({"kill", "SpringBoard", "segv"});
  EXPECT_TRUE(has(ok({"status"}), "SAFE MODE"));
  ok({"kill", "SpringBoard", "SIGKILL"});
  std::string l = ok({"log", "launchd"});
  EXPECT_TRUE(has(l, "] killed by TERM") && has(l, "] killed by SEGV") && has(l, "] killed by KILL")) << l;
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

// A URL asked of the Settings app while it is still starting waits for it to be up, and the
// URLs open in the order they were asked, the last one's page on screen.
TEST_F(Device, URLsAskedOfAStartingSettingsAppOpenOnceItIsUp) {
  std::string error;
  auto bus = bus::Connection::open(bus::addressForRoot(root), &error);
  ASSERT_TRUE(bus) << error;
  auto launch = [&](const char* url) {
    int status = -1;
    std::string out;
    EXPECT_TRUE(bus->call("org.fernloop.launchd", {"launch", "com.apple.Preferences", url}, &status, &out, &error)) << error;
    EXPECT_EQ(status, 0) << out;
    return out;
  };
  EXPECT_EQ(launch("prefs:root=General&path=About"), "launched\n");
  EXPECT_EQ(launch("prefs:root=DISPLAY&path=TEXT_SIZE"), "running\n");  // starting, not yet up
  ok({"wait"});
  EXPECT_TRUE(has(ok({"settings"}), "pages: ROOT > DISPLAY > TEXT_SIZE\n"));
  std::string l = ok({"log", "Preferences"});
  size_t about = l.find("opened prefs:root=General&path=About -> General/About"),
         textSize = l.find("opened prefs:root=DISPLAY&path=TEXT_SIZE -> DISPLAY/TEXT_SIZE");
  ASSERT_NE(about, std::string::npos) << l;
  ASSERT_NE(textSize, std::string::npos) << l;
  EXPECT_LT(about, textSize) << l;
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

// Text goes only into a search field on screen: a page pushed over the root page has none.
TEST_F(Device, TypingNeedsTheSearchFieldOnScreen) {
  ok({"prefs", "set", "item1", "home"});
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "General"});
  Result r = run({"type", "wifi"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "this page has no search field")) << r.out;
  ok({"menu"});
  ok({"choose", "1"});  // home: back on the root page, its field as it was
  std::string s = ok({"settings"});
  EXPECT_TRUE(has(s, "pages: ROOT\n") && has(s, "search: inactive, text \"\"\n")) << s;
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

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

// Text typed into an item's field is stored as typed: spaces, emoji, a 1 MiB paste. The library
// trims what it reads; the pane keeps what the user wrote.
TEST_F(Device, ThePaneStoresTextAsTyped) {
  const std::string spaced = "  General/About \t", emoji = "\xF0\x9F\x8C\xBF Wi-Fi \xE2\x9C\xA8";
  std::string paste;
  while (paste.size() < (1u << 20)) paste += "DISPLAY/TEXT_SIZE/";
  std::string script = root + "/typing.script";
  std::ofstream(script) << "launch com.apple.Preferences\nopen FernLoop\n"
                        << "fill \"Action 1\" \"" << spaced << "\"\nfill \"Action 2\" \"" << emoji << "\"\n"
                        << "fill \"Action 3\" \"" << paste << "\"\n";
  ok({"run", script});
  layout::Layout l = layout::read(root);
  auto bytes = [&] { return readAll(l.domainFile()); }();
  std::optional<propertylist::Value> domain = propertylist::read(bytes);
  ASSERT_TRUE(domain && domain->type == propertylist::Value::Type::Dictionary);
  std::map<std::string, std::string> stored;
  for (auto& [key, value] : domain->members)
    stored[unicode::utf8(key)] = value.type == propertylist::Value::Type::String ? value.text() : "<not a string>";
  EXPECT_EQ(stored, (std::map<std::string, std::string>{{"item1", spaced}, {"item2", emoji}, {"item3", paste}}))
      << "exactly the keys the user set, as typed";
  std::string menu = ok({"menu"});
  EXPECT_TRUE(has(menu, ". About\n")) << "the library trims the item: " << menu.substr(0, 300);
  auto state = json::parse(ok({"--json", "settings"}));
  ASSERT_TRUE(state && state->find("pane"));
  const json::Value* specifiers = state->find("pane")->find("specifiers");
  ASSERT_TRUE(specifiers);
  std::vector<std::string> shown;
  for (auto& s : specifiers->items)
    if (s.find("key") && s.find("key")->string.rfind("item", 0) == 0) shown.push_back(s.find("value")->string);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], spaced);
  EXPECT_EQ(shown[1], emoji);
  EXPECT_EQ(shown[2], paste);
}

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

}  // namespace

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

namespace {

// The command line as a user meets it: help before anything is done, for the whole tool and
// for one command, and a log that can be followed.
TEST(CommandLine, HelpIsAnsweredWithoutADevice) {
  struct Case {
    Words args;
    int status;
    std::vector<std::string> has, lacks;
  };
  const Case cases[] = {
      {{"--help"}, 0, {"  create [--ios VERSION]", "  demo ["}, {}},
      {{"-h"}, 0, {"  choose N"}, {}},
      {{"start", "--help"}, 0, {"fernloop-device [--root DIR]", "  start [--ios VERSION] [--rootless"}, {"  choose N", "no device"}},
      {{"help", "choose"}, 0, {"  choose N"}, {"  start ["}},
      {{"demo", "--help"}, 0, {"  demo [--screenshots DIR]"}, {"== Done =="}},
      {{"stop", "--help"}, 0, {"  stop\n"}, {"stopped", "status"}},
      {{"choose", "1", "2"}, 1, {"usage: fernloop-device choose N"}, {"no device"}},
      {{"log", "--help"}, 0, {"--follow"}, {}},
      {{"frob", "--help"}, 1, {"no command frob"}, {}},
  };
  for (const Case& c : cases) {
    Result r = test::device(Words{"--root", "/nonexistent/device"} + c.args);
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << args << ": " << r.out;
    for (auto& h : c.has) EXPECT_NE(r.out.find(h), std::string::npos) << args << " lacks " << h << ": " << r.out;
    for (auto& l : c.lacks) EXPECT_EQ(r.out.find(l), std::string::npos) << args << " has " << l << ": " << r.out;
  }
}

// The help lists every command the tool runs, and each answers `COMMAND --help` with its own
// entry of it: both are made from one table.
TEST(CommandLine, EveryCommandOfTheHelpHasItsOwnUsage) {
  Result help = test::device({"help"});
  ASSERT_EQ(help.status, 0) << help.out;
  std::stringstream lines(help.out);
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;  // a usage line, not its summary
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    Result own = test::device({name, "--help"});
    EXPECT_EQ(own.status, 0) << name << ": " << own.out;
    EXPECT_NE(own.out.find(line + "\n"), std::string::npos) << name << " --help lacks its usage " << line << ": " << own.out;
    ++commands;
  }
  EXPECT_GE(commands, 25) << help.out;
}

// A domain written on the phone holds what the device's writers never make themselves: every
// value of it stays as it was, key for key, through a `prefs set` of another key and each of the
// pane's changes, and so does its file's mode; `prefs show` prints each as it is.
TEST_F(Device, EveryValueOfADomainOutlivesEveryWriter) {
  using domain::Value;
  layout::Layout l = layout::read(root);
  const Value phone = domain_values::everyType();
  fs::create_directories(fs::path(l.domainFile()).parent_path());
  std::ofstream(l.domainFile(), std::ios::binary | std::ios::trunc) << propertylist::binary(phone);
  ::chmod(l.domainFile().c_str(), 0600);
  domain::File file{root, l.domainFile().substr(root.size() + 1)};
  auto expectKept = [&](const std::string& after) {
    Value now;
    ASSERT_TRUE(domain::load(file, now)) << after;
    std::vector<std::u16string> keys;
    for (auto& m : now.members)
      if (phone.find(m.key)) keys.push_back(m.key);
    ASSERT_EQ(keys.size(), phone.members.size()) << after;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_TRUE(keys[i] == phone.members[i].key) << after << ": key " << i << " moved";
      EXPECT_TRUE(*now.find(keys[i]) == phone.members[i].value) << after << ": " << unicode::utf8(keys[i]);
    }
    struct stat st{};
    ::stat(l.domainFile().c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << after;
  };
  ok({"prefs", "set", "item5", "WIFI"});
  expectKept("prefs set");
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  for (const Words& change : {Words{"flip", "Enabled"}, Words{"fill", "Action 1", "General/About"}, Words{"clear", "Action 1"}}) {
    ok(change);
    expectKept(change[0]);
  }
  Value now;
  ASSERT_TRUE(domain::load(file, now));
  ASSERT_TRUE(now.find(u"item5") && now.find(u"enabled"));
  EXPECT_TRUE(*now.find(u"item5") == Value::ofUtf8("WIFI"));
  EXPECT_TRUE(*now.find(u"enabled") == Value::ofBoolean(false));
  EXPECT_FALSE(now.find(u"item1"));
  std::string shown = ok({"prefs", "show"});
  for (const char* part : {"nul = \"A\\x00B\"", "lone surrogate = \"x\\uD800y\"", "18446744073709551615, 18446744073709551616, ",
                           "-18446744073709551616", "reals = (1.5, -0.0, 1e+300, -2.25e-300, 0.1, 0.25)",
                           "2001-01-01T00:00:00.5Z", "data = <0001ff00>", "2130-", ".75Z"})
    EXPECT_TRUE(has(shown, part)) << part << " in\n" << shown.substr(0, 2000);
  auto js = json::parse(ok({"--json", "prefs", "show"}));
  ASSERT_TRUE(js && js->find("reals") && js->find("dates") && js->find("data"));
  EXPECT_EQ(js->find("reals")->items.at(0).number, 1.5);
  EXPECT_EQ(js->find("dates")->items.at(3).find("date")->string, "2001-01-01T00:00:00.5Z");
  EXPECT_EQ(js->find("data")->find("data")->string, "AAH/AA==");
}

// Twelve writers at once, five rounds each: six `prefs set` processes setting keys of their own,
// and six fields of the pane filled from six more. Every key set is there at the end, and every
// field holds its last text.
TEST_F(Device, ConcurrentWritersOfTheDomainLoseNothing) {
  using domain::Value;
  constexpr int kEach = 6, kRounds = 5;
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  // Each writer a thread that runs its rounds one after another, as a user at a shell would.
  std::vector<std::string> failed(2 * kEach);
  std::vector<std::thread> writers;
  for (int w = 1; w <= kEach; ++w) {
    auto writer = [&](std::string& failures, std::function<Words(int round)> command) {
      for (int r = 1; r <= kRounds; ++r) {
        Result result = run(command(r));
        if (result.status != 0) failures += "FAILED: " + result.out;
      }
    };
    const std::string n = std::to_string(w);
    writers.emplace_back(writer, std::ref(failed[2 * w - 2]), [n](int r) {
      return Words{"prefs", "set", "w" + n + "r" + std::to_string(r), "v" + std::to_string(r)};
    });
    writers.emplace_back(writer, std::ref(failed[2 * w - 1]), [n](int r) {
      return Words{"fill", "Action " + n, "a" + n + "r" + std::to_string(r)};
    });
  }
  for (std::thread& t : writers) t.join();
  for (const std::string& f : failed) EXPECT_EQ(f, "");
  layout::Layout l = layout::read(root);
  Value now;
  ASSERT_TRUE(domain::load({root, l.domainFile().substr(root.size() + 1)}, now));
  int lost = 0;
  for (int w = 1; w <= kEach; ++w) {
    for (int r = 1; r <= kRounds; ++r) lost += !now.find(unicode::utf16("w" + std::to_string(w) + "r" + std::to_string(r)));
    const Value* field = now.find(unicode::utf16("item" + std::to_string(w)));
    lost += !field || !(*field == Value::ofUtf8("a" + std::to_string(w) + "r5"));
  }
  EXPECT_EQ(lost, 0) << "of " << kEach * (kRounds + 1) << " updates";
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

}  // namespace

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

// log --follow writes what is there, then each line as the device appends it, until it is
// interrupted.
TEST_F(Device, TheLogCanBeFollowed) {
  // Bounded, so that a follower that misses the interrupt cannot hold the test.
  test::Command follow = test::deviceCommand({"--root", root, "log", "SpringBoard", "--follow"}, test::timeLimit(20s));
  follow.limitSignal = SIGINT;
  test::Child follower(follow);
  EXPECT_TRUE(has(follower.readUntil("SpringBoard is up", 10s), "SpringBoard is up"));
  ok({"prefs", "set", "item1", "home"});  // posts the reload SpringBoard takes in
  std::string later = follower.readUntil("received com.tolmaren.fernloop/ReloadPrefs", 10s);
  EXPECT_TRUE(has(later, "received com.tolmaren.fernloop/ReloadPrefs")) << later;
  EXPECT_FALSE(has(later, "Preferences[")) << "one process's lines only";
  // A line appended just before the log is moved aside (rotated) is shown, and so are the new
  // log's lines after it.
  const std::string log = root + "/var/log/fernloop/device.log";
  std::ofstream(log, std::ios::app) << "00:00:00.000 SpringBoard[1]: the last line before the move\n" << std::flush;
  fs::rename(log, log + ".1");
  ok({"prefs", "set", "item1", "WIFI"});
  std::string rotated = follower.readUntil("the last line before the move", 10s);
  EXPECT_TRUE(has(rotated, "the last line before the move")) << rotated;
  ok({"prefs", "set", "item1", "General"});
  rotated = follower.readUntil("received com.tolmaren.fernloop/ReloadPrefs", 10s);
  EXPECT_TRUE(has(rotated, "received com.tolmaren.fernloop/ReloadPrefs")) << rotated;
  follower.signal(SIGINT);
  EXPECT_FALSE(follower.wait().timedOut) << "the interrupt did not end it";
}

// The Settings app shows a pane in the device's language, from the strings of the pane's bundle
// folder; the rows keep the identifiers their file gives them, whatever they are labelled; a
// language the bundle lacks shows the texts as written. The pane's row has the bundle's icon.
struct LanguageCase {
  const char* language;
  const char* enabled;  // the switch's label as shown
  const char* footer;   // the start of the first group's footer as shown
};

class Language : public Device, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void SetUp() override { startWith({"--language", GetParam().language}); }
};

TEST_P(Language, ThePaneSpeaksItAndKeepsItsIdentifiers) {
  ok({"launch", "com.apple.Preferences"});
  // The pane's row shows its bundle's icon, in the state and in the picture.
  std::string rows = ok({"settings", "--json"});
  EXPECT_TRUE(has(rows, "\"id\":\"FernLoop\",\"label\":\"FernLoop\",\"icon\":\"/Library/PreferenceLoader/Preferences/FernLoop/icon.png\""))
      << rows;
  ok({"scroll", "2000"});
  std::string shot = ok({"screenshot", root + "/shot.png", "--json"});
  EXPECT_TRUE(has(shot, "\"role\":\"row.icon\",\"box\":")) << shot;
  EXPECT_TRUE(has(shot, "\"image\":\"/Library/PreferenceLoader/Preferences/FernLoop/icon.png\"")) << shot;
  ok({"scroll", "0"});
  ok({"open", "FernLoop"});
  std::string page = ok({"settings"});
  EXPECT_TRUE(has(page, std::string("      ") + GetParam().enabled + ": on")) << page;
  EXPECT_TRUE(has(page, std::string("      (") + GetParam().footer)) << page;
  ok({"flip", "Enabled"});
  EXPECT_TRUE(has(ok({"settings"}), std::string("      ") + GetParam().enabled + ": off"));
  EXPECT_TRUE(has(ok({"prefs", "show"}), "enabled")) << "the switch wrote its key";
}

INSTANTIATE_TEST_SUITE_P(Table, Language,
                         ::testing::Values(LanguageCase{"de", "Aktiviert", "F\xC3\xBCgt dem Men\xC3\xBC"},
                                           LanguageCase{"en", "Enabled", "Adds your own quick actions"},
                                           LanguageCase{"fr", "Enabled", "Adds your own quick actions"}),
                         [](const auto& info) { return std::string(info.param.language); });

// Each text is looked up in the tables a phone reads it from: a footer in Localizable.strings
// alone, a label in FernLoop.strings and then, what that gave, in Localizable.strings again (as
// PreferenceLoader re-localises a page in a folder of its own). A footer that only
// FernLoop.strings translates stays as written; a label that only Localizable.strings has is
// translated by the second look-up.
TEST_F(Device, EachTextComesFromTheTableAPhoneReadsItFrom) {
  startWith({"--language", "de"});
  const std::string lproj = root + "/Library/PreferenceLoader/Preferences/FernLoop/de.lproj/";
  const std::string footer = "Adds your own quick actions to the menu you get when you press and hold the Settings icon on "
                             "the Home Screen.";
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  std::string localizable = read(lproj + "Localizable.strings"), plist = read(lproj + "FernLoop.strings");
  size_t line = localizable.find("\"" + footer + "\"");
  ASSERT_NE(line, std::string::npos);
  std::string footerLine = localizable.substr(line, localizable.find('\n', line) + 1 - line);
  localizable.erase(line, footerLine.size());
  std::string labelLine = "\"Enabled\" = \"Aktiviert\";\n";
  ASSERT_NE(plist.find(labelLine), std::string::npos);
  plist.replace(plist.find(labelLine), labelLine.size(), footerLine);
  localizable += labelLine;
  std::ofstream(lproj + "Localizable.strings") << localizable;
  std::ofstream(lproj + "FernLoop.strings") << plist;
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  std::string page = ok({"settings"});
  EXPECT_TRUE(has(page, "      (" + footer + ")")) << page;
  EXPECT_TRUE(has(page, "      Aktiviert: on")) << page;
  EXPECT_TRUE(has(page, "(Jedes Feld ist eine Aktion")) << "the other footers stay German: " << page;
}

TEST_F(Device, ALanguageIsANameNeverAPath) {
  for (const char* bad : {"../de", "de/..", "", "d e", "-x"}) {
    Result r = run({"create", "--language", bad});
    EXPECT_NE(r.status, 0) << bad << ": " << r.out;
  }
}

// What the command writes replaces only a file of its own kind: never a device, a FIFO, a link
// or a folder that has the name.
TEST_F(Device, AScreenshotReplacesOnlyARegularFile) {
  std::string dir = root + "/out";
  fs::create_directories(dir + "/folder.png");
  ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
  std::ofstream(dir + "/target") << "kept";
  fs::create_symlink(dir + "/target", dir + "/link.png");
  // A device node of its own (the null device's numbers), where this user may make one.
  bool node = ::mknod((dir + "/device.png").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  for (std::string name : {"folder.png", "fifo.png", "link.png", "device.png"}) {
    if (name == "device.png" && !node) continue;
    Result r = run({"screenshot", dir + "/" + name});
    EXPECT_NE(r.status, 0) << name << ": " << r.out;
    EXPECT_TRUE(has(r.out, "a picture replaces only a file")) << name << ": " << r.out;
  }
  EXPECT_TRUE(fs::is_directory(dir + "/folder.png"));
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo.png"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.png"));
  std::ifstream target(dir + "/target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "kept");
  if (node) {
    EXPECT_TRUE(fs::is_character_file(dir + "/device.png"));
  }
  std::ofstream(dir + "/old.png") << "an old picture";
  EXPECT_EQ(run({"screenshot", dir + "/old.png"}).status, 0);
  EXPECT_GT(fs::file_size(dir + "/old.png"), 1000u);
}

// The demonstration's screenshot folder keeps what it did not make, run after run.
TEST(Demo, RemovesOnlyThePicturesItMade) {
  char tmpl[] = "/tmp/fl-demo-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/01-mine.png") << "mine";
  std::ofstream(dir + "/notes.txt") << "notes";
  auto demo = [&] { return test::device({"demo", "--screenshots", dir}).status; };
  ASSERT_EQ(demo(), 0);
  size_t first = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  ASSERT_EQ(demo(), 0);
  size_t second = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  EXPECT_EQ(first, second) << "the second run replaced the first run's pictures";
  EXPECT_TRUE(fs::exists(dir + "/01-mine.png"));
  EXPECT_TRUE(fs::exists(dir + "/notes.txt"));
  EXPECT_TRUE(fs::exists(dir + "/01-a-fresh-device-ios-14-4.png"));
  // A picture of a name the demonstration gives, which it did not make, is not overwritten.
  fs::remove(dir + "/.fernloop-demo-pictures");
  EXPECT_NE(demo(), 0);
  EXPECT_TRUE(fs::exists(dir + "/01-a-fresh-device-ios-14-4.png"));
  fs::remove_all(dir);
}

// What the command is given to run or wait for is bounded: a script is a regular file of at most
// 16 MiB, scripts run scripts only so deep, a press lasts at most a minute; each refusal says why
// at once.
TEST(CommandLine, ScriptsAndWaitsAreBounded) {
  char tmpl[] = "/tmp/fl-bounds-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/self.script") << "run " << dir << "/self.script\n";
  std::ofstream(dir + "/a.script") << "run " << dir << "/b.script\n";
  std::ofstream(dir + "/b.script") << "run " << dir << "/a.script\n";
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  { std::ofstream(dir + "/big.script") << std::string((16 << 20) + 1, '#'); }
  std::ofstream(dir + "/elsewhere.script") << "status --root " << dir << "/other\n";
  const struct {
    Words args;
    std::string says;
  } cases[] = {
      {{"run", dir + "/self.script"}, "scripts run scripts 8 deep"},
      {{"run", dir + "/a.script"}, "scripts run scripts 8 deep"},
      {{"run", "/dev/zero"}, "a script is a regular file"},
      {{"run", dir}, "a script is a regular file"},
      {{"run", dir + "/fifo"}, "a script is a regular file"},
      {{"run", dir + "/big.script"}, "a script is at most 16 MiB"},
      {{"longpress", "General", "--seconds", "1e9"}, "--seconds takes 0 to 60 seconds"},
      {{"longpress", "General", "--seconds", "-1"}, "--seconds takes 0 to 60 seconds"},
      {{"run", dir + "/elsewhere.script"}, "a script's line cannot name a device (--root)"},
      {{"status", "--root", ""}, "--root names no folder"},
      {{"create", "--language", std::string(5000, 'x') + "/"}, "no language " + std::string(40, 'x') + "... (5001 bytes)"},
  };
  for (auto& c : cases) {
    Result r = test::device(Words{"--root", dir + "/device"} + c.args, test::timeLimit(20s));
    EXPECT_TRUE(r.status == 1) << ::testing::PrintToString(c.args) << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << ::testing::PrintToString(c.args) << ": " << r.out;
    EXPECT_LT(r.out.size(), 2000u) << ::testing::PrintToString(c.args);
  }
  EXPECT_FALSE(fs::exists(dir + "/other"));
  fs::remove_all(dir);
}

// However the demonstration ends, its device ends with it and leaves no root: its supervisor
// watches the demonstration's process.
TEST(Demo, AnInterruptedDemonstrationLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
    test::Command command;
    command.program = FERNLOOP_DEVICE;
    command.argv0 = "fernloop-device";
    command.args = {"demo"};
    test::Child demo(command);
    // The demonstration says where its device is as it starts it.
    const std::regex started("device (/tmp/fernloop-demo-[A-Za-z0-9]+) started");
    std::string said = demo.readUntil([&](const std::string& out) { return std::regex_search(out, started); }, 120s);
    std::smatch m;
    std::string root = std::regex_search(said, m, started) ? m[1].str() : "";
    ASSERT_FALSE(root.empty()) << said;
    demo.signal(sig);
    demo.wait();
    auto anyProcessOf = [&] {
      for (auto& p : fs::directory_iterator("/proc")) {
        std::ifstream cmdline(p.path() / "cmdline");
        std::string text(std::istreambuf_iterator<char>(cmdline), {});
        std::replace(text.begin(), text.end(), '\0', ' ');
        if (text.find(root) != std::string::npos) return true;
      }
      return false;
    };
    for (int waited = 0; (fs::exists(root) || anyProcessOf()) && waited < 300; ++waited) ::usleep(100 * 1000);
    EXPECT_FALSE(fs::exists(root)) << strsignal(sig) << ": the root is left";
    EXPECT_FALSE(anyProcessOf()) << strsignal(sig) << ": a process of the device is left";
  }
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
namespace {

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

// ---- packages ----------------------------------------------------------------------------------

// One entry of a package's data or of a device root: "-rwxr-xr-x 813424" (its mode as ls writes
// it, and a file's size).
std::map<std::string, std::string> packageEntries(const std::string& deb) {
  std::map<std::string, std::string> entries;
  Result listed = runProgram({"dpkg-deb", "-c", deb});
  EXPECT_EQ(listed.status, 0) << deb << ": " << listed.out;
  std::stringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    std::string mode, owner, size, date, time, path;
    words >> mode >> owner >> size >> date >> time >> path;
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty()) entries[path] = mode + (mode[0] == '-' ? " " + size : "");
  }
  return entries;
}

std::string entryOnDevice(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "(missing)";
  std::string mode = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : S_ISREG(st.st_mode) ? "-" : "?";
  const char* letters = "rwxrwxrwx";
  for (int bit = 8; bit >= 0; --bit) mode += (st.st_mode & (1u << bit)) ? letters[8 - bit] : '-';
  return mode + (S_ISREG(st.st_mode) ? " " + std::to_string(st.st_size) : "");
}

// Everything under `root` but its log and run folders: each entry's kind, mode, size, inode and
// time of change, so that a file replaced, removed or added shows.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (rel == "var/log" || rel == "var/run") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    all[rel] = entryOnDevice(it->path().string()) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_ctim.tv_sec) +
               "." + std::to_string(st.st_ctim.tv_nsec);
  }
  return all;
}

void succeeds(const Words& argv) {
  Result r = runProgram(argv);
  EXPECT_EQ(r.status, 0) << ::testing::PrintToString(argv) << ": " << r.out;
}

struct LayoutCase {
  const char* name;
  Words flags;
  const char* package;       // the build's own package of the layout
  const char* otherPackage;  // the other layout's
  const char* architecture;
  const char* prefix;  // where the jailbreak's files are
  const char* variant;
  const char* belowArm64e;  // an iOS below the first one the layout's arm64e slice serves
  const char* arm64eIos;    // that first one, as the preinst names it
};

class PackageOnLayout : public Device, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void SetUp() override {
    startWith(GetParam().flags);
    char tmpl[] = "/tmp/fl-deb-XXXXXX";
    work = mkdtemp(tmpl);
  }
  void TearDown() override {
    Device::TearDown();
    fs::remove_all(work);
  }
  std::string work;
  std::string jb() const { return root + GetParam().prefix; }
  // The jailbreak's folder relative to the root, as a package's names are: "" or "var/jb/".
  std::string jbRel() const { return GetParam().prefix[0] ? std::string(GetParam().prefix + 1) + "/" : ""; }
  // The device holds each entry of the package's data as the package has it, and nothing else
  // in the folders only FernLoop's package fills.
  void expectHolds(const std::string& deb) {
    auto entries = packageEntries(deb);
    ASSERT_GT(entries.size(), 10u) << deb;
    // A set-user-ID root file is the device's record, its file on this machine 0755.
    std::ifstream setuid(jb() + "/var/lib/dpkg/info/com.tolmaren.fernloop.setuid-root");
    std::set<std::string> recorded;
    for (std::string line; std::getline(setuid, line);) recorded.insert(line.substr(1));
    for (auto& [path, entry] : entries) {
      std::string held = entryOnDevice(root + "/" + path);
      if (recorded.count(path) && held.size() > 3 && held[3] == 'x') held[3] = 's';
      EXPECT_EQ(held, entry) << path;
    }
    std::string helper = std::string(GetParam().prefix) + "/usr/libexec/fernloop/fernloop-root";
    EXPECT_EQ(recorded, (std::set<std::string>{helper.substr(1)}));
    for (const char* owned : {"/Library/MobileSubstrate/DynamicLibraries", "/Library/PreferenceLoader/Preferences/FernLoop"})
      for (auto& e : fs::recursive_directory_iterator(jb() + owned)) {
        std::string rel = e.path().lexically_relative(root).string();
        EXPECT_TRUE(entries.count(rel)) << rel << " is on the device but not in " << deb;
      }
  }
  std::string installedVersion() {
    std::ifstream in(jb() + "/var/lib/dpkg/status");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    EXPECT_TRUE(has(text, "Package: com.tolmaren.fernloop\nStatus: install ok installed\n")) << text;
    return std::regex_search(text, m, std::regex("\nVersion: ([^\n]+)")) ? m[1].str() : "";
  }
  // A package of the device's own architecture and shell, forged by hand.
  std::string forged(const std::string& name, const std::vector<forge::TarMember>& data, const std::string& preinst = "",
                     const std::string& architecture = "", const std::vector<forge::TarMember>& control = {},
                     const std::string& package = "com.tolmaren.fernloop") {
    std::string fields = "Package: " + package + "\nVersion: 9.9\nArchitecture: " +
                          (architecture.empty() ? std::string(GetParam().architecture) : architecture) +
                          "\nMaintainer: Test <test@example.com>\nDescription: forged\n";
    std::vector<forge::TarMember> scripts;
    if (!preinst.empty()) scripts.push_back(forge::file("preinst", 0755, "#!" + std::string(GetParam().prefix) + "/bin/sh\n" + preinst));
    scripts.insert(scripts.end(), control.begin(), control.end());
    std::string file = work + "/" + name + ".deb";
    std::ofstream(file, std::ios::binary) << forge::deb(fields, data, scripts);
    return file;
  }
};

// create and start lay FernLoop out from the build's package: every file and folder with the
// package's mode, recorded as installed in the jailbreak's dpkg database.
TEST_P(PackageOnLayout, TheDeviceHoldsWhatItsPackageShips) {
  expectHolds(GetParam().package);
  EXPECT_EQ(installedVersion(), "1.0.0");
  std::ifstream list(jb() + "/var/lib/dpkg/info/com.tolmaren.fernloop.list");
  std::string listed((std::istreambuf_iterator<char>(list)), {});
  EXPECT_TRUE(has(listed, std::string("\n") + GetParam().prefix + "/Library/MobileSubstrate/DynamicLibraries/FernLoop.dylib\n"))
      << listed;
}

// A second build installed over the first replaces its files, removes what it no longer ships,
// and resprings: the new SpringBoard runs the library just installed.
TEST_P(PackageOnLayout, InstallReplacesTheOldBuildAndResprings) {
  const std::string pane = std::string(GetParam().prefix) + "/Library/PreferenceLoader/Preferences/FernLoop";
  // First a build that ships one file more.
  succeeds({"dpkg-deb", "-R", GetParam().package, work + "/more"});
  std::ofstream(work + "/more" + pane + "/Notes.strings") << "\"Old\" = \"Alt\";\n";
  succeeds({"sed", "-i", "s/^Version: .*/Version: 0.9/", work + "/more/DEBIAN/control"});
  succeeds({"dpkg-deb", "--root-owner-group", "-b", work + "/more", work + "/more.deb"});
  EXPECT_TRUE(has(ok({"install", work + "/more.deb"}), "installed com.tolmaren.fernloop 0.9 ("));
  EXPECT_TRUE(fs::exists(root + pane + "/Notes.strings"));

  succeeds({"sh", std::string(FERNLOOP_PACKAGES_DIR) + "/build-" + GetParam().variant + ".sh", work + "/stage",
            work + "/new.deb", "1.0.1"});
  long before = springBoardPid();
  std::string out = ok({"install", work + "/new.deb"});
  EXPECT_EQ(out, std::string("installed com.tolmaren.fernloop 1.0.1 (") + GetParam().architecture +
                     "), replacing 0.9; SpringBoard resprung\n");
  EXPECT_FALSE(fs::exists(root + pane + "/Notes.strings"));
  expectHolds(work + "/new.deb");
  EXPECT_EQ(installedVersion(), "1.0.1");
  long after = springBoardPid();
  EXPECT_NE(after, before);
  EXPECT_TRUE(has(ok({"status"}), "tweaks loaded: FernLoop")) << ok({"status"});
  // The library SpringBoard has mapped is the file now installed, not the one it replaced.
  std::string dylib = jb() + "/Library/MobileSubstrate/DynamicLibraries/FernLoop.dylib";
  struct stat st {};
  ASSERT_EQ(::stat(dylib.c_str(), &st), 0);
  std::ifstream maps("/proc/" + std::to_string(after) + "/maps");
  bool mapped = false;
  for (std::string line; std::getline(maps, line);) {
    std::stringstream words(line);
    std::string range, perms, offset, dev, path;
    unsigned long inode = 0;
    words >> range >> perms >> offset >> dev >> inode >> path;
    if (path == dylib) mapped = mapped || inode == st.st_ino;
  }
  EXPECT_TRUE(mapped) << dylib;
}

// What an install that was killed left in the run folder, its staging folder, goes with the next
// install, and nothing a link in it leads to goes with it; a running install's folder stays.
TEST_P(PackageOnLayout, TheNextInstallSweepsWhatAKilledOneLeft) {
  const std::string run = root + "/var/run/fernloop", killed = run + "/unpack-2147483000-a1B2c3",
                    running = run + "/unpack-" + std::to_string(getpid()) + "-d4E5f6";
  fs::create_directories(killed + "/data/Library");
  std::ofstream(killed + "/data/Library/half") << "half a package";
  fs::create_directory_symlink(root + "/Library", killed + "/data/linked");
  fs::create_directories(running);
  EXPECT_TRUE(has(ok({"install", GetParam().package}), "installed com.tolmaren.fernloop"));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(root + "/Library/FernLoop/device.plist"));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(run))
    if (e.path().filename().string().rfind("unpack-", 0) == 0) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{running});
}

// What cannot be installed is refused with its reason before anything of the device changes.
TEST_P(PackageOnLayout, InstallRefusesWhatItCannotTakeAndChangesNothing) {
  struct Case {
    std::string what, file, said;
  };
  const std::string pane = std::string(GetParam().prefix).substr(GetParam().prefix[0] ? 1 : 0) +
                           (GetParam().prefix[0] ? "/" : "") + "Library/PreferenceLoader/Preferences/FernLoop/";
  std::ofstream(work + "/text.deb") << "Package: com.tolmaren.fernloop\n";
  forge::TarMember escape = forge::file(pane + "../../../../../../../../../../fl-escaped", 0644, "out\n");
  // A control file of another's, which a control member that is a link would lead to.
  const std::string outsideControl = work + "/outside-control";
  std::ofstream(outsideControl) << "Package: com.tolmaren.fernloop\nVersion: 6.6\nArchitecture: " << GetParam().architecture
                                << "\nMaintainer: Someone <someone@example.com>\nDescription: the text of a file outside the package\n";
  std::vector<Case> cases{
      {"a file that is no package", work + "/text.deb", "is not a package: "},
      {"the other layout's package", GetParam().otherPackage,
       std::string("is a package for a ") + (GetParam().prefix[0] ? "rootful" : "rootless") + " device"},
      {"an iPhone's package", forged("phone", {forge::file(pane + "FernLoop.plist", 0644, "x")}, "", "iphoneos-arm64"),
       "is built for iPhones (iphoneos-arm64)"},
      {"a preinst that refuses", forged("refusing", {forge::file(pane + "FernLoop.plist", 0644, "x")}, "echo 'Not on this phone.' >&2\nexit 3\n"),
       "the preinst of com.tolmaren.fernloop 9.9 refused it (exit status 3), and nothing was installed: Not on this phone."},
      {"an absolute link", forged("absolute", {forge::file(pane + "FernLoop.plist", 0644, "/etc/passwd", '2')}),
       "FernLoop.plist -> /etc/passwd that leads out of the device root"},
      {"a link that climbs out", forged("climbing", {forge::file(pane + "up", 0644, "../../../../../../../..", '2')}),
       "up -> ../../../../../../../.. that leads out of the device root"},
      {"a link that climbs back through a name", forged("through", {forge::file(pane + "dot", 0644, "../dot/../../../../../..", '2')}),
       "that leads out of the device root"},
      {"a member that climbs out", forged("member", {escape}), "cannot unpack"},
      {"a device node", forged("node", {forge::file(pane + "null", 0666, "", '3')}), "which is neither a folder, a file nor a link"},
      {"a name that forges a line of the file list",
       forged("newline", {forge::file(jbRel() + "Library/x\n/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist", 0644, "x")}),
       "Library/x\\n, a name with a control character"},
      {"a file over the supervisor's pid file", forged("pid", {forge::file("var/run/fernloop/launchd.pid", 0644, "1\n")}),
       "ships /var/run/fernloop, over the device's own /var/run/fernloop"},
      {"a file over the package database", forged("status", {forge::file(jbRel() + "var/lib/dpkg/status", 0644, "")}),
       "over the device's own /" + jbRel() + "var/lib/dpkg"},
      {"a file over the user's settings",
       forged("settings", {forge::file("var/mobile/Library/Preferences/com.tolmaren.fernloop.plist", 0644, "")}),
       "over the device's own /var/mobile/Library/Preferences/com.tolmaren.fernloop.plist"},
      {"a control that is a link",
       forged("control-link", {forge::file(pane + "FernLoop.plist", 0644, "x")}, "", "", {forge::file("control", 0644, outsideControl, '2')}),
       "ships in its control ./control, which is neither a folder nor a file"},
  };
  for (const Case& c : cases) {
    auto before = snapshot(root);
    Result r = run({"install", c.file});
    EXPECT_NE(r.status, 0) << c.what << ": " << r.out;
    EXPECT_TRUE(has(r.out, c.said)) << c.what << ": " << r.out;
    EXPECT_TRUE(has(r.out, "nothing was installed")) << c.what << ": " << r.out;
    EXPECT_EQ(snapshot(root), before) << c.what;
    EXPECT_EQ(installedVersion(), "1.0.0") << c.what;
    EXPECT_FALSE(fs::exists("/fl-escaped") || fs::exists("/tmp/fl-escaped")) << c.what;
  }
  // The build's own package, on the phone turned into one with an A12 (arm64e) on an iOS below
  // the layout's arm64e minimum: its own preinst asks the device's sysctl, and refuses in its one
  // sentence. On the device's own iOS, at or past that minimum, the same phone takes it.
  std::string info = root + "/Library/FernLoop/device.plist";
  std::ifstream in(info);
  std::string plist((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::string a12 = std::regex_replace(plist, std::regex("<key>CPUSubtype</key>\\s*<string>1</string>"),
                                       "<key>CPUSubtype</key><string>2</string>");
  std::string older = std::regex_replace(a12, std::regex("<key>SystemVersion</key>\\s*<string>[^<]*</string>"),
                                         std::string("<key>SystemVersion</key><string>") + GetParam().belowArm64e + "</string>");
  ASSERT_NE(a12, plist);
  ASSERT_NE(older, a12);
  std::ofstream(info) << older;
  auto before = snapshot(root);
  Result r = run({"install", GetParam().package});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, std::string("refused it (exit status 1), and nothing was installed: FernLoop cannot work on this device: "
                                     "with an A12 chip or newer (iPhone XS, XR and later) it needs iOS ") +
                             GetParam().arm64eIos + " or later, and this one runs iOS " + GetParam().belowArm64e + "."))
      << r.out;
  EXPECT_EQ(snapshot(root), before);
  std::ofstream(info) << a12;
  EXPECT_TRUE(has(ok({"install", GetParam().package}), "installed com.tolmaren.fernloop 1.0.0 ("));
}

// A package's folders loosen none of the device's: a folder the device has keeps its mode, a new
// one takes the package's without group or other write.
TEST_P(PackageOnLayout, FoldersOfAPackageLoosenNothing) {
  auto looseFolder = [](std::string path) {
    forge::TarMember d = forge::directory(std::move(path));
    d.mode = 0777;
    return d;
  };
  const std::string tweaks = jbRel() + "Library/MobileSubstrate/DynamicLibraries/";
  std::string deb = forged("loose", {looseFolder(tweaks), looseFolder(jbRel() + "Library/Loose/"),
                                     forge::file(jbRel() + "Library/Loose/file", 0644, "x")});
  ok({"install", deb});
  EXPECT_EQ(entryOnDevice(root + "/" + tweaks), "drwxr-xr-x");
  EXPECT_EQ(entryOnDevice(root + "/" + jbRel() + "Library/Loose"), "drwxr-xr-x");
}

// The files of the device with their kinds, modes, sizes and inodes: the same files, not merely
// the same names, though their times may have moved.
std::map<std::string, std::string> filesOf(const std::string& root) {
  auto all = snapshot(root);
  for (auto& [path, entry] : all) entry = entry.substr(0, entry.rfind(' '));
  return all;
}

// A package that fails part-way (a file of it where the device has a folder, after three files
// are in place) is taken back whole: the device holds the very files it held, and the record
// still names the version installed.
TEST_P(PackageOnLayout, AnInstallThatFailsPartWayPutsEverythingBack) {
  const std::string pane = jbRel() + "Library/PreferenceLoader/Preferences/FernLoop/";
  std::string deb = forged("partway", {forge::file(pane + "FernLoop.plist", 0644, "replaced"), forge::file(pane + "a", 0644, "a"),
                                       forge::directory(jbRel() + "Library/Fresh/"), forge::file(jbRel() + "Library/Fresh/b", 0644, "b"),
                                       forge::file("var/mobile", 0644, "over a folder")});
  auto before = filesOf(root);
  Result r = run({"install", deb});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "cannot install /var/mobile: a folder is there; nothing was installed")) << r.out;
  EXPECT_EQ(filesOf(root), before);
  EXPECT_EQ(installedVersion(), "1.0.0");
  EXPECT_TRUE(has(ok({"status"}), "tweaks loaded: FernLoop"));
}

// A sleep of this test process's own, found by its command line ("sleep\0SECONDS"): the cases of
// each layout run at once, and a marker they shared would count the other's processes.
std::string ownSleep(int seconds) { return std::to_string(seconds) + "." + std::to_string(1000 + getpid() % 9000); }
std::string sleepMarker(const std::string& duration) { return std::string("sleep") + '\0' + duration; }

// How many processes of this machine have `marker` in their command line, once those ending have
// ended: waited for five seconds at most (a process namespace ends a moment after its first one).
int processesWith(const std::string& marker) {
  int n = 0;
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
    n = 0;
    for (auto& e : fs::directory_iterator("/proc")) {
      std::ifstream cmdline(e.path() / "cmdline");
      char buf[256];
      cmdline.read(buf, sizeof buf);
      n += std::string(buf, size_t(cmdline.gcount())).find(marker) != std::string::npos;
    }
    if (n == 0) break;
  }
  return n;
}

// A preinst runs confined to the device: it can write nothing outside the root, sees none of the
// caller's environment, and nothing it leaves running outlives it.
TEST_P(PackageOnLayout, APreinstIsConfinedToTheDevice) {
  const std::string outside = work + "/written-by-the-preinst";
  const std::string pane = jbRel() + "Library/PreferenceLoader/Preferences/FernLoop/";
  std::string escaping = forged("escaping", {forge::file(pane + "FernLoop.plist", 0644, "x")},
                                "echo out > " + outside + " || exit 4\n");
  Result r = run({"install", escaping});
  EXPECT_TRUE(has(r.out, "refused it (exit status 4), and nothing was installed")) << r.out;
  EXPECT_FALSE(fs::exists(outside));
  // Inside the root it may write; it sees its own variables and not the caller's.
  std::string inside = forged("inside", {forge::file(pane + "FernLoop.plist", 0644, "x")},
                              "/usr/bin/env > \"$FERNLOOP_ROOT/var/preinst-env\"\n(exec /bin/sleep " + ownSleep(297) + " &)\nexit 0\n");
  Result in = test::device(Words{"--root", root, "install", inside}, test::environment({}, {{"FL_SECRET", "caller's"}}));
  EXPECT_EQ(in.status, 0) << in.out;
  std::ifstream env(root + "/var/preinst-env");
  std::string seen((std::istreambuf_iterator<char>(env)), {});
  EXPECT_TRUE(has(seen, "DPKG_MAINTSCRIPT_NAME=preinst")) << seen;
  EXPECT_FALSE(has(seen, "FL_SECRET")) << seen;
  EXPECT_EQ(processesWith(sleepMarker(ownSleep(297))), 0) << "the preinst's child outlived it";
}

// A preinst that never ends is stopped at its time limit, with all it started; so is one whose
// install is killed.
TEST_P(PackageOnLayout, APreinstThatNeverEndsIsStopped) {
  const std::string pane = jbRel() + "Library/PreferenceLoader/Preferences/FernLoop/";
  const std::string seconds = ownSleep(296);
  std::string endless = forged("endless", {forge::file(pane + "FernLoop.plist", 0644, "x")},
                               "/bin/sleep " + seconds + " & : > \"$FERNLOOP_ROOT/var/run/fernloop/installing\"; /bin/sleep " + seconds + "\n");
  const std::string marker = sleepMarker(seconds);
  auto before = snapshot(root);
  Result r = run({"install", endless}, test::timeLimit(60s));
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(has(r.out, "did not end within 10 seconds and was stopped, and nothing was installed")) << r.out;
  EXPECT_EQ(snapshot(root), before);
  EXPECT_EQ(processesWith(marker), 0);

  test::Child install(test::deviceCommand(Words{"--root", root, "install", endless}));
  for (int i = 0; i < 500 && !fs::exists(root + "/var/run/fernloop/installing"); ++i) std::this_thread::sleep_for(10ms);
  install.signal(SIGKILL);
  install.wait();
  EXPECT_EQ(processesWith(marker), 0) << "the preinst outlived its install";
  // Nor does it outlive its device: stop ends it, and its install says so.
  fs::remove(root + "/var/run/fernloop/installing");
  test::Child stopped(test::deviceCommand(Words{"--root", root, "install", endless}));
  for (int i = 0; i < 500 && !fs::exists(root + "/var/run/fernloop/installing"); ++i) std::this_thread::sleep_for(10ms);
  ok({"stop"});
  EXPECT_EQ(processesWith(marker), 0) << "the preinst outlived its device";
  Result ended = stopped.wait();
  EXPECT_TRUE(has(ended.out, "was ended before it finished, and nothing was installed")) << ended.out;
  ok(Words{"start"} + GetParam().flags);
  EXPECT_TRUE(has(ok({"install", GetParam().package}), "installed com.tolmaren.fernloop 1.0.0"));
}

// Installs of one device at once take their turns: each one said installed is recorded, with
// its files, and none is lost.
TEST_P(PackageOnLayout, InstallsAtOnceTakeTheirTurns) {
  std::vector<std::string> debs;
  for (int i = 0; i < 8; ++i)
    debs.push_back(forged("at-once" + std::to_string(i), {forge::file(jbRel() + "Library/AtOnce/" + std::to_string(i), 0644, "x")}, "",
                          "", {}, "org.example.at-once" + std::to_string(i)));
  std::vector<test::Child> installs;
  for (auto& deb : debs) installs.emplace_back(test::deviceCommand(Words{"--root", root, "install", deb}));
  std::vector<Result> results;
  for (auto& c : installs) results.push_back(c.wait());
  std::ifstream in(jb() + "/var/lib/dpkg/status");
  std::string status((std::istreambuf_iterator<char>(in)), {});
  int installed = 0;
  for (size_t i = 0; i < debs.size(); ++i) {
    bool said = has(results[i].out, "installed org.example.at-once" + std::to_string(i) + " 9.9");
    bool recorded = has(status, "Package: org.example.at-once" + std::to_string(i) + "\n");
    installed += said;
    EXPECT_EQ(said, recorded) << results[i].out;
    EXPECT_EQ(recorded, fs::exists(jb() + "/Library/AtOnce/" + std::to_string(i))) << i;
    if (!said) {
      EXPECT_TRUE(has(results[i].out, "nothing was installed")) << results[i].out;
    }
  }
  EXPECT_GT(installed, 1);
  EXPECT_TRUE(has(status, "Package: com.tolmaren.fernloop\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackageOnLayout,
    ::testing::Values(LayoutCase{"rootful", {"--ios", "14.4"}, FERNLOOP_PACKAGE, FERNLOOP_PACKAGE_ROOTLESS, FERNLOOP_ARCHITECTURE, "",
                                 "rootful", "13.7", "14"},
                      LayoutCase{"rootless", {"--ios", "16.7", "--rootless"}, FERNLOOP_PACKAGE_ROOTLESS, FERNLOOP_PACKAGE,
                                 FERNLOOP_ARCHITECTURE_ROOTLESS, "/var/jb", "rootless", "14.8", "15"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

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
