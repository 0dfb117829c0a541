// host_test.cpp — run loop, Darwin notify center, property lists and the preference store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "host/notify.h"
#include "host/task.h"
#include "hostkit/controls.h"
#include "host/plist.h"
#include "host/prefs.h"
#include <dispatch.h>

#include "devicekit/run_loop.h"
#include "devicekit/sys.h"
#include "plist_bytes.h"
#include "support.h"

namespace {

using test::str;

TEST(RunLoop, TimersFireInTimeOrderOnTheManualClock) {
  RunLoop& loop = RunLoop::main();
  // The main loop is one object shared by the tests, so a test that depends on time sets its own
  // starting point.
  loop.useManualClock(100);
  std::vector<std::string> seen;
  loop.addTimer(0.3, [&] { seen.push_back("b@" + std::to_string(loop.now())); });
  // Added after the 0.3 timer but due earlier, so firing in order of registration would give b
  // before a.
  loop.addTimer(0.1, [&] { seen.push_back("a@" + std::to_string(loop.now())); });
  uint64_t dropped = loop.addTimer(0.2, [&] { seen.push_back("cancelled"); });
  // The cancelled timer was due at 100.2, between the other two, so a cancel without effect would
  // show up in the middle of the list.
  loop.cancelTimer(dropped);
  loop.advance(0.05);
  EXPECT_TRUE(seen.empty());
  // One step from 100.05 to 101.05 passes both due times. Each callback must still read its own
  // due time, 100.1 and 100.3, and not the end of the step.
  loop.advance(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a@100.100000", "b@100.300000"}));
  EXPECT_DOUBLE_EQ(loop.now(), 101.05);
}

TEST(RunLoop, PerformedWorkRunsLaterAndInOrder) {
  std::vector<int> seen;
  RunLoop::main().perform([&] {
    seen.push_back(1);
    // Queued from inside running work, so it goes behind the 2 that is already waiting. Running it
    // on the spot would give 1, 3, 2.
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
  // A delay of zero makes the timer due at once. It runs after the work queued at the start but
  // before the work that this work queued, as the first expected list shows.
  loop.addTimer(0, [&] { seen.push_back("due timer"); });
  loop.addTimer(0.2, [&] { seen.push_back("later timer"); });
  int calls = 0;
  loop.whenIdle([&] {
    seen.push_back("check " + std::to_string(++calls));
    // The check added here answers true straight away, so it is due to run once. Added during the
    // first idle moment, it must not run in that same moment.
    if (calls == 1) loop.whenIdle([&] { return seen.push_back("added"), true; });
    return calls == 2;
  });
  // At this idle point only "check 1" runs. It answered false and stays for another round, and the
  // one it added waits with it.
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"work", "due timer", "more work", "check 1"}));
  // The background timer is due at 0.1 but is not counted, so the answer for 0.15 is false. The
  // ordinary timer at 0.2 makes the next answer true.
  loop.addBackgroundTimer(0.1, [] {});
  EXPECT_FALSE(loop.timerDueBy(0.15));
  EXPECT_TRUE(loop.timerDueBy(0.2));
  // The loop is idle again before the clock reaches 0.2, so both waiting checks come ahead of the
  // later timer.
  loop.advance(0.3);
  EXPECT_EQ(seen, (std::vector<std::string>{"work", "due timer", "more work", "check 1", "check 2", "added", "later timer"}));
  EXPECT_FALSE(loop.timerDueBy(100));
  // New work makes the loop busy and then idle once more. The count staying at seven shows that
  // both checks left after answering true.
  loop.perform([] {});
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 7u);
}

