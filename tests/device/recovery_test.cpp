// recovery_test.cpp — a device that tells the truth under strain: its root turned read-only
// while it runs.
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

}  // namespace
