// faults_test.cpp — a device under faults: each test breaks something the way a phone breaks
// and checks that nothing is lost and nothing hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "hostkit/layout.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
};

class Device : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    char tmpl[] = "/tmp/fl-fault-XXXXXX";
    root = mkdtemp(tmpl);
    ASSERT_EQ(run("start").status, 0);
  }
  void TearDown() override {
    run("stop");
    // Nothing of the device may outlive it.
    EXPECT_EQ(processesOfDevice(), 0) << "processes left running";
    fs::remove_all(root);
  }
  Result run(const std::string& args) {
    std::string cmd = std::string(FERNLOOP_DEVICE) + " --root " + root + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  std::string ok(const std::string& args) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    return r.out;
  }
  std::string log() { return ok("log"); }
  static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
  long springBoardPid() {
    std::smatch m;
    std::string s = ok("status");
    return std::regex_search(s, m, std::regex("SpringBoard running \\(pid ([0-9]+)")) ? std::stol(m[1]) : 0;
  }
  long residentKiB(const char* name) {
    std::smatch m;
    std::string s = ok("status");
    return std::regex_search(s, m, std::regex(std::string(name) + " running \\(pid [0-9]+, ([0-9]+) KiB")) ? std::stol(m[1]) : 0;
  }
  int processesOfDevice() {
    int count = 0;
    for (auto& e : fs::directory_iterator("/proc")) {
      std::ifstream in(e.path() / "cmdline");
      std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (has(cmdline, root)) ++count;
    }
    return count;
  }
};

// A home or search request belongs to the launch it was made for: neither a later launch by
// hand nor the launch a page item causes brings it back.
TEST_F(Device, ARequestBelongsToTheLaunchItWasMadeFor) {
  ok("prefs set item1 search");
  ok("prefs set item2 General/About");
  ok("menu");
  ok("choose 2");  // search: the Settings app launches into its search
  EXPECT_TRUE(has(ok("settings"), "search: active, focused"));
  ok("kill Preferences 9");
  ok("launch com.apple.Preferences");  // the user opens it from its icon
  std::string s = ok("settings");
  EXPECT_TRUE(has(s, "running")) << s;
  EXPECT_TRUE(has(s, "search: inactive")) << s;
  ok("kill Preferences 9");
  ok("menu");
  ok("choose 2");
  ok("kill Preferences 9");
  ok("menu");
  ok("choose 1");  // About, with the search chosen before still unanswered by a launch
  s = ok("settings");
  EXPECT_TRUE(has(s, "pages: ROOT > General > About")) << s;
  EXPECT_TRUE(has(s, "search: inactive")) << s;
}

TEST_F(Device, FiftyResprings) {
  ok("prefs set item1 respring");
  ok("prefs set item2 General/About");
  long first = springBoardPid();
  for (int i = 0; i < 50; ++i) {
    std::string menu = ok("menu");
    ASSERT_TRUE(has(menu, "1. About") && has(menu, "2. respring")) << i << ": " << menu;
    ok("choose 2");
  }
  std::string menu = ok("menu");
  EXPECT_TRUE(has(menu, "2. respring")) << menu;
  EXPECT_NE(springBoardPid(), first);
  EXPECT_FALSE(has(ok("status"), "SAFE MODE"));
}

TEST_F(Device, AMissingOrNonExecutableCommandLeavesSpringBoardUp) {
  ok("prefs set item1 respring");
  ok("prefs set item2 uicache");
  long pid = springBoardPid();
  ok("fault remove-command /usr/bin/killall");
  ok("menu");
  ok("choose 2");  // respring
  ok("fault no-exec /usr/bin/uicache");
  ok("menu");
  ok("choose 1");  // uicache
  EXPECT_EQ(springBoardPid(), pid);
  std::string l = log();
  EXPECT_TRUE(has(l, "could not start /usr/bin/killall SpringBoard")) << l;
  EXPECT_TRUE(has(l, "could not start /usr/bin/uicache")) << l;
  EXPECT_TRUE(has(l, "brought up com.apple.Preferences (launching it)")) << l;
  EXPECT_TRUE(has(ok("settings"), "Settings app: running"));
}

TEST_F(Device, ABrokenDomainFileKeepsTheLastGoodItems) {
  ok("prefs set item1 WIFI");
  ok("prefs set item2 General/About");
  long pid = springBoardPid();
  std::string good = ok("menu");
  for (const char* broken : {"truncated", "garbage"}) {
    ok(std::string("fault domain ") + broken);
    EXPECT_EQ(ok("menu"), good) << broken;
  }
  // Values of the wrong type cost their own keys: item1 a number, item2 a list, enabled a
  // dictionary (read as NO), so no item shows, and the stock items stay.
  ok("fault domain wrong-types");
  std::string wrong = ok("menu");
  EXPECT_FALSE(has(wrong, "Wifi") || has(wrong, "About")) << wrong;
  EXPECT_TRUE(has(wrong, "Bluetooth")) << wrong;
  // The settings pane writes a good file again: the wrong values go, a new item comes.
  ok("prefs unset item2");
  ok("prefs unset enabled");
  ok("prefs set item1 DISPLAY");
  EXPECT_TRUE(has(ok("menu"), "1. Display")) << "a good file after the broken ones";
  EXPECT_EQ(springBoardPid(), pid);
}

TEST_F(Device, TenThousandRequestsInABurst) {
  ok("prefs set item1 home");
  ok("menu");
  ok("choose 1");
  long before = residentKiB("Preferences");
  ASSERT_GT(before, 0);
  ok("post fernLoop.goGome 5000");
  ok("post fernLoop.search 5000");
  std::string s = ok("settings");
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
  ok("prefs set item1 home");
  ok("menu");
  ok("choose 1");  // the Settings app runs too
  ok("fault kill-bus");
  std::string s = ok("status");
  EXPECT_TRUE(has(s, "stopped: its bus is gone")) << s;
  for (int i = 0; i < 100 && processesOfDevice() > 0; ++i) usleep(50000);
  EXPECT_EQ(processesOfDevice(), 0);
  std::ifstream console(layout::Layout{root}.consoleFile());
  std::string text((std::istreambuf_iterator<char>(console)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(text, "SpringBoard: the device bus is gone; exiting")) << text;
  EXPECT_TRUE(has(text, "Preferences: the device bus is gone; exiting")) << text;
  Result r = run("menu");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "lost its bus") || has(r.out, "not running")) << r.out;
}

}  // namespace