TEST(RunLoop, DispatchAfterWaitsItsDelay) {
  RunLoop& loop = RunLoop::main();
  loop.useManualClock(5);
  double ranAt = -1;
  // dispatch_after_f takes a plain function pointer, so the callback can capture nothing and
  // reaches ranAt through a static pointer.
  static double* ranAtSlot = &ranAt;
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 200 * NSEC_PER_MSEC), mainDispatchQueue(), nullptr,
                   [](void*) { *ranAtSlot = RunLoop::main().now(); });
  // The delay ends at 5.2. At 5.199 nothing may have run; the next step goes to 5.201, yet the
  // callback must read about 5.2, with a small tolerance for floating point.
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
  // Fails the way a kernel without the call does, returning -1 with errno set to ENOSYS, so the
  // loop has to notice the end of the child without a pidfd.
  if (!c.pidfds) sys::ops().pidfd_open = [](pid_t, unsigned) { return errno = ENOSYS, -1; };
  pid_t pid = fork();
  if (pid == 0) {
    // A child meant to be signalled sleeps here until the signal ends it. The others go straight
    // to _exit, which skips the exit handlers and buffered output copied from the test process.
    if (c.signal) pause();
    _exit(3);
  }
  ASSERT_GT(pid, 0);
  std::vector<int> statuses;
  // The first watch is accepted and a second on the same pid is refused. If the refused callback
  // were kept all the same, its 0 would make the list of statuses too long.
  ASSERT_TRUE(loop.watchChild(pid, [&](int status) { statuses.push_back(status); }));
  EXPECT_FALSE(loop.watchChild(pid, [&](int) { statuses.push_back(0); }));
  if (c.signal) ::kill(pid, c.signal);
  // This blocks until the child has ended and takes its status, so the loop can no longer learn
  // how it ended and must report -1.
  if (c.reapedElsewhere) ::waitpid(pid, nullptr, 0);
  // The bound turns a lost report into a failed assertion below instead of an endless loop.
  for (int i = 0; i < 1000 && statuses.empty(); ++i) loop.advance(0.01);
  // A little more time after the first report, so that a second one would be caught by the size
  // check.
  loop.advance(0.1);
  // The table of system calls is shared by the process, so the entry is put back before the
  // assertions, which may leave the test early.
  sys::ops().pidfd_open = pidfdOpen;
  ASSERT_EQ(statuses.size(), 1u);
  int s = statuses[0];
  if (c.reapedElsewhere) EXPECT_EQ(s, -1);
  else if (c.signal) EXPECT_TRUE(WIFSIGNALED(s) && WTERMSIG(s) == c.signal) << s;
  else EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 3) << s;
  // With WNOHANG, 0 would mean a child still running and the pid itself a zombie collected only
  // now. Only -1 with ECHILD says that nothing is left to wait for.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(loop.watchChild(pid, nullptr)) << "the watch ended with the child";
}

