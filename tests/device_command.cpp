// device_command.cpp — fernloop-device run from a test.
#include "device_command.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

Conditions environment(std::vector<const char*> unset, std::vector<std::pair<const char*, std::string>> set) {
  Conditions c;
  c.unset = std::move(unset);
  c.set = std::move(set);
  return c;
}

Result device(std::vector<std::string> args, const Conditions& c) {
  args.insert(args.begin(), FERNLOOP_DEVICE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {-1, "no pipe"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (c.modesApply) {  // fails, harmlessly, for a user who never had that power
      prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE);
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH);
    }
    if (c.fileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const char* name : c.unset) unsetenv(name);
    for (auto& [name, value] : c.set) setenv(name, value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace test
