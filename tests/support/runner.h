// runner.h — the one way the tests start a child process: a program and its arguments handed
// to exec as they are (no shell, so nothing is parsed again), optional text on its stdin,
// variables of its environment set or unset, a time limit; its end (exit status or signal),
// stdout and stderr.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

struct Command {
  // A path, or a name looked up in PATH as a shell would.
  std::string program;
  std::vector<std::string> args;  // after argv[0]
  // What the program is told it is (argv[0]); the program as given without it.
  std::optional<std::string> argv0;
  // Written to its stdin, which is then closed; stdin is /dev/null without it.
  std::optional<std::string> input;
  std::vector<std::pair<std::string, std::string>> set;  // added to this process's environment
  std::vector<std::string> unset;                         // taken out of it
  // stderr written into stdout's pipe, interleaved as it comes (a shell's 2>&1); err stays empty.
  bool mergeErr = false;
  // Zero: none. Once it has passed, `limitSignal` is sent; a child still there a limit later
  // is killed.
  std::chrono::milliseconds timeLimit{0};
  int limitSignal = SIGKILL;
  // Run in the child after its descriptors are in place, before exec: only async-signal-safe
  // calls (setrlimit, prctl, signal). The child starts with no signal blocked or ignored.
  std::function<void()> beforeExec;
};

struct Result {
  int status = -1;  // its exit status; -1 when it did not exit (127: it could not be started)
  int signal = 0;   // the signal that ended it; 0 when it exited
  bool timedOut = false;  // the time limit passed and `limitSignal` was sent
  std::string out, err;
};

// A child being run. The destructor kills one still running and reaps it.
class Child {
 public:
  explicit Child(const Command& command);
  // A forked copy of this process that runs `body` and exits with what it answers, under
  // `conditions` (all of a command but its program and arguments); its stdout and stderr are
  // captured as a program's are. For a single-threaded caller.
  static Child fork(const std::function<int()>& body, const Command& conditions = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Whether it has ended; it is not reaped.
  bool ended() const;
  void signal(int sig) const;
  // Reads its output (stdout, and stderr if merged) until `done` holds of all read so far, the
  // output ends or `limit` passes; answers all read so far.
  std::string readUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit);
  std::string readUntil(std::string_view text, std::chrono::milliseconds limit);
  // The rest of its output and its end, within the command's time limit.
  Result wait();
  // Gives the child up unreaped, for a reaper under test; what it writes from now on has no
  // reader (EPIPE, or SIGPIPE).
  pid_t release();

 private:
  Child() = default;
  void start(const std::function<void()>& inChild, const Command& c);
  // Moves output and input along until `stop` holds, or the deadline passes (answers false).
  bool pump(const std::function<bool()>& stop, std::chrono::steady_clock::time_point deadline);
  void closeAll();

  pid_t pid_ = -1;
  int pidfd_ = -1, out_ = -1, err_ = -1, in_ = -1;
  std::string input_;
  size_t written_ = 0;
  Result result_;
  std::chrono::milliseconds limit_{0};
  int limitSignal_ = SIGKILL;
  std::chrono::steady_clock::time_point started_;
  bool ended_ = false, reaped_ = false;
};

// Runs `command` to its end.
Result run(const Command& command);

}  // namespace test