// Three endings, namely a normal exit, a signal and a wait elsewhere, are run both with and
// without pidfds. The last argument makes the case name part of the test name, so names are
// limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChildReaping,
                         ::testing::Values(ChildCase{"exits", true, 0, false},
                                           ChildCase{"isKilled", true, SIGKILL, false},
                                           ChildCase{"exitsWithoutPidfds", false, 0, false},
                                           ChildCase{"isTerminatedWithoutPidfds", false, SIGTERM, false},
                                           ChildCase{"isReapedElsewhere", true, 0, true},
                                           ChildCase{"isReapedElsewhereWithoutPidfds", false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The observers are plain functions without captured state, so what they see is collected here.
std::vector<std::string> darwinSeen;
void darwinFirst(CFNotificationCenterRef, void*, CFStringRef name, const void* object, CFDictionaryRef info) {
  // The suffix appears only if an object or a dictionary is delivered, which makes a leaked
  // payload visible in the comparison.
  darwinSeen.push_back("first:" + name->utf8() + (object || info ? ":payload" : ""));
}
void darwinSecond(CFNotificationCenterRef, void*, CFStringRef name, const void*, CFDictionaryRef) {
  darwinSeen.push_back("second:" + name->utf8());
}

TEST(DarwinCenter, DeliversAsynchronouslyInRegistrationOrderByNameOnly) {
  auto center = CFNotificationCenterGetDarwinNotifyCenter();
  CFNotificationCenterAddObserver(center, nullptr, darwinFirst, str("x.y/Z"), nullptr, 0);
  CFNotificationCenterAddObserver(center, nullptr, darwinSecond, str("x.y/Z"), nullptr, 0);
  // Quotes and a backslash in the name check that names are matched as they are, without being
  // parsed or escaped.
  CFNotificationCenterAddObserver(center, nullptr, darwinSecond, str("other \"quoted\\\""), nullptr, 0);
  int marker = 0;
  // Both pointers must be dropped on the way: the expected "first:x.y/Z" has no ":payload" suffix.
  CFNotificationCenterPostNotification(center, str("x.y/Z"), &marker, &marker, YES);
  EXPECT_TRUE(darwinSeen.empty());  // never inside post
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(darwinSeen, (std::vector<std::string>{"first:x.y/Z", "second:x.y/Z"}));
  darwinSeen.clear();
  CFNotificationCenterPostNotification(center, str("other \"quoted\\\""), nullptr, nullptr, YES);
  // A name without an observer must add nothing, so only the quoted name is expected after the
  // loop has run.
  CFNotificationCenterPostNotification(center, str("unobserved"), nullptr, nullptr, YES);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(darwinSeen, (std::vector<std::string>{"second:other \"quoted\\\""}));
}

TEST(PropertyLists, BothFormatsRoundTrip) {
  // The values cover a boolean, strings, a negative integer, a nested array and a real number, so
  // each has to survive both writers.
  auto d = test::dict({{"enabled", test::boolean(false)}, {"item1", str("General/About")},
                       {"n", test::number(-3)}, {"list", test::array({str("a"), test::number(2)})},
                       {"r", NSNumber::withDouble(1.5)}});
  for (bool binary : {false, true}) {
    std::string bytes = binary ? plist::writeBinary(d) : plist::writeXML(d);
    ASSERT_FALSE(bytes.empty());
    // The reader gets only the bytes and has to tell XML from binary by itself.
    StrongId back = plist::read(bytes);
    ASSERT_TRUE(back) << binary;
    EXPECT_TRUE(back->isEqual(d.get())) << binary;
  }
}

TEST(PropertyLists, GarbageIsNotAPropertyList) {
  std::string xml = plist::writeXML(test::dict({{"item1", str("WIFI")}}));
  // Empty input, plain text, XML cut in half, and two inputs that begin like a binary list but are
  // too short, at 8 and 15 bytes, for the 32-byte trailer the format ends with.
  for (const std::string& bad : {std::string(), std::string("garbage \x01\x02"), xml.substr(0, xml.size() / 2),
                                 std::string("bplist00"), std::string("bplist00\xff\xff\xff\xff\xff\xff\xff", 15)})
    EXPECT_FALSE(plist::read(bad)) << bad.size();
}

TEST(PropertyLists, NulInsideKeysAndStringsIsNoCrash) {
  // {"a\0b": "x\0y", "item1": "WIFI"}: libplist's own getters abort on such text.
  const std::string bytes(
      "\x62\x70\x6C\x69\x73\x74\x30\x30\xD2\x01\x02\x03\x04\x53\x61\x00\x62\x55\x69\x74\x65\x6D\x31\x53\x78\x00"
      "\x79\x54\x57\x49\x46\x49\x08\x0D\x11\x17\x1B\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
      "\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x20",
      69);
  // The length 69 is passed with the literal because the text contains zero bytes, and a string
  // built without it would stop at the first.
  auto d = ref_cast<NSDictionary>(plist::read(bytes));
  ASSERT_TRUE(d);
  auto* item = obj_cast<NSString>(d->objectForKey(u"item1"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->utf8(), "WIFI");
  // Every code unit is kept, in keys and values, and written back the same.
  auto* value = obj_cast<NSString>(d->objectForKey(std::u16string_view(u"a\0b", 3)));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->units, std::u16string(u"x\0y", 3));
  // The comparison is against the first result, so a NUL lost in writing or in the second read
  // would make the two unequal.
  StrongId again = plist::read(plist::writeBinary(d));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isEqual(d.get()));
}

using plist_bytes::bigEndian;
using plist_bytes::binaryList;

// Files that would take memory or stack without bound are refused as they are read.
TEST(PropertyLists, HostileFilesAreRefused) {
  std::vector<std::string> bomb;  // 40 levels, each an array holding the next one twice: 2^40 leaves
  // Object i names object i + 1 twice, so 41 small objects are enough for 2^40 leaves. The number
  // of objects or bytes in the file therefore says little about the cost of expanding it.
  for (int i = 0; i < 40; ++i) bomb.push_back("\xA2" + bigEndian(i + 1, 1) + bigEndian(i + 1, 1));
  bomb.push_back("\x51x");
  std::vector<std::string> deep;  // 100,000 arrays, each holding the next
  // References take four bytes here because 100,000 objects cannot be numbered in two, which end
  // at 65,535.
  for (int i = 0; i < 100000; ++i) deep.push_back("\xA1" + bigEndian(i + 1, 4));
  deep.push_back("\xA0");
  std::string deepXML = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 40000; ++i) deepXML += "<array>";
  for (int i = 0; i < 40000; ++i) deepXML += "</array>";
  deepXML += "</plist>";
  // Object 0 refers to itself, so following references without a check would not end.
  std::vector<std::string> selfLoop{"\xA1" + bigEndian(0, 1)};
  // The list has a single object, so reference 7 points at nothing.
  std::vector<std::string> outOfRange{"\xA1" + bigEndian(7, 1)};
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"reference bomb", binaryList(bomb, 1)}, {"deep binary", binaryList(deep, 4)}, {"deep XML", deepXML},
               {"an array holding itself", binaryList(selfLoop, 1)}, {"a reference past the end", binaryList(outOfRange, 1)}};
  for (auto& c : cases) EXPECT_FALSE(plist::read(c.bytes)) << c.name;
  // Just below the limits, the same shapes are read.
  std::vector<std::string> shallow(deep.end() - 400, deep.end());
  // The copied entries still refer to objects near 100,000. The first 399 are rewritten so that
  // entry i holds entry i + 1 of the short list, and the empty array at the end stays as it is.
  for (size_t i = 0; i + 1 < shallow.size(); ++i) shallow[i] = "\xA1" + bigEndian(i + 1, 4);
  EXPECT_TRUE(plist::read(binaryList(shallow, 4)));
}

