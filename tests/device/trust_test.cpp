// trust_test.cpp — what fernloop-device trusts, tried on devices of their own: roots another
// user prepared, links planted inside a root, settings it cannot read or write, a file system
// that refuses, and text in items that would forge what it prints.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "device_command.h"
#include "devicekit/layout.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

using test::Conditions;
using test::Result;
using test::device;
using test::environment;
using test::fileSizeLimit;
using test::modesApply;

using test::has;
using test::readAll;

void write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every path under `dir`, links included and never followed, each with its owner and mode.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    lstat(it->path().c_str(), &st);
    all.push_back(it->path().string() + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode));
  }
  std::sort(all.begin(), all.end());
  return all;
}

void chownAll(const std::string& path, uid_t uid) {
  lchown(path.c_str(), uid, uid);
  if (fs::is_directory(fs::symlink_status(path)))
    for (auto& e : fs::recursive_directory_iterator(path)) lchown(e.path().c_str(), uid, uid);
}

// A folder of the test's own (0700, as mkdtemp makes it), holding the roots of one test, and a
// file another user's root must never reach.
class Trust : public ::testing::Test {
 protected:
  std::string base, victim;
  void SetUp() override {
    char tmpl[] = "/tmp/fl-trust-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    base = tmpl;
    victim = base + "/victim";
    write(victim, "the owner's own file\n");
    chmod(victim.c_str(), 0600);
  }
  void TearDown() override {
    for (auto& root : started) device({"--root", root, "stop"});
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    fs::remove_all(base, ec);
  }
  std::vector<std::string> started;
};

// ---- roots ------------------------------------------------------------------------------------

struct PreparedRoot {
  const char* name;
  std::function<std::string(const std::string& base, const std::string& victim)> prepare;  // the --root to give
  std::vector<std::string> command;
  const char* reason;
};

TEST_F(Trust, ARootSomeoneElsePreparedIsRefusedAndNothingInItIsTouched) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs the superuser";
  test::Child bystander = test::Child::fork([] {  // one of the owner's processes, which no device may signal
    pause();
    return 0;
  });
  const PreparedRoot cases[] = {
      {"another user's root, its killall a link to the owner's file",
       [](const std::string& b, const std::string& v) {
         fs::create_directories(b + "/theirs/usr/bin");
         fs::create_symlink(v, b + "/theirs/usr/bin/killall");
         chownAll(b + "/theirs", kOtherUser);
         return b + "/theirs";
       },
       {"start"}, "belongs to another user"},
      {"another user's root, a setting written into it",
       [](const std::string& b, const std::string&) {
         write(b + "/theirs2/Library/FernLoop/device.plist", "");
         chownAll(b + "/theirs2", kOtherUser);
         return b + "/theirs2";
       },
       {"prefs", "set", "item1", "home"}, "belongs to another user"},
      {"another user's root, its supervisor's pid naming one of the owner's processes",
       [&](const std::string& b, const std::string&) {
         write(b + "/theirs3/var/run/fernloop/launchd.pid", std::to_string(bystander.pid()) + "\n");
         write(b + "/theirs3/Library/FernLoop/device.plist", "");
         chownAll(b + "/theirs3", kOtherUser);
         return b + "/theirs3";
       },
       {"stop"}, "belongs to another user"},
      {"a root anyone can write to",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/open");
         chmod((b + "/open").c_str(), 0777);
         return b + "/open";
       },
       {"start"}, "can be written by others (mode 0777)"},
      {"a root that is a link",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/real");
         fs::create_symlink(b + "/real", b + "/link");
         return b + "/link";
       },
       {"create"}, "is a symbolic link"},
      {"a root inside another user's folder",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/their-folder/mine");
         lchown((b + "/their-folder").c_str(), kOtherUser, kOtherUser);
         return b + "/their-folder/mine";
       },
       {"start"}, "above the device root"},
      {"a new root in a folder anyone can write to",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/shared");
         chmod((b + "/shared").c_str(), 0777);
         return b + "/shared/new";
       },
       {"create"}, "above the device root"},
  };
  for (const PreparedRoot& c : cases) {
    std::string root = c.prepare(base, victim);
    std::vector<std::string> before = listing(base);
    std::vector<std::string> args{"--root", root};
    args.insert(args.end(), c.command.begin(), c.command.end());
    Result r = device(args);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_TRUE(has(r.out, c.reason)) << c.name << ": " << r.out;
    EXPECT_TRUE(has(r.out, "--root")) << c.name << ": the message says what to do: " << r.out;
    EXPECT_EQ(listing(base), before) << c.name << ": something changed";
    EXPECT_TRUE(readAll(victim) == "the owner's own file\n") << c.name << ": the owner's file was written over";
  }
  EXPECT_FALSE(bystander.ended()) << "a device signalled one of the owner's processes";
}

struct PlantedLink {
  const char* at;       // under the root
  bool folder;          // a link where the layout has a folder: refused; where it has a file: replaced
};

