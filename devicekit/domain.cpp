// domain.cpp — the domain's file, read and changed under a lock.
#include "devicekit/domain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "devicekit/layout.h"
#include "devicekit/safe_fs.h"
#include "devicekit/sys.h"

namespace domain {

using propertylist::binary;
using propertylist::read;

// ---- the file -----------------------------------------------------------------------------------

namespace {

Outcome failed(Status s, std::string why) { return Outcome{s, std::move(why)}; }

// Reads the domain at `path`; `mode` (if given) receives the permissions of its file.
Outcome readFileOf(const std::string& path, Value& out, mode_t* mode) {
  // A link in the domain's place is never read through: what it leads to is not the domain.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    return failed(Status::Unreadable, "it is a symbolic link, which is never followed");
  bool missing = false;
  auto bytes = sys::readFile(path, &missing);
  int error = errno;
  if (!bytes && missing) {
    out = Value::dictionary();
    return {};
  }
  struct stat st;
  bool stated = ::stat(path.c_str(), &st) == 0;
  if (!bytes) {
    std::string reason = !stated                                  ? strerror(errno)
                         : !S_ISREG(st.st_mode)                    ? "it is not a regular file"
                         : st.st_size > off_t(sys::kMaxFileSize)   ? "it is larger than 16 MiB"
                                                                   : strerror(error);
    return failed(Status::Unreadable, reason);
  }
  auto v = read(*bytes);
  if (!v || v->type != Value::Type::Dictionary) return failed(Status::NoDictionary, "it holds no property list dictionary");
  if (mode && stated) *mode = st.st_mode & 07777;
  out = std::move(*v);
  return {};
}

}  // namespace

bool isName(std::string_view d) {
  // NAME.plist within NAME_MAX, 255 bytes.
  if (d.empty() || d.size() > 255 - 6 || !std::isalnum(static_cast<unsigned char>(d[0]))) return false;
  if (d.find("..") != std::string_view::npos) return false;
  return std::all_of(d.begin(), d.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

File fileOf(std::string root, std::string_view name) {
  return {std::move(root), std::string(layout::kPreferencesDir + 1) + "/" + std::string(name) + ".plist"};
}

Outcome load(const File& file, Value& out) { return readFileOf(file.path(), out, nullptr); }

namespace {
constexpr int kLockWaitMs = 5000;
}  // namespace

Outcome update(const File& file, const std::function<void(Value& dictionary)>& change) {
  std::string why;
  safe_fs::Dir root = safe_fs::openRoot(file.root, &why);
  if (!root) return failed(Status::CannotWrite, why);
  std::string_view relative = file.relative;
  size_t slash = relative.find_last_of('/');
  std::string folder(slash == std::string_view::npos ? "" : relative.substr(0, slash));
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  safe_fs::Dir dir = safe_fs::openDirs(root, folder, 0755, true, &why);
  if (!dir) return failed(Status::CannotWrite, why);
  // The lock is a file of its own: the domain's file is replaced by every write, and a lock on
  // a file that a rename has replaced would keep out no one.
  // A lock that is a link is never followed, and one that is no regular file (a FIFO) is never
  // waited on.
  int lock = ::openat(dir.fd(), (name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (lock < 0 && errno == ELOOP)
    return failed(Status::CannotWrite, name + ".lock is a symbolic link, which is never followed: remove it");
  if (lock < 0) return failed(Status::CannotWrite, "cannot open " + name + ".lock: " + strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{lock};
  struct stat lockSt {};
  if (::fstat(lock, &lockSt) != 0 || !S_ISREG(lockSt.st_mode))
    return failed(Status::CannotWrite, name + ".lock is no regular file: remove it");
  // Another program holding the lock is waited for a few seconds, never for as long as it likes.
  for (int waited = 0; ::flock(lock, LOCK_EX | LOCK_NB) != 0; ++waited) {
    if (errno != EWOULDBLOCK && errno != EINTR) return failed(Status::CannotWrite, "cannot lock " + name + ".lock: " + strerror(errno));
    if (waited == kLockWaitMs / 10)
      return failed(Status::CannotWrite, "another program has held " + name + ".lock for " + std::to_string(kLockWaitMs / 1000) +
                                             " seconds; nothing was changed");
    ::usleep(10 * 1000);
  }
  // cfprefsd's own mode for a new file is not known here: a new domain is readable by all, as
  // the rest of the device's files are.
  mode_t mode = 0644;
  Value d;
  if (Outcome o = readFileOf(file.path(), d, &mode); !o) return o;
  change(d);
  std::string bytes = binary(d);
  if (bytes.size() > sys::kMaxFileSize)
    return failed(Status::TooLarge, "the settings would take " + std::to_string(bytes.size()) +
                                        " bytes, more than the 16 MiB the device reads");
  if (!safe_fs::writeFile(dir, name, bytes, mode, &why)) return failed(Status::CannotWrite, why);
  return {};
}

}  // namespace domain
