// device_command.h — runs fernloop-device as a user would, its output and errors captured
// together, under conditions a test sets (file modes that apply to root too, a full disk, an
// environment of its own, a time limit).
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner.h"

namespace test {

// A command line, and one made of two.
using Words = std::vector<std::string>;
inline Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// How the command runs: without the superuser's power over file modes (so a mode-000 file is
// unreadable even here), with a limit on the size of files it writes (a full disk: a write past
// it raises SIGXFSZ, which the command must ignore to report EFBIG), with variables of its
// environment unset or set, and within a time limit.
struct Conditions {
  bool modesApply = false;
  std::optional<rlim_t> fileSizeLimit;
  std::vector<std::string> unset;
  std::vector<std::pair<std::string, std::string>> set;
  std::chrono::milliseconds timeLimit{0};
};

Conditions modesApply();
Conditions fileSizeLimit(rlim_t bytes);
Conditions environment(std::vector<std::string> unset, std::vector<std::pair<std::string, std::string>> set = {});
Conditions timeLimit(std::chrono::milliseconds limit);

// fernloop-device with `args` as they are, its stderr merged into its stdout.
Command deviceCommand(std::vector<std::string> args, const Conditions& c = {});
// Runs it to its end; status -1 when a signal ended it (an uncaught exception aborts).
Result device(std::vector<std::string> args, const Conditions& c = {});

}  // namespace test
