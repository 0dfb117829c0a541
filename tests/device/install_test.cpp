// install_test.cpp — packages installed on a device of each layout: the build's own as the
// device holds it, a newer build over it, and forged ones it must refuse, confine or take back
// whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "forge.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Device;
using test::readAll;
using test::Result;
using test::runProgram;
using test::Words;
using test::operator+;

// One entry of a package's data or of a device root: "-rwxr-xr-x 813424" (its mode as ls writes
// it, and a file's size).
std::map<std::string, std::string> packageEntries(const std::string& deb) {
  std::map<std::string, std::string> entries;
  Result listed = runProgram({"dpkg-deb", "-c", deb});
  EXPECT_EQ(listed.status, 0) << deb << ": " << listed.out;
  std::stringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    std::string mode, owner, size, date, time, path;
    words >> mode >> owner >> size >> date >> time >> path;
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty()) entries[path] = mode + (mode[0] == '-' ? " " + size : "");
  }
  return entries;
}

std::string entryOnDevice(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "(missing)";
  std::string mode = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : S_ISREG(st.st_mode) ? "-" : "?";
  const char* letters = "rwxrwxrwx";
  for (int bit = 8; bit >= 0; --bit) mode += (st.st_mode & (1u << bit)) ? letters[8 - bit] : '-';
  return mode + (S_ISREG(st.st_mode) ? " " + std::to_string(st.st_size) : "");
}

// Everything under `root` but its log and run folders: each entry's kind, mode, size, inode and
// time of change, so that a file replaced, removed or added shows.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (rel == "var/log" || rel == "var/run") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    all[rel] = entryOnDevice(it->path().string()) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_ctim.tv_sec) +
               "." + std::to_string(st.st_ctim.tv_nsec);
  }
  return all;
}

void succeeds(const Words& argv) {
  Result r = runProgram(argv);
  EXPECT_EQ(r.status, 0) << ::testing::PrintToString(argv) << ": " << r.out;
}

struct LayoutCase {
  const char* name;
  Words flags;
  const char* package;       // the build's own package of the layout
  const char* otherPackage;  // the other layout's
  const char* architecture;
  const char* prefix;  // where the jailbreak's files are
  const char* variant;
  const char* belowArm64e;  // an iOS below the first one the layout's arm64e slice serves
  const char* arm64eIos;    // that first one, as the preinst names it
};

class PackageOnLayout : public Device, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void SetUp() override {
    startWith(GetParam().flags);
    char tmpl[] = "/tmp/fl-deb-XXXXXX";
    work = mkdtemp(tmpl);
  }
  void TearDown() override {
    Device::TearDown();
    fs::remove_all(work);
  }
  std::string work;
  std::string jb() const { return root + GetParam().prefix; }
  // The jailbreak's folder relative to the root, as a package's names are: "" or "var/jb/".
  std::string jbRel() const { return GetParam().prefix[0] ? std::string(GetParam().prefix + 1) + "/" : ""; }
  // The device holds each entry of the package's data as the package has it, and nothing else
  // in the folders only FernLoop's package fills.
  void expectHolds(const std::string& deb) {
    auto entries = packageEntries(deb);
    ASSERT_GT(entries.size(), 10u) << deb;
    // A set-user-ID root file is the device's record, its file on this machine 0755.
    std::ifstream setuid(jb() + "/var/lib/dpkg/info/com.tolmaren.fernloop.setuid-root");
    std::set<std::string> recorded;
    for (std::string line; std::getline(setuid, line);) recorded.insert(line.substr(1));
    for (auto& [path, entry] : entries) {
      std::string held = entryOnDevice(root + "/" + path);
      if (recorded.count(path) && held.size() > 3 && held[3] == 'x') held[3] = 's';
      EXPECT_EQ(held, entry) << path;
    }
    std::string helper = std::string(GetParam().prefix) + "/usr/libexec/fernloop/fernloop-root";
    EXPECT_EQ(recorded, (std::set<std::string>{helper.substr(1)}));
    for (const char* owned : {"/Library/MobileSubstrate/DynamicLibraries", "/Library/PreferenceLoader/Preferences/FernLoop"})
      for (auto& e : fs::recursive_directory_iterator(jb() + owned)) {
        std::string rel = e.path().lexically_relative(root).string();
        EXPECT_TRUE(entries.count(rel)) << rel << " is on the device but not in " << deb;
      }
  }
  std::string installedVersion() {
    std::ifstream in(jb() + "/var/lib/dpkg/status");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    EXPECT_TRUE(has(text, "Package: com.tolmaren.fernloop\nStatus: install ok installed\n")) << text;
    return std::regex_search(text, m, std::regex("\nVersion: ([^\n]+)")) ? m[1].str() : "";
  }
  // A package of the device's own architecture and shell, forged by hand.
  std::string forged(const std::string& name, const std::vector<forge::TarMember>& data, const std::string& preinst = "",
                     const std::string& architecture = "", const std::vector<forge::TarMember>& control = {},
                     const std::string& package = "com.tolmaren.fernloop") {
    std::string fields = "Package: " + package + "\nVersion: 9.9\nArchitecture: " +
                          (architecture.empty() ? std::string(GetParam().architecture) : architecture) +
                          "\nMaintainer: Test <test@example.com>\nDescription: forged\n";
    std::vector<forge::TarMember> scripts;
    if (!preinst.empty()) scripts.push_back(forge::file("preinst", 0755, "#!" + std::string(GetParam().prefix) + "/bin/sh\n" + preinst));
    scripts.insert(scripts.end(), control.begin(), control.end());
    std::string file = work + "/" + name + ".deb";
    std::ofstream(file, std::ios::binary) << forge::deb(fields, data, scripts);
    return file;
  }
};

