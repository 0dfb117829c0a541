// launchd.cpp — the device's supervisor, run as `fernloop-device launchd`.
#include "launchd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "answers.h"
#include "common.h"
#include "identity.h"
#include "devicekit/run_loop.h"
#include "devicekit/spawn.h"
#include "devicekit/sys.h"
#include "signals.h"
#include "sync.h"

extern char** environ;

namespace device {

namespace {

struct Job {
  std::string name;
  std::string path;
  bool keepAlive = false;
  // An app's: the bus name it answers under once it has checked in, where it takes the URLs it
  // is asked to open. None for SpringBoard, which opens none.
  const char* busName = nullptr;
  pid_t pid = 0;
  // The next start's arguments: the URL that launch opens.
  std::vector<std::string> extraArgs{};
  // URLs asked of the app while it starts, handed to it once it has checked in.
  std::vector<std::string> urls{};
  // Under way: started and not yet checked in, or sent a signal that ends it and not yet ended.
  bool starting = false, ending = false;
  // A job kept alive whose start failed is tried again: the starts failed in a row, why the last
  // did, and when the next one is due.
  int failedStarts = 0;
  std::string failure{};
  std::chrono::steady_clock::time_point retryAt{};
  uint64_t retryTimer = 0;
};

class Launchd {
 public:
  // The device's version and model are read once: those of the device launchd runs.
  explicit Launchd(const Layout& l)
      : layout_(l), systemVersion_(device::systemVersion(l)), productType_(device::productType(l)) {}

  int run();

 private:
  bool startBus();
  int spawn(Job& job);
  void exited(Job& job, int waitStatus);
  bool collectOrphan();
  void handle(std::vector<std::string> args, bus::Connection::Reply reply);
  std::string status() const;
  void stop(bool terminateNow);
  void shutdown();
  void busLost();
  bool changing() const;
  void checkedIn(Job& job);
  void open(Job& job, const std::string& url);
  Job* job(const std::string& name) {
    auto it = jobs_.find(name);
    return it == jobs_.end() ? nullptr : &it->second;
  }

