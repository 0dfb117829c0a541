// recovery_test.cpp — a device that tells the truth under strain: its root turned read-only
// while it runs, a thousand gestures at once while SpringBoard resprings.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "device_command.h"
#include "forge.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Result;
using Words = std::vector<std::string>;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    OwnDevice::SetUp();
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test::Command c;
    c.program = "unshare";
    c.args = {"--mount", "--propagation", "private", "sleep", "600"};
    // Without the superuser, in a user namespace of the caller's, as its root.
    if (::geteuid() != 0) c.args.insert(c.args.begin(), {"--user", "--map-root-user"});
    holder.emplace(c);
    // Its namespace is made before sleep runs: then /proc names sleep.
    for (int i = 0; i < 500 && !has(fileText("/proc/" + std::to_string(holder->pid()) + "/cmdline"), "sleep"); ++i)
      std::this_thread::sleep_for(10ms);
  }
  void TearDown() override {
    inside({"stop"});
    EXPECT_TRUE(processesOf(root).empty()) << "processes left running";
    holder.reset();  // the namespace, and its mount, go with it
    fs::remove_all(root);
  }
  // A program run inside the device's namespace, its errors merged into its output.
  Result in(const Words& argv) {
    test::Command c;
    c.program = "nsenter";
    c.args = {"-t", std::to_string(holder->pid()), "-m"};
    if (::geteuid() != 0) c.args.insert(c.args.end(), {"-U", "--preserve-credentials"});
    c.args.push_back("--");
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
  pid_t launchd = pid_t(std::atol(fileText(root + "/var/run/fernloop/launchd.pid").c_str()));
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

}  // namespace
