// package.cpp — installing a package onto a device with the real dpkg-deb and GNU tar: unpacked
// into a fresh folder of the device first, checked entry by entry, and moved into place only once
// its preinst has let it in.
#include "package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

[[noreturn]] void refuse(const std::string& message) { throw Refused(message + "; nothing was installed"); }

}  // namespace

Ran runProgram(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>* env,
               const std::string& dir, int outFd) {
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
  pid_t pid = ::fork();
  if (pid == 0) {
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
  Ran r;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (r.out.size() < 65536) r.out.append(buf, size_t(n));
  }
  ::close(pipeFds[0]);
  if (pid < 0) return {-1, "cannot start " + path};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    if (!run) throw Refused(why);
    safe_fs::sweepStale(run, "unpack-");
    std::string tmpl = l.runDir() + "/unpack-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw Refused("cannot make a folder to unpack into in " + l.runDir() + ": " + strerror(errno));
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
std::vector<Entry> checkedEntries(const std::string& data, const std::string& deb) {
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(data).string();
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
  int tarFd = ::open(tarFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (tarFd < 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  Ran fsys = runProgram(FERNLOOP_DPKG_DEB, {"dpkg-deb", "--fsys-tarfile", deb}, nullptr, "/", tarFd);
  ::close(tarFd);
  if (fsys.status != 0) refuse("cannot unpack " + deb + ": " + devicekit::visible(firstLine(fsys.out)));
  // No device node, pipe or socket is ever made: the listing is read first.
  std::string listFile = stage.path + "/listing";
  int listFd = ::open(listFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (listFd < 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  Ran listed = runProgram(FERNLOOP_TAR, {"tar", "-tvf", tarFile}, nullptr, "/", listFd);
  ::close(listFd);
  if (listed.status != 0) refuse("cannot unpack " + deb + ": " + devicekit::visible(firstLine(listed.out)));
  std::stringstream lines(sys::readFile(listFile).value_or(""));
  std::set<std::string> setUserIdRoot;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && std::string("-dlh").find(line[0]) == std::string::npos)
      refuse(deb + " ships " + devicekit::visible(line.substr(line.rfind(' ') + 1)) + ", which is neither a folder, a file nor a link");
    if (std::optional<std::string> p = setUserIdRootFile(line)) setUserIdRoot.insert(*p);
  }
  if (::mkdir(data.c_str(), 0700) != 0) refuse("cannot unpack " + deb + ": " + strerror(errno));
  Ran untar = runProgram(FERNLOOP_TAR, {"tar", "-x", "-p", "--no-same-owner", "-f", tarFile, "-C", data}, nullptr, "/");
  if (untar.status != 0) refuse("cannot unpack " + deb + ": " + devicekit::visible(firstLine(untar.out)));
  Ran ctrl = runProgram(FERNLOOP_DPKG_DEB, {"dpkg-deb", "--control", deb, control}, nullptr, "/");
  if (ctrl.status != 0) refuse("cannot unpack the control of " + deb + ": " + devicekit::visible(firstLine(ctrl.out)));
  std::vector<Entry> entries = checkedEntries(data, deb);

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
    Ran ran = runProgram(shell, args, &env, l.root);
    if (ran.status != 0) {
      std::string said = trimmed(ran.out);
      throw Refused("the preinst of " + got.name + " " + got.version + " refused it (exit status " + std::to_string(ran.status) +
                    "), and nothing was installed" + (said.empty() ? "" : ": " + devicekit::visible(said)));
    }
  }

  // Into place: each folder made (never through a link) and given the package's mode, each file
  // and link renamed over what was there. The root itself keeps its own mode.
  safe_fs::Dir root = rootOf(l);
  std::string why;
  safe_fs::Dir staged(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), data);
  if (!staged) throw std::runtime_error("cannot open " + data + ": " + strerror(errno));
  std::set<std::string> shipped;
  for (const Entry& e : entries) {
    shipped.insert(e.path);
    if (e.type == 'd') {
      safe_fs::Dir d = safe_fs::openDirs(root, e.path, e.mode, true, &why);
      if (!d) throw std::runtime_error(why);
      if (::fchmod(d.fd(), e.mode) != 0) throw std::runtime_error("cannot set the mode of /" + e.path + ": " + strerror(errno));
      continue;
    }
    std::string parent = fs::path(e.path).parent_path().string(), name = fs::path(e.path).filename().string();
    safe_fs::Dir from = safe_fs::openDirs(staged, parent, 0700, false, &why);
    safe_fs::Dir to = safe_fs::openDirs(root, parent, 0755, true, &why);
    if (!from || !to) throw std::runtime_error(why);
    if (::renameat(from.fd(), name.c_str(), to.fd(), name.c_str()) != 0)
      throw std::runtime_error("cannot install /" + e.path + ": " + strerror(errno));
  }

  // What the old install had and this one lacks goes, deepest first; a folder only when empty
  // (the device's own files may share it).
  std::string installedList = l.dpkgDir() + "/info/" + got.name + ".list";
  std::vector<std::string> old;
  std::stringstream oldList(sys::readFile(installedList).value_or(""));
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
    std::string name = fs::path(rel).filename().string();
    struct stat est {};
    if (::fstatat(parent.fd(), name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(est.st_mode)) ::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR);  // kept when not empty
    else if (::unlinkat(parent.fd(), name.c_str(), 0) != 0)
      throw std::runtime_error("cannot remove /" + rel + ": " + strerror(errno));
  }

  // The database: the files as dpkg lists them, and the control with its status.
  std::string list = "/.\n";
  for (const Entry& e : entries) list += "/" + e.path + "\n";
  write(l, installedList, list);
  std::string paragraph = sys::readFile(control + "/control").value_or("");
  paragraph = trimmed(paragraph);
  size_t afterName = paragraph.find('\n');
  paragraph.insert(afterName == std::string::npos ? paragraph.size() : afterName, "\nStatus: install ok installed");
  std::string status;
  for (auto& p : paragraphs(sys::readFile(l.dpkgDir() + "/status").value_or("")))
    if (fieldOf(p, "Package") != got.name) status += p + "\n";
  write(l, l.dpkgDir() + "/status", status + paragraph + "\n\n");
  // What the phone's file system would hold as set-user-ID root, and this machine's does not.
  std::string recorded;
  for (const Entry& e : entries)
    if (e.type == 'f' && setUserIdRoot.count("/" + e.path)) recorded += "/" + e.path + "\n";
  write(l, identity::setUserIdRootList(l, got.name), recorded);
  return got;
}

}  // namespace device::package
