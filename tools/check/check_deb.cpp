// check_deb.cpp — a tweak package checked against its layout: control fields, paths, owners and
// modes of its files, and the dylib it carries. dpkg-deb unpacks; everything else is read here.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "check.h"
#include "tar.h"

// Runs dpkg-deb twice, once for the control archive and once for the data archive, and judges the
// resulting tar bytes in memory without unpacking anything to disk. checkDeb drives both passes:
// control text goes through parseControl and parseDepends into checkControl, while data entries go
// to checkFiles. Findings from both passes land in one shared Report, and checking goes on after a
// failure so that one run lists as many problems as it can. Only a failed dpkg-deb run ends the
// check early, since there is then nothing to parse.
extern char** environ;

namespace fernloop::check {
namespace {

// When the program cannot be started, err holds the reason instead of the program's own output, so
// callers can print it the same way in both cases.
struct Output {
  int status = -1;  // exit code, or -1 when the program could not run or was killed
  std::string out, err;
};

// Runs argv[0] from PATH without a shell, collecting both streams.
Output run(const std::vector<std::string>& argv) {
  Output o;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the child from inheriting the pipe ends themselves. The copies that dup2
  // makes on descriptors 1 and 2 don't carry the flag, so they survive the exec.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return o;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return o;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  // These pointers borrow from argv, which outlives the spawn call. The list must end with a null
  // pointer, and argv must hold at least the program name.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its write ends before reading; otherwise the pipes would never report
  // end of file and the loop below would wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc == 0) {
    // Both pipes are drained together. Reading one to its end first could deadlock, with the child
    // blocked on the other pipe once that is full.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
          // poll ignores negative descriptors, so this retires the finished stream. The real
          // descriptor is still in outPipe or errPipe and is closed at the end.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    o.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  return o;
}

std::string firstLine(const std::string& s) {
  std::string t = s.substr(0, s.find('\n'));
  return t.empty() ? "(no message)" : t;
}

// A view, not a copy: s must outlive the result and stay unmodified.
Bytes bytesOf(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Keeps the permission, setuid, setgid and sticky bits and drops the rest, so 0100644 prints as
// 0644.
std::string octal(std::uint32_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

// Control file: "Field: value" lines, continuation lines starting with a blank.
std::map<std::string, std::string> parseControl(const std::string& text, Report& r) {
  std::map<std::string, std::string> fields;
  // The field that continuation lines extend. A malformed line leaves it alone, so a continuation
  // after one still joins the last good field.
  std::string last;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (last.empty()) r.fail("control", "continuation line before any field");
      else fields[last] += "\n" + line;
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      r.fail("control", "line \"" + line + "\" is not a field");
      continue;
    }
    last = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    // For a value made only of blanks the search returns npos, and erase then clears the whole
    // string.
    value.erase(0, value.find_first_not_of(" \t"));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    // A duplicate is reported, and the later value replaces the earlier one for the checks that
    // follow.
    if (fields.count(last)) r.fail("control", "field " + last + " appears twice");
    fields[last] = value;
  }
  return fields;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

struct Relation {
  std::string name, op, version;
};

// "a (>= 1), b | c" -> each comma-separated group of alternatives.
std::vector<std::vector<Relation>> parseDepends(const std::string& text) {
  std::vector<std::vector<Relation>> out;
  std::stringstream groups(text);
  std::string group;
  while (std::getline(groups, group, ',')) {
    std::vector<Relation> alts;
    std::stringstream as(group);
    std::string alt;
    while (std::getline(as, alt, '|')) {
      alt = trim(alt);
      Relation rel;
      std::size_t paren = alt.find('(');
      rel.name = trim(alt.substr(0, paren));
      // Drops an architecture qualifier, so "foo:any" is matched as "foo".
      if (std::size_t colon = rel.name.find(':'); colon != std::string::npos) rel.name.erase(colon);
      if (paren != std::string::npos) {
        // Without a closing parenthesis the length becomes huge and substr takes the rest of the
        // text, so the relation is still split.
        std::string inside = alt.substr(paren + 1, alt.find(')', paren) - paren - 1);
        // The first character that is neither an operator sign nor a blank starts the version. In
        // ">= 11.0" that is index 3.
        std::size_t v = inside.find_first_not_of("<>= \t");
        rel.op = trim(inside.substr(0, v));
        rel.version = v == std::string::npos ? "" : trim(inside.substr(v));
      }
      alts.push_back(rel);
    }
    out.push_back(alts);
  }
  return out;
}

// "Name <user@host>": an address a package manager can offer to write to.
bool hasEmail(const std::string& s) {
  std::size_t open = s.find('<'), at = s.find('@', open == std::string::npos ? 0 : open), close = s.find('>', at);
  return open != std::string::npos && at != std::string::npos && close != std::string::npos && at > open + 1 &&
         close > at + 1 && s.find_first_of(" \t", open) > close && s.find('.', at) < close;
}

bool isHttpsUrl(const std::string& s) {
  return s.rfind("https://", 0) == 0 && s.size() > 8 && s.find_first_of(" \t\n") == std::string::npos;
}

void checkControl(const std::string& control, const DebExpectations& e, std::uint64_t installedSize, Report& r) {
  auto f = parseControl(control, r);
  for (const char* name : {"Package", "Name", "Version", "Architecture", "Description", "Maintainer", "Author", "Section", "Depends"})
    if (trim(f[name]).empty()) r.fail("control", std::string("field ") + name + " is missing or empty");
  const std::string& pkg = f["Package"];
  if (!pkg.empty() && (pkg.size() < 2 || !std::isalnum(static_cast<unsigned char>(pkg[0])) ||
                       pkg.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos))
    r.fail("control", "Package \"" + pkg + "\" is not a package name (lower case, digits, + - .)");
  const std::string& ver = f["Version"];
  if (!ver.empty() && (!std::isdigit(static_cast<unsigned char>(ver[0])) ||
                       ver.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+~:-") != std::string::npos))
    r.fail("control", "Version \"" + ver + "\" is not a Debian version");
  if (!f["Section"].empty() && f["Section"] != "Tweaks") r.fail("control", "Section is \"" + f["Section"] + "\", not Tweaks");
  if (!f["Architecture"].empty() && f["Architecture"] != e.architecture)
    r.fail("architecture", "Architecture is " + f["Architecture"] + ", expected " + e.architecture);
  r.note("package " + pkg + " " + ver + " (" + f["Architecture"] + "), Depends: " + f["Depends"]);

  auto depends = parseDepends(f["Depends"]);
  auto find = [&](const std::string& name) -> const Relation* {
    for (const auto& alts : depends)
      if (alts.size() == 1 && alts[0].name == name) return &alts[0];
    return nullptr;
  };
  for (const char* name : {"mobilesubstrate", "preferenceloader", "ws.hbang.common"})
    if (!find(name)) r.fail("depends", std::string("Depends lacks ") + name);
  // Cephei 2.0 installs on rootless jailbreaks only, 1.17 serves iOS 11-14: each layout names its own.
  if (const Relation* cephei = find("ws.hbang.common"); cephei && (cephei->op != ">=" || cephei->version != e.cephei))
    r.fail("depends", "Depends has ws.hbang.common" + (cephei->op.empty() ? std::string() : " (" + cephei->op + " " + cephei->version + ")") +
                          ", expected ws.hbang.common (>= " + e.cephei + ")");
  const Relation* fw = find("firmware");
  if (!fw)
    r.fail("depends", "Depends lacks firmware (>= " + e.firmware + ")");
  else if (fw->op != ">=" || fw->version != e.firmware)
    r.fail("depends", "Depends has firmware (" + fw->op + " " + fw->version + "), expected firmware (>= " + e.firmware + ")");

  // What package managers show besides: where to read more, whom to write to, how much room it takes.
  for (const char* name : {"Homepage", "Icon", "Depiction", "SileoDepiction"})
    if (!isHttpsUrl(f[name])) r.fail("fields", std::string(name) + " is \"" + f[name] + "\", not an https address");
  for (const char* name : {"Maintainer", "Author"})
    if (!f[name].empty() && !hasEmail(f[name])) r.fail("fields", std::string(name) + " \"" + f[name] + "\" has no e-mail address");
  const std::string& size = f["Installed-Size"];
  if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos)
    r.fail("fields", "Installed-Size \"" + size + "\" is not a number of KiB");
  else if (size != std::to_string(installedSize))
    r.fail("fields", "Installed-Size is " + size + " KiB; the package's files take " + std::to_string(installedSize) + " KiB");
}

// As dpkg-gencontrol counts a package's build folder: each regular file its size in whole KiB,
// rounded up; every other entry one. The folder is the data archive plus DEBIAN/ and its scripts
// (the control file is written after the count).
std::uint64_t installedSizeOf(const std::vector<TarEntry>& data, const std::vector<TarEntry>& control) {
  std::uint64_t kib = 1;  // DEBIAN/
  auto add = [&](const TarEntry& t) { kib += t.type == '0' ? (t.data.size() + 1023) / 1024 : 1; };
  for (const TarEntry& t : data) add(t);
  for (const TarEntry& t : control)
    if (t.type == '0' && t.path != "control") add(t);
  return kib;
}

// The preinst that turns away a phone the library cannot serve: a script for the layout's shell.
void checkPreinst(const std::vector<TarEntry>& control, const DebExpectations& e, Report& r) {
  auto it = std::find_if(control.begin(), control.end(), [](const TarEntry& t) { return t.path == "preinst"; });
  if (it == control.end()) {
    r.fail("preinst", "no preinst: nothing tells an arm64e phone that the package cannot work there");
    return;
  }
  if (it->type != '0' || (it->mode & 07777) != 0755) r.fail("preinst", "preinst is not a 0755 file (mode " + octal(it->mode) + ")");
  const std::string shell = e.layout == Layout::Rootless ? "/var/jb/bin/sh" : "/bin/sh";
  std::string text(reinterpret_cast<const char*>(it->data.data()), it->data.size());
  std::string first = text.substr(0, text.find('\n'));
  if (first != "#!" + shell) r.fail("preinst", "preinst starts \"" + first + "\", not #!" + shell);
  r.note("preinst: " + first);
}

bool contains(Bytes hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

void checkFiles(const std::vector<TarEntry>& entries, const DebExpectations& e, Report& r) {
  const std::string prefix = e.layout == Layout::Rootless ? "var/jb/" : "";
  const std::string tweaks = prefix + "Library/MobileSubstrate/DynamicLibraries/";
  const std::string dylibPath = tweaks + e.name + ".dylib", plistPath = tweaks + e.name + ".plist";
  const std::string pane = prefix + "Library/PreferenceLoader/Preferences";
  const std::string helperPath = prefix + "usr/libexec/fernloop/fernloop-root";

  // Directories a package of this layout may hold: the ancestors of its files, and the pane's.
  std::set<std::string> dirs{""};
  std::vector<std::string> files{dylibPath, pane + "/x"};
  if (!e.helper.empty()) files.push_back(helperPath);
  for (const std::string& p : files)
    for (std::size_t i = p.find('/'); i != std::string::npos; i = p.find('/', i + 1)) dirs.insert(p.substr(0, i));
  auto inPane = [&](const std::string& p) { return p.rfind(pane + "/", 0) == 0; };
  auto where = [&](const std::string& p) {
    return e.layout == Layout::Rootless && p.rfind(prefix, 0) != 0 && !dirs.count(p) ? " (outside var/jb/)" : "";
  };

  bool haveDylib = false, havePlist = false, haveHelper = false;
  std::size_t paneFiles = 0;
  for (const TarEntry& t : entries) {
    const std::string shown = "/" + t.path;
    bool rootOwned = t.uid == 0 && t.gid == 0 && (t.uname.empty() || t.uname == "root") && (t.gname.empty() || t.gname == "root");
    if (!rootOwned)
      r.fail("owner", shown + " is owned by " + std::to_string(t.uid) + "/" + std::to_string(t.gid) + " (" + t.uname + "/" +
                          t.gname + "), not root/root");
    if (t.type == '5') {
      if (!dirs.count(t.path) && !inPane(t.path)) r.fail("path", "unexpected directory " + shown + where(t.path));
      if ((t.mode & 07777) != 0755) r.fail("mode", "directory " + shown + " has mode " + octal(t.mode) + ", not 0755");
      continue;
    }
    if (t.type != '0') {
      r.fail("path", shown + " is a " + (t.type == '2' ? std::string("symbolic link") : t.type == '1' ? "hard link" : "special file") +
                         "; the package holds regular files and directories only");
      continue;
    }
    std::uint32_t want = 0644;
    if (t.path == dylibPath) {
      haveDylib = true;
      want = 0755;
      if (t.data.size() != e.dylib.size() || !std::equal(t.data.begin(), t.data.end(), e.dylib.begin())) {
        std::size_t at = std::mismatch(t.data.begin(), t.data.end(), e.dylib.begin(), e.dylib.end()).first - t.data.begin();
        r.fail("content", shown + " differs from the checked dylib (" + std::to_string(t.data.size()) + " bytes against " +
                              std::to_string(e.dylib.size()) + ", first difference at offset " + hex(at) + ")");
      }
    } else if (t.path == helperPath && !e.helper.empty()) {
      // Set-user-ID root: SpringBoard's mobile user reaches root through it alone.
      haveHelper = true;
      want = 04755;
      if (!std::equal(t.data.begin(), t.data.end(), e.helper.begin(), e.helper.end()))
        r.fail("content", shown + " differs from the checked helper");
    } else if (t.path == plistPath) {
      havePlist = true;
      // Text, XML and binary property lists all keep these identifiers as plain bytes.
      for (const char* bundle : {"com.apple.springboard", "com.apple.Preferences"})
        if (!contains(t.data, bundle)) r.fail("filter", shown + " does not name " + bundle);
    } else if (inPane(t.path)) {
      ++paneFiles;
    } else {
      r.fail("path", "unexpected file " + shown + where(t.path));
      continue;
    }
    if ((t.mode & 07777) != want) r.fail("mode", shown + " has mode " + octal(t.mode) + ", not " + octal(want));
  }
  if (!haveDylib) r.fail("path", "no /" + dylibPath);
  if (!e.helper.empty() && !haveHelper) r.fail("path", "no /" + helperPath + " (the root helper)");
  if (!havePlist) r.fail("path", "no /" + plistPath + " (the filter that makes the library load)");
  r.note(std::to_string(entries.size()) + " archive members; " + std::to_string(paneFiles) + " settings-pane files under /" + pane + "/");
}

}  // namespace

Report checkDeb(const std::string& path, const DebExpectations& e) {
  Report r;
  Output control = run({"dpkg-deb", "--ctrl-tarfile", path});
  Output data = control.status == 0 ? run({"dpkg-deb", "--fsys-tarfile", path}) : Output{};
  if (control.status != 0 || data.status != 0) {
    const Output& bad = control.status != 0 ? control : data;
    r.fail("deb", "dpkg-deb cannot read " + path + ": " + firstLine(bad.err));
    return r;
  }
  std::vector<TarEntry> ctrl, files;
  try {
    ctrl = readTar(bytesOf(control.out));
  } catch (const Malformed& m) {
    r.fail("deb", std::string("control archive: ") + m.what());
    return r;
  }
  try {
    files = readTar(bytesOf(data.out));
  } catch (const Malformed& m) {
    r.fail("deb", std::string("data archive: ") + m.what());
    return r;
  }
  for (TarEntry& t : ctrl)
    if (t.path.rfind("./", 0) == 0) t.path.erase(0, 2);
  auto it = std::find_if(ctrl.begin(), ctrl.end(), [](const TarEntry& t) { return t.path == "control" && t.type == '0'; });
  if (it == ctrl.end())
    r.fail("control", "the control archive has no control file");
  else
    checkControl(std::string(reinterpret_cast<const char*>(it->data.data()), it->data.size()), e, installedSizeOf(files, ctrl), r);
  checkPreinst(ctrl, e, r);
  checkFiles(files, e, r);
  return r;
}

}  // namespace fernloop::check