TEST_F(Trust, NoLinkInARootIsFollowed) {
  const PlantedLink cases[] = {
      {"usr/bin/killall", false},
      {"Library/FernLoop/device.plist", false},
      {"var/run/fernloop/bus.conf", false},
      {"var/run/fernloop/launchd.pid", false},
      {"var", true},
      {"usr/bin", true},
  };
  for (const PlantedLink& c : cases) {
    std::string root = base + "/root-" + std::to_string(&c - cases);
    std::string elsewhere = base + "/elsewhere-" + std::to_string(&c - cases);
    fs::create_directories(elsewhere);
    // Planted in a device's root: a folder of other things gets no device at all.
    fs::create_directories(root);
    chmod(root.c_str(), 0700);
    ASSERT_EQ(device({"--root", root, "create"}).status, 0) << c.at;
    fs::remove_all(root + "/" + c.at);
    fs::create_directories(fs::path(root + "/" + c.at).parent_path());
    fs::create_symlink(c.folder ? elsewhere : victim, root + "/" + c.at);

    // What the running device writes is tried on a device that runs.
    bool runs = std::string(c.at).rfind("var/run/", 0) == 0;
    Result r = device({"--root", root, runs ? "start" : "create"});
    if (r.status == 0) started.push_back(root);
    EXPECT_TRUE(readAll(victim) == "the owner's own file\n") << c.at << ": the owner's file was written over";
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.at;
    if (c.folder) {
      EXPECT_EQ(r.status, 1) << c.at << ": " << r.out;
      EXPECT_TRUE(has(r.out, root + "/" + c.at + " is a symbolic link")) << c.at << ": " << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << c.at << ": " << r.out;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root + "/" + c.at))) << c.at << " is not a file of the device";
    }
  }
}