// create and start lay FernLoop out from the build's package: every file and folder with the
// package's mode, recorded as installed in the jailbreak's dpkg database.
TEST_P(PackageOnLayout, TheDeviceHoldsWhatItsPackageShips) {
  expectHolds(GetParam().package);
  EXPECT_EQ(installedVersion(), "1.0.0");
  std::ifstream list(jb() + "/var/lib/dpkg/info/com.tolmaren.fernloop.list");
  std::string listed((std::istreambuf_iterator<char>(list)), {});
  EXPECT_TRUE(has(listed, std::string("\n") + GetParam().prefix + "/Library/MobileSubstrate/DynamicLibraries/FernLoop.dylib\n"))
      << listed;
}

// A second build installed over the first replaces its files, removes what it no longer ships,
// and resprings: the new SpringBoard runs the library just installed.
TEST_P(PackageOnLayout, InstallReplacesTheOldBuildAndResprings) {
  const std::string pane = std::string(GetParam().prefix) + "/Library/PreferenceLoader/Preferences/FernLoop";
  // First a build that ships one file more.
  succeeds({"dpkg-deb", "-R", GetParam().package, work + "/more"});
  std::ofstream(work + "/more" + pane + "/Notes.strings") << "\"Old\" = \"Alt\";\n";
  succeeds({"sed", "-i", "s/^Version: .*/Version: 0.9/", work + "/more/DEBIAN/control"});
  succeeds({"dpkg-deb", "--root-owner-group", "-b", work + "/more", work + "/more.deb"});
  EXPECT_TRUE(has(ok({"install", work + "/more.deb"}), "installed com.tolmaren.fernloop 0.9 ("));
  EXPECT_TRUE(fs::exists(root + pane + "/Notes.strings"));

  succeeds({"sh", std::string(FERNLOOP_PACKAGES_DIR) + "/build-" + GetParam().variant + ".sh", work + "/stage",
            work + "/new.deb", "1.0.1"});
  long before = springBoardPid();
  std::string out = ok({"install", work + "/new.deb"});
  EXPECT_EQ(out, std::string("installed com.tolmaren.fernloop 1.0.1 (") + GetParam().architecture +
                     "), replacing 0.9; SpringBoard resprung\n");
  EXPECT_FALSE(fs::exists(root + pane + "/Notes.strings"));
  expectHolds(work + "/new.deb");
  EXPECT_EQ(installedVersion(), "1.0.1");
  long after = springBoardPid();
  EXPECT_NE(after, before);
  EXPECT_TRUE(has(ok({"status"}), "tweaks loaded: FernLoop")) << ok({"status"});
  // The library SpringBoard has mapped is the file now installed, not the one it replaced.
  std::string dylib = jb() + "/Library/MobileSubstrate/DynamicLibraries/FernLoop.dylib";
  struct stat st {};
  ASSERT_EQ(::stat(dylib.c_str(), &st), 0);
  std::ifstream maps("/proc/" + std::to_string(after) + "/maps");
  bool mapped = false;
  for (std::string line; std::getline(maps, line);) {
    std::stringstream words(line);
    std::string range, perms, offset, dev, path;
    unsigned long inode = 0;
    words >> range >> perms >> offset >> dev >> inode >> path;
    if (path == dylib) mapped = mapped || inode == st.st_ino;
  }
  EXPECT_TRUE(mapped) << dylib;
}

