// device_command.cpp — fernloop-device run from a test.
#include "device_command.h"

#include <linux/capability.h>
#include <sys/prctl.h>

namespace test {

Conditions modesApply() {
  Conditions c;
  c.modesApply = true;
  return c;
}

Conditions fileSizeLimit(rlim_t bytes) {
  Conditions c;
  c.fileSizeLimit = bytes;
  return c;
}

Conditions environment(std::vector<std::string> unset, std::vector<std::pair<std::string, std::string>> set) {
  Conditions c;
  c.unset = std::move(unset);
  c.set = std::move(set);
  return c;
}

Conditions timeLimit(std::chrono::milliseconds limit) {
  Conditions c;
  c.timeLimit = limit;
  return c;
}

Command deviceCommand(std::vector<std::string> args, const Conditions& c) {
  Command command;
  command.program = FERNLOOP_DEVICE;
  command.args = std::move(args);
  command.set = c.set;
  command.unset = c.unset;
  command.mergeErr = true;
  command.timeLimit = c.timeLimit;
  bool modes = c.modesApply;
  std::optional<rlim_t> size = c.fileSizeLimit;
  command.beforeExec = [modes, size] {
    if (modes) {  // fails, harmlessly, for a user who never had that power
      ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE);
      ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH);
    }
    if (size) {
      rlimit limit{*size, *size};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
  };
  return command;
}

Result device(std::vector<std::string> args, const Conditions& c) { return run(deviceCommand(std::move(args), c)); }

}  // namespace test