TEST_F(Trust, TheDefaultRootIsInTheUsersOwnHome) {
  // With HOME set: made there, and every folder made for it is its owner's alone.
  std::string home = base + "/home";
  fs::create_directories(home);
  Result r = device({"create"}, environment({"FERNLOOP_DEVICE_ROOT"}, {{"HOME", home}}));
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* folder : {"/.fernloop", "/.fernloop/device"}) {
    struct stat st;
    ASSERT_EQ(stat((home + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // Without HOME: the home the password database names, never a shared folder such as /tmp.
  const passwd* pw = getpwuid(getuid());
  ASSERT_TRUE(pw);
  Result none = device({"status"}, environment({"FERNLOOP_DEVICE_ROOT", "HOME"}));
  EXPECT_TRUE(has(none.out, std::string(pw->pw_dir) + "/.fernloop/device")) << none.out;
  EXPECT_FALSE(has(none.out, "/tmp/.fernloop")) << none.out;
}

// ---- settings the command cannot read, and a file system that refuses -----------------------

class CreatedDevice : public Trust {
 protected:
  std::string root;
  layout::Layout l;
  void SetUp() override {
    Trust::SetUp();
    root = base + "/device";
    l = layout::Layout{root};
    ASSERT_EQ(device({"--root", root, "create"}).status, 0);
    ASSERT_EQ(device({"--root", root, "prefs", "set", "item1", "WIFI"}).status, 0);
  }
  // Files a failed write could have left.
  std::vector<std::string> temporaries() {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(root))
      if (has(e.path().filename().string(), ".tmp.")) found.push_back(e.path().string());
    return found;
  }
};

struct BrokenDomain {
  const char* name;
  std::function<void(const std::string& file)> breakIt;
  const char* reason;
};

TEST_F(CreatedDevice, SettingsItCannotReadAreRefusedNotReplaced) {
  const BrokenDomain cases[] = {
      {"unreadable", [](const std::string& f) { chmod(f.c_str(), 0); }, "Permission denied"},
      {"not a property list", [](const std::string& f) { write(f, "\x00\xff not a property list"); },
       "not a property list dictionary"},
      {"cut short", [](const std::string& f) { write(f, readAll(f).substr(0, readAll(f).size() / 2)); },
       "not a property list dictionary"},
      {"a list", [](const std::string& f) {
         write(f, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
       }, "not a property list dictionary"},
      {"a FIFO", [](const std::string& f) {
         fs::remove(f);
         mkfifo(f.c_str(), 0600);
       }, "not a regular file"},
  };
  const std::string file = l.domainFile();
  const std::string good = readAll(file);
  for (const BrokenDomain& c : cases) {
    c.breakIt(file);
    std::vector<std::string> before = listing(root);
    std::string bytes = fs::is_regular_file(file) ? readAll(file) : "";  // a FIFO is never opened
    for (std::vector<std::string> command : {std::vector<std::string>{"prefs", "set", "item2", "home"},
                                             std::vector<std::string>{"prefs", "unset", "item1"},
                                             std::vector<std::string>{"prefs", "show"}}) {
      command.insert(command.begin(), {"--root", root});
      Result r = device(command, modesApply());
      EXPECT_EQ(r.status, 1) << c.name << ", " << command[3] << ": " << r.out;
      EXPECT_TRUE(has(r.out, file) && has(r.out, c.reason)) << c.name << ", " << command[3] << ": " << r.out;
    }
    EXPECT_EQ(listing(root), before) << c.name << ": the settings changed";
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(readAll(file), bytes) << c.name;
    }
    fs::remove(file);
    write(file, good);
  }
  // A good file again: read as before.
  EXPECT_TRUE(has(device({"--root", root, "prefs", "show"}).out, "item1 = \"WIFI\""));
}

struct RefusingFileSystem {
  const char* name;
  std::function<void(const layout::Layout& l)> prepare;
  Conditions conditions;
  std::vector<std::string> command;
  const char* reason;
};

TEST_F(CreatedDevice, WhatTheFileSystemRefusesIsSaidNotAborted) {
  const RefusingFileSystem cases[] = {
      {"the settings' folder read-only",
       [](const layout::Layout& l) { chmod(fs::path(l.domainFile()).parent_path().c_str(), 0555); },
       modesApply(), {"prefs", "set", "item2", "home"}, "Permission denied"},
      {"the disk full", [](const layout::Layout&) {}, fileSizeLimit(64),
       {"prefs", "set", "item2", std::string(200, 'x')}, "File too large"},
      {"the commands' folder read-only", [](const layout::Layout& l) { chmod((l.root + "/usr/bin").c_str(), 0555); },
       modesApply(), {"create"}, "Permission denied"},
      {"the root closed to its owner", [](const layout::Layout& l) { chmod(l.root.c_str(), 0); },
       modesApply(), {"status"}, "Permission denied"},
  };
  const std::string good = readAll(l.domainFile());
  for (const RefusingFileSystem& c : cases) {
    c.prepare(l);
    std::vector<std::string> args{"--root", root};
    args.insert(args.end(), c.command.begin(), c.command.end());
    Result r = device(args, c.conditions);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_TRUE(has(r.out, c.reason)) << c.name << ": " << r.out;
    EXPECT_FALSE(has(r.out, "terminate called")) << c.name << ": " << r.out;
    chmod(root.c_str(), 0700);
    chmod((root + "/usr/bin").c_str(), 0755);
    chmod(fs::path(l.domainFile()).parent_path().c_str(), 0755);
    EXPECT_EQ(readAll(l.domainFile()), good) << c.name;
    EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.name;
  }
}

// ---- text that would forge output ---------------------------------------------------------

TEST_F(Trust, TextInItemsCannotForgeWhatIsPrinted) {
  const std::string forged = "SpringBoard[1]: SpringBoard[1] killed by SEGV";
  // Lower-case letters and no "/" or "_": drawn as it is.
  const std::string title = "evil\n00:00:00.000 " + forged + "\r\x1b[2J\x1b]0;owned\x07 done\xc2\x9b" "1A";
  std::string root = base + "/device";
  auto ok = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root});
    Result r = device(args);
    EXPECT_EQ(r.status, 0) << args[2] << ": " << r.out;
    return r.out;
  };
  ok({"start"});
  started.push_back(root);
  ok({"prefs", "set", "item1", title});
  std::string menu = ok({"menu"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(menu, m, std::regex("([0-9]+)\\. evil"))) << menu;
  std::string chose = ok({"choose", m[1]});
  ok({"type", title});
  std::string settings = ok({"settings"});
  ok({"open", "FernLoop"});
  ok({"fill", "Action 2", title});  // the pane's page shows the value, quoted
  std::string pane = ok({"settings"});
  write(layout::Layout{root}.pasteboardFile(), title);
  const std::string shown = "evil\\n00:00:00.000 " + forged + "\\r\\x1b[2J\\x1b]0;owned\\x07 done\\u009b1A";
  struct Output {
    const char* command;
    std::string text;
    bool asTyped;  // shows the title itself, escaped
  };
  const Output outputs[] = {{"menu", menu, true},
                            {"choose", chose, true},
                            {"settings", settings, true},
                            {"settings on the pane's page", pane, false},
                            {"prefs show", ok({"prefs", "show"}), true},
                            {"pasteboard", ok({"pasteboard"}), true},
                            {"log", ok({"log"}), true}};
  for (const Output& o : outputs) {
    if (o.asTyped) {
      EXPECT_TRUE(has(o.text, shown)) << o.command << " does not show the title escaped: " << o.text;
    }
    EXPECT_TRUE(has(o.text, "killed by SEGV")) << o.command << " does not show the title: " << o.text;
    std::stringstream lines(o.text);
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(line.rfind("00:00:00.000 ", 0), 0u) << o.command << " prints a line of the title's: " << line;
    for (unsigned char c : o.text) {
      EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << o.command << " prints the raw control character " << int(c);
      if ((c < 0x20 && c != '\n') || c == 0x7f) break;
    }
    EXPECT_FALSE(has(o.text, "\xc2\x9b")) << o.command << " prints a raw C1 control";
  }
  // Every line of the log is one the device wrote: a time, a process, its pid (never 1).
  std::stringstream lines(outputs[6].text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [^ \\[]+\\[[0-9]+\\]: "))) << line;
    EXPECT_FALSE(std::regex_search(line, std::regex("^[0-9:.]+ SpringBoard\\[1\\]: "))) << "a forged line: " << line;
  }
}

}  // namespace
