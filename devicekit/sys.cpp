// sys.cpp — the system call seam and the device root.
#include "devicekit/sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace sys {

namespace {
int sysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sysPidfdOpen(pid_t pid, unsigned flags) { return int(::syscall(SYS_pidfd_open, pid, flags)); }
}  // namespace

Ops& ops() {
  static Ops o{sysOpen, ::read, ::close, ::posix_spawn, sysPidfdOpen};
  return o;
}

int openLog(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NONBLOCK: opening a FIFO for writing fails (no reader) or returns at once, never waits.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
      return fd;
    }
    if (fd >= 0) ::close(fd);
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || ::unlink(path.c_str()) != 0) break;
  }
  return -1;
}

std::optional<std::string> readFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  // Without blocking: a FIFO put in a file's place must not hold the reader in open().
  int fd = ops().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kMaxFileSize)) {
    ops().close(fd);
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ops().read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ops().close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, size_t(n));
    if (data.size() > kMaxFileSize) {  // it grew while being read
      ops().close(fd);
      return std::nullopt;
    }
  }
  ops().close(fd);
  return data;
}

namespace {
std::string& rootStorage() {
  static auto* root = [] {
    const char* env = std::getenv("FERNLOOP_ROOT");
    auto* r = new std::string(env ? env : "");
    while (!r->empty() && r->back() == '/') r->pop_back();
    return r;
  }();
  return *root;
}
}  // namespace

const std::string& deviceRoot() { return rootStorage(); }

void setDeviceRoot(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  rootStorage() = std::move(root);
}

std::string devicePath(const std::string& absolute) {
  if (absolute.empty() || absolute[0] != '/') return absolute;
  // Normalised first: ".." cannot climb above the device's own "/".
  return deviceRoot() + std::filesystem::path(absolute).lexically_normal().string();
}

}  // namespace sys
