// recovery_test.cpp — a device that tells the truth under strain: its root turned read-only
// while it runs, a tap whose app cannot start, a thousand gestures at once while SpringBoard
// resprings, two versions of one package installed at the same moment.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "device_command.h"
#include "forge.h"
#include "runner.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Result;
using test::has;
using test::readAll;
using test::Words;

// The processes of this machine whose command line names `root`.
std::vector<pid_t> processesOf(const std::string& root) {
  std::vector<pid_t> pids;
  for (auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "cmdline");
    char buf[4096];
    in.read(buf, sizeof buf);
    if (has(std::string(buf, size_t(in.gcount())), root)) pids.push_back(pid_t(std::atol(e.path().filename().c_str())));
  }
  return pids;
}

// A device of its own, started by the test.
class OwnDevice : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    char tmpl[] = "/tmp/fl-recover-XXXXXX";
    root = mkdtemp(tmpl);
  }
  void TearDown() override {
    run({"stop"});
    EXPECT_TRUE(processesOf(root).empty()) << "processes left running";
    fs::remove_all(root);
  }
  Result run(const Words& args, const test::Conditions& c = {}) {
    Words all{"--root", root};
    all.insert(all.end(), args.begin(), args.end());
    return test::device(all, c);
  }
  std::string ok(const Words& args) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << ": " << r.out;
    return r.out;
  }
};

// ---- A root that turns read-only --------------------------------------------------------------

