// devicekit_test.cpp — the device kit: the main loop's C++ face (work, timers, idle checks, the
// dispatch queue on it, child reaping), bounded file reads through the seam, what killed
// processes leave swept, device paths, and property lists in the order of their files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <dispatch/dispatch.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "devicekit/property_list.h"
#include "devicekit/run_loop.h"
#include "devicekit/safe_fs.h"
#include "devicekit/sys.h"
#include "plist_bytes.h"
#include "runner.h"

namespace {

// A fresh folder, removed afterwards.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/fl-kit-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  void write(const std::string& name, const std::string& bytes) const { std::ofstream(path + "/" + name, std::ios::binary) << bytes; }
};

TEST(RunLoop, TimersFireInTimeOrderOnTheManualClock) {
  RunLoop& loop = RunLoop::main();
  loop.useManualClock(100);
  std::vector<std::string> seen;
  loop.addTimer(0.3, [&] { seen.push_back("b@" + std::to_string(loop.now())); });
  loop.addTimer(0.1, [&] { seen.push_back("a@" + std::to_string(loop.now())); });
  uint64_t dropped = loop.addTimer(0.2, [&] { seen.push_back("cancelled"); });
  loop.cancelTimer(dropped);
  loop.advance(0.05);
  EXPECT_TRUE(seen.empty());
  loop.advance(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a@100.100000", "b@100.300000"}));
  EXPECT_DOUBLE_EQ(loop.now(), 101.05);
}

TEST(RunLoop, PerformedWorkRunsLaterAndInOrder) {
  std::vector<int> seen;
  RunLoop::main().perform([&] {
    seen.push_back(1);
    RunLoop::main().perform([&] { seen.push_back(3); });
  });
  RunLoop::main().perform([&] { seen.push_back(2); });
  EXPECT_TRUE(seen.empty());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// An idle check runs once nothing is ready, work that queues more work and due timers
// included, and again each time the loop is next idle until it answers true; one it adds waits
// for the next time. timerDueBy() sees the timers of work, not the loop's upkeep.
TEST(RunLoop, IdleChecksRunWhenNothingIsReady) {
  RunLoop& loop = RunLoop::main();
  loop.useManualClock(0);
  std::vector<std::string> seen;
  loop.perform([&] {
    seen.push_back("work");
    loop.perform([&] { seen.push_back("more work"); });
  });
  loop.addTimer(0, [&] { seen.push_back("due timer"); });
  loop.addTimer(0.2, [&] { seen.push_back("later timer"); });
  int calls = 0;
  loop.whenIdle([&] {
    seen.push_back("check " + std::to_string(++calls));
    if (calls == 1) loop.whenIdle([&] { return seen.push_back("added"), true; });
    return calls == 2;
  });
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"work", "due timer", "more work", "check 1"}));
  loop.addBackgroundTimer(0.1, [] {});
  EXPECT_FALSE(loop.timerDueBy(0.15));
  EXPECT_TRUE(loop.timerDueBy(0.2));
  loop.advance(0.3);
  EXPECT_EQ(seen, (std::vector<std::string>{"work", "due timer", "more work", "check 1", "check 2", "added", "later timer"}));
  EXPECT_FALSE(loop.timerDueBy(100));
  loop.perform([] {});
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 7u);
}

TEST(RunLoop, DispatchAfterWaitsItsDelay) {
  RunLoop& loop = RunLoop::main();
  loop.useManualClock(5);
  double ranAt = -1;
  static double* ranAtSlot = &ranAt;
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 200 * NSEC_PER_MSEC), dispatch_get_main_queue(), nullptr,
                   [](void*) { *ranAtSlot = RunLoop::main().now(); });
  loop.advance(0.199);
  EXPECT_LT(ranAt, 0);
  loop.advance(0.002);
  EXPECT_NEAR(ranAt, 5.2, 1e-6);
}

// However a child ends, the run loop reaps it, with pidfds or on its timer, and says how.
struct ChildCase {
  const char* name;
  bool pidfds;           // whether the kernel offers pidfds
  int signal;            // sent to the child; 0: it exits with status 3
  bool reapedElsewhere;  // someone else in the process waits for it first
};

