// device_command.h — runs fernloop-device as a user would, its output and errors captured
// together, under conditions a test sets (file modes that apply to root too, a full disk, an
// environment of its own).
#pragma once

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

struct Result {
  int status;  // the exit status; -1 when killed by a signal (an uncaught exception aborts)
  std::string out;
};

// How the command runs: without the superuser's power over file modes (so a mode-000 file is
// unreadable even here), with a limit on the size of files it writes (a full disk), and with
// variables of its environment unset or set.
struct Conditions {
  bool modesApply = false;
  rlim_t fileSizeLimit = 0;
  std::vector<const char*> unset;
  std::vector<std::pair<const char*, std::string>> set;
};

Conditions modesApply();
Conditions fileSizeLimit(rlim_t bytes);
Conditions environment(std::vector<const char*> unset, std::vector<std::pair<const char*, std::string>> set = {});

// Runs fernloop-device with `args` as they are (no shell in between).
Result device(std::vector<std::string> args, const Conditions& c = {});

}  // namespace test
