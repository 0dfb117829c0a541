// sync_test.cpp — a host's answer to sync: after what reached it before, the timers of the
// steps it started, its own work under way and the tasks it started, never earlier; and what
// the answer counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "device/sync.h"
#include "devicekit/run_loop.h"
#include "runner.h"

namespace {

struct Answers {
  std::optional<std::string> text;
  bus::Connection::Reply reply() {
    return [this](int status, const std::string& out) { text = std::to_string(status) + " " + out; };
  }
};

std::string answer(long posted, long delivered, long served) {
  return "0 " + std::to_string(getpid()) + " " + std::to_string(posted) + " " + std::to_string(delivered) + " " +
         std::to_string(served) + "\n";
}

TEST(Sync, AnswersAfterWhatCameBeforeAndTheStepsWithinItsHorizon) {
  RunLoop& loop = RunLoop::main();
  loop.useManualClock(0);
  std::vector<std::string> seen;
  auto handler = device::answeringSync([&](std::vector<std::string> args, bus::Connection::Reply reply) {
    seen.push_back(args[0]);
    loop.perform([&] { seen.push_back("work"); });
    reply(0, "");
  });
  Answers other, sync;
  handler({"request"}, other.reply());
  loop.addTimer(0.2, [&] { seen.push_back("step"); });          // a step, as the search's focus
  loop.addTimer(10, [&] { seen.push_back("window"); });         // a window it leaves open
  loop.addBackgroundTimer(0.5, [&] { seen.push_back("upkeep"); });
  device::countPosted();
  device::countDelivered();
  device::countDelivered();
  handler({"sync", "1"}, sync.reply());
  EXPECT_FALSE(sync.text);
  loop.advance(0.1999);
  EXPECT_FALSE(sync.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"request", "work"}));
  loop.advance(0.0002);
  ASSERT_TRUE(sync.text);
  EXPECT_EQ(*sync.text, answer(1, 2, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"request", "work", "step"}));

  // Nothing pending within the horizon: answered as soon as the loop is idle; sync requests
  // themselves are not counted.
  Answers again;
  handler({"sync", "1"}, again.reply());
  EXPECT_FALSE(again.text);
  loop.runUntilIdle();
  ASSERT_TRUE(again.text);
  EXPECT_EQ(*again.text, answer(1, 2, 1));

  // The host's own work under way (launchd's starting and ending jobs) holds the answer until
  // the loop is idle with it done.
  bool busy = true;
  auto busyHandler = device::answeringSync([](std::vector<std::string>, bus::Connection::Reply) {}, [&] { return busy; });
  Answers held;
  busyHandler({"sync", "0"}, held.reply());
  loop.advance(5);
  EXPECT_FALSE(held.text);
  loop.perform([&] { busy = false; });
  loop.runUntilIdle();
  EXPECT_TRUE(held.text);
}

// A host counts the programs it starts as running until they are reaped, as the device's
// SpringBoard does with what its tweaks launch.
TEST(Sync, WaitsForTheTasksTheHostStarted) {
  char dir[] = "/tmp/fl-sync-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string log = std::string(dir) + "/started.log";
  RunLoop& loop = RunLoop::main();
  static size_t running = 0;
  device::setRunningTasks([] { return running; });
  auto handler = device::answeringSync([](std::vector<std::string>, bus::Connection::Reply reply) { reply(0, ""); });
  test::Command logger;
  logger.program = FERNLOOP_ARGV_LOGGER;
  logger.set = {{"FERNLOOP_ARGV_LOG", log}};
  pid_t pid = test::Child(logger).release();  // the host's run loop reaps it
  ++running;
  ASSERT_TRUE(loop.watchChild(pid, [](int) { --running; }));
  Answers sync;
  handler({"sync", "0"}, sync.reply());
  for (int i = 0; i < 500 && !sync.text; ++i) loop.runOnce(0.1);
  ASSERT_TRUE(sync.text);
  EXPECT_EQ(running, 0u);
  std::ifstream in(log);
  std::string line;
  EXPECT_TRUE(std::getline(in, line)) << "answered before the task had run";
  std::filesystem::remove_all(dir);
}

TEST(Sync, AnAnswerReadsBackAndAnythingElseReadsAsNoHost) {
  EXPECT_EQ(device::readSyncAnswer("12 3 4 5\n"), (device::SyncAnswer{12, 3, 4, 5}));
  for (const char* text : {"", "up\n", "12 3 4", "launchd: unknown request\n"})
    EXPECT_EQ(device::readSyncAnswer(text), device::SyncAnswer{}) << text;
}

}  // namespace
