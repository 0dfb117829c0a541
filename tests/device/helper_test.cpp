// helper_test.cpp — fernloop-root, the package's set-user-ID root helper, as the device installs
// it from the package: the table of what it refuses (callers, command lines, environments, a
// missing target, a helper that is not set-user-ID root) and, for the two words it takes, the
// program it becomes, with which arguments, environment and user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device_command.h"
#include "runner.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using test::has;
using test::Words;
using test::operator+;
using Env = std::vector<std::pair<std::string, std::string>>;

// A target that says how it was run: its file and arguments, its environment (but the shell's
// own PWD), and that it ran.
const char* const kWitness =
    "#!/bin/sh\n"
    "echo \"ran: $0 $*\"\n"
    "env | grep -v '^PWD=' | LC_ALL=C sort\n";

struct Layout {
  const char* name;
  Words create;        // the flags of create
  std::string prefix;  // where the jailbreak's files are
};

class Helper : public ::testing::TestWithParam<Layout> {
 public:
  std::string root;
  void SetUp() override {
    char tmpl[] = "/tmp/fl-helper-XXXXXX";
    root = mkdtemp(tmpl);
    test::Result r = test::device(Words{"--root", root, "create"} + GetParam().create);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* target : {"/usr/bin/ldrestart", "/usr/bin/launchctl"}) witness(target);
  }
  void TearDown() override { fs::remove_all(root); }
  std::string jb() const { return root + GetParam().prefix; }
  std::string helper() const { return jb() + "/usr/libexec/fernloop/fernloop-root"; }
  void witness(const std::string& devicePath) {
    std::string path = jb() + devicePath;
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    std::ofstream(path) << kWitness;
    fs::permissions(path, fs::perms(0755));
  }
  // The helper started as `uid` (nothing: no user variable at all) with `args`, the test's own
  // environment and `more`.
  test::Result as(const char* uid, const Words& args, Env more = {}) {
    test::Command c;
    c.program = helper();
    c.args = args;
    c.set = std::move(more);
    if (uid) c.set.emplace_back("FERNLOOP_UID", uid);
    else c.unset.push_back("FERNLOOP_UID");
    return test::run(c);
  }
};

// The environment the target gets, whatever the caller's was: its PATH is the phone's.
std::string fixedEnvironment(const std::string& root, const std::string& jb) {
  return "FERNLOOP_ROOT=" + root + "\nFERNLOOP_UID=0\nPATH=" + jb + "/usr/bin:" + jb + "/bin:" + jb + "/usr/sbin:" + jb +
         "/sbin:/usr/bin:/bin:/usr/sbin:/sbin\n";
}

TEST_P(Helper, BecomesItsWordsProgramAsRootWithAnEnvironmentOfItsOwn) {
  const std::string jb = root + GetParam().prefix;
  const std::string hostile[] = {"PATH=/tmp/evil", "DYLD_INSERT_LIBRARIES=/tmp/evil.dylib", "DYLD_LIBRARY_PATH=/tmp",
                                 "LD_PRELOAD=/tmp/evil.so", "IFS=/", "FERNLOOP_ROOT=/tmp/elsewhere", "ENV=/tmp/evil.sh"};
  struct Case {
    const char* uid;
    Words args;
    Env env;
    std::string ran;
  } const cases[] = {
      {"501", {"ldrestart"}, {}, "ran: " + jb + "/usr/bin/ldrestart \n"},
      {"0", {"ldrestart"}, {}, "ran: " + jb + "/usr/bin/ldrestart \n"},
      {nullptr, {"userspace-reboot"}, {}, "ran: " + jb + "/usr/bin/launchctl reboot userspace\n"},
      {"501", {"userspace-reboot"},
       {{"PATH", "/tmp/evil"}, {"DYLD_INSERT_LIBRARIES", "/tmp/evil.dylib"}, {"DYLD_LIBRARY_PATH", "/tmp"},
        {"LD_PRELOAD", "/tmp/evil.so"}, {"IFS", "/"}, {"FERNLOOP_ROOT", "/tmp/elsewhere"}, {"ENV", "/tmp/evil.sh"}},
       "ran: " + jb + "/usr/bin/launchctl reboot userspace\n"},
  };
  for (const Case& c : cases) {
    test::Result r = as(c.uid, c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.ran + fixedEnvironment(root, GetParam().prefix)) << (c.uid ? c.uid : "(no user)");
    for (const std::string& h : hostile) EXPECT_FALSE(has(r.out, h)) << h;
  }
}

