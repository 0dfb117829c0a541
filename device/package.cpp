// package.cpp — installing a package onto a device with the real dpkg-deb and GNU tar: unpacked
// into a fresh folder of the device first, checked entry by entry, and moved into place only once
// its preinst has let it in.
#include "package.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "devicekit/safe_fs.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"
#include "identity.h"

namespace fs = std::filesystem;

namespace device::package {

namespace {

// How long a preinst may run, and how long an install waits for another of the same device.
constexpr int kPreinstSeconds = 10;
constexpr std::chrono::seconds kInstallLockWait{10};

[[noreturn]] void refuse(const std::string& message) { throw Refused(message + "; nothing was installed"); }

}  // namespace

Ran runProgram(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>* env,
               const std::string& dir, int outFd, int seconds) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (env) {
    for (auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {-1, "no pipe"};
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The program and all it starts are one process group, ended with this process however
    // it ends: a killed install leaves no tar writing on.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(126);
    ::dup2(null, 0);
    ::dup2(outFd >= 0 ? outFd : pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    if (::chdir(dir.c_str()) != 0) _exit(126);
    if (env) ::execve(path.c_str(), args.data(), envp.data());
    else ::execv(path.c_str(), args.data());
    _exit(127);
  }
  ::close(pipeFds[1]);
  if (null >= 0) ::close(null);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return {-1, "cannot start " + path};
  }
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  Ran r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  for (;;) {
    long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timedOut = true;
      break;
    }
    struct pollfd p {pipeFds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, int(std::min(left, 1000L)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (r.out.size() < 65536) r.out.append(buf, size_t(n));
  }
  ::close(pipeFds[0]);
  // Whatever of its group is left goes with it: on time, and after a clean end alike.
  if (r.timedOut) ::kill(-pid, SIGKILL);
  // Waited for unreaped first, so that its group's id cannot pass to another process before
  // what is left of the group is ended.
  siginfo_t ended {};
  while (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  r.status = !r.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (r.status == 127 && r.out.empty()) r.out = "cannot start " + path;
  return r;
}

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The first line of what a tool said, without its own name in front.
std::string firstLine(const std::string& said) {
  std::string line = said.substr(0, said.find('\n'));
  for (const char* prefix : {"dpkg-deb: error: ", "dpkg-deb: ", "tar: "})
    if (line.rfind(prefix, 0) == 0) return line.substr(std::strlen(prefix));
  return line;
}

// The run folder's staging folder of one install, unpack-PID-XXXXXX, removed with everything left
// in it. What an install that was killed left there, a staging folder of a process that no longer
// runs, goes first.
struct Stage {
  std::string path;
  explicit Stage(const Layout& l) {
    std::string why;
    safe_fs::Dir root = safe_fs::openRoot(l.root, &why);
    safe_fs::Dir run = root ? safe_fs::openDirs(root, l.runDir().substr(l.root.size() + 1), 0700, true, &why) : safe_fs::Dir();
    if (!run) refuse(why);
    safe_fs::sweepStale(run, "unpack-");
    std::string tmpl = l.runDir() + "/unpack-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) refuse("cannot make a folder to unpack into in " + l.runDir() + ": " + strerror(errno));
    path = tmpl;
  }
  ~Stage() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct Entry {
  std::string path;  // relative to the root: "Library/MobileSubstrate"
  char type;         // 'd', 'f' or 'l'
  mode_t mode;
};

size_t depth(const std::string& relative) { return relative.empty() ? 0 : size_t(std::count(relative.begin(), relative.end(), '/')) + 1; }

// A link stays inside the root when its target is relative, climbs (by leading "..") no higher
// than the root from the link's folder, and then only descends: a ".." after a name could climb
// back out through a link that name turns out to be.
bool staysInside(const std::string& linkPath, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  size_t up = 0;
  bool descending = false;
  for (auto& part : fs::path(target)) {
    if (part == ".") continue;
    if (part == "..") {
      if (descending) return false;
      ++up;
    } else {
      descending = true;
    }
  }
  return up <= depth(fs::path(linkPath).parent_path().string());
}

// Every entry of the unpacked data, parents before children, checked: a folder, a file or a
// link that stays inside the root, and no set-user-ID or set-group-ID bit (cleared here: on this
// machine it would be the machine's user's, not the phone's).
std::vector<Entry> checkedEntries(const std::string& data, const std::string& deb, const std::vector<std::string>& deviceOwn) {
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(data).string();
    // A name is one line of the package's file list: a newline in it would forge another.
    if (std::any_of(rel.begin(), rel.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }))
      refuse(deb + " ships " + devicekit::visible("/" + rel) + ", a name with a control character");
    for (const std::string& own : deviceOwn)
      if (rel == own || rel.rfind(own + "/", 0) == 0)
        refuse(deb + " ships /" + rel + ", over the device's own /" + own);
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) refuse("cannot read what " + deb + " unpacked: " + strerror(errno));
    char type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : '?';
    if (type == '?') refuse(deb + " ships /" + rel + ", which is neither a folder, a file nor a link");
    if (type == 'l') {
      std::string target = fs::read_symlink(it->path()).string();
      if (!staysInside(rel, target))
        refuse(deb + " ships a link /" + rel + " -> " + target + " that leads out of the device root");
    }
    mode_t mode = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    if (type != 'l' && (st.st_mode & (S_ISUID | S_ISGID)) && ::chmod(it->path().c_str(), mode) != 0)
      refuse("cannot clear the set-user-ID bit of /" + rel + ": " + strerror(errno));
    entries.push_back({rel, type, mode});
  }
  // In the order of the archive's own listing: a folder before what it holds.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

// The device path of a regular file a line of `tar -tv` lists as set-user-ID and owned by root
// ("-rwsr-xr-x root/root 1234 2027-01-03 16:00 ./usr/libexec/x"); nothing for any other line.
std::optional<std::string> setUserIdRootFile(const std::string& line) {
  if (line.size() < 10 || line[0] != '-' || line[3] != 's') return std::nullopt;
  std::stringstream words(line);
  std::string mode, owner, size, date, time;
  if (!(words >> mode >> owner >> size >> date >> time) || owner.rfind("root/", 0) != 0) return std::nullopt;
  std::string name;
  std::getline(words >> std::ws, name);
  if (name.rfind("./", 0) == 0) name.erase(0, 1);
  if (name.empty() || name[0] != '/') name.insert(0, "/");
  return name;
}

// A paragraph's value of `field` ("" when it has none).
std::string fieldOf(const std::string& paragraph, const std::string& field) {
  std::stringstream in(paragraph);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return trimmed(line.substr(field.size() + 1).erase(0, line[field.size() + 1] == ' '));
  return "";
}

std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

std::string relative(const Layout& l, const std::string& path) { return path.substr(l.root.size() + 1); }

safe_fs::Dir rootOf(const Layout& l) {
  std::string why;
  safe_fs::Dir root = safe_fs::openRoot(l.root, &why);
  if (!root) throw std::runtime_error(why);
  return root;
}

void write(const Layout& l, const std::string& path, const std::string& bytes) {
  std::string why;
  if (!safe_fs::writeFile(rootOf(l), relative(l, path), bytes, 0644, &why)) throw std::runtime_error(why);
}

// The program that runs a maintainer script on this device: the script's first line must name
// the jailbreak's sh (/bin/sh rootful, /var/jb/bin/sh rootless, as build-deb.sh writes it), for
// which the machine's /bin/sh stands in. A phone's dpkg could not run another either.
std::string shellFor(const Layout& l, const std::string& script, const std::string& deb) {
  std::string first = sys::readFile(script).value_or("");
  first = trimmed(first.substr(0, first.find('\n')));
  std::string shell = l.jailbreak().substr(l.root.size()) + "/bin/sh";
  if (first != "#!" + shell)
    refuse("the preinst of " + deb + " starts " + devicekit::visible(first) + ", and this device runs scripts of #!" + shell +
           " only");
  return "/bin/sh";
}


// The preinst, confined by bubblewrap: the whole machine read-only but the device root, a
// clean environment, a session and a process namespace of its own (whatever it leaves running
// ends with it), killed with this process, and stopped when its time is up.
Ran runConfined(const Layout& l, const std::string& shell, const std::vector<std::string>& args,
                const std::vector<std::string>& env) {
  std::vector<std::string> argv{"bwrap", "--ro-bind", "/", "/", "--bind", l.root, l.root, "--dev", "/dev", "--proc", "/proc",
                                "--unshare-pid", "--die-with-parent", "--new-session", "--clearenv"};
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    argv.insert(argv.end(), {"--setenv", e.substr(0, eq), e.substr(eq + 1)});
  }
  argv.insert(argv.end(), {"--chdir", l.root, "--", shell});
  argv.insert(argv.end(), args.begin() + 1, args.end());
  static const std::vector<std::string> none;
  return runProgram(FERNLOOP_BWRAP, argv, &none, l.root, -1, kPreinstSeconds);
}

// The device's own run and state files, relative to the root: what no package may ship a
// file over (its folders above them it may share).
std::vector<std::string> deviceOwn(const Layout& l) {
  std::vector<std::string> own;
  for (const std::string& p : {l.runDir(), fs::path(l.logFile()).parent_path().string(), l.dpkgDir(),
                               fs::path(l.infoFile()).parent_path().string(), l.domainFile(), l.domainFile() + ".lock",
                               l.safeModeMarker(), l.pasteboardFile()})
    own.push_back(relative(l, p));
  return own;
}

// One archive of the package, as dpkg-deb's `option` writes it (--fsys-tarfile, --ctrl-tarfile),
// into the new file `tarFile`; refused when it cannot be made (naming `what` of the package when
// dpkg-deb cannot read it).
void archiveOf(const std::string& deb, const char* option, const std::string& tarFile, const std::string& what) {
  int fd = ::open(tarFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  Ran made = runProgram(FERNLOOP_DPKG_DEB, {"dpkg-deb", option, deb}, nullptr, "/", fd);
  ::close(fd);
  if (made.status != 0) refuse("cannot unpack " + what + deb + ": " + devicekit::visible(firstLine(made.out)));
}

// The kinds of the members of a tar archive, as `tar -tv` lists them: refused when one is no
// member of `kinds` ("-d" for folders and files).
void checkMembers(const std::string& tarFile, const std::string& listFile, const std::string& kinds, const std::string& deb,
                  const std::string& what) {
  int listFd = ::open(listFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (listFd < 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  Ran listed = runProgram(FERNLOOP_TAR, {"tar", "-tvf", tarFile}, nullptr, "/", listFd);
  ::close(listFd);
  if (listed.status != 0) refuse("cannot unpack " + deb + ": " + devicekit::visible(firstLine(listed.out)));
  std::stringstream lines(sys::readFile(listFile).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || kinds.find(line[0]) != std::string::npos) continue;
    for (const char* target : {" -> ", " link to "})  // a link's listing ends in its target
      if (size_t at = line.find(target); at != std::string::npos) line.erase(at);
    refuse(deb + " ships " + what + devicekit::visible(line.substr(line.rfind(' ') + 1)) + ", which is " +
             (kinds == "-d" ? "neither a folder nor a file" : "neither a folder, a file nor a link"));
  }
}

// What an install placed, so that a failure part-way puts the device back as it was: the
// folders it made, each file it placed with the one it replaced (a hard link kept in the
// staging folder, so the replacement itself stays one rename), and the files it removed.
class Journal {
 public:
  Journal(const safe_fs::Dir& root, const safe_fs::Dir& backups) : root_(root), backups_(backups) {}

  // Opens the folder `rel`, making each missing part (`mode`, without group or other write,
  // for `rel` itself; 0755 above it) and noting it. A folder that is there keeps its mode.
  safe_fs::Dir folder(const std::string& rel, mode_t mode) {
    std::string why, sofar;
    for (auto& part : fs::path(rel)) {
      std::string parent = sofar;
      sofar = sofar.empty() ? part.string() : sofar + "/" + part.string();
      safe_fs::Dir up = safe_fs::openDirs(root_, parent, 0755, false, &why);
      if (!up) throw std::runtime_error(why);
      struct stat st {};
      if (::fstatat(up.fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (errno != ENOENT) throw std::runtime_error("cannot read /" + sofar + ": " + strerror(errno));
      mode_t m = (sofar == rel ? mode : 0755) & 07777 & ~mode_t(022);
      if (::mkdirat(up.fd(), part.c_str(), 0700) != 0) throw std::runtime_error("cannot make /" + sofar + ": " + strerror(errno));
      made_.push_back(sofar);
      if (::fchmodat(up.fd(), part.c_str(), m, 0) != 0)
        throw std::runtime_error("cannot set the mode of /" + sofar + ": " + strerror(errno));
    }
    safe_fs::Dir d = safe_fs::openDirs(root_, rel, 0755, false, &why);
    if (!d) throw std::runtime_error(why);
    return d;
  }

  // Moves `name` of the folder `from` to `rel`, over the file or link there.
  void place(const safe_fs::Dir& from, const std::string& name, const std::string& rel) {
    safe_fs::Dir to = folder(fs::path(rel).parent_path().string(), 0755);
    std::string backup = keep(to, rel);
    if (::renameat(from.fd(), name.c_str(), to.fd(), fs::path(rel).filename().c_str()) != 0) {
      int e = errno;
      if (!backup.empty()) ::unlinkat(backups_.fd(), backup.c_str(), 0);
      throw std::runtime_error("cannot install /" + rel + ": " + strerror(e));
    }
    placed_.push_back({rel, backup});
  }

  // Removes the file or link `rel`, keeping it until the install is done.
  void remove(const std::string& rel) {
    std::string why;
    safe_fs::Dir parent = safe_fs::openDirs(root_, fs::path(rel).parent_path().string(), 0755, false, &why);
    if (!parent) return;
    std::string backup = keep(parent, rel);
    if (backup.empty()) return;
    if (::unlinkat(parent.fd(), fs::path(rel).filename().c_str(), 0) != 0) {
      int e = errno;
      ::unlinkat(backups_.fd(), backup.c_str(), 0);
      throw std::runtime_error("cannot remove /" + rel + ": " + strerror(e));
    }
    removed_.push_back({rel, backup});
  }

  // Puts back, last first, what was removed, placed and made.
  void undo() noexcept {
    std::string why;
    auto restore = [&](const std::pair<std::string, std::string>& p, bool wasPlaced) {
      safe_fs::Dir parent = safe_fs::openDirs(root_, fs::path(p.first).parent_path().string(), 0755, false, &why);
      if (!parent) return;
      std::string name = fs::path(p.first).filename().string();
      if (!p.second.empty()) ::renameat(backups_.fd(), p.second.c_str(), parent.fd(), name.c_str());
      else if (wasPlaced) ::unlinkat(parent.fd(), name.c_str(), 0);
    };
    for (auto it = removed_.rbegin(); it != removed_.rend(); ++it) restore(*it, false);
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) restore(*it, true);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      safe_fs::Dir parent = safe_fs::openDirs(root_, fs::path(*it).parent_path().string(), 0755, false, &why);
      if (parent) ::unlinkat(parent.fd(), fs::path(*it).filename().c_str(), AT_REMOVEDIR);
    }
  }

 private:
  // A hard link to what `rel` holds, in the backup folder: its name there, or "" when `rel`
  // holds nothing. A folder where a file is to go is refused.
  std::string keep(const safe_fs::Dir& parent, const std::string& rel) {
    std::string name = fs::path(rel).filename().string();
    struct stat st {};
    if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return "";
      throw std::runtime_error("cannot read /" + rel + ": " + strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("cannot install /" + rel + ": a folder is there");
    std::string backup = std::to_string(next_++);
    if (::linkat(parent.fd(), name.c_str(), backups_.fd(), backup.c_str(), 0) != 0)
      throw std::runtime_error("cannot keep /" + rel + " until the install is done: " + strerror(errno));
    return backup;
  }

  const safe_fs::Dir& root_;
  const safe_fs::Dir& backups_;
  std::vector<std::string> made_;
  std::vector<std::pair<std::string, std::string>> placed_, removed_;
  unsigned next_ = 0;
};

// The device's install lock (var/lib/dpkg/lock, as dpkg's), held while this process lives or
// until it is released: installs of one device take their turns. Waited for a bounded while.
safe_fs::Dir lockInstalls(const Layout& l) {
  std::string why;
  safe_fs::Dir root = rootOf(l);
  safe_fs::Dir dpkg = safe_fs::openDirs(root, relative(l, l.dpkgDir()), 0755, true, &why);
  if (!dpkg) refuse(why);
  int fd = ::openat(dpkg.fd(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd < 0)
    refuse("cannot lock " + l.dpkgDir() + "/lock: " + (errno == ELOOP || errno == EINVAL ? "it is no regular file" : strerror(errno)));
  safe_fs::Dir lock(fd, l.dpkgDir() + "/lock");
  auto until = std::chrono::steady_clock::now() + kInstallLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) refuse("cannot lock " + lock.path() + ": " + strerror(errno));
    if (std::chrono::steady_clock::now() >= until)
      refuse("another install on this device did not end within " + std::to_string(kInstallLockWait.count()) + " seconds");
    ::usleep(20 * 1000);
  }
  return lock;
}

}  // namespace

std::string installedVersion(const Layout& l, const std::string& name) {
  for (auto& p : paragraphs(sys::readFile(l.dpkgDir() + "/status").value_or("")))
    if (fieldOf(p, "Package") == name && fieldOf(p, "Status") == "install ok installed") return fieldOf(p, "Version");
  return "";
}

Installed install(const Layout& l, const std::string& deb, const Architectures& takes) {
  struct stat st {};
  if (::stat(deb.c_str(), &st) != 0) refuse("cannot read " + deb + ": " + strerror(errno));
  if (!S_ISREG(st.st_mode)) refuse(deb + " is not a file");
  Ran info = runProgram(FERNLOOP_DPKG_DEB, {"dpkg-deb", "--info", deb}, nullptr, "/");
  if (info.status != 0) refuse(deb + " is not a package: " + devicekit::visible(firstLine(info.out)));
  Ran shown = runProgram(FERNLOOP_DPKG_DEB, {"dpkg-deb", "--show", "--showformat=${Package}\\n${Version}\\n${Architecture}\\n", deb},
                         nullptr, "/");
  std::stringstream fields(shown.out);
  Installed got;
  std::getline(fields, got.name);
  std::getline(fields, got.version);
  std::getline(fields, got.architecture);
  static const std::regex name("[a-z0-9][a-z0-9+.-]+");
  if (shown.status != 0 || !std::regex_match(got.name, name))
    refuse(deb + " has no package name dpkg takes: " + devicekit::visible(firstLine(shown.out + got.name)));
  const char* layoutName = l.rootless ? "rootless" : "rootful";
  const char* otherName = l.rootless ? "rootful" : "rootless";
  if (got.architecture == takes.other)
    refuse(deb + " is a package for a " + otherName + " device (" + got.architecture + (l.rootless ? ", its files under /" : ", its files under /var/jb") +
           "), and this device is " + layoutName + ": it takes " + takes.own);
  if (got.architecture.rfind("iphoneos-", 0) == 0 && got.architecture.find("-device-") == std::string::npos)
    refuse(deb + " is built for iPhones (" + devicekit::visible(got.architecture) +
           "): its library is no program of this machine; this device takes " + takes.own);
  if (got.architecture != takes.own)
    refuse(deb + " is for the architecture " + devicekit::visible(got.architecture) + ", and this device takes " + takes.own);

  // Unpacked into a fresh folder of the device's own (no one else can reach it), owners not
  // kept; GNU tar skips a member whose name climbs with ".." and strips a leading "/".
  Stage stage(l);
  std::string data = stage.path + "/data", control = stage.path + "/control", tarFile = stage.path + "/data.tar";
  archiveOf(deb, "--fsys-tarfile", tarFile, "");
  // No device node, pipe or socket is ever made: the listings are read first. The control
  // archive holds files alone: a link there would have its target's text read as the control.
  checkMembers(tarFile, stage.path + "/listing", "-dlh", deb, "");
  std::string ctrlTar = stage.path + "/control.tar";
  archiveOf(deb, "--ctrl-tarfile", ctrlTar, "the control of ");
  checkMembers(ctrlTar, stage.path + "/control-listing", "-d", deb, "in its control ");
  // What the package gives to root as set-user-ID, from the data's listing: recorded on the
  // device, since this machine's file keeps no such bit.
  std::set<std::string> setUserIdRoot;
  std::stringstream listing(sys::readFile(stage.path + "/listing").value_or(""));
  for (std::string line; std::getline(listing, line);)
    if (std::optional<std::string> p = setUserIdRootFile(line)) setUserIdRoot.insert(*p);
  if (::mkdir(data.c_str(), 0700) != 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  Ran untar = runProgram(FERNLOOP_TAR, {"tar", "-x", "-p", "--no-same-owner", "-f", tarFile, "-C", data}, nullptr, "/");
  if (untar.status != 0) refuse("cannot unpack " + deb + ": " + devicekit::visible(firstLine(untar.out)));
  Ran ctrl = runProgram(FERNLOOP_DPKG_DEB, {"dpkg-deb", "--control", deb, control}, nullptr, "/");
  if (ctrl.status != 0) refuse("cannot unpack the control of " + deb + ": " + devicekit::visible(firstLine(ctrl.out)));
  for (auto& e : fs::directory_iterator(control))
    if (!e.is_regular_file() || e.is_symlink()) refuse(deb + " ships in its control " + e.path().filename().string() + ", which is no file");
  std::vector<Entry> entries = checkedEntries(data, deb, deviceOwn(l));

  // Installs of one device take their turns from here to the record.
  safe_fs::Dir lock = lockInstalls(l);

  // The preinst, as dpkg runs it before it unpacks anything: install, or upgrade from the
  // version installed. It asks the device's uname and sysctl, which answer as its phone.
  got.previousVersion = installedVersion(l, got.name);
  std::string preinst = control + "/preinst";
  struct stat pst {};
  if (::lstat(preinst.c_str(), &pst) == 0) {
    if (!S_ISREG(pst.st_mode)) refuse("the preinst of " + deb + " is no file");
    std::string shell = shellFor(l, preinst, deb);
    std::vector<std::string> args{"sh", preinst};
    if (got.previousVersion.empty()) args.push_back("install");
    else args.insert(args.end(), {"upgrade", got.previousVersion});
    std::string jb = l.jailbreak();
    std::vector<std::string> env{"PATH=" + jb + "/usr/sbin:" + jb + "/usr/bin", "FERNLOOP_ROOT=" + l.root,
                                 "DPKG_MAINTSCRIPT_PACKAGE=" + got.name, "DPKG_MAINTSCRIPT_NAME=preinst",
                                 "DPKG_MAINTSCRIPT_ARCH=" + got.architecture, "DPKG_ADMINDIR=" + jb.substr(l.root.size()) + layout::kDpkgDir,
                                 "DPKG_ROOT="};
    Ran ran = runConfined(l, shell, args, env);
    if (ran.timedOut)
      throw Refused("the preinst of " + got.name + " " + got.version + " did not end within " + std::to_string(kPreinstSeconds) +
                    " seconds and was stopped, and nothing was installed");
    if (ran.status == -1)
      throw Refused("the preinst of " + got.name + " " + got.version + " was ended before it finished, and nothing was installed");
    if (ran.status != 0) {
      std::string said = trimmed(ran.out);
      throw Refused("the preinst of " + got.name + " " + got.version + " refused it (exit status " + std::to_string(ran.status) +
                    "), and nothing was installed" + (said.empty() ? "" : ": " + devicekit::visible(said)));
    }
  }

  // Into place: each folder made (never through a link) with the package's mode, without group
  // or other write, a folder the device has keeping its own; each file and link renamed over
  // what was there. What the old install had and this one lacks goes, deepest first; a folder
  // only when empty (the device's own files may share it). Then the record. A failure on the
  // way puts back all that was done.
  safe_fs::Dir root = rootOf(l);
  std::string why, backups = stage.path + "/replaced";
  if (::mkdir(backups.c_str(), 0700) != 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  safe_fs::Dir staged(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), data);
  safe_fs::Dir kept(::open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), backups);
  if (!staged || !kept) refuse("cannot open " + stage.path + ": " + strerror(errno));
  std::string installedList = l.dpkgDir() + "/info/" + got.name + ".list", statusFile = l.dpkgDir() + "/status";
  const std::string setUserIdList = identity::setUserIdRootList(l, got.name);
  std::optional<std::string> oldListText = sys::readFile(installedList), oldStatus = sys::readFile(statusFile),
                             oldSetUserIdText = sys::readFile(setUserIdList);
  Journal journal(root, kept);
  std::vector<std::string> emptied;
  bool recorded = false;
  try {
    std::set<std::string> shipped;
    for (const Entry& e : entries) {
      shipped.insert(e.path);
      if (e.type == 'd') {
        journal.folder(e.path, e.mode);
        continue;
      }
      std::string parent = fs::path(e.path).parent_path().string();
      safe_fs::Dir from = safe_fs::openDirs(staged, parent, 0700, false, &why);
      if (!from) throw std::runtime_error(why);
      journal.place(from, fs::path(e.path).filename().string(), e.path);
    }
    std::vector<std::string> old;
    std::stringstream oldList(oldListText.value_or(""));
    for (std::string line; std::getline(oldList, line);) {
      std::string rel = line.size() > 1 && line[0] == '/' ? line.substr(1) : "";
      fs::path parts(rel);
      bool plain = !rel.empty() && std::none_of(parts.begin(), parts.end(), [](const fs::path& p) {
        return p == ".." || p == "." || p.empty();
      });
      if (plain && !shipped.count(rel)) old.push_back(rel);
    }
    std::sort(old.begin(), old.end(), [](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    for (const std::string& rel : old) {
      safe_fs::Dir parent = safe_fs::openDirs(root, fs::path(rel).parent_path().string(), 0755, false, &why);
      if (!parent) continue;
      struct stat est {};
      if (::fstatat(parent.fd(), fs::path(rel).filename().c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(est.st_mode)) emptied.push_back(rel);
      else journal.remove(rel);
    }

    // The database: the files as dpkg lists them, and the control with its status.
    std::string list = "/.\n";
    for (const Entry& e : entries) list += "/" + e.path + "\n";
    write(l, installedList, list);
    recorded = true;
    std::string paragraph = trimmed(sys::readFile(control + "/control").value_or(""));
    size_t afterName = paragraph.find('\n');
    paragraph.insert(afterName == std::string::npos ? paragraph.size() : afterName, "\nStatus: install ok installed");
    std::string status;
    for (auto& p : paragraphs(oldStatus.value_or("")))
      if (fieldOf(p, "Package") != got.name) status += p + "\n";
    // What the phone's file system would hold as set-user-ID root, and this machine's does not;
    // before the status, which is written last.
    std::string setUserIdFiles;
    for (const Entry& e : entries)
      if (e.type == 'f' && setUserIdRoot.count("/" + e.path)) setUserIdFiles += "/" + e.path + "\n";
    write(l, setUserIdList, setUserIdFiles);
    write(l, statusFile, status + paragraph + "\n\n");
  } catch (const std::runtime_error& e) {
    journal.undo();
    if (recorded) {
      std::string ignored;
      auto putBack = [&](const std::string& file, const std::optional<std::string>& text) {
        if (text) safe_fs::writeFile(root, relative(l, file), *text, 0644, &ignored);
        else if (safe_fs::Dir info = safe_fs::openDirs(root, relative(l, l.dpkgDir() + "/info"), 0755, false, &ignored))
          ::unlinkat(info.fd(), fs::path(file).filename().c_str(), 0);
      };
      // A record of set-user-ID files left from this attempt would make root of the files put back.
      putBack(installedList, oldListText);
      putBack(setUserIdList, oldSetUserIdText);
    }
    refuse(e.what());
  }
  for (const std::string& rel : emptied)  // kept when not empty
    if (safe_fs::Dir parent = safe_fs::openDirs(root, fs::path(rel).parent_path().string(), 0755, false, &why))
      ::unlinkat(parent.fd(), fs::path(rel).filename().c_str(), AT_REMOVEDIR);
  return got;
}

}  // namespace device::package
