// device.cpp — the helper's system on the simulated device: the caller's users are the device's
// (device/identity.h), root is the folder the helper lies in, and a path of the phone is taken
// under that root. Set-user-ID root is what the device recorded of the package that laid the
// helper in, not a bit of this machine's file.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "helper.h"
#include "identity.h"

extern char** environ;

namespace {

constexpr const char* kHelper = FERNLOOP_JAILBREAK_ROOT "/usr/libexec/fernloop/fernloop-root";

// The device root: the helper's own file, as the kernel ran it, less its device path. Never an
// environment variable: the caller sets those.
const std::string& root() {
  static const std::string r = [] {
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::string tail = kHelper;
    if (ec || exe.size() <= tail.size() || exe.compare(exe.size() - tail.size(), tail.size(), tail) != 0) return std::string();
    return exe.substr(0, exe.size() - tail.size());
  }();
  return r;
}

char* emptyEnvironment[] = {nullptr};

}  // namespace

namespace helper {

Caller identify() {
  using namespace device::identity;
  Caller c{realUser(std::getenv(kVariable)), false};
  if (!root().empty()) c.setUserIdRoot = setUserIdRoot(layout::read(root()), kHelper);
  return c;
}

void clearEnvironment() { environ = emptyEnvironment; }

void settle() {
  for (int fd = 0; fd < 3; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened > 2) ::close(opened);
    }
  ::umask(022);
  if (root().empty() || ::chdir(root().c_str()) != 0) (void)!::chdir("/");
}

// On the device the users are its own notion: what becoming root changes is the real user the
// target inherits (exec below).
bool becomeRoot(const Caller& caller) { return caller.setUserIdRoot; }

bool isProgram(const char* path) {
  if (root().empty()) return false;
  std::string local = root() + path;
  struct stat st {};
  return ::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(local.c_str(), X_OK) == 0;
}

void exec(const char* path, const char* const* argv, const char* const* env) {
  std::vector<std::string> entries;
  for (const char* const* e = env; *e; ++e) entries.emplace_back(*e);
  entries.push_back("FERNLOOP_ROOT=" + root());
  entries.push_back(device::identity::entry(device::identity::kRoot));
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string local = root() + path;
  ::execve(local.c_str(), const_cast<char* const*>(argv), envp.data());
}

void say(const char* a, const char* b, const char* c) {
  std::string line = std::string(a) + b + c + "\n";
  (void)!::write(2, line.data(), line.size());
}

}  // namespace helper