// What an install that was killed left in the run folder, its staging folder, goes with the next
// install, and nothing a link in it leads to goes with it; a running install's folder stays.
TEST_P(PackageOnLayout, TheNextInstallSweepsWhatAKilledOneLeft) {
  const std::string run = root + "/var/run/fernloop", killed = run + "/unpack-2147483000-a1B2c3",
                    running = run + "/unpack-" + std::to_string(getpid()) + "-d4E5f6";
  fs::create_directories(killed + "/data/Library");
  std::ofstream(killed + "/data/Library/half") << "half a package";
  fs::create_directory_symlink(root + "/Library", killed + "/data/linked");
  fs::create_directories(running);
  EXPECT_TRUE(has(ok({"install", GetParam().package}), "installed com.tolmaren.fernloop"));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(root + "/Library/FernLoop/device.plist"));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(run))
    if (e.path().filename().string().rfind("unpack-", 0) == 0) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{running});
}

// What cannot be installed is refused with its reason before anything of the device changes.
TEST_P(PackageOnLayout, InstallRefusesWhatItCannotTakeAndChangesNothing) {
  struct Case {
    std::string what, file, said;
  };
  const std::string pane = std::string(GetParam().prefix).substr(GetParam().prefix[0] ? 1 : 0) +
                           (GetParam().prefix[0] ? "/" : "") + "Library/PreferenceLoader/Preferences/FernLoop/";
  std::ofstream(work + "/text.deb") << "Package: com.tolmaren.fernloop\n";
  forge::TarMember escape = forge::file(pane + "../../../../../../../../../../fl-escaped", 0644, "out\n");
  // A control file of another's, which a control member that is a link would lead to.
  const std::string outsideControl = work + "/outside-control";
  std::ofstream(outsideControl) << "Package: com.tolmaren.fernloop\nVersion: 6.6\nArchitecture: " << GetParam().architecture
                                << "\nMaintainer: Someone <someone@example.com>\nDescription: the text of a file outside the package\n";
  std::vector<Case> cases{
      {"a file that is no package", work + "/text.deb", "is not a package: "},
      {"the other layout's package", GetParam().otherPackage,
       std::string("is a package for a ") + (GetParam().prefix[0] ? "rootful" : "rootless") + " device"},
      {"an iPhone's package", forged("phone", {forge::file(pane + "FernLoop.plist", 0644, "x")}, "", "iphoneos-arm64"),
       "is built for iPhones (iphoneos-arm64)"},
      {"a preinst that refuses", forged("refusing", {forge::file(pane + "FernLoop.plist", 0644, "x")}, "echo 'Not on this phone.' >&2\nexit 3\n"),
       "the preinst of com.tolmaren.fernloop 9.9 refused it (exit status 3), and nothing was installed: Not on this phone."},
      {"an absolute link", forged("absolute", {forge::file(pane + "FernLoop.plist", 0644, "/etc/passwd", '2')}),
       "FernLoop.plist -> /etc/passwd that leads out of the device root"},
      {"a link that climbs out", forged("climbing", {forge::file(pane + "up", 0644, "../../../../../../../..", '2')}),
       "up -> ../../../../../../../.. that leads out of the device root"},
      {"a link that climbs back through a name", forged("through", {forge::file(pane + "dot", 0644, "../dot/../../../../../..", '2')}),
       "that leads out of the device root"},
      {"a member that climbs out", forged("member", {escape}), "cannot unpack"},
      {"a device node", forged("node", {forge::file(pane + "null", 0666, "", '3')}), "which is neither a folder, a file nor a link"},
      {"a name that forges a line of the file list",
       forged("newline", {forge::file(jbRel() + "Library/x\n/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist", 0644, "x")}),
       "Library/x\\n, a name with a control character"},
      {"a file over the supervisor's pid file", forged("pid", {forge::file("var/run/fernloop/launchd.pid", 0644, "1\n")}),
       "ships /var/run/fernloop, over the device's own /var/run/fernloop"},
      {"a file over the package database", forged("status", {forge::file(jbRel() + "var/lib/dpkg/status", 0644, "")}),
       "over the device's own /" + jbRel() + "var/lib/dpkg"},
      {"a file over the user's settings",
       forged("settings", {forge::file("var/mobile/Library/Preferences/com.tolmaren.fernloop.plist", 0644, "")}),
       "over the device's own /var/mobile/Library/Preferences/com.tolmaren.fernloop.plist"},
      {"a control that is a link",
       forged("control-link", {forge::file(pane + "FernLoop.plist", 0644, "x")}, "", "", {forge::file("control", 0644, outsideControl, '2')}),
       "ships in its control ./control, which is neither a folder nor a file"},
  };
  for (const Case& c : cases) {
    auto before = snapshot(root);
    Result r = run({"install", c.file});
    EXPECT_NE(r.status, 0) << c.what << ": " << r.out;
    EXPECT_TRUE(has(r.out, c.said)) << c.what << ": " << r.out;
    EXPECT_TRUE(has(r.out, "nothing was installed")) << c.what << ": " << r.out;
    EXPECT_EQ(snapshot(root), before) << c.what;
    EXPECT_EQ(installedVersion(), "1.0.0") << c.what;
    EXPECT_FALSE(fs::exists("/fl-escaped") || fs::exists("/tmp/fl-escaped")) << c.what;
  }
  // The build's own package, on the phone turned into one with an A12 (arm64e) on an iOS below
  // the layout's arm64e minimum: its own preinst asks the device's sysctl, and refuses in its one
  // sentence. On the device's own iOS, at or past that minimum, the same phone takes it.
  std::string info = root + "/Library/FernLoop/device.plist";
  std::ifstream in(info);
  std::string plist((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::string a12 = std::regex_replace(plist, std::regex("<key>CPUSubtype</key>\\s*<string>1</string>"),
                                       "<key>CPUSubtype</key><string>2</string>");
  std::string older = std::regex_replace(a12, std::regex("<key>SystemVersion</key>\\s*<string>[^<]*</string>"),
                                         std::string("<key>SystemVersion</key><string>") + GetParam().belowArm64e + "</string>");
  ASSERT_NE(a12, plist);
  ASSERT_NE(older, a12);
  std::ofstream(info) << older;
  auto before = snapshot(root);
  Result r = run({"install", GetParam().package});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, std::string("refused it (exit status 1), and nothing was installed: FernLoop cannot work on this device: "
                                     "with an A12 chip or newer (iPhone XS, XR and later) it needs iOS ") +
                             GetParam().arm64eIos + " or later, and this one runs iOS " + GetParam().belowArm64e + "."))
      << r.out;
  EXPECT_EQ(snapshot(root), before);
  std::ofstream(info) << a12;
  EXPECT_TRUE(has(ok({"install", GetParam().package}), "installed com.tolmaren.fernloop 1.0.0 ("));
}

