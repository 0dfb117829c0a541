// runner.cpp — child processes of the tests: fork and exec, pipes moved along by poll, the end
// seen through a pidfd so that a time limit needs no timer of its own.
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::time_point kNever = Clock::time_point::max();

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

// A name without a slash is looked up in PATH; answers it unchanged when nothing is found, for
// exec to fail on.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return program;
}

std::vector<std::string> environmentOf(const Command& c) {
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (auto& name : c.unset) drop = drop || named(entry, name);
    for (auto& [name, value] : c.set) drop = drop || named(entry, name);
    if (!drop) env.push_back(entry);
  }
  for (auto& [name, value] : c.set) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child: `from` becomes `to`, open across exec.
void place(int from, int to) {
  if (from == to) ::fcntl(to, F_SETFD, 0);
  else ::dup2(from, to);
}

}  // namespace

Child::Child(const Command& c) {
  std::string path = resolve(c.program);
  std::vector<std::string> argv{c.argv0.value_or(c.program)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::vector<std::string> env = environmentOf(c);
  std::vector<char*> argvp = pointers(argv), envp = pointers(env);
  start(
      [&] {
        ::execve(path.c_str(), argvp.data(), envp.data());
        _exit(127);
      },
      c);
}

Child Child::fork(const std::function<int()>& body, const Command& conditions) {
  Child child;
  std::fflush(nullptr);  // nothing buffered here is written twice
  child.start(
      [&] {
        for (auto& name : conditions.unset) ::unsetenv(name.c_str());
        for (auto& [name, value] : conditions.set) ::setenv(name.c_str(), value.c_str(), 1);
        int status = body();
        std::fflush(nullptr);
        _exit(status);
      },
      conditions);
  return child;
}

void Child::start(const std::function<void()>& inChild, const Command& c) {
  int out[2], err[2] = {-1, -1}, in[2] = {-1, -1};
  makePipe(out);
  if (!c.mergeErr) makePipe(err);
  if (c.input) makePipe(in);
  else in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  limit_ = c.timeLimit;
  limitSignal_ = c.limitSignal;
  input_ = c.input.value_or("");
  started_ = Clock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    place(in[0], 0);
    place(out[1], 1);
    place(c.mergeErr ? out[1] : err[1], 2);
    if (c.beforeExec) c.beforeExec();
    inChild();
    _exit(127);
  }
  int forkErrno = errno;
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  if (in[0] >= 0) ::close(in[0]);
  out_ = out[0];
  err_ = err[0];
  in_ = in[1];
  if (pid_ < 0) {
    closeAll();
    throw std::runtime_error(std::string("fork: ") + std::strerror(forkErrno));
  }
  pidfd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    int e = errno;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
    closeAll();
    throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(e));
  }
  for (int fd : {out_, err_, in_})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (in_ >= 0 && input_.empty()) closeFd(in_);
}

Child::Child(Child&& o) noexcept
    : pid_(o.pid_), pidfd_(o.pidfd_), out_(o.out_), err_(o.err_), in_(o.in_), input_(std::move(o.input_)),
      written_(o.written_), result_(std::move(o.result_)), limit_(o.limit_), limitSignal_(o.limitSignal_),
      started_(o.started_), ended_(o.ended_), reaped_(o.reaped_) {
  o.pid_ = -1;
  o.pidfd_ = o.out_ = o.err_ = o.in_ = -1;
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  closeAll();
}

void Child::closeAll() {
  closeFd(out_);
  closeFd(err_);
  closeFd(in_);
  closeFd(pidfd_);
}

bool Child::ended() const {
  if (ended_ || reaped_) return true;
  pollfd p{pidfd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void Child::signal(int sig) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

bool Child::pump(const std::function<bool()>& stop, Clock::time_point deadline) {
  char buf[65536];
  while (!stop()) {
    pollfd fds[4];
    nfds_t n = 0;
    int* sources[4];
    auto watch = [&](int& fd, short events) {
      if (fd < 0) return;
      fds[n] = pollfd{fd, events, 0};
      sources[n++] = &fd;
    };
    watch(out_, POLLIN);
    watch(err_, POLLIN);
    watch(in_, POLLOUT);
    if (!ended_) watch(pidfd_, POLLIN);
    if (n == 0) return true;  // nothing more can happen
    int timeout = -1;
    if (deadline != kNever) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = int(std::min<long long>(left, 1 << 30));
    }
    int ready = ::poll(fds, n, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int& fd = *sources[i];
      if (&fd == &pidfd_) {
        ended_ = true;
      } else if (&fd == &in_) {
        // Written with SIGPIPE held, so that a child that closed its stdin is no death here.
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
        ssize_t w = ::write(fd, input_.data() + written_, input_.size() - written_);
        int e = errno;
        if (w < 0 && e == EPIPE) {
          timespec now{0, 0};
          ::sigtimedwait(&pipe, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (w > 0) written_ += size_t(w);
        if ((w < 0 && e != EAGAIN && e != EINTR) || written_ == input_.size()) closeFd(fd);
      } else {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) (&fd == &out_ ? result_.out : result_.err).append(buf, size_t(r));
        else if (r == 0 || (errno != EAGAIN && errno != EINTR)) closeFd(fd);
      }
    }
  }
  return true;
}

std::string Child::readUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
  pump([&] { return out_ < 0 || done(result_.out); }, Clock::now() + limit);
  return result_.out;
}

std::string Child::readUntil(std::string_view text, std::chrono::milliseconds limit) {
  return readUntil([&](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
}

Result Child::wait() {
  if (reaped_) return result_;
  auto finished = [&] { return out_ < 0 && err_ < 0 && ended_; };
  Clock::time_point deadline = limit_.count() > 0 ? started_ + limit_ : kNever;
  if (!pump(finished, deadline)) {
    result_.timedOut = true;
    ::kill(pid_, limitSignal_);
    if (!pump(finished, Clock::now() + limit_)) ::kill(pid_, SIGKILL);
  }
  closeAll();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFEXITED(status)) result_.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

pid_t Child::release() {
  closeAll();
  reaped_ = true;
  return pid_;
}

Result run(const Command& command) { return Child(command).wait(); }

}  // namespace test
