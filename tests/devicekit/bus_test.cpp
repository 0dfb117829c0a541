// bus_test.cpp — the device bus's calls made at once: each peer's answer, a peer that does not
// run, and one that does not answer in time, on a private dbus-daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "devicekit/bus.h"
#include "devicekit/bus_daemon.h"
#include "devicekit/layout.h"
#include "devicekit/run_loop.h"

namespace {

constexpr const char* kFirst = "org.fernloop.test.First";
constexpr const char* kSecond = "org.fernloop.test.Second";

// A bus of its own, and a child process serving two peers on it: each holds its request until
// the other's has come, then answers both (a caller that waits for one answer before asking
// the other never gets one); "never" is never answered.
class CallEach : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fl-bus-XXXXXX";
    layout_.root = mkdtemp(tmpl);
    std::string error;
    daemon_ = devicekit::startBusDaemon(layout_, &error);
    ASSERT_GT(daemon_, 0) << error;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    peers_ = fork();
    ASSERT_GE(peers_, 0);
    if (peers_ == 0) {
      close(ready[0]);
      serve(ready[1]);
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the peers did not start";
    close(ready[0]);
    bus_ = bus::Connection::open(bus::addressForRoot(layout_.root), &error);
    ASSERT_TRUE(bus_) << error;
  }
  void TearDown() override {
    bus_.reset();
    for (pid_t p : {peers_, daemon_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    std::filesystem::remove_all(layout_.root);
  }

  void serve(int ready) {
    std::string error;
    auto first = bus::Connection::open(bus::addressForRoot(layout_.root), &error);
    auto second = bus::Connection::open(bus::addressForRoot(layout_.root), &error);
    if (!first || !second || !first->requestName(kFirst) || !second->requestName(kSecond)) _exit(1);
    std::optional<bus::Connection::Reply> held;
    auto handler = [&held](const char* who) {
      return [&held, who](std::vector<std::string> args, bus::Connection::Reply reply) {
        if (args == std::vector<std::string>{"never"}) return;
        if (!held) {
          held = [reply, who](int, const std::string&) { reply(0, std::string(who) + " answered second\n"); };
          return;
        }
        bus::Connection::Reply other = std::move(*held);
        held.reset();
        reply(0, std::string(who) + " answered first\n");
        other(0, "");
      };
    };
    first->serve(handler("first"));
    second->serve(handler("second"));
    first->attachToRunLoop([] { _exit(0); });
    second->attachToRunLoop([] { _exit(0); });
    (void)!write(ready, "r", 1);
    RunLoop::main().run();
  }

  layout::Layout layout_;
  pid_t daemon_ = 0, peers_ = 0;
  std::unique_ptr<bus::Connection> bus_;
};

TEST_F(CallEach, AsksEveryPeerBeforeWaitingForAnyAnswer) {
  std::vector<bus::Connection::Call> calls = {{kFirst, {"state"}}, {kSecond, {"state"}}};
  bus_->callEach(calls, 10);
  for (auto& c : calls) {
    EXPECT_TRUE(c.ok) << c.peer << ": " << c.error;
    EXPECT_EQ(c.status, 0) << c.peer;
  }
  // Whichever request came first was held until the other came.
  std::set<std::string> answers = {calls[0].output, calls[1].output};
  EXPECT_TRUE(answers == std::set<std::string>({"first answered second\n", "second answered first\n"}) ||
              answers == std::set<std::string>({"first answered first\n", "second answered second\n"}))
      << calls[0].output << calls[1].output;
}

// Each call fails on its own, in call()'s words, and the others still answer.
TEST_F(CallEach, APeerThatDoesNotRunOrAnswerFailsAlone) {
  std::vector<bus::Connection::Call> calls = {{"org.fernloop.test.Nobody", {"state"}}, {kFirst, {"never"}},
                                              {kFirst, {"state"}}, {kSecond, {"state"}}};
  bus_->callEach(calls, 0.5);
  EXPECT_FALSE(calls[0].ok);
  EXPECT_EQ(calls[0].error, "it is not running");
  EXPECT_FALSE(calls[1].ok);
  EXPECT_EQ(calls[1].error, "no answer within 0.5 seconds");
  for (size_t i : {2u, 3u}) EXPECT_TRUE(calls[i].ok) << calls[i].peer << ": " << calls[i].error;
  // The same questions one by one: the first peer holds its request until the second's comes.
  int status = 0;
  std::string out, error;
  EXPECT_FALSE(bus_->call(kFirst, {"state"}, &status, &out, &error, 0.5));
  EXPECT_EQ(error, "no answer within 0.5 seconds");
}

}  // namespace
