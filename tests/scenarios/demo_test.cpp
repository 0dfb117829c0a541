// demo_test.cpp — the demonstration as `make demo` runs it, around its transcript: the pictures
// it leaves beside what it did not make, and its device gone however it is ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "device_command.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Result;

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

}  // namespace