// Dates past what an XML date holds are written at the end of its range, not converted out
// of range; binary lists keep them as they are.
TEST(PropertyLists, FarDatesAreWrittenWithoutOverflow) {
  // Two values lie far outside any calendar, one is too large for a signed 32-bit count of
  // seconds, and the last is not a number, which fails every range comparison.
  for (double t : {1e300, -1e300, 3.5e9, std::nan("")}) {
    auto date = makeInstance<NSDate>();
    date->secondsSince2001 = t;
    auto d = test::dict({{"when", date}});
    EXPECT_FALSE(plist::writeXML(d).empty()) << t;
    auto back = ref_cast<NSDictionary>(plist::read(plist::writeBinary(d)));
    ASSERT_TRUE(back) << t;
    auto* again = obj_cast<NSDate>(back->objectForKey(u"when"));
    ASSERT_TRUE(again);
    // NaN is not equal even to itself, so for that value the test asks only that a date comes
    // back.
    if (!std::isnan(t)) {
      EXPECT_EQ(again->secondsSince2001, t);
    }
  }
}

TEST(PropertyLists, DataAndDatesCompareByValue) {
  // The lambda is called on the spot because the data object needs a statement to fill it, while
  // the dictionary's initialiser takes only expressions. One copy then comes from the binary form
  // and the other from XML, so equality covers both.
  auto a = plist::read(plist::writeBinary(test::dict({{"d", [] {
                                                  auto data = makeInstance<NSData>();
                                                  data->bytes = {1, 2, 3};
                                                  return StrongId(data);
                                                }()}})));
  auto b = plist::read(plist::writeXML(a));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->isEqual(b));
}