class ChildReaping : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ChildReaping, ReportsTheEndOnceAndLeavesNoZombie) {
  const ChildCase& c = GetParam();
  RunLoop& loop = RunLoop::main();
  auto pidfdOpen = sys::ops().pidfd_open;
  if (!c.pidfds) sys::ops().pidfd_open = [](pid_t, unsigned) { return errno = ENOSYS, -1; };
  // Released unreaped: the run loop is the reaper under test.
  pid_t pid = test::Child::fork([&] {
                if (c.signal) pause();
                return 3;
              }).release();
  ASSERT_GT(pid, 0);
  std::vector<int> statuses;
  ASSERT_TRUE(loop.watchChild(pid, [&](int status) { statuses.push_back(status); }));
  EXPECT_FALSE(loop.watchChild(pid, [&](int) { statuses.push_back(0); }));
  if (c.signal) ::kill(pid, c.signal);
  if (c.reapedElsewhere) ::waitpid(pid, nullptr, 0);
  for (int i = 0; i < 1000 && statuses.empty(); ++i) loop.advance(0.01);
  loop.advance(0.1);
  sys::ops().pidfd_open = pidfdOpen;
  ASSERT_EQ(statuses.size(), 1u);
  int s = statuses[0];
  if (c.reapedElsewhere) EXPECT_EQ(s, -1);
  else if (c.signal) EXPECT_TRUE(WIFSIGNALED(s) && WTERMSIG(s) == c.signal) << s;
  else EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 3) << s;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(loop.watchChild(pid, nullptr)) << "the watch ended with the child";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildReaping,
                         ::testing::Values(ChildCase{"exits", true, 0, false},
                                           ChildCase{"isKilled", true, SIGKILL, false},
                                           ChildCase{"exitsWithoutPidfds", false, 0, false},
                                           ChildCase{"isTerminatedWithoutPidfds", false, SIGTERM, false},
                                           ChildCase{"isReapedElsewhere", true, 0, true},
                                           ChildCase{"isReapedElsewhereWithoutPidfds", false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file replaced by something that is not a bounded regular file reads as unreadable at once:
// no blocking open, no reading without end. A failing open or read reads as unreadable too.
TEST(Files, OnlyBoundedRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path + "/zero");
  dir.write("big", std::string(sys::kMaxFileSize + 1, 'x'));
  dir.write("fits", std::string(sys::kMaxFileSize, 'x'));
  for (const char* name : {"fifo", "zero", "big"}) {
    bool missing = true;
    EXPECT_FALSE(sys::readFile(dir.path + "/" + name, &missing)) << name;
    EXPECT_FALSE(missing) << name;
  }
  auto fits = sys::readFile(dir.path + "/fits");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), sys::kMaxFileSize);
  bool missing = false;
  EXPECT_FALSE(sys::readFile(dir.path + "/absent", &missing));
  EXPECT_TRUE(missing);

  sys::Ops saved = sys::ops();
  struct Case {
    const char* name;
    void (*breakIt)(sys::Ops&);
  } const cases[] = {
      {"open", [](sys::Ops& o) { o.open = [](const char*, int, mode_t) { return errno = EACCES, -1; }; }},
      {"read", [](sys::Ops& o) { o.read = [](int, void*, size_t) -> ssize_t { return errno = EIO, -1; }; }},
  };
  dir.write("small", "bytes");
  for (const Case& c : cases) {
    c.breakIt(sys::ops());
    bool gone = true;
    auto bytes = sys::readFile(dir.path + "/small", &gone);
    sys::ops() = saved;
    EXPECT_FALSE(bytes) << c.name;
    EXPECT_FALSE(gone) << c.name;
  }
  EXPECT_EQ(sys::readFile(dir.path + "/small"), "bytes");
}

// What a killed process left (a writer's NAME.tmp.PID, an install's unpack-PID-XXXXXX) goes; what
// this process, a running one or a name of another form holds stays. A folder goes with what it
// holds, a link in it removed and never followed.
TEST(Files, WhatAKilledProcessLeftIsSwept) {
  namespace fs = std::filesystem;
  TempDir dir, outside;
  outside.write("kept", "not the sweep's");
  const std::string gone = "2147483000", self = std::to_string(getpid());
  struct Case {
    std::string name;
    bool folder, swept;
  } const cases[] = {
      {"d.plist.tmp." + gone, false, true},
      {"d.plist.tmp." + self, false, false},
      {"d.plist.tmp.1", false, false},  // init runs, though it is no process of ours
      {"d.plist.tmp.12x", false, false},
      {"d.plist.tmp.", false, false},
      {"d.plist.tmp.99999999999", false, false},
      {"e.plist.tmp." + gone, false, false},
      {"unpack-" + gone + "-a1B2c3", true, true},
      {"unpack-" + gone, true, true},
      {"unpack-" + self + "-a1B2c3", true, false},
      {"unpack-a1B2c3", true, false},
      {"unpack--" + gone, true, false},
  };
  for (const Case& c : cases) {
    if (!c.folder) {
      dir.write(c.name, "half");
      continue;
    }
    fs::create_directories(dir.path + "/" + c.name + "/data/Library");
    dir.write(c.name + "/data/Library/half", "half a package");
    fs::create_directory_symlink(outside.path, dir.path + "/" + c.name + "/data/out");
  }
  safe_fs::Dir d(::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir.path);
  ASSERT_TRUE(d);
  safe_fs::sweepStale(d, "d.plist.tmp.");
  safe_fs::sweepStale(d, "unpack-");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.path + "/" + c.name), !c.swept) << c.name;
  EXPECT_EQ(sys::readFile(outside.path + "/kept"), "not the sweep's");
}

