// safe_fs.cpp — trusted device roots and no-follow creation under them.
#include "devicekit/safe_fs.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace safe_fs {

Dir::Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string user(uid_t uid) {
  std::string s = "uid " + std::to_string(uid);
  if (const passwd* pw = getpwuid(uid)) s += std::string(", ") + pw->pw_name;
  return s;
}

std::string octal(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
  return buf;
}

std::string join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

std::vector<std::string_view> parts(std::string_view relative) {
  std::vector<std::string_view> out;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return out;
}

bool refuse(std::string* why, std::string message) {
  if (why) *why = std::move(message);
  return false;
}
RootState refused(std::string* why, std::string message) {
  refuse(why, std::move(message));
  return RootState::Refused;
}
Dir none(std::string* why, std::string message) {
  refuse(why, std::move(message));
  return {};
}

// Every folder from / down to `real` (a path without links), which must not be replaceable by
// anyone but this user and the superuser.
bool checkAbove(const std::string& real, const std::string& root, std::string* why) {
  std::string prefix = "/";
  auto check = [&](const std::string& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return refuse(why, "cannot examine " + p + ": " + strerror(errno));
    if (st.st_uid != 0 && st.st_uid != getuid())
      return refuse(why, "the folder " + p + " above the device root " + root + " belongs to another user (" + user(st.st_uid) +
                             "), who could replace the root: choose a --root in a folder of your own, such as your home folder");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
      return refuse(why, "the folder " + p + " above the device root " + root + " can be written by others (mode " + octal(st.st_mode) +
                             "), who could replace the root: choose a --root in a folder of your own, such as your home folder");
    return true;
  };
  if (!check(prefix)) return false;
  for (std::string_view part : parts(real)) {
    prefix = join(prefix, part);
    if (!check(prefix)) return false;
  }
  return true;
}

// What is wrong with the root folder open at `fd`, or nothing.
bool checkRootFolder(int fd, const std::string& root, std::string* why) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(why, "cannot examine the device root " + root + ": " + strerror(errno));
  if (st.st_uid != getuid())
    return refuse(why, "the device root " + root + " belongs to another user (" + user(st.st_uid) +
                           "), who could change what the device runs and read its settings: choose a --root of your own "
                           "(a new one is made for you), or have " + root + " removed");
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return refuse(why, "the device root " + root + " can be written by others (mode " + octal(st.st_mode) +
                           "), who could change what the device runs: remove it and start again, or choose another --root");
  return true;
}

// Why `name` in `dirfd` did not open as a folder.
std::string notAFolder(int dirfd, std::string_view name, const std::string& path, int error) {
  struct stat st;
  if (::fstatat(dirfd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link, which a device never follows: remove it";
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder: remove it";
  }
  return "cannot open " + path + ": " + strerror(error);
}

// The parent folder of `root` and the root's own name.
std::pair<std::string, std::string> split(const std::string& root) {
  size_t slash = root.find_last_of('/');
  std::string parent = slash == 0 ? "/" : root.substr(0, slash);
  return {parent, root.substr(slash + 1)};
}

// Which part of `path` exists; checks it and what is above it.
bool checkExisting(const std::string& path, const std::string& root, bool* exists, std::string* why) {
  std::string probe = path;
  for (;;) {
    char real[PATH_MAX];
    if (::realpath(probe.c_str(), real)) {
      *exists = probe == path;
      return checkAbove(real, root, why);
    }
    if (errno != ENOENT) return refuse(why, "cannot examine " + probe + ": " + strerror(errno));
    probe = split(probe).first;
  }
}

RootState check(const std::string& root, Dir* opened, std::string* why) {
  if (root.empty() || root[0] != '/' || root == "/")
    return refused(why, "the device root must be an absolute path below /");
  auto [parent, name] = split(root);
  bool parentExists = false;
  if (!checkExisting(parent, root, &parentExists, why)) return RootState::Refused;
  if (!parentExists) return RootState::Missing;
  int pfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pfd < 0) return refused(why, "cannot open " + parent + ": " + strerror(errno));
  Dir above(pfd, parent);
  int fd = ::openat(pfd, name.c_str(), kDirFlags);
  if (fd < 0) {
    if (errno == ENOENT) return RootState::Missing;
    std::string reason = notAFolder(pfd, name, root, errno);
    if (reason.find("symbolic link") != std::string::npos)
      reason = "the device root " + root + " is a symbolic link: give the folder itself as --root, if it is yours";
    return refused(why, reason);
  }
  Dir dir(fd, root);
  if (!checkRootFolder(fd, root, why)) return RootState::Refused;
  if (opened) *opened = std::move(dir);
  return RootState::Trusted;
}

// Makes `path` and every missing folder above it, 0700.
bool makeFolders(const std::string& path, std::string* why) {
  std::string prefix;
  for (std::string_view part : parts(path)) {
    prefix += "/" + std::string(part);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return refuse(why, "cannot make " + prefix + ": " + strerror(errno));
  }
  return true;
}

