// lifecycle.cpp — a device's life: laid out (create), started, stopped, and given a package.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "cli.h"
#include "devicekit/property_list.h"
#include "devicekit/run_loop.h"
#include "devicekit/safe_fs.h"
#include "devicekit/sys.h"
#include "package.h"
#include "processes.h"

namespace fs = std::filesystem;
using propertylist::Value;

namespace cli {

namespace {

// What create() puts under a root: by paths relative to it, never through a link, each file
// replaced whole (a program may be running from the file it replaces).
struct RootFiles {
  const device::Layout& l;
  safe_fs::Dir root;
  std::string relative(const std::string& path) const { return path.substr(l.root.size() + 1); }
  safe_fs::Dir folder(const std::string& path, mode_t mode = 0755) const {
    std::string why;
    safe_fs::Dir d = safe_fs::openDirs(root, relative(path), mode, true, &why);
    if (!d) fail(why);
    return d;
  }
  void write(const std::string& path, const std::string& bytes, mode_t mode = 0644) const {
    if (std::string why; !safe_fs::writeFile(root, relative(path), bytes, mode, &why)) fail(why);
  }
  void copy(const std::string& from, const std::string& path, mode_t mode = 0755) const {
    if (std::string why; !safe_fs::copyFile(root, relative(path), from, mode, &why)) fail(why);
  }
};

// Installs the package in `deb` as the phone's dpkg would (device/package.h); what refuses it
// is this command's failure.
device::package::Installed installPackage(const device::Layout& l, const std::string& deb) {
  device::package::Architectures takes{l.rootless ? FERNLOOP_ARCHITECTURE_ROOTLESS : FERNLOOP_ARCHITECTURE,
                                       l.rootless ? FERNLOOP_ARCHITECTURE : FERNLOOP_ARCHITECTURE_ROOTLESS};
  try {
    return device::package::install(l, deb, takes);
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
}

// A device is laid out in an empty folder or over a device: a folder of other things is left as
// it is (its mode, its files), whatever it holds.
void refuseForeignFolder(const device::Layout& l) {
  std::error_code ec;
  if (exists(l) || !fs::is_directory(fs::symlink_status(l.root, ec))) return;
  fs::directory_iterator it(l.root, ec);
  if (ec) fail("cannot read the folder " + l.root + ": " + ec.message());
  if (it != fs::directory_iterator())
    fail("the folder " + l.root + " holds " + it->path().filename().string() +
         " and no device: a device is laid out only in an empty folder or over a device");
}

void create(const Options& o) {
  device::Layout l = layoutOf(o);
  refuseForeignFolder(l);
  if (l.busSocket().size() >= 108) fail("the device root " + l.root + " is too long for its bus socket: choose a shorter --root");
  std::string why;
  RootFiles files{l, safe_fs::openRoot(l.root, &why)};  // the device is its owner's alone
  if (!files.root) fail(why);
  files.folder(fs::path(l.runDir()).parent_path().string());
  if (::fchmod(files.folder(l.runDir(), 0700).fd(), 0700) != 0)
    fail("cannot make " + l.runDir() + " its owner's alone: " + strerror(errno));
  for (auto d : {fs::path(l.logFile()).parent_path().string(), fs::path(l.domainFile()).parent_path().string(),
                 fs::path(l.pasteboardFile()).parent_path().string()})
    files.folder(d);
  files.copy(FERNLOOP_SPRINGBOARD, l.springBoard());
  files.copy(FERNLOOP_ICONS, l.iconsFile(), 0644);  // its home screen, as its data file has it
  files.copy(FERNLOOP_PREFERENCES, l.preferences());
  for (auto tool : l.commands()) files.copy(FERNLOOP_STANDIN, l.command(tool));
  // What a package's preinst asks about the phone: uname and sysctl, answering from device.plist.
  files.copy(FERNLOOP_STANDIN, l.uname());
  files.copy(FERNLOOP_STANDIN, l.sysctl());
  // The files the jailbreak leaves, by which it is told apart.
  for (const char* mark : l.shipped().marks) {
    if (std::string folder = fs::path(l.root + mark).parent_path().string(); folder != l.root) files.folder(folder);
    files.write(l.root + mark, "");
  }
  // The Settings app's pages and their rows, as its data file has them.
  files.copy(FERNLOOP_PAGES, l.pagesFile(), 0644);
  std::string version = o.ios.empty() ? (exists(l) ? device::systemVersion(l) : "14.4") : o.ios;
  Value info = Value::dictionary();
  info.set(u"SystemVersion", Value::ofUtf8(version));
  std::string language = o.language.empty() ? (exists(l) ? device::language(l) : "en") : o.language;
  info.set(u"Language", Value::ofUtf8(language));
  info.set(u"Jailbreak", Value::ofUtf8(l.rootless ? "rootless" : "rootful"));
  info.set(u"JailbreakName", Value::ofUtf8(l.shipped().name));
  // The model it is, one that runs its version (device::productTypeFor: an iPhone X, or on 17 an
  // iPad with an A10), as uname -m and sysctl hw.cpusubtype answer (CPU_SUBTYPE_ARM64_V8: neither
  // chip has pointer authentication). A device laid out again for another version becomes that
  // version's model. The screen stays the screenshots' 375 x 812 points.
  info.set(u"ProductType", Value::ofUtf8(device::productTypeFor(version, layout::infoValue(l, "ProductType"))));
  info.set(u"CPUSubtype", Value::ofUtf8(layout::infoValue(l, "CPUSubtype").value_or("1")));
  files.write(l.infoFile(), propertylist::xml(info));
  // FernLoop as its package for the device's layout installs it, built with this tool.
  installPackage(l, l.rootless ? FERNLOOP_PACKAGE_ROOTLESS : FERNLOOP_PACKAGE);
}

void start(const Options& o) {
  device::Layout l = layoutOf(o);
  // One start at a time for a root: the others wait for it (a bounded while), then find the
  // device running. The lock is the root folder's own, and ends with this process.
  std::string why;
  safe_fs::Dir rootDir = safe_fs::openRoot(l.root, &why);
  if (!rootDir) fail(why);
  bool locked = false;
  for (int waited = 0; !(locked = ::flock(rootDir.fd(), LOCK_EX | LOCK_NB) == 0) && waited < 300; ++waited)
    ::usleep(100 * 1000);
  if (!locked) fail("the device at " + l.root + " is being started by another command still");
  l = layoutOf(o);  // as the start before this one may have laid it out
  refuseForeignFolder(l);
  if (exists(l)) {
    std::string why;
    if (auto c = connect(l, false, &why); c && running(*c, device::kLaunchdName)) fail("the device at " + l.root + " is already running");
    // A bus that is there but slow to answer belongs to a device that runs: it is not ended.
    if (why.find("did not answer") != std::string::npos) fail("the device at " + l.root + " does not answer: " + why);
    // What is left of a device whose supervisor is gone ends first, and its run files with it.
    device::endProcessesOf(l);
    std::error_code ec;
    fs::remove(l.launchdPid(), ec);
    fs::remove(l.busSocket(), ec);
  }
  create(o);
  // The supervisor writes a line here once SpringBoard is up; the pipe closes without one when
  // it could not start.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) fail("cannot start the device: no pipe");
  int console = sys::openLog(l.consoleFile());
  pid_t pid = fork();
  if (pid < 0) fail("cannot start the device: fork failed");
  if (pid == 0) {
    setsid();
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(console, 1);
    dup2(console, 2);
    setenv("FERNLOOP_ROOT", l.root.c_str(), 1);
    ::fcntl(ready[1], F_SETFD, 0);
    setenv("FERNLOOP_READY_FD", std::to_string(ready[1]).c_str(), 1);
    if (o.owner) {
      setenv("FERNLOOP_OWNER_PID", std::to_string(o.owner).c_str(), 1);
      setenv("FERNLOOP_REMOVE_ROOT", "1", 1);
    }
    execl("/proc/self/exe", "fernloop-device", "launchd", "--root", l.root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(ready[1]);
  if (console >= 0) ::close(console);
  // The supervisor daemonises itself in its own session, and says when SpringBoard is up.
  RunLoop& loop = RunLoop::main();
  bool failed = false, timedOut = false;
  std::string said;
  loop.watchChild(pid, [&](int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    failed = true;
    loop.stop();
  });
  uint64_t source = loop.addSource(ready[0], [&] {
    char buf[16];
    ssize_t n = ::read(ready[0], buf, sizeof buf);
    if (n > 0) said.append(buf, size_t(n));
    if (n <= 0 || said.find('\n') != std::string::npos) loop.stop();
  });
  uint64_t timer = loop.addBackgroundTimer(10, [&] {
    timedOut = true;
    loop.stop();
  });
  loop.run();
  loop.removeSource(source);
  loop.cancelTimer(timer);
  ::close(ready[0]);
  if (said == "up\n") return;
  if (timedOut && !failed) fail("the device did not come up within 10 seconds; see " + l.consoleFile());
  fail("the device did not start; see " + l.consoleFile());
}

}  // namespace

std::string createCommand(Invocation& in) {
  create(in.o);
  return "created a device at " + in.l.root + "\n";
}

std::string startCommand(Invocation& in) {
  start(in.o);
  return "device " + in.l.root + " started (iOS " + device::systemVersion(in.l) + ")\n";
}

std::string stopCommand(Invocation& in) {
  if (!exists(in.l)) fail("no device at " + in.l.root);
  stopDevice(in.l);
  return "device " + in.l.root + " stopped\n";
}

std::string installCommand(Invocation& in) {
  const device::Layout& l = in.l;
  device::package::Installed got = installPackage(l, fs::absolute(in.a[1]).lexically_normal().string());
  // Then SpringBoard starts again with the new files, as a package manager has it done: by the
  // jailbreak's killall.
  std::vector<std::string> env{"FERNLOOP_ROOT=" + l.root};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "FERNLOOP_ROOT=", 14) != 0) env.push_back(*e);
  auto killall = device::package::runProgram(l.command("/usr/bin/killall"), {"killall", "SpringBoard"}, &env, l.root);
  if (killall.status != 0)
    fail("installed " + got.name + " " + got.version + ", but SpringBoard could not be resprung: " +
         (killall.out.empty() ? "killall failed" : killall.out.substr(0, killall.out.find_last_not_of('\n') + 1)));
  settle(l, *in.bus);
  return "installed " + got.name + " " + got.version + " (" + got.architecture + ")" +
         (got.previousVersion.empty() ? "" : ", replacing " + got.previousVersion) + "; SpringBoard resprung\n";
}

}  // namespace cli