// The device runs in a mount namespace of its own, where its root is then bound read-only over
// itself: what its processes had open stays open, and every file they open, make, rename or
// remove from then on is refused (EROFS), the superuser's included. The test process is the
// subreaper of what the device's start leaves behind, so that it sees how launchd ends.
class ReadOnlyRoot : public OwnDevice {
 protected:
  std::optional<test::Child> holder;
  void SetUp() override {
    // In a user namespace of its own (bubblewrap's, unshare's) the superuser's folders above
    // the root would be nobody's, and the device rightly refuses such a root.
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace that keeps the owners of / needs the superuser";
    OwnDevice::SetUp();
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test::Command c;
    c.program = "unshare";
    c.args = {"--mount", "--propagation", "private", "sleep", "600"};
    holder.emplace(c);
    // Entered only once it is a namespace of its own: a mount made before would be this
    // machine's.
    std::error_code ec;
    const fs::path own = fs::read_symlink("/proc/self/ns/mnt"), its = "/proc/" + std::to_string(holder->pid()) + "/ns/mnt";
    for (int i = 0; i < 500 && fs::read_symlink(its, ec) == own; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(fs::read_symlink(its, ec), own) << "unshare made no mount namespace";
  }
  void TearDown() override {
    if (!holder) return;
    inside({"stop"});
    EXPECT_TRUE(processesOf(root).empty()) << "processes left running";
    holder.reset();  // the namespace, and its mount, go with it
    fs::remove_all(root);
  }
  // A program run inside the device's namespace, its errors merged into its output.
  Result in(const Words& argv) {
    test::Command c;
    c.program = "nsenter";
    c.args = {"-t", std::to_string(holder->pid()), "-m", "--"};
    c.args.insert(c.args.end(), argv.begin(), argv.end());
    c.mergeErr = true;
    c.timeLimit = 120s;
    return test::run(c);
  }
  Result inside(const Words& args) {
    Words argv{FERNLOOP_DEVICE, "--root", root};
    argv.insert(argv.end(), args.begin(), args.end());
    return in(argv);
  }
  std::string okInside(const Words& args) {
    Result r = inside(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << ": " << r.out;
    return r.out;
  }
  long springBoardPid() {
    std::smatch m;
    std::string s = okInside({"status"});
    return std::regex_search(s, m, std::regex("SpringBoard running \\(pid ([0-9]+)")) ? std::stol(m[1]) : 0;
  }
};

// On a root turned read-only each command that must write fails in words, changing nothing;
// what only reads goes on, SpringBoard and the Settings app still start (without a console),
// and stop ends launchd cleanly; afterwards neither status nor start claims what it cannot know.
TEST_F(ReadOnlyRoot, EveryCommandThatMustWriteSaysWhyAndTheDeviceStillStops) {
  ASSERT_EQ(okInside({"start"}), "device " + root + " started (iOS 14.4)\n");
  okInside({"prefs", "set", "item1", "General/About"});
  pid_t launchd = pid_t(std::atol(readAll(root + "/var/run/fernloop/launchd.pid").c_str()));
  ASSERT_GT(launchd, 0);
  Result bound = in({"mount", "--bind", "-o", "ro", root, root});
  ASSERT_EQ(bound.status, 0) << bound.out;
  ASSERT_NE(in({"touch", root + "/written"}).status, 0) << "the root is still writable";

  struct Case {
    Words args;
    std::string said;
  };
  const std::string domainLock = "cannot open com.tolmaren.fernloop.plist.lock: Read-only file system; nothing was changed";
  const std::vector<Case> cases{
      {{"prefs", "set", "item1", "home"}, domainLock},
      {{"prefs", "set-bool", "enabled", "no"}, domainLock},
      {{"prefs", "unset", "item1"}, domainLock},
      {{"install", FERNLOOP_PACKAGE}, "Read-only file system; nothing was installed"},
      {{"screenshot", root + "/shot.png"}, "cannot write " + root + "/shot.png: Read-only file system"},
      {{"create"}, "Read-only file system"},
      {{"fault", "domain", "garbage"},
       "cannot write " + root + "/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist: Read-only file system"},
      {{"fault", "no-exec", "/usr/bin/killall"}, "cannot make /usr/bin/killall not executable: Read-only file system"},
      {{"fault", "remove-command", "/usr/bin/killall"}, "cannot remove /usr/bin/killall: Read-only file system"},
  };
  for (const Case& c : cases) {
    Result r = inside(c.args);
    EXPECT_GT(r.status, 0) << ::testing::PrintToString(c.args) << ": " << r.out;
    EXPECT_TRUE(has(r.out, c.said)) << ::testing::PrintToString(c.args) << ": " << r.out;
    EXPECT_FALSE(has(r.out, "filesystem_error") || has(r.out, "terminate called")) << r.out;
  }
  EXPECT_EQ(okInside({"prefs", "show"}), "  item1 = \"General/About\"\n");
  EXPECT_TRUE(has(okInside({"menu"}), "1. About"));
  // Jobs still start, their output lost: SpringBoard comes back, the Settings app comes up.
  long before = springBoardPid();
  okInside({"kill", "SpringBoard"});
  okInside({"wait"});
  long after = springBoardPid();
  EXPECT_NE(after, 0) << okInside({"status"});
  EXPECT_NE(after, before);
  okInside({"launch", "com.apple.Preferences"});
  EXPECT_TRUE(has(okInside({"settings"}), "Settings app: running")) << okInside({"log", "launchd"});
  // The pane, the Settings app's own writer of the domain, says so too, and shows what is kept.
  okInside({"open", "FernLoop"});
  for (const Words& gesture : {Words{"fill", "Action 3", "WIFI"}, Words{"flip", "Enabled"}}) {
    Result r = inside(gesture);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "fernloop-device: could not write com.tolmaren.fernloop: " + domainLock.substr(0, domainLock.find(';')) + "\n");
  }
  std::string pane = okInside({"settings"});
  EXPECT_TRUE(has(pane, "Enabled: on\n") && has(pane, "Action 3: \"\"\n")) << pane;

  EXPECT_EQ(okInside({"stop"}), "device " + root + " stopped\n");
  int status = 0;
  ASSERT_EQ(::waitpid(launchd, &status, 0), launchd) << "launchd was not left to this process";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "launchd ended with wait status " << status;
  EXPECT_TRUE(processesOf(root).empty());
  // Its pid file stayed: how launchd ended cannot be told from it.
  std::string said = okInside({"status"});
  EXPECT_TRUE(has(said, "stopped: its root is read-only")) << said;
  Result start = inside({"start"});
  EXPECT_GT(start.status, 0) << start.out;
  EXPECT_TRUE(has(start.out, "Read-only file system")) << start.out;
  EXPECT_TRUE(processesOf(root).empty());
}

// A tap on the Settings icon whose app cannot start fails saying why, as often as it is made;
// once the app can start, the same tap brings it up.
TEST_F(OwnDevice, ATapThatBringsUpNothingSaysWhy) {
  ok({"start"});
  const std::string app = root + "/Applications/Preferences.app/Preferences";
  ok({"fault", "no-exec", "/Applications/Preferences.app/Preferences"});
  for (int i = 0; i < 2; ++i) {
    Result r = run({"launch", "com.apple.Preferences"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "fernloop-device: could not bring up com.apple.Preferences: cannot start Preferences: Permission denied\n");
  }
  EXPECT_TRUE(has(ok({"settings"}), "Settings app: not running"));
  fs::permissions(app, fs::perms::owner_all);
  EXPECT_EQ(ok({"launch", "com.apple.Preferences"}), "");
  EXPECT_TRUE(has(ok({"settings"}), "Settings app: running"));
}

// ---- A thousand gestures during resprings -----------------------------------------------------

// A thousand commands at once, one in twenty of them a respring chosen from the menu: each
// either does its work or fails in words that say what happened. A request that may have
// reached the SpringBoard a respring ended fails saying so; one that reached none (SpringBoard
// between two launches) is asked of the next. None prints the bus's own text, none hangs, and
// the device is whole afterwards.
TEST_F(OwnDevice, AThousandGesturesDuringResprings) {
  ok({"start"});
  ok({"prefs", "set", "item1", "respring"});
  // Two descriptors a child (its output and its pidfd), more than the usual soft limit.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_GE(files.rlim_cur, 2100u) << "too few descriptors for a thousand children";
  const std::string ended = "fernloop-device: org.fernloop.SpringBoard did not answer: it ended before it answered\n";
  // A choice read from one SpringBoard's open menu and made of the next, which has none open.
  const std::string noMenu = "fernloop-device: no menu is open: long-press an icon first (menu [BUNDLE_ID])\n";
  std::vector<Words> commands;
  for (int i = 0; i < 1000; ++i) commands.push_back(i % 20 == 19 ? Words{"choose", "respring"} : Words{"menu"});
  // Every child waits before its exec until all are there: then the thousand run at once.
  int gate[2];
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  std::vector<test::Child> children;
  for (auto& args : commands) {
    Words all{"--root", root};
    all.insert(all.end(), args.begin(), args.end());
    test::Command c = test::deviceCommand(all, test::timeLimit(120s));
    c.beforeExec = [gate] {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
    };
    children.emplace_back(c);
  }
  ::close(gate[1]);
  ::close(gate[0]);
  std::map<std::string, int> outcomes;
  for (size_t i = 0; i < children.size(); ++i) {
    Result r = children[i].wait();
    bool choose = commands[i][0] == "choose";
    EXPECT_FALSE(r.timedOut) << ::testing::PrintToString(commands[i]);
    EXPECT_FALSE(has(r.out, "org.freedesktop") || has(r.out, "DBus")) << r.out;
    if (r.status == 0) {
      EXPECT_TRUE(choose ? r.out == "chose respring\n" : has(r.out, "Menu of Settings:\n  1. respring\n")) << r.out;
      ++outcomes[choose ? "chose" : "menu"];
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(r.out == ended || (choose && r.out == noMenu))
          << ::testing::PrintToString(commands[i]) << ": " << r.out;
      ++outcomes[r.out == ended ? "ended" : r.out == noMenu ? "no menu" : "other"];
    }
  }
  std::string tally;
  for (auto& [what, n] : outcomes) tally += what + " " + std::to_string(n) + ", ";
  std::printf("outcomes: %s\n", tally.c_str());
  EXPECT_GT(outcomes["chose"], 0) << tally;
  EXPECT_GT(outcomes["menu"], 0) << tally;
  ok({"wait"});
  // Every SpringBoard ended by a respring, none because it found no room on the bus.
  std::string launchd = ok({"log", "launchd"});
  EXPECT_FALSE(std::regex_search(launchd, std::regex("SpringBoard\\[[0-9]+\\] exited"))) << launchd;
  std::string status = ok({"status"});
  EXPECT_TRUE(has(status, "SpringBoard running")) << status;
  EXPECT_FALSE(has(status, "SAFE MODE")) << status;
  EXPECT_TRUE(has(ok({"menu"}), "1. respring"));
}

// ---- Two versions of one package at once ------------------------------------------------------

// A package of the device's architecture, forged: `version`'s files under Library/Twice (a file
// both versions ship, holding the version, and sixty of the version's own), no preinst.
std::string twice(const std::string& dir, const std::string& version) {
  std::vector<forge::TarMember> data{forge::directory("Library/Twice/"), forge::file("Library/Twice/version", 0644, version + "\n")};
  for (int i = 0; i < 60; ++i) data.push_back(forge::file("Library/Twice/" + version + "/" + std::to_string(i), 0644, version));
  std::string fields = "Package: org.example.twice\nVersion: " + version + "\nArchitecture: " FERNLOOP_ARCHITECTURE +
                       "\nMaintainer: Test <test@example.com>\nDescription: one package in two versions\n";
  std::string file = dir + "/twice_" + version + ".deb";
  std::ofstream(file, std::ios::binary) << forge::deb(fields, data);
  return file;
}

class TwoVersions : public OwnDevice {
 protected:
  // The version the device's record holds, checking that the files the record lists and the
  // files of the package's folder are both exactly that version's: nothing untracked, nothing
  // listed that is not there.
  std::string wholeInstall() {
    std::string status = readAll(root + "/var/lib/dpkg/status");
    std::smatch m;
    static const std::regex record("Package: org\\.example\\.twice\nStatus: install ok installed\n(?:[^\n]+\n)*?Version: ([^\n]+)\n");
    if (!std::regex_search(status, m, record)) return "no record: " + status;
    std::string version = m[1];
    std::set<std::string> listed, held;
    std::ifstream list(root + "/var/lib/dpkg/info/org.example.twice.list");
    for (std::string line; std::getline(list, line);)
      if (line.rfind("/Library/Twice/", 0) == 0 && !fs::is_directory(root + line)) listed.insert(line.substr(1));
    for (auto& e : fs::recursive_directory_iterator(root + "/Library/Twice"))
      if (e.is_regular_file()) held.insert(e.path().lexically_relative(root).string());
    std::set<std::string> shipped{"Library/Twice/version"};
    for (int i = 0; i < 60; ++i) shipped.insert("Library/Twice/" + version + "/" + std::to_string(i));
    EXPECT_EQ(held, shipped) << version;
    EXPECT_EQ(listed, shipped) << version;
    EXPECT_EQ(readAll(root + "/Library/Twice/version"), version + "\n");
    return version;
  }
};

// v1 and v2 installed at the same moment, a few rounds: each install says what it did, and
// its words tell the order (each names the version it replaced); the one installed last is what
// the device holds and records, whole. Then the other one installs over it.
TEST_F(TwoVersions, InstalledAtOnceLeaveOneWholeInstall) {
  ok({"start"});
  char tmpl[] = "/tmp/fl-twice-XXXXXX";
  struct Removed {
    std::string dir;
    ~Removed() { fs::remove_all(dir); }
  } work{mkdtemp(tmpl)};
  const std::string v1 = twice(work.dir, "1.0"), v2 = twice(work.dir, "2.0");
  const std::string arch = std::string(" (") + FERNLOOP_ARCHITECTURE + ")";
  auto otherOf = [](const std::string& v) { return v == "1.0" ? std::string("2.0") : std::string("1.0"); };
  std::string current;  // what the device holds before the round
  for (int round = 0; round < 3; ++round) {
    test::Child a(test::deviceCommand({"--root", root, "install", v1})), b(test::deviceCommand({"--root", root, "install", v2}));
    std::map<std::string, Result> said{{"1.0", a.wait()}, {"2.0", b.wait()}};
    const std::string both = said["1.0"].out + said["2.0"].out;
    std::map<std::string, std::string> replaced;  // "" when installed over nothing; absent when refused
    for (auto& [version, r] : said) {
      std::smatch m;
      if (r.status == 0) {
        const std::string escaped = std::regex_replace(version, std::regex("\\."), "\\.");
        ASSERT_TRUE(std::regex_match(r.out, m, std::regex("installed org\\.example\\.twice " + escaped +
                                                          " \\(.*\\)(?:, replacing ([0-9.]+))?; SpringBoard resprung\n")))
            << r.out;
        replaced[version] = m[1];
      } else {
        EXPECT_TRUE(has(r.out, "nothing was installed")) << r.out;
      }
    }
    std::vector<std::string> last;
    for (auto& [version, what] : replaced) {
      std::string other = otherOf(version);
      if (!replaced.count(other) ? what == current : what == other && replaced[other] == current) last.push_back(version);
    }
    ASSERT_EQ(last.size(), 1u) << "round " << round << ", over " << current << ": " << both;
    EXPECT_EQ(wholeInstall(), last[0]) << "round " << round << ": " << both;
    current = otherOf(last[0]);
    EXPECT_EQ(ok({"install", current == "1.0" ? v1 : v2}),
              "installed org.example.twice " + current + arch + ", replacing " + last[0] + "; SpringBoard resprung\n");
    EXPECT_EQ(wholeInstall(), current);
  }
  EXPECT_TRUE(has(ok({"status"}), "tweaks loaded: FernLoop"));
}

}  // namespace