// A domain replaced by something that is not a bounded regular file reads as unreadable at
// once: no blocking open, no reading without end.
TEST(Files, OnlyBoundedRegularFilesAreRead) {
  test::DeviceRoot root;
  std::string dir = root.path();
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "/zero");
  // One byte over the limit, while "fits" is exactly at it: the limit itself is still allowed.
  root.write("big", std::string(sys::kMaxFileSize + 1, 'x'));
  root.write("fits", std::string(sys::kMaxFileSize, 'x'));
  for (const char* name : {"fifo", "zero", "big"}) {
    // Starts as true so that readFile has to clear it. A file that is there but refused must not
    // be reported as absent.
    bool missing = true;
    EXPECT_FALSE(sys::readFile(dir + "/" + name, &missing)) << name;
    EXPECT_FALSE(missing) << name;
  }
  auto fits = sys::readFile(dir + "/fits");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), sys::kMaxFileSize);
}

// Each call of the seam failing, and what the platform does about it: a domain that cannot be
// opened or read changes nothing; a program that cannot be started raises, and is recorded as
// not started; a child whose pidfd cannot be had is still reaped.
TEST(SystemCalls, EachFailureIsSurvived) {
  test::DeviceRoot root;
  // A real executable script under the device root, so the later launches have something to find
  // at /usr/bin/true.
  root.write("usr/bin/true", "#!/bin/sh\nexit 0\n", 0755);
  test::writeDomain(root, test::dict({{"flag", test::boolean(true)}}));
  auto prefs = HBPreferences::alloc()->initWithIdentifier(str("com.tolmaren.fernloop"));
  BOOL flag = NO;
  prefs->registerBool(&flag, NO, str("flag"));
  ASSERT_EQ(flag, YES);
  // The file now says false while flag still holds YES. A failed reload must leave the YES, so
  // falling back to the default or reading the new value would both show.
  test::writeDomain(root, test::dict({{"flag", test::boolean(false)}}));
  sys::Ops saved = sys::ops();
  struct Case {
    const char* name;
    void (*breakIt)(sys::Ops&);
  } fileCases[] = {
      {"open", [](sys::Ops& o) { o.open = [](const char*, int, mode_t) { return errno = EACCES, -1; }; }},
      {"read", [](sys::Ops& o) { o.read = [](int, void*, size_t) -> ssize_t { return errno = EIO, -1; }; }},
  };
  for (const Case& c : fileCases) {
    c.breakIt(sys::ops());
    prefs->reload();
    // The whole table is restored before the check, so the next case breaks one call only.
    sys::ops() = saved;
    EXPECT_EQ(flag, YES) << c.name;
  }
  // With the calls restored the same file now gives NO, which shows that the earlier YES was due
  // to the failures and not to a reload that does nothing.
  prefs->reload();
  EXPECT_EQ(flag, NO);

  std::vector<NSTask::Launch> launches;
  hostkit::setLaunchWatcher([&](const NSTask::Launch& l) { launches.push_back(l); });
  // posix_spawn returns its error number and does not use errno, so this returns EAGAIN directly.
  sys::ops().posix_spawn = [](pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                              char* const*, char* const*) { return EAGAIN; };
  auto task = NSTask::new_();
  task->setLaunchPath(str("/usr/bin/true"));
  EXPECT_THROW(task->launch(), NSException);
  sys::ops() = saved;
  // The watcher is told about an attempt that failed too, and the exception does not keep the
  // record from being made.
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_FALSE(launches[0].started);

  sys::ops().pidfd_open = [](pid_t, unsigned) { return errno = ENOSYS, -1; };
  auto child = NSTask::new_();
  child->setLaunchPath(str("/usr/bin/true"));
  child->launch();
  // The table is put back as soon as launch returns. The child must then be collected within the
  // bounded number of steps below, although no pidfd could be opened for it.
  sys::ops() = saved;
  for (int i = 0; i < 400 && hostkit::unreapedChildren() > 0; ++i) RunLoop::main().advance(0.01);
  EXPECT_EQ(hostkit::unreapedChildren(), 0u);
  // The watcher refers to the local list launches, so it has to be removed before the test
  // returns.
  hostkit::setLaunchWatcher(nullptr);
}