// Where Procursus's usr/bin/launchctl is missing, an older bootstrap's bin/launchctl serves.
TEST_P(Helper, TakesTheOlderBootstrapsLaunchctl) {
  fs::remove(jb() + "/usr/bin/launchctl");
  witness("/bin/launchctl");
  test::Result r = as("501", {"userspace-reboot"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "ran: " + jb() + "/bin/launchctl reboot userspace\n")) << r.out;
}

TEST_P(Helper, RefusesEveryOtherCase) {
  const std::string longWord(100000, 'l');
  struct Case {
    const char* name;
    const char* uid;
    Words args;
    int status;
    const char* said;
    std::function<void(Helper&)> before;
  } const cases[] = {
      {"anotherUser", "502", {"ldrestart"}, 77, "only mobile and root may use this helper", nullptr},
      {"nobody", "4294967294", {"ldrestart"}, 77, "only mobile and root may use this helper", nullptr},
      {"aUserThatIsNoNumber", "mobile", {"ldrestart"}, 77, "only mobile and root may use this helper", nullptr},
      {"aNegativeUser", "-1", {"userspace-reboot"}, 77, "only mobile and root may use this helper", nullptr},
      {"noWord", "501", {}, 64, "usage: fernloop-root ldrestart|userspace-reboot", nullptr},
      {"anExtraArgument", "501", {"ldrestart", "now"}, 64, "usage:", nullptr},
      {"twoWords", "501", {"ldrestart", "userspace-reboot"}, 64, "usage:", nullptr},
      {"anotherWord", "501", {"reboot"}, 64, "usage:", nullptr},
      {"anUpperCaseWord", "501", {"LDRESTART"}, 64, "usage:", nullptr},
      {"aWordWithMore", "501", {"ldrestart\n"}, 64, "usage:", nullptr},
      {"aWordAndItsArguments", "501", {"userspace-reboot --force"}, 64, "usage:", nullptr},
      {"aPath", "501", {"../../../bin/sh"}, 64, "usage:", nullptr},
      {"aLongWord", "501", {longWord}, 64, "usage:", nullptr},
      {"anEmptyWord", "0", {""}, 64, "usage:", nullptr},
      {"noLdrestart", "501", {"ldrestart"}, 69, "ldrestart: this jailbreak has no such program",
       [](Helper& h) { fs::remove(h.jb() + "/usr/bin/ldrestart"); }},
      {"aTargetThatCannotRun", "501", {"ldrestart"}, 69, "no such program",
       [](Helper& h) { fs::permissions(h.jb() + "/usr/bin/ldrestart", fs::perms(0644)); }},
      {"noLaunchctl", "501", {"userspace-reboot"}, 69, "userspace-reboot: this jailbreak has no such program",
       [](Helper& h) { fs::remove(h.jb() + "/usr/bin/launchctl"); }},
      // A helper the package did not lay in as set-user-ID root is the caller's own program.
      {"notSetUserIdRoot", "501", {"ldrestart"}, 77, "cannot become root",
       [](Helper& h) { fs::remove(h.jb() + "/var/lib/dpkg/info/com.tolmaren.fernloop.setuid-root"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.before) c.before(*this);
    test::Result r = as(c.uid, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(has(r.err, c.said)) << r.err;
    EXPECT_FALSE(has(r.out, "ran:")) << r.out;  // the target never ran
    // What the caller wrote is never written back.
    for (const char* echoed : {"lllllllllll", "../", "--force", "now", "LDRESTART"}) EXPECT_FALSE(has(r.err, echoed)) << r.err;
    EXPECT_LT(r.err.size(), 200u);
    TearDown();
  }
}

// A copy of the helper elsewhere under the root is no set-user-ID file of the package's.
TEST_P(Helper, ACopyIsNotRoot) {
  std::string copy = jb() + "/usr/bin/fernloop-root";
  fs::copy_file(helper(), copy);
  test::Command c;
  c.program = copy;
  c.args = {"ldrestart"};
  c.set = {{"FERNLOOP_UID", "501"}};
  test::Result r = test::run(c);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(has(r.out, "ran:")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Helper,
                         ::testing::Values(Layout{"rootful", {"--ios", "14.4"}, ""},
                                           Layout{"rootless", {"--ios", "16.7", "--rootless"}, "/var/jb"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
