// processes.cpp — finding a device's processes in /proc.
#include "processes.h"
#include "sync.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "devicekit/sys.h"

namespace device {

namespace {

std::vector<std::string> arguments(pid_t pid) {
  auto bytes = sys::readFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  if (!bytes) return args;
  for (size_t from = 0; from < bytes->size();) {
    size_t end = bytes->find('\0', from);
    if (end == std::string::npos) end = bytes->size();
    args.push_back(bytes->substr(from, end - from));
    from = end + 1;
  }
  return args;
}

}  // namespace

bool isProcessOf(pid_t pid, const Layout& l) {
  if (pid <= 0) return false;
  std::string proc = "/proc/" + std::to_string(pid);
  struct stat st;
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) return false;
  char exe[PATH_MAX];
  ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;  // ended, or not ours to look at
  std::string executable(exe, size_t(n));
  if (executable.rfind(l.root + "/", 0) == 0) return true;
  std::vector<std::string> args = arguments(pid);
  if (args.size() == 4 && args[1] == "launchd" && args[2] == "--root" && args[3] == l.root) return true;
  for (auto& a : args)
    if (a == "--config-file=" + l.busConfig()) return true;
  // A package's preinst, confined to this root by bubblewrap: its namespace ends with it.
  for (size_t i = 0; i + 2 < args.size(); ++i)
    if (args[i] == "--bind" && args[i + 1] == l.root && args[i + 2] == l.root && executable.substr(executable.rfind('/') + 1) == "bwrap") return true;
  return false;
}

std::vector<pid_t> processesOf(const Layout& l) {
  std::vector<pid_t> found;
  DIR* dir = ::opendir("/proc");
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    if (isProcessOf(pid_t(pid), l)) found.push_back(pid_t(pid));
  }
  ::closedir(dir);
  return found;
}

size_t endProcessesOf(const Layout& l) {
  size_t killed = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int round = 0;; ++round) {
    std::vector<pid_t> left = processesOf(l);
    if (left.empty()) break;
    for (pid_t pid : left)
      if (::kill(pid, SIGKILL) == 0 && round == 0) ++killed;
    // Each one's end, as it comes; one started meanwhile is found by the next round.
    for (pid_t pid : left) {
      double remaining = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
      if (remaining <= 0) return killed;
      waitForExit(pid, remaining);
    }
  }
  return killed;
}

}  // namespace device
