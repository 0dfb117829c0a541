// command_line_test.cpp — fernloop-device as a user meets it: its help, the bounds of what it
// is given, the signals kill takes, a log that can be followed, a screenshot that replaces only
// a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
