// spawn.h — starting a process of a device that cannot outlive the process that started it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace devicekit {

// Starts `path` (looked up in PATH when `searchPath`) with `argv` (argv[0] included) and this
// process's environment: standard input from /dev/null, output and errors appended to `output`
// (made 0600 when missing, never through a link; discarded when `output` is ""), no signal
// blocked. The child is killed (SIGKILL) when the calling thread ends, so call it from a thread
// that lives as long as the process (the main thread); a child whose parent is gone before it
// could arrange that exits at once. Returns 0 and the child in `pid`, or an errno value (the
// exec's own included), as posix_spawn does.
// The child gets `environment` ("NAME=value" entries) where one is given, else this process's.
int spawnTied(pid_t* pid, const std::string& path, const std::vector<std::string>& argv, const std::string& output,
              bool searchPath = false, const std::vector<std::string>* environment = nullptr);

}  // namespace devicekit