// A package's folders loosen none of the device's: a folder the device has keeps its mode, a new
// one takes the package's without group or other write.
TEST_P(PackageOnLayout, FoldersOfAPackageLoosenNothing) {
  auto looseFolder = [](std::string path) {
    forge::TarMember d = forge::directory(std::move(path));
    d.mode = 0777;
    return d;
  };
  const std::string tweaks = jbRel() + "Library/MobileSubstrate/DynamicLibraries/";
  std::string deb = forged("loose", {looseFolder(tweaks), looseFolder(jbRel() + "Library/Loose/"),
                                     forge::file(jbRel() + "Library/Loose/file", 0644, "x")});
  ok({"install", deb});
  EXPECT_EQ(entryOnDevice(root + "/" + tweaks), "drwxr-xr-x");
  EXPECT_EQ(entryOnDevice(root + "/" + jbRel() + "Library/Loose"), "drwxr-xr-x");
}

// The files of the device with their kinds, modes, sizes and inodes: the same files, not merely
// the same names, though their times may have moved.
std::map<std::string, std::string> filesOf(const std::string& root) {
  auto all = snapshot(root);
  for (auto& [path, entry] : all) entry = entry.substr(0, entry.rfind(' '));
  return all;
}

// A package that fails part-way (a file of it where the device has a folder, after three files
// are in place) is taken back whole: the device holds the very files it held, and the record
// still names the version installed.
TEST_P(PackageOnLayout, AnInstallThatFailsPartWayPutsEverythingBack) {
  const std::string pane = jbRel() + "Library/PreferenceLoader/Preferences/FernLoop/";
  std::string deb = forged("partway", {forge::file(pane + "FernLoop.plist", 0644, "replaced"), forge::file(pane + "a", 0644, "a"),
                                       forge::directory(jbRel() + "Library/Fresh/"), forge::file(jbRel() + "Library/Fresh/b", 0644, "b"),
                                       forge::file("var/mobile", 0644, "over a folder")});
  auto before = filesOf(root);
  Result r = run({"install", deb});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "cannot install /var/mobile: a folder is there; nothing was installed")) << r.out;
  EXPECT_EQ(filesOf(root), before);
  EXPECT_EQ(installedVersion(), "1.0.0");
  EXPECT_TRUE(has(ok({"status"}), "tweaks loaded: FernLoop"));
}