  Layout layout_;
  std::string systemVersion_, productType_;
  pid_t busPid_ = 0;
  std::unique_ptr<bus::Connection> conn_;
  std::map<std::string, Job> jobs_;
  bool stopping_ = false;
  int readyFd_ = -1;  // where fernloop-device start waits to hear that SpringBoard is up
  bool removeRoot_ = false;  // the device is its owner's alone: its root goes with it
};

bool isCrashSignal(int sig) {
  switch (sig) {
    case SIGSEGV: case SIGABRT: case SIGBUS: case SIGILL: case SIGFPE: case SIGTRAP: case SIGSYS: case SIGQUIT:
      return true;
    default:
      return false;
  }
}

bool Launchd::startBus() {
  std::string error;
  busPid_ = devicekit::startBusDaemon(layout_, &error);
  if (busPid_) conn_ = bus::Connection::open(bus::addressForRoot(layout_.root), &error);
  if (!conn_) {
    std::fprintf(stderr, "launchd: %s\n", error.c_str());
    return false;
  }
  writeFileAtomically(layout_.busPidFile(), std::to_string(busPid_) + "\n");
  std::error_code ignored;  // a read-only root keeps its marker; the device runs all the same
  std::filesystem::remove(layout_.busLostMarker(), ignored);
  log("bus started (dbus-daemon[" + std::to_string(busPid_) + "])");
  return true;
}

// Returns 0, or why the job could not start (an errno value).
int Launchd::spawn(Job& j) {
  std::vector<std::string> args{j.path};
  args.insert(args.end(), j.extraArgs.begin(), j.extraArgs.end());
  j.extraArgs.clear();
  // What has taken the console's place (a FIFO, a link) is replaced first: the job's output
  // never waits on it, and its start never fails for it. A console on a file system that has
  // turned read-only, which no retry mends, costs the job its output, not its start; what else
  // is in its way (a folder) fails the start, to be tried again.
  std::string output = layout_.consoleFile();
  struct statvfs fsInfo {};
  if (int console = sys::openLog(output); console >= 0) ::close(console);
  else if (::statvfs(std::filesystem::path(output).parent_path().c_str(), &fsInfo) == 0 && (fsInfo.f_flag & ST_RDONLY))
    output = "";
  // Tied to this process: a supervisor that dies, however it dies, takes its jobs with it. Its
  // jobs, SpringBoard and the apps, run as mobile, as a phone's launchd starts them.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env = identity::withUser(env, identity::kMobile);
  int r = devicekit::spawnTied(&j.pid, j.path, args, output, false, &env);
  if (r != 0) {
    j.pid = 0;
    if (!j.keepAlive || stopping_) {
      log("cannot start " + j.name + ": " + strerror(r));
      return r;
    }
    // What failed may mend (a file put back, a folder freed): tried again after a quarter of a
    // second, then twice as long each time, up to half a minute.
    ++j.failedStarts;
    j.failure = strerror(r);
    double delay = std::min(30.0, 0.25 * double(1u << std::min(j.failedStarts - 1, 7)));
    j.retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(delay * 1000));
    char said[32];
    std::snprintf(said, sizeof said, "%g", delay);
    log("cannot start " + j.name + ": " + j.failure + "; trying again in " + said + " s");
    j.retryTimer = RunLoop::main().addTimer(delay, [this, name = j.name] {
      Job* jb = job(name);
      if (!jb) return;
      jb->retryTimer = 0;
      if (!jb->pid && !stopping_) spawn(*jb);
    });
    return r;
  }
  j.failedStarts = 0;
  j.failure.clear();
  log(j.name + "[" + std::to_string(j.pid) + "] started");
  j.starting = true;
  RunLoop::main().watchChild(j.pid, [this, name = j.name, pid = j.pid](int status) {
    if (Job* jb = job(name); jb && jb->pid == pid) exited(*jb, status);
  });
  return 0;
}

void Launchd::exited(Job& j, int status) {
  bool signalled = WIFSIGNALED(status);
  std::string how = signalled ? std::string("killed by ") + sigabbrev_np(WTERMSIG(status))
                              : "exited with status " + std::to_string(WEXITSTATUS(status));
  bool crashed = signalled && isCrashSignal(WTERMSIG(status));
  log(j.name + "[" + std::to_string(j.pid) + "] " + how);
  j.pid = 0;
  j.starting = j.ending = false;
  j.urls.clear();  // they were asked of this launch, not of a later one nobody asked to open them
  if (j.name == "SpringBoard" && crashed && !stopping_) {
    writeFileAtomically(layout_.safeModeMarker(), std::string("SIG") + sigabbrev_np(WTERMSIG(status)) + "\n");
  }
  if (j.keepAlive && !stopping_) spawn(j);
}

// Orphans (stand-ins whose SpringBoard went away) come back to launchd, their subreaper. One
// that has ended is handed to the run loop, to be reaped as any child is. Answers whether an
// ended child was waiting.
bool Launchd::collectOrphan() {
  siginfo_t info{};
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return false;
  RunLoop::main().watchChild(info.si_pid, nullptr);  // nothing new for a job or the bus
  return true;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string Launchd::status() const {
  answers::Processes p;
  p.systemVersion = systemVersion_;
  p.productType = productType_;
  auto now = std::chrono::steady_clock::now();
  for (auto& [name, j] : jobs_) {
    answers::Job a;
    a.name = name;
    a.pid = j.pid;
    a.residentKiB = j.pid ? residentKiB(j.pid) : 0;
    if (!j.pid && j.failedStarts) {
      a.failure = j.failure;
      a.failedStarts = j.failedStarts;
      a.retryInMs = std::max(0L, long(std::chrono::duration_cast<std::chrono::milliseconds>(j.retryAt - now).count()));
    }
    p.jobs.push_back(std::move(a));
  }
  return answers::toJson(p);
}

void Launchd::stop(bool terminateNow) {
  if (stopping_) return;
  stopping_ = true;
  // Whatever has not ended within five seconds is killed.
  RunLoop::main().addTimer(5, [this] {
    for (auto& [name, j] : jobs_)
      if (j.pid) ::kill(j.pid, SIGKILL);
  });
  if (terminateNow)
    for (auto& [name, j] : jobs_)
      if (j.pid) ::kill(j.pid, SIGTERM);
}

void Launchd::shutdown() { stop(true); }

void Launchd::busLost() {
  if (stopping_) return;
  writeFileAtomically(layout_.busLostMarker(), "the device bus went away\n");
  log("the device bus is gone; stopping the device");
  std::fprintf(stderr, "launchd: the device bus is gone; stopping the device\n");
  // The hosts notice by themselves and say so.
  stop(false);
}

// What a sync of launchd waits for: every job it started is up, and every job it signalled to
// end has ended (and, kept alive, is up again).
bool Launchd::changing() const {
  for (auto& [name, j] : jobs_)
    if (j.pid && (j.starting || j.ending)) return true;
  return false;
}

void Launchd::checkedIn(Job& j) {
  j.starting = false;
  std::vector<std::string> urls{};
  urls.swap(j.urls);
  for (auto& url : urls) open(j, url);
  if (j.name != "SpringBoard" || readyFd_ < 0) return;
  (void)!::write(readyFd_, "up\n", 3);
  ::close(readyFd_);
  readyFd_ = -1;
}

// A URL for an app that runs. One that has checked in is sent it at once, without waiting for
// an answer: it reaches the app before anything launchd sends after it (the answer to the
// launch, a sync), so a sync of the app that follows answers once the URL is open. One still
// starting answers nothing on the bus yet: it is handed the URL once it has checked in.
void Launchd::open(Job& j, const std::string& url) {
  if (j.starting) return j.urls.push_back(url);
  if (!conn_->send(j.busName, {"open-url", url})) log("could not hand " + url + " to " + j.name);
}

void Launchd::handle(std::vector<std::string> args, bus::Connection::Reply reply) {
  std::string cmd = args.empty() ? "" : args[0];
  if (cmd == "status") return reply(0, status());
  // launch APP [URL]: the app in front, opening URL. One request does both: an app that runs
  // is handed the URL, one that does not is started with it.
  if (cmd == "launch" && (args.size() == 2 || args.size() == 3)) {
    Job* j = job(args[1] == "com.apple.Preferences" ? "Preferences" : args[1]);
    if (!j) return reply(1, "no such app: " + args[1] + "\n");
    bool withURL = args.size() == 3;
    if (withURL && !j->busName) return reply(1, j->name + " opens no URLs\n");
    if (j->pid) {
      if (withURL) open(*j, args[2]);
      return reply(0, "running\n");
    }
    // The launch carries the URL, as an app's launch options do: the app opens it once it has
    // finished launching. A launch that cannot start takes its URL with it.
    if (withURL) j->extraArgs = {args[2]};
    if (int r = spawn(*j); r != 0) return reply(1, "cannot start " + j->name + ": " + strerror(r) + "\n");
    return reply(0, "launched\n");
  }
  if (cmd == "signal" && args.size() == 3) {
    Job* j = job(args[1]);
    int sig = signalNumber(args[2]);
    if (!sig) return reply(1, "unknown signal " + args[2] + "\n");
    if (!j || !j->pid) return reply(1, "no process named " + args[1] + "\n");
    if (::kill(j->pid, sig) == 0 && signalEndsProcess(sig)) j->ending = true;
    return reply(0, "signalled\n");
  }
  if (cmd == "reboot") {
    log("reboot: restarting the device's processes");
    for (auto& [name, j] : jobs_)
      if (j.pid && ::kill(j.pid, SIGTERM) == 0) j.ending = true;
    return reply(0, "rebooting\n");
  }
  if (cmd == "checked-in" && args.size() == 3) {
    if (Job* j = job(args[1]); j && j->pid && std::to_string(j->pid) == args[2]) checkedIn(*j);
    return reply(0, "");
  }
  if (cmd == "shutdown") {
    reply(0, "stopping\n");
    shutdown();
    return;
  }
  reply(2, "launchd: unknown request\n");
}

int Launchd::run() {
  setProcessName("launchd");
  if (const char* fd = std::getenv("FERNLOOP_READY_FD")) {
    readyFd_ = std::atoi(fd);
    ::fcntl(readyFd_, F_SETFD, FD_CLOEXEC);  // for no job or bus daemon to keep open
    ::unsetenv("FERNLOOP_READY_FD");
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // orphaned command stand-ins come back to be reaped
  // A device started for one process (the demonstration's) ends when that process does, however
  // it ends (interrupted, terminated or killed), and takes its root with it.
  int ownerFd = -1;
  if (const char* owner = std::getenv("FERNLOOP_OWNER_PID")) {
    ownerFd = int(::syscall(SYS_pidfd_open, pid_t(std::atol(owner)), 0));
    removeRoot_ = std::getenv("FERNLOOP_REMOVE_ROOT") != nullptr;
    ::unsetenv("FERNLOOP_OWNER_PID");
    ::unsetenv("FERNLOOP_REMOVE_ROOT");
    if (ownerFd < 0) return 1;  // the owner is gone already
    ::fcntl(ownerFd, F_SETFD, FD_CLOEXEC);
  }
  if (!startBus()) return 1;
  conn_->requestName(kLaunchdName);
  conn_->serve(answeringSync([this](std::vector<std::string> args, bus::Connection::Reply reply) { handle(std::move(args), reply); },
                             [this] { return changing(); }));
  conn_->attachToRunLoop([this] { busLost(); });
  // The bus daemon is ours too: if it dies, everything stops.
  RunLoop::main().watchChild(busPid_, [this](int) {
    busPid_ = 0;
    busLost();
  });
  std::function<void()> reapOrphans = [&] {
    collectOrphan();
    RunLoop::main().addBackgroundTimer(0.2, reapOrphans);
  };
  reapOrphans();
  if (ownerFd >= 0) {
    static uint64_t ownerSource = 0;
    ownerSource = RunLoop::main().addSource(ownerFd, [this] {
      RunLoop::main().removeSource(ownerSource);
      log("the device's owner is gone; stopping the device");
      shutdown();
    });
  }
  jobs_["SpringBoard"] = Job{.name = "SpringBoard", .path = layout_.springBoard(), .keepAlive = true};
  jobs_["Preferences"] = Job{.name = "Preferences", .path = layout_.preferences(), .busName = kPreferencesName};
  spawn(jobs_["SpringBoard"]);
  writeFileAtomically(layout_.launchdPid(), std::to_string(getpid()) + "\n");
  bool busStopped = false;
  while (true) {
    // Whatever changes while stopping (a job's or the bus's end, the last resort's timer) wakes
    // the loop.
    RunLoop::main().runOnce(3600);
    if (!stopping_) continue;
    bool anyRunning = false;
    for (auto& [n, j] : jobs_) anyRunning = anyRunning || j.pid;
    if (anyRunning) continue;
    // The bus goes last, once every host is gone; the run loop reaps it.
    if (busPid_) {
      if (!busStopped) ::kill(busPid_, SIGTERM);
      busStopped = true;
      continue;
    }
    while (collectOrphan()) RunLoop::main().runOnce(3600);  // its pidfd is ready at once
    log("device stopped");
    // Never an exception at the end, a read-only root included: what cannot go stays.
    std::error_code ec;
    std::filesystem::remove(layout_.launchdPid(), ec);
    std::filesystem::remove(layout_.busSocket(), ec);
    if (removeRoot_) std::filesystem::remove_all(layout_.root, ec);
    return 0;
  }
}

}  // namespace

int launchdMain(const std::vector<std::string>& args) {
  std::string root;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--root") root = args[i + 1];
  if (root.empty()) {
    std::fprintf(stderr, "launchd: give the device with --root DIR\n");
    return 2;
  }
  // Detach from whoever started us, so that the device lives on.
  if (fork() != 0) return 0;
  sys::setDeviceRoot(root);
  // launchd is root, whoever started the device: what it runs itself inherits that.
  ::setenv(identity::kVariable, "0", 1);
  return Launchd(layout::read(root)).run();
}

}  // namespace device
