// safe_fs.h — a device root its owner can trust, and what is made in it without following a
// symbolic link: folders are walked and made through folder descriptors (openat, mkdirat,
// O_NOFOLLOW), files are written through a temporary file beside them and a rename, so a link
// planted in a root never redirects a write, and a running program's file is replaced, never
// written over.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace safe_fs {

// An open folder. Moves; closes on destruction. False when nothing is open.
class Dir {
 public:
  Dir() = default;
  Dir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }  // for messages
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

enum class RootState { Missing, Trusted, Refused };

// Whether the folder at `root` (an absolute path) can be trusted as a device root: it is a
// folder, not a link, owned by this user and writable by no one else; and every folder above
// it is owned by this user or the superuser and writable by no one else, unless it is sticky
// (as /tmp is: no one can rename or remove another's entry in it). Missing when there is no
// such folder yet (and nothing above it refuses). When refused, `why` says why and what to do.
RootState checkRoot(const std::string& root, std::string* why);

// Opens the device root at `root`, making it 0700 (and any missing folder above it, 0700) when
// it does not exist. Refuses what checkRoot refuses; a root readable by others is made 0700.
// Nothing open, with `why` set, when refused or when it cannot be made.
Dir openRoot(const std::string& root, std::string* why);

// Opens the folder at `relative` ("a/b/c") under `base`, making each missing part with `mode`
// when `create`. Every part must be a folder of this user's, never a link: otherwise nothing
// is open and `why` names the part. Folders "" and "." are `base` itself (opened anew).
Dir openDirs(const Dir& base, std::string_view relative, mode_t mode, bool create, std::string* why);

// Writes `bytes` to `relative` under `base` with permissions `mode`, through a temporary file
// in the same folder, flushed to disk, then renamed over the old file (a link in its place is
// replaced, never followed). Missing folders are made 0755. On failure nothing has changed,
// no temporary file is left, and `why` says "cannot write PATH: REASON".
bool writeFile(const Dir& base, std::string_view relative, std::string_view bytes, mode_t mode, std::string* why);

// The same for a copy of the file at `from`.
bool copyFile(const Dir& base, std::string_view relative, const std::string& from, mode_t mode, std::string* why);

// Removes from `dir` what a killed process left there: each entry named PREFIX + PID, or
// PREFIX + PID + "-" + anything, whose process PID no longer runs; a folder with all it holds
// (a link within it removed, never followed). What this process or a running one made stays.
// writeFile sweeps "NAME.tmp." before it writes NAME.
void sweepStale(const Dir& dir, std::string_view prefix);

}  // namespace safe_fs