// A sleep of this test process's own, found by its command line ("sleep\0SECONDS"): the cases of
// each layout run at once, and a marker they shared would count the other's processes.
std::string ownSleep(int seconds) { return std::to_string(seconds) + "." + std::to_string(1000 + getpid() % 9000); }
std::string sleepMarker(const std::string& duration) { return std::string("sleep") + '\0' + duration; }

// How many processes of this machine have `marker` in their command line, once those ending have
// ended: waited for five seconds at most (a process namespace ends a moment after its first one).
int processesWith(const std::string& marker) {
  int n = 0;
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
    n = 0;
    for (auto& e : fs::directory_iterator("/proc")) {
      std::ifstream cmdline(e.path() / "cmdline");
      char buf[256];
      cmdline.read(buf, sizeof buf);
      n += std::string(buf, size_t(cmdline.gcount())).find(marker) != std::string::npos;
    }
    if (n == 0) break;
  }
  return n;
}

// A preinst runs confined to the device: it can write nothing outside the root, sees none of the
// caller's environment, and nothing it leaves running outlives it.
TEST_P(PackageOnLayout, APreinstIsConfinedToTheDevice) {
  const std::string outside = work + "/written-by-the-preinst";
  const std::string pane = jbRel() + "Library/PreferenceLoader/Preferences/FernLoop/";
  std::string escaping = forged("escaping", {forge::file(pane + "FernLoop.plist", 0644, "x")},
                                "echo out > " + outside + " || exit 4\n");
  Result r = run({"install", escaping});
  EXPECT_TRUE(has(r.out, "refused it (exit status 4), and nothing was installed")) << r.out;
  EXPECT_FALSE(fs::exists(outside));
  // Inside the root it may write; it sees its own variables and not the caller's.
  std::string inside = forged("inside", {forge::file(pane + "FernLoop.plist", 0644, "x")},
                              "/usr/bin/env > \"$FERNLOOP_ROOT/var/preinst-env\"\n(exec /bin/sleep " + ownSleep(297) + " &)\nexit 0\n");
  Result in = test::device(Words{"--root", root, "install", inside}, test::environment({}, {{"FL_SECRET", "caller's"}}));
  EXPECT_EQ(in.status, 0) << in.out;
  std::ifstream env(root + "/var/preinst-env");
  std::string seen((std::istreambuf_iterator<char>(env)), {});
  EXPECT_TRUE(has(seen, "DPKG_MAINTSCRIPT_NAME=preinst")) << seen;
  EXPECT_FALSE(has(seen, "FL_SECRET")) << seen;
  EXPECT_EQ(processesWith(sleepMarker(ownSleep(297))), 0) << "the preinst's child outlived it";
}