TEST(DevicePaths, StayUnderTheRoot) {
  sys::setDeviceRoot("/tmp/device");
  EXPECT_EQ(sys::devicePath("/usr/bin/killall"), "/tmp/device/usr/bin/killall");
  // The first two ".." use up usr and bin, and the other two find nothing left to remove, so the
  // path stops at the root and goes on with etc/passwd below it.
  EXPECT_EQ(sys::devicePath("/usr/bin/../../../../etc/passwd"), "/tmp/device/etc/passwd");
  // Empty parts and "." are dropped, so different spellings of a path lead to one place.
  EXPECT_EQ(sys::devicePath("/usr//bin/./uicache"), "/tmp/device/usr/bin/uicache");
  // Only absolute paths are moved under the root; a relative one comes back unchanged.
  EXPECT_EQ(sys::devicePath("relative"), "relative");
}

class PreferenceStore : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  // flag starts nonzero, so a NO after bind() must have been written by the registration.
  BOOL flag = 7, on = 7;
  StrongId object;
  // Declared after the variables it is bound to, so this reference is released before they are
  // destroyed. The registration holds their addresses.
  Ref<HBPreferences> prefs;
  // A separate step and not part of SetUp, so a test can write the domain first or leave it out.
  // The three defaults differ: NO, YES and nil.
  void bind() {
    prefs = HBPreferences::alloc()->initWithIdentifier(str("com.tolmaren.fernloop"));
    prefs->registerBool(&flag, NO, str("flag"));
    prefs->registerBool(&on, YES, str("on"));
    prefs->registerObject(object.slot(), nullptr, str("item1"));
  }
};

TEST_F(PreferenceStore, MissingDomainGivesDefaultsAtOnce) {
  bind();
  EXPECT_EQ(flag, NO);
  EXPECT_EQ(on, YES);
  EXPECT_FALSE(object);
}

TEST_F(PreferenceStore, ValuesArePresentWhenRegistrationReturnsAndFollowReloads) {
  test::writeDomain(root, test::dict({{"flag", test::boolean(true)}, {"item1", str("WIFI")}}));
  bind();
  EXPECT_EQ(flag, YES);
  EXPECT_EQ(obj_cast<NSString>(object.get())->utf8(), "WIFI");
  // A change shows after the reload notification, not before.
  test::writeDomain(root, test::dict({{"on", test::boolean(false)}}));
  EXPECT_EQ(flag, YES);
  test::postReload();
  EXPECT_EQ(flag, NO);  // removed key: back to its default
  EXPECT_EQ(on, NO);
  EXPECT_FALSE(object);
}

