// sys.h — the seam through which the host backend makes the calls whose failure the platform
// must survive (reading a file, starting and reaping a program), so tests can make any of them
// fail; and the device root under which absolute device paths live. The run loop's waiting
// (poll), the bus and the injection loader call the system directly: their failures end the
// host, as on the device, and no test needs them to fail on purpose.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <optional>
#include <string>

#include "devicekit/export.h"

namespace sys {

struct Ops {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  int (*close)(int fd);
  int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attr, char* const argv[], char* const envp[]);
  int (*pidfd_open)(pid_t pid, unsigned flags);
};

// The calls in force; a test may replace entries and must put them back
// (tests/devicekit/devicekit_test.cpp makes them fail).
DK_API Ops& ops();

// Files larger than this are not read: far above any real preference domain (a 1 MiB item
// fits many times over), far below what would take a host's memory.
constexpr size_t kMaxFileSize = 16u << 20;

// The contents of a regular file of at most kMaxFileSize bytes, or nothing when it cannot be
// read, is not a regular file (a FIFO, a device) or is larger; `missing` tells whether it was
// absent (as opposed to present but unreadable).
DK_API std::optional<std::string> readFile(const std::string& path, bool* missing = nullptr);

// Opens the log or console file at `path` for appending (made 0600 when missing), never waiting:
// what has taken its place and is no regular file (a FIFO, a socket, a link) is removed and a new
// file made. -1 when it cannot be opened, a folder in its place included.
DK_API int openLog(const std::string& path);

// The device root (FERNLOOP_ROOT, or "" for the machine's own root); a host may set it.
DK_API const std::string& deviceRoot();
DK_API void setDeviceRoot(std::string root);
// An absolute device path mapped under the root: "/usr/bin/killall" -> "<root>/usr/bin/killall";
// "/usr/bin/../../etc" -> "<root>/etc", never a path outside the root.
DK_API std::string devicePath(const std::string& absolute);

}  // namespace sys