// A preinst that never ends is stopped at its time limit, with all it started; so is one whose
// install is killed.
TEST_P(PackageOnLayout, APreinstThatNeverEndsIsStopped) {
  const std::string pane = jbRel() + "Library/PreferenceLoader/Preferences/FernLoop/";
  const std::string seconds = ownSleep(296);
  std::string endless = forged("endless", {forge::file(pane + "FernLoop.plist", 0644, "x")},
                               "/bin/sleep " + seconds + " & : > \"$FERNLOOP_ROOT/var/run/fernloop/installing\"; /bin/sleep " + seconds + "\n");
  const std::string marker = sleepMarker(seconds);
  auto before = snapshot(root);
  Result r = run({"install", endless}, test::timeLimit(60s));
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(has(r.out, "did not end within 10 seconds and was stopped, and nothing was installed")) << r.out;
  EXPECT_EQ(snapshot(root), before);
  EXPECT_EQ(processesWith(marker), 0);

  test::Child install(test::deviceCommand(Words{"--root", root, "install", endless}));
  for (int i = 0; i < 500 && !fs::exists(root + "/var/run/fernloop/installing"); ++i) std::this_thread::sleep_for(10ms);
  install.signal(SIGKILL);
  install.wait();
  EXPECT_EQ(processesWith(marker), 0) << "the preinst outlived its install";
  // Nor does it outlive its device: stop ends it, and its install says so.
  fs::remove(root + "/var/run/fernloop/installing");
  test::Child stopped(test::deviceCommand(Words{"--root", root, "install", endless}));
  for (int i = 0; i < 500 && !fs::exists(root + "/var/run/fernloop/installing"); ++i) std::this_thread::sleep_for(10ms);
  ok({"stop"});
  EXPECT_EQ(processesWith(marker), 0) << "the preinst outlived its device";
  Result ended = stopped.wait();
  EXPECT_TRUE(has(ended.out, "was ended before it finished, and nothing was installed")) << ended.out;
  ok(Words{"start"} + GetParam().flags);
  EXPECT_TRUE(has(ok({"install", GetParam().package}), "installed com.tolmaren.fernloop 1.0.0"));
}

// Installs of one device at once take their turns: each one said installed is recorded, with
// its files, and none is lost.
TEST_P(PackageOnLayout, InstallsAtOnceTakeTheirTurns) {
  std::vector<std::string> debs;
  for (int i = 0; i < 8; ++i)
    debs.push_back(forged("at-once" + std::to_string(i), {forge::file(jbRel() + "Library/AtOnce/" + std::to_string(i), 0644, "x")}, "",
                          "", {}, "org.example.at-once" + std::to_string(i)));
  std::vector<test::Child> installs;
  for (auto& deb : debs) installs.emplace_back(test::deviceCommand(Words{"--root", root, "install", deb}));
  std::vector<Result> results;
  for (auto& c : installs) results.push_back(c.wait());
  std::ifstream in(jb() + "/var/lib/dpkg/status");
  std::string status((std::istreambuf_iterator<char>(in)), {});
  int installed = 0;
  for (size_t i = 0; i < debs.size(); ++i) {
    bool said = has(results[i].out, "installed org.example.at-once" + std::to_string(i) + " 9.9");
    bool recorded = has(status, "Package: org.example.at-once" + std::to_string(i) + "\n");
    installed += said;
    EXPECT_EQ(said, recorded) << results[i].out;
    EXPECT_EQ(recorded, fs::exists(jb() + "/Library/AtOnce/" + std::to_string(i))) << i;
    if (!said) {
      EXPECT_TRUE(has(results[i].out, "nothing was installed")) << results[i].out;
    }
  }
  EXPECT_GT(installed, 1);
  EXPECT_TRUE(has(status, "Package: com.tolmaren.fernloop\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackageOnLayout,
    ::testing::Values(LayoutCase{"rootful", {"--ios", "14.4"}, FERNLOOP_PACKAGE, FERNLOOP_PACKAGE_ROOTLESS, FERNLOOP_ARCHITECTURE, "",
                                 "rootful", "13.7", "14"},
                      LayoutCase{"rootless", {"--ios", "16.7", "--rootless"}, FERNLOOP_PACKAGE_ROOTLESS, FERNLOOP_PACKAGE,
                                 FERNLOOP_ARCHITECTURE_ROOTLESS, "/var/jb", "rootless", "14.8", "15"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