// Writes a new file through `fill`, then renames it into place.
bool replace(const Dir& base, std::string_view relative, mode_t mode, std::string* why,
             const std::function<bool(int fd, std::string* reason)>& fill) {
  std::string_view folder, name = relative;
  if (size_t slash = relative.find_last_of('/'); slash != std::string_view::npos) {
    folder = relative.substr(0, slash);
    name = relative.substr(slash + 1);
  }
  std::string path = join(base.path(), relative);
  if (name.empty() || name == "." || name == "..") return refuse(why, "cannot write " + path + ": not a file name");
  Dir dir = openDirs(base, folder, 0755, true, why);
  if (!dir) return false;
  sweepStale(dir, std::string(name) + ".tmp.");
  std::string tmp = std::string(name) + ".tmp." + std::to_string(getpid());
  int fd = ::openat(dir.fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST) {  // left by a writer of the same pid that did not finish
    ::unlinkat(dir.fd(), tmp.c_str(), 0);
    fd = ::openat(dir.fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  if (fd < 0) return refuse(why, "cannot write " + path + ": " + strerror(errno));
  std::string reason;
  bool ok = fill(fd, &reason);
  if (ok && ::fchmod(fd, mode) != 0) ok = false, reason = strerror(errno);  // whatever the umask took away
  if (ok && ::fsync(fd) != 0) ok = false, reason = strerror(errno);
  if (::close(fd) != 0 && ok) ok = false, reason = strerror(errno);
  if (ok && ::renameat(dir.fd(), tmp.c_str(), dir.fd(), std::string(name).c_str()) != 0) ok = false, reason = strerror(errno);
  if (!ok) {
    ::unlinkat(dir.fd(), tmp.c_str(), 0);
    return refuse(why, "cannot write " + path + ": " + reason);
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t size, std::string* reason) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *reason = n < 0 ? strerror(errno) : "nothing written";
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

RootState checkRoot(const std::string& root, std::string* why) { return check(root, nullptr, why); }

Dir openRoot(const std::string& root, std::string* why) {
  Dir dir;
  RootState state = check(root, &dir, why);
  if (state == RootState::Refused) return {};
  if (state == RootState::Missing) {
    auto [parent, name] = split(root);
    if (!makeFolders(parent, why)) return {};
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return none(why, "cannot make " + root + ": " + strerror(errno));
    // Checked again as it now is: someone may have been quicker.
    if (check(root, &dir, why) != RootState::Trusted) {
      if (why && why->empty()) *why = "cannot make " + root;
      return {};
    }
  }
  struct stat st;
  if (::fstat(dir.fd(), &st) != 0 || ((st.st_mode & 077) && ::fchmod(dir.fd(), 0700) != 0))
    return none(why, "cannot make the device root " + root + " its owner's alone: " + strerror(errno));
  return dir;
}

Dir openDirs(const Dir& base, std::string_view relative, mode_t mode, bool create, std::string* why) {
  int fd = ::openat(base.fd(), ".", kDirFlags);
  if (fd < 0) return none(why, "cannot open " + base.path() + ": " + strerror(errno));
  Dir dir(fd, base.path());
  for (std::string_view part : parts(relative)) {
    std::string name(part), path = join(dir.path(), part);
    if (part == "..") return none(why, "cannot open " + path + ": it leaves " + base.path());
    int next = ::openat(dir.fd(), name.c_str(), kDirFlags);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(dir.fd(), name.c_str(), mode) != 0 && errno != EEXIST)
        return none(why, "cannot make " + path + ": " + strerror(errno));
      next = ::openat(dir.fd(), name.c_str(), kDirFlags);
    }
    if (next < 0) return none(why, notAFolder(dir.fd(), part, path, errno));
    Dir opened(next, path);
    struct stat st;
    if (::fstat(next, &st) != 0) return none(why, "cannot examine " + path + ": " + strerror(errno));
    if (st.st_uid != getuid())
      return none(why, path + " belongs to another user (" + user(st.st_uid) + "): remove it, or choose another --root");
    dir = std::move(opened);
  }
  return dir;
}

bool writeFile(const Dir& base, std::string_view relative, std::string_view bytes, mode_t mode, std::string* why) {
  return replace(base, relative, mode, why,
                 [&](int fd, std::string* reason) { return writeAll(fd, bytes.data(), bytes.size(), reason); });
}

bool copyFile(const Dir& base, std::string_view relative, const std::string& from, mode_t mode, std::string* why) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return refuse(why, "cannot read " + from + ": " + strerror(errno));
  bool ok = replace(base, relative, mode, why, [&](int fd, std::string* reason) {
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *reason = "reading " + from + ": " + strerror(errno);
        return false;
      }
      if (n == 0) return true;
      if (!writeAll(fd, buf, size_t(n), reason)) return false;
    }
  });
  ::close(in);
  return ok;
}

// The process is asked by kill(PID, 0): ESRCH alone says it is gone (EPERM is someone else's
// that runs). Entries are collected first and removed after, so the listing does not change
// under the reader.
void sweepStale(const Dir& dir, std::string_view prefix) {
  int fd = ::dup(dir.fd());
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  // A duplicate shares the folder's offset, which an earlier listing of it may have left at its end.
  ::rewinddir(d);
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = entry.substr(prefix.size());
    std::string_view digits = rest.substr(0, rest.find('-'));
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    long pid = std::atol(std::string(digits).c_str());
    if (pid > 0 && pid <= INT_MAX && pid != getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
      stale.emplace_back(entry);
  }
  ::closedir(d);
  for (auto& name : stale) {
    struct stat st;
    if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(dir.fd(), name.c_str(), 0);
      continue;
    }
    // remove_all removes a link it meets, never what the link leads to.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir.path()) / name, ec);
  }
}

}  // namespace safe_fs