TEST_F(PreferenceStore, FlagsReadNumbersAndStrings) {
  // The string "0" must override the default YES of on, so the NO cannot come from falling back.
  test::writeDomain(root, test::dict({{"flag", str("yes")}, {"on", str("0")}, {"item1", test::number(5)}}));
  bind();
  EXPECT_EQ(flag, YES);  // a string's boolValue
  EXPECT_EQ(on, NO);
  EXPECT_TRUE(obj_cast<NSNumber>(object.get()));  // an object variable without a class takes anything
  // 0.5 must read as YES; converting it to an integer first would give 0 and therefore NO.
  test::writeDomain(root, test::dict({{"flag", test::number(0)}, {"on", NSNumber::withDouble(0.5)}}));
  test::postReload();
  EXPECT_EQ(flag, NO);
  EXPECT_EQ(on, YES);
}

// Keys bind one by one: a value of an unexpected type costs its own key and no other.
TEST_F(PreferenceStore, AValueOfAnotherTypeCostsItsKeyAlone) {
  test::writeDomain(root, test::dict({{"flag", test::boolean(true)}, {"on", test::boolean(false)}, {"item1", str("kept")}}));
  bind();
  struct Case {
    const char* name;
    Ref<NSDictionary> domain;
    BOOL flag, on;
    const char* objectClass;  // what item1 then holds
  };
  // In the first two cases flag falls back to its default NO while item1 is still read. The second
  // leaves out on, hence its YES. The third puts a number where a string was, and the object
  // variable takes it.
  Case cases[] = {
      {"list in a flag", test::dict({{"flag", test::array({})}, {"on", test::boolean(false)}, {"item1", str("kept")}}), NO,
       NO, "NSString"},
      {"dictionary in a flag", test::dict({{"flag", test::dict({})}, {"item1", str("other")}}), NO, YES, "NSString"},
      {"number in an object slot", test::dict({{"flag", test::boolean(true)}, {"item1", test::number(1)}}), YES, YES,
       "NSNumber"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeDomain(root, c.domain, true);
    test::postReload();
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(on, c.on);
    ASSERT_TRUE(object);
    EXPECT_STREQ(class_getName(object_getClass(object)), c.objectClass);
  }
}

TEST_F(PreferenceStore, AFileThatIsNotADictionaryChangesNothing) {
  test::writeDomain(root, test::dict({{"flag", test::boolean(true)}, {"item1", str("WIFI")}}));
  bind();
  // These bytes would turn flag to NO and clear item1, so even a partly applied truncated copy
  // would be noticed.
  std::string good = plist::writeXML(test::dict({{"flag", test::boolean(false)}}));
  // The last two entries are complete property lists whose top level is an array and a string.
  // They must be refused for their type, not for failing to parse.
  for (const std::string& bad : {good.substr(0, good.size() - 20), std::string("not a plist"), std::string(),
                                 plist::writeBinary(test::array({str("a")})), plist::writeXML(str("text"))}) {
    test::writeDomainBytes(root, bad);
    test::postReload();
    EXPECT_EQ(flag, YES);
    ASSERT_TRUE(object);
    EXPECT_EQ(obj_cast<NSString>(object.get())->utf8(), "WIFI");
  }
  // The whole version of the same bytes is then accepted, so the earlier rejections did not stop
  // later reloads from working.
  test::writeDomainBytes(root, good);
  test::postReload();
  EXPECT_EQ(flag, NO);
  EXPECT_FALSE(object);
}

TEST_F(PreferenceStore, HostileStringsAreHeldWithoutHarm) {
  std::string big(1 << 20, 'A');
  // A low surrogate without its high half is not valid UTF-16. It is stored under flag so that the
  // conversion to a BOOL has to cope with it too.
  auto lone = NSString::withUnits(std::u16string({u'x', char16_t(0xDC00)}));
  test::writeDomain(root, test::dict({{"item1", str(big)}, {"flag", lone}}), true);
  bind();
  ASSERT_TRUE(obj_cast<NSString>(object.get()));
  // The length is compared with 1,048,576 letters, so a string cut short on the way would fail
  // here.
  EXPECT_EQ(obj_cast<NSString>(object.get())->length(), big.size());
  EXPECT_EQ(flag, NO);
}

}  // namespace