TEST(DevicePaths, StayUnderTheRoot) {
  sys::setDeviceRoot("/tmp/device");
  EXPECT_EQ(sys::devicePath("/usr/bin/killall"), "/tmp/device/usr/bin/killall");
  EXPECT_EQ(sys::devicePath("/usr/bin/../../../../etc/passwd"), "/tmp/device/etc/passwd");
  EXPECT_EQ(sys::devicePath("/usr//bin/./uicache"), "/tmp/device/usr/bin/uicache");
  EXPECT_EQ(sys::devicePath("relative"), "relative");
}

// Property lists keep the order of their files' keys, a changed key goes last, and what is no
// property list reads as none; XML writes what it cannot carry as U+FFFD and keeps the rest.
TEST(PropertyLists, KeepTheirFilesOrderAndTheirText) {
  using propertylist::Value;
  Value d = Value::dictionary();
  d.set(u"zeta", Value::ofUtf8("z"));
  d.set(u"alpha", Value::ofBoolean(true));
  d.set(u"mid", Value::ofInteger(42));
  d.set(u"zeta", Value::ofUtf8("last <&> \r\n\t"));
  for (const std::string& bytes : {propertylist::xml(d), propertylist::binary(d)}) {
    auto back = propertylist::read(bytes);
    ASSERT_TRUE(back && back->type == Value::Type::Dictionary);
    std::vector<std::u16string> keys;
    for (auto& m : back->members) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"alpha", u"mid", u"zeta"}));
    EXPECT_TRUE(*back == d) << bytes;
  }
  EXPECT_TRUE(d.remove(u"mid"));
  EXPECT_EQ(d.members.size(), 2u);
  Value odd = Value::ofString(std::u16string(u"a\0b\x01\xD800\xFFFE", 6));
  auto back = propertylist::read(propertylist::xml(odd));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->string, u"a\uFFFDb\uFFFD\uFFFD\uFFFD") << "XML 1.0 holds none of them";
  EXPECT_TRUE(*propertylist::read(propertylist::binary(odd)) == odd) << "the binary format holds them all";
  for (const std::string& garbage : {std::string(), std::string("\x00\xff not a list"), std::string("bplist00")})
    EXPECT_FALSE(propertylist::read(garbage)) << garbage;
}

// What a reader would follow without end is no property list to the device: 1,000 arrays each
// inside the next, and 40 arrays each holding the next twice (2^40 objects reached).
TEST(PropertyLists, DeepOrExplodingBinaryListsAreRefused) {
  using plist_bytes::bigEndian;
  std::vector<std::string> deep, bomb;
  for (int i = 0; i < 999; ++i) deep.push_back("\xA1" + bigEndian(i + 1, 2));
  deep.push_back("\x08");
  for (int i = 0; i < 40; ++i) bomb.push_back("\xA2" + bigEndian(i + 1, 2) + bigEndian(i + 1, 2));
  bomb.push_back("\x08");
  for (auto* objects : {&deep, &bomb}) EXPECT_FALSE(propertylist::read(plist_bytes::binaryList(*objects, 2)));
  // The same shapes within bounds are read.
  std::vector<std::string> fine(deep.end() - 11, deep.end());
  for (int i = 0; i < 10; ++i) fine[i] = "\xA1" + bigEndian(i + 1, 2);
  EXPECT_EQ(propertylist::read(plist_bytes::binaryList(fine, 2))->type, propertylist::Value::Type::Array);
  std::string xml = "<plist><array>";
  for (int i = 0; i < 600; ++i) xml += "<array>";
  EXPECT_FALSE(propertylist::read(xml)) << "XML nested deeper than the device reads";
}

}  // namespace
