// runner_test.cpp — the tests' runner of child processes: how a child ended, its arguments as
// given, its stdin, stdout and stderr, its environment and signals, the time limit, a child
// read while it runs, a forked body, a child given up to another reaper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>

#include "runner.h"

namespace {

using namespace std::chrono_literals;

test::Command sh(const std::string& script) {
  test::Command c;
  c.program = "sh";
  c.args = {"-c", script};
  return c;
}

TEST(Runner, AnswersHowTheChildEnded) {
  struct Case {
    const char* name;
    test::Command command;
    int status, signal;
  };
  test::Command missing;
  missing.program = "/nonexistent/program";
  const Case cases[] = {
      {"exits", sh("exit 3"), 3, 0},
      {"is killed", sh("kill -TERM $$"), -1, SIGTERM},
      {"aborts", sh("kill -ABRT $$"), -1, SIGABRT},
      {"cannot start", missing, 127, 0},
  };
  for (const Case& c : cases) {
    test::Result r = test::run(c.command);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.signal, c.signal) << c.name;
    EXPECT_FALSE(r.timedOut) << c.name;
  }
}

// No shell comes between: quotes, spaces, globs and variables reach the program as written.
TEST(Runner, HandsArgumentsOverAsTheyAre) {
  test::Command c;
  c.program = "printf";
  c.args = {"[%s]\n", "a b", "'q'", "\"d\"", "*", "$HOME", "; exit 1", ""};
  test::Result r = test::run(c);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[a b]\n['q']\n[\"d\"]\n[*]\n[$HOME]\n[; exit 1]\n[]\n");
  test::Command named = sh("echo $0");
  named.argv0 = "SpringBoard";
  EXPECT_EQ(test::run(named).out, "SpringBoard\n");
}

// Input larger than a pipe holds goes in while output comes out; stderr is kept apart or
// merged as asked; input a child never reads costs nothing here.
TEST(Runner, MovesStdinStdoutAndStderr) {
  std::string big;
  while (big.size() < (1u << 20)) big += "line " + std::to_string(big.size()) + "\n";
  test::Command cat;
  cat.program = "cat";
  cat.input = big;
  test::Result echoed = test::run(cat);
  EXPECT_EQ(echoed.status, 0);
  EXPECT_TRUE(echoed.out == big) << echoed.out.size() << " bytes of " << big.size();

  test::Command both = sh("echo out; echo err >&2; echo more");
  test::Result apart = test::run(both);
  EXPECT_EQ(apart.out, "out\nmore\n");
  EXPECT_EQ(apart.err, "err\n");
  both.mergeErr = true;
  test::Result merged = test::run(both);
  EXPECT_EQ(merged.out, "out\nerr\nmore\n");
  EXPECT_EQ(merged.err, "");

  test::Command deaf = sh("exit 0");
  deaf.input = big;
  EXPECT_EQ(test::run(deaf).status, 0);
  EXPECT_EQ(test::run(sh("cat")).out, "") << "stdin is empty without input";
}

// The environment is this process's with the changes asked; the child starts with no signal
// blocked or ignored, whatever this process holds.
TEST(Runner, GivesTheEnvironmentAndCleanSignals) {
  setenv("FL_RUNNER_KEPT", "kept", 1);
  test::Command c = sh("echo \"$FL_RUNNER_KEPT:${FL_RUNNER_SET-}:${HOME-none}\"");
  c.set = {{"FL_RUNNER_SET", "set"}};
  c.unset = {"HOME"};
  EXPECT_EQ(test::run(c).out, "kept:set:none\n");
  unsetenv("FL_RUNNER_KEPT");

  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old);
  auto ignored = signal(SIGUSR2, SIG_IGN);
  test::Command status;
  status.program = "grep";
  status.args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
  std::string out = test::run(status).out;
  signal(SIGUSR2, ignored);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The C library keeps the signals between 31 and SIGRTMIN for itself: no program can set
  // them, so whatever this process was given of them the child has too.
  unsigned long long reserved = 0;
  for (int sig = 32; sig < SIGRTMIN; ++sig) reserved |= 1ULL << (sig - 1);
  std::stringstream lines(out);
  int masks = 0;
  for (std::string line; std::getline(lines, line); ++masks) {
    ASSERT_TRUE(line.rfind("SigBlk:\t", 0) == 0 || line.rfind("SigIgn:\t", 0) == 0) << out;
    EXPECT_EQ(std::stoull(line.substr(8), nullptr, 16) & ~reserved, 0u) << line;
  }
  EXPECT_EQ(masks, 2) << out;
}

// Past its limit a child is sent the limit's signal; one that ignores it is killed.
TEST(Runner, ATimeLimitEndsTheChild) {
  test::Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  sleeper.timeLimit = 200ms;
  test::Result killed = test::run(sleeper);
  EXPECT_TRUE(killed.timedOut);
  EXPECT_EQ(killed.signal, SIGKILL);

  test::Command interrupted = sh("trap 'echo interrupted; exit 4' INT; while :; do :; done");
  interrupted.timeLimit = 200ms;
  interrupted.limitSignal = SIGINT;
  test::Result r = test::run(interrupted);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "interrupted\n");

  test::Command deaf = sh("trap '' INT; exec sleep 30");
  deaf.timeLimit = 200ms;
  deaf.limitSignal = SIGINT;
  test::Result last = test::run(deaf);
  EXPECT_TRUE(last.timedOut);
  EXPECT_EQ(last.signal, SIGKILL);

  test::Command quick = sh("echo done");
  quick.timeLimit = 30s;
  test::Result done = test::run(quick);
  EXPECT_FALSE(done.timedOut);
  EXPECT_EQ(done.out, "done\n");
}

// A running child is read as it writes and signalled midway; a child given up is destroyed.
TEST(Runner, ReadsAndSignalsARunningChild) {
  test::Child child(sh("echo ready; exec sleep 30"));
  EXPECT_EQ(child.readUntil("ready", 30s), "ready\n");
  EXPECT_FALSE(child.ended());
  child.signal(SIGTERM);
  test::Result r = child.wait();
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, "ready\n");

  pid_t pid;
  {
    test::Child abandoned(sh("exec sleep 30"));
    pid = abandoned.pid();
  }
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the destroyed child was left unreaped";
  EXPECT_EQ(errno, ECHILD);
}

// A forked body's answer is its exit status and its output is captured; a released child is
// left for its own reaper.
TEST(Runner, ForksABodyAndReleasesAChild) {
  test::Result r = test::Child::fork([] {
                     std::printf("from the body\n");
                     return 5;
                   }).wait();
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "from the body\n");

  pid_t pid = test::Child::fork([] { return 6; }).release();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << status;
}

}  // namespace
