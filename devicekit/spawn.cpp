// spawn.cpp — fork and exec with the parent-death signal, the failure of the exec reported
// back through a close-on-exec pipe.
#include "devicekit/spawn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace devicekit {

namespace {

std::string lookUp(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(from, colon - from);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return "";
}

[[noreturn]] void die(int report, int error) {
  (void)!::write(report, &error, sizeof error);
  _exit(127);
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeChild(pid_t parent, const char* path, char* const* argv, char* const* envp, const char* output,
                              int report) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(report, errno);
  // The parent may have ended before the line above: then no signal will ever come.
  if (::getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0) die(report, errno);
  // Never waiting on what is in the output's place: a FIFO there fails the start.
  bool discarded = output[0] == '\0';
  int out = discarded ? ::open("/dev/null", O_WRONLY) : ::open(output, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  if (out >= 0 && !discarded && (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode))) die(report, EINVAL);
  if (out >= 0) ::fcntl(out, F_SETFL, O_WRONLY | O_APPEND);
  if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) die(report, errno);
  if (in > 2) ::close(in);
  if (out > 2) ::close(out);
  ::execve(path, argv, envp);
  die(report, errno);
}

}  // namespace

int spawnTied(pid_t* pid, const std::string& path, const std::vector<std::string>& argv, const std::string& output,
              bool searchPath, const std::vector<std::string>* environment) {
  std::string program = searchPath ? lookUp(path) : path;
  if (program.empty()) return ENOENT;
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::vector<std::string> env = environment ? *environment : std::vector<std::string>();
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  char* const* envp = environment ? cenv.data() : environ;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) becomeChild(parent, program.c_str(), cargs.data(), envp, output.c_str(), report[1]);
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  do n = ::read(report[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == ssize_t(sizeof error)) {
    // It never ran: reaped here, as posix_spawn leaves nothing to reap when it fails.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = child;
  return 0;
}

}  // namespace devicekit
