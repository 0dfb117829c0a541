// actions_test.cpp — choosing an item in SpringBoard on GNUstep: commands handed to NSTask,
// requests posted, pages opened, and the platform's activation after each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <StandInControls.h>
#include "gnustep_fixture.h"

namespace {

using test::str;

// ---- NSTask, watched ----------------------------------------------------------------------------

// The command programs are device paths compiled into the library, and on this machine
// /usr/bin/killall is the machine's own: a launch is therefore recorded and never performed.
// It succeeds when the program exists and is executable under the test's device root, and
// otherwise raises, as NSTask's -launch does on the device. Whether a path of the phone exists
// is asked under the device root too.
class TaskWatch {
 public:
  static void start(const test::DeviceRoot& root) {
    install();
    root_ = &root;
  }
  static void stop() { root_ = nullptr; }

 private:
  static inline const test::DeviceRoot* root_ = nullptr;
  static inline void (*origLaunch)(id, SEL) = nullptr;
  static inline BOOL (*origFileExists)(id, SEL, id) = nullptr;

  static void install() {
    if (origLaunch) return;
    MSHookMessageEx(objc_getClass("NSFileManager"), sel_registerName("fileExistsAtPath:"),
                    reinterpret_cast<IMP>(fileExists), reinterpret_cast<IMP*>(&origFileExists));
    // NSTask is a class cluster: the class of what +new makes is the one that launches.
    StrongId sample = send<"new", StrongId>(objc_getClass("NSTask"));
    MSHookMessageEx(object_getClass(sample), sel_registerName("launch"), reinterpret_cast<IMP>(launch),
                    reinterpret_cast<IMP*>(&origLaunch));
  }

  static BOOL fileExists(id self, SEL cmd, id path) {
    std::string p = test::utf8(path);
    if (!root_ || p.empty() || p[0] != '/' || p.rfind(root_->path() + "/", 0) == 0) return origFileExists(self, cmd, path);
    return origFileExists(self, cmd, asId(str(root_->path() + p).get()));
  }

  static void launch(id self, SEL cmd) {
    if (!root_) return origLaunch(self, cmd);
    std::string path = test::utf8(send<"launchPath", Ref<NSString>>(self));
    std::string line = path;
    for (const std::string& a : test::strings(send<"arguments", Ref<NSArray>>(self))) line += " " + a;
    std::string local = root_->path() + path;
    struct stat st{};
    bool runnable = ::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(local.c_str(), X_OK) == 0;
    test::trace().push_back((runnable ? "task:" : "failed:") + line);
    if (runnable) return;
    StrongId e = send<"exceptionWithName:reason:userInfo:", StrongId>(
        objc_getClass("NSException"), str("NSInvalidArgumentException"), str("launch path is not accessible"), nil);
    send<"raise">(e);
    test::trace().push_back("the raise returned");  // it must not: the failure would go unseen
  }
};

// NSLog's lines, as GNUstep hands them to its printer: the date and process first, then the
// message and a newline. The message alone goes to the trace.
void recordLog(id message) {
  std::string line = test::loggedMessage(test::utf8(message));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  test::trace().push_back("log:" + line);
}

// ---- fixture ------------------------------------------------------------------------------------

const char* const kPrograms[] = {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/sreboot"};

class Actions : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  std::vector<std::string>& trace = test::trace();
  bool legacy = false;

  void load(const char* version = "14.4") {
    for (const char* program : kPrograms) root.write(program, "#!/bin/sh\nexit 0\n", 0755);
    loadBare(version);
  }

  // The library loaded with no program of the jailbreak's on the device root.
  void loadBare(const char* version) {
    legacy = std::stof(version) < 13.0f;
    FLSpringBoardSetActivationHandler(
        [](id item, id bundle, void*) {
          test::trace().push_back("activate:" + test::utf8(send<"localizedTitle", Ref<NSString>>(item)) + ":" +
                                  (bundle ? test::utf8(bundle) : "nil"));
        },
        nullptr);
    FLApplicationSetURLHandler(
        [](id url, void*) {
          test::trace().push_back("open:" + test::utf8(send<"absoluteString", Ref<NSString>>(url)));
          return true;
        },
        nullptr);
    FLNotifySetPostWatcher(
        [](void*, FLNotifyChannel channel, const char* name, int objectWasNil, int userInfoWasNil) {
          if (channel == FLNotifyChannelDistributed)
            test::trace().push_back(std::string("post:") + name + (objectWasNil && userInfoWasNil ? "" : ":with payload"));
        },
        nullptr);
    TaskWatch::start(root);
    _NSLog_printf_handler = recordLog;
    test::loadLibrary(test::kSpringBoard, version);
  }

  void SetUp() override { trace.clear(); }
  void TearDown() override {
    TaskWatch::stop();
    _NSLog_printf_handler = nullptr;
    FLNotifySetPostWatcher(nullptr, nullptr);
    FLApplicationSetURLHandler(nullptr, nullptr);
    FLSpringBoardSetActivationHandler(nullptr, nullptr);
  }

  static StrongId item(const NSString* title, const char* type = "FernLoopItem") {
    return StrongId::adopt(FLShortcutItemCreate(asId(title), type ? asId(str(type)) : nil, asId(str("com.apple.Preferences"))));
  }

  // Through the activation the version's classes have: the icon view's from iOS 13, the
  // force-touch controller's before.
  void choose(id i) {
    if (legacy) {
      StrongId controller = send<"new", StrongId>(objc_getClass("SBUIAppIconForceTouchController"));
      FLForceTouchControllerSetBundleIdentifier(controller, asId(str("com.apple.Preferences")));
      send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(controller, str("view controller"), i);
      test::runLoop();
      return;
    }
    StrongId view = send<"new", StrongId>(objc_getClass("SBIconView"));
    send<"activateShortcut:withBundleIdentifier:forIconView:">(objc_getClass("SBIconView"), i,
                                                               str("com.apple.Preferences"), view);
    test::runLoop();
  }
  void choose(const char* title) { choose(item(str(title))); }

  void launchSettingsApp() {
    StrongId center = send<"defaultCenter", StrongId>(objc_getClass("NSDistributedNotificationCenter"));
    send<"postNotificationName:object:userInfo:">(center, str("fernLoop.settingsAppDidFinishLaunching"), nil, nil);
    test::runLoop();
  }
};

// ---- commands, requests and pages ----------------------------------------------------------------

struct CommandCase {
  const char* title;
  std::vector<std::string> trace;
};

class Command : public Actions, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, DoesItsRowThenThePlatformActivation) {
  load();
  choose(GetParam().title);
  std::vector<std::string> expected = GetParam().trace;
  expected.push_back(std::string("activate:") + GetParam().title + ":com.apple.Preferences");
  EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Command,
    ::testing::Values(CommandCase{"respring", {"task:/usr/bin/killall SpringBoard"}},
                      CommandCase{"Respring", {"task:/usr/bin/killall SpringBoard"}},
                      CommandCase{"RESPRING", {"task:/usr/bin/killall SpringBoard"}},
                      CommandCase{"safe mode", {"task:/usr/bin/killall -SEGV SpringBoard"}},
                      CommandCase{"Safe Mode", {"task:/usr/bin/killall -SEGV SpringBoard"}},
                      CommandCase{"uicache", {"task:/usr/bin/uicache -a"}},
                      CommandCase{"ldrestart", {"task:/usr/bin/sreboot"}},
                      CommandCase{"home", {"post:fernLoop.goGome"}},
                      CommandCase{"HOME", {"post:fernLoop.goGome"}},
                      CommandCase{"Search", {"post:fernLoop.search"}},
                      CommandCase{"safe  mode", {"open:prefs:root=safe%20%20mode"}},
                      CommandCase{"safemode", {"open:prefs:root=safemode"}},
                      CommandCase{"Home/About", {"open:prefs:root=Home&path=About"}},
                      CommandCase{" respring", {"open:prefs:root=%20respring"}},
                      CommandCase{"General/About", {"open:prefs:root=General&path=About"}}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.title)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(info.index);
    });

TEST_F(Actions, UrlsArePercentEncodedAsAFragment) {
  load();
  struct Case { std::u16string title; std::string url; };
  std::u16string everyByte;
  std::string everyByteEncoded = "prefs:root=";
  for (int b = 0; b < 0x80; ++b) {
    if (b == '/') continue;
    everyByte.push_back(char16_t(b));
    bool allowed = b == 0x21 || b == 0x24 || (b >= 0x26 && b <= 0x3B) || b == 0x3D || (b >= 0x3F && b <= 0x5A) ||
                   b == 0x5F || (b >= 0x61 && b <= 0x7A) || b == 0x7E;
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    everyByteEncoded += allowed ? std::string(1, char(b)) : std::string(buf);
  }
  for (const Case& c : {Case{u"WIFI", "prefs:root=WIFI"}, {u"General/About", "prefs:root=General&path=About"},
                        {u"General/ACCESSIBILITY/DISPLAY_AND_TEXT", "prefs:root=General&path=ACCESSIBILITY/DISPLAY_AND_TEXT"},
                        {u"General/A/B/C", "prefs:root=General&path=A/B"},
                        {u"general/about", "prefs:root=general&path=about"},
                        {u"General/Software Update", "prefs:root=General&path=Software%20Update"},
                        {u"100%", "prefs:root=100%25"}, {u"A#B", "prefs:root=A%23B"},
                        {u"R\u00E9seau", "prefs:root=R%C3%A9seau"}, {u"/About", "prefs:root=&path=About"},
                        {u"General/", "prefs:root=General&path="}, {u"a//b", "prefs:root=a&path=/b"},
                        {u"%41", "prefs:root=%2541"}, {u"\U0001F600", "prefs:root=%F0%9F%98%80"},
                        {u"a&path=b?c=d", "prefs:root=a&path=b?c=d"},
                        {everyByte, everyByteEncoded}}) {
    trace.clear();
    choose(item(test::units(c.title)));
    ASSERT_EQ(trace.size(), 2u) << c.url;
    EXPECT_EQ(trace[0], "open:" + c.url);
  }
  // Text that is not valid UTF-16 names no page: nothing is opened, the activation still runs.
  trace.clear();
  choose(item(test::units(std::u16string{u'A', char16_t(0xD800)})));
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].rfind("activate:", 0), 0u);
}

TEST_F(Actions, AFailedStartIsContained) {
  load();
  std::filesystem::remove(root.path() + "/usr/bin/killall");
  ::chmod((root.path() + "/usr/bin/uicache").c_str(), 0644);
  choose("respring");
  choose("uicache");
  choose("ldrestart");  // still works afterwards
  EXPECT_EQ(trace, (std::vector<std::string>{"failed:/usr/bin/killall SpringBoard",
                                             "log:FernLoop: respring: /usr/bin/killall could not be started",
                                             "activate:respring:com.apple.Preferences", "failed:/usr/bin/uicache -a",
                                             "log:FernLoop: uicache: /usr/bin/uicache could not be started",
                                             "activate:uicache:com.apple.Preferences", "task:/usr/bin/sreboot",
                                             "activate:ldrestart:com.apple.Preferences"}));
}

// ---- the program and its arguments, per jailbreak --------------------------------------------------

// What each jailbreak leaves where the tweak looks (rootful; a rootless build looks under
// /var/jb): a Procursus bootstrap's mark, launchctl and uikittools-ng's uicache, and no ldrestart;
// checkra1n's loader image; the Odyssey family's jailbreakd list; unc0ver's mark and its ldrestart;
// the ldrestarthelper package's sreboot.
const std::vector<std::string> kProcursus = {"/.procursus_strapped", "/usr/bin/killall", "/usr/bin/uicache",
                                             "/usr/bin/launchctl"};
const std::vector<std::string> kUnc0ver = {"/.installed_unc0ver", "/usr/bin/killall", "/usr/bin/uicache",
                                           "/usr/bin/ldrestart", "/bin/launchctl"};
const std::vector<std::string> kOdyssey = {"/.procursus_strapped", "/odyssey/jailbreakd.plist", "/usr/bin/killall",
                                           "/usr/bin/uicache", "/usr/bin/ldrestart", "/usr/bin/launchctl"};
const std::vector<std::string> kCheckra1n = {"/var/checkra1n.dmg", "/usr/bin/killall", "/usr/bin/uicache", "/bin/launchctl"};

std::vector<std::string> with(std::vector<std::string> files, std::string more) {
  files.push_back(std::move(more));
  return files;
}

const std::string kHelper = "/usr/libexec/fernloop/fernloop-root";
const std::string kNoUserspaceReboot =
    "log:FernLoop: userspace reboot: this jailbreak would not come back from one on iOS ";

struct LayoutCase {
  const char* name;
  std::vector<std::string> files;
  const char* version;
  const char* title;
  std::vector<std::string> trace;  // before the platform's activation
};

class Layout : public Actions, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, StartsWhatTheJailbreakSupports) {
  for (const std::string& f : GetParam().files) root.write(f, "#!/bin/sh\nexit 0\n", 0755);
  if (!GetParam().files.empty()) root.write(kHelper, "#!/bin/sh\nexit 0\n", 04755);
  loadBare(GetParam().version);
  choose(GetParam().title);
  std::vector<std::string> expected = GetParam().trace;
  expected.push_back(std::string("activate:") + GetParam().title + ":com.apple.Preferences");
  EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    ::testing::Values(
        LayoutCase{"uicacheAllOnProcursus", kProcursus, "15.7", "uicache", {"task:/usr/bin/uicache -a"}},
        LayoutCase{"uicacheAllOnUnc0ver", kUnc0ver, "12.5.1", "UICACHE", {"task:/usr/bin/uicache -a"}},
        LayoutCase{"ldrestartThroughTheHelper", kUnc0ver, "14.4", "ldrestart", {"task:" + kHelper + " ldrestart"}},
        LayoutCase{"ldrestartOnOdyssey", kOdyssey, "13.7", "LDRestart", {"task:" + kHelper + " ldrestart"}},
        LayoutCase{"srebootFirst", with(kUnc0ver, "/usr/bin/sreboot"), "14.4", "ldrestart", {"task:/usr/bin/sreboot"}},
        LayoutCase{"srebootOnProcursus", with(kProcursus, "/usr/bin/sreboot"), "16.7", "ldrestart", {"task:/usr/bin/sreboot"}},
        LayoutCase{"noLdrestartOnProcursus", kProcursus, "15.7", "ldrestart",
                   {"log:FernLoop: ldrestart: this jailbreak has neither sreboot nor ldrestart; nothing was started"}},
        LayoutCase{"userspaceRebootProcursus15", kProcursus, "15.7", "userspace reboot",
                   {"task:" + kHelper + " userspace-reboot"}},
        LayoutCase{"userspaceRebootAnyCase", kProcursus, "17.0", "Userspace Reboot",
                   {"task:" + kHelper + " userspace-reboot"}},
        LayoutCase{"procursusBefore15", kProcursus, "14.8", "userspace reboot", {kNoUserspaceReboot + "14.8; nothing was started"}},
        LayoutCase{"checkra1nOn13", kCheckra1n, "13.7", "userspace reboot", {"task:" + kHelper + " userspace-reboot"}},
        LayoutCase{"odysseyra1nOn14", with(kCheckra1n, "/.procursus_strapped"), "14.4", "userspace reboot",
                   {"task:" + kHelper + " userspace-reboot"}},
        LayoutCase{"checkra1nOn12", kCheckra1n, "12.5.1", "userspace reboot", {kNoUserspaceReboot + "12.5.1; nothing was started"}},
        LayoutCase{"odysseyWithJailbreakd", kOdyssey, "13.7", "userspace reboot", {"task:" + kHelper + " userspace-reboot"}},
        LayoutCase{"odysseyBefore1_3", {"/.procursus_strapped", "/usr/bin/ldrestart", "/usr/bin/launchctl"}, "13.7",
                   "userspace reboot", {kNoUserspaceReboot + "13.7; nothing was started"}},
        LayoutCase{"unc0ver", kUnc0ver, "12.5.1", "userspace reboot", {kNoUserspaceReboot + "12.5.1; nothing was started"}},
        LayoutCase{"noLaunchctl", {"/.procursus_strapped"}, "16.7", "userspace reboot",
                   {"log:FernLoop: userspace reboot: this jailbreak has no launchctl; nothing was started"}},
        LayoutCase{"anEmptyJailbreak", {}, "14.4", "ldrestart",
                   {"log:FernLoop: ldrestart: this jailbreak has neither sreboot nor ldrestart; nothing was started"}},
        LayoutCase{"oneSpaceOnly", kProcursus, "15.7", "userspace  reboot", {"open:prefs:root=userspace%20%20reboot"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The helper is the package's: where it is missing, the start fails and the log says so.
TEST_F(Actions, AMissingHelperIsLogged) {
  for (const std::string& f : kUnc0ver) root.write(f, "#!/bin/sh\nexit 0\n", 0755);
  loadBare("14.4");
  choose("ldrestart");
  EXPECT_EQ(trace, (std::vector<std::string>{"failed:" + kHelper + " ldrestart",
                                             "log:FernLoop: ldrestart: " + kHelper + " could not be started",
                                             "activate:ldrestart:com.apple.Preferences"}));
}

TEST_F(Actions, TheJailbreakIsLookedAtEachTime) {
  loadBare("14.4");
  for (const std::string& f : kUnc0ver) root.write(f, "#!/bin/sh\nexit 0\n", 0755);
  root.write(kHelper, "#!/bin/sh\nexit 0\n", 04755);
  root.write("/usr/bin/sreboot", "#!/bin/sh\nexit 0\n", 0755);
  choose("ldrestart");
  // ldrestarthelper removed while SpringBoard runs.
  std::filesystem::remove(root.path() + "/usr/bin/sreboot");
  choose("ldrestart");
  EXPECT_EQ(trace, (std::vector<std::string>{"task:/usr/bin/sreboot", "activate:ldrestart:com.apple.Preferences",
                                             "task:" + kHelper + " ldrestart", "activate:ldrestart:com.apple.Preferences"}));
}

TEST_F(Actions, OtherItemsPassUntouched) {
  load();
  choose(item(str("respring"), "com.apple.Preferences.wifi"));
  choose(item(str("respring"), "fernloopitem"));
  choose(item(str("home"), nullptr));
  EXPECT_EQ(trace, (std::vector<std::string>{"activate:respring:com.apple.Preferences", "activate:respring:com.apple.Preferences",
                                             "activate:home:com.apple.Preferences"}));
}

// ---- the pending request of the Settings app's next launch ----------------------------------------

TEST_F(Actions, TheLaunchObserverIsReplacedNeverDoubled) {
  load();
  const std::string launch = "fernLoop.settingsAppDidFinishLaunching";
  auto observers = [&] { return FLDistributedObserverCount(launch.c_str()); };
  EXPECT_EQ(observers(), 0u);
  launchSettingsApp();  // nothing pending: nothing happens
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch}));
  trace.clear();

  choose("home");
  EXPECT_EQ(observers(), 1u);
  choose("search");
  EXPECT_EQ(observers(), 1u);
  trace.clear();
  launchSettingsApp();
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch, "post:fernLoop.search"}));
  trace.clear();
  launchSettingsApp();  // a request belongs to one launch: it does not come again
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch}));
  EXPECT_EQ(observers(), 1u);

  // The exported entry, a C function taking a block: a block of another library's runs at every
  // later launch, and nil still replaces it.
  auto add = reinterpret_cast<void (*)(id)>(test::symbol("addSettingsAppLaunchObserverWithBlock"));
  add(ns::block([](id) { test::trace().push_back("their block"); }));
  EXPECT_EQ(observers(), 1u);
  trace.clear();
  launchSettingsApp();
  launchSettingsApp();
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch, "their block", "post:" + launch, "their block"}));
  add(nil);
  EXPECT_EQ(observers(), 1u);
  EXPECT_TRUE(test::global<GlobalRef<objc_object>>("settingsAppLaunchObserver"));
  trace.clear();
  launchSettingsApp();
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch}));
  // SpringBoard observes neither request.
  EXPECT_EQ(FLDistributedObserverCount("fernLoop.goGome"), 0u);
  EXPECT_EQ(FLDistributedObserverCount("fernLoop.search"), 0u);
}

// A pending request lapses when another item is chosen, or when no launch follows in time.
struct PendingCase {
  const char* name;
  const char* between;   // an item chosen after "search", or nullptr
  double wait;           // seconds before the Settings app announces its launch
  const char* reposted;  // the request the launch brings again, or nullptr
};

class PendingRequest : public Actions, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingRequest, BelongsToTheLaunchItWasMadeFor) {
  load();
  choose("search");
  if (GetParam().between) choose(GetParam().between);
  test::advance(GetParam().wait);
  trace.clear();
  launchSettingsApp();
  std::vector<std::string> expected{"post:fernLoop.settingsAppDidFinishLaunching"};
  if (GetParam().reposted) expected.push_back(std::string("post:") + GetParam().reposted);
  EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingRequest,
                         ::testing::Values(PendingCase{"coldLaunch", nullptr, 2.0, "fernLoop.search"},
                                           PendingCase{"lateLaunch", nullptr, 10.5, nullptr},
                                           PendingCase{"thenAPage", "General/About", 0.5, nullptr},
                                           PendingCase{"thenACommand", "uicache", 0.5, nullptr},
                                           PendingCase{"thenHome", "home", 0.5, "fernLoop.goGome"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- which activation is replaced ----------------------------------------------------------------

TEST_F(Actions, LegacyActivationActsTheSameWay) {
  load("12.5.1");
  StrongId controller = send<"new", StrongId>(objc_getClass("SBUIAppIconForceTouchController"));
  FLForceTouchControllerSetBundleIdentifier(controller, asId(str("com.apple.Preferences")));
  send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(
      controller, str("shortcut view controller"), item(str("General/About")));
  EXPECT_EQ(trace, (std::vector<std::string>{"open:prefs:root=General&path=About", "activate:General/About:com.apple.Preferences"}));
  // This generation's icon view has no class-side activation to replace.
  EXPECT_FALSE(class_getInstanceMethod(object_getClass(classObject(objc_getClass("SBIconView"))),
                                       sel_registerName("activateShortcut:withBundleIdentifier:forIconView:")));
}

TEST_F(Actions, OnlyTheClassMethodIsReplaced) {
  // An instance method of the same name, which the hook must leave alone.
  Class fixture = FLDefineSubclass(objc_getClass("SBIconView"), "FixtureActivatingIconView");
  addMethod(fixture, "activateShortcut:withBundleIdentifier:forIconView:",
            +[](id, SEL, id, id, id) { test::trace().push_back("instance method"); });
  load();
  StrongId view = send<"new", StrongId>(fixture);
  send<"activateShortcut:withBundleIdentifier:forIconView:">(view, item(str("WIFI")), nil, nil);
  EXPECT_EQ(trace, (std::vector<std::string>{"instance method"}));
}

// ---- a question before a restart -------------------------------------------------------------------

// SpringBoard's key window, whose root controller presents what SpringBoard shows over the home
// screen; the library's domain with askBeforeRestarting on.
class Question : public Actions {
 protected:
  StrongId window, home;

  // With the programs of load(), or with only those the test laid in (bare).
  void ask(const char* version = "14.4", bool bare = false) {
    test::useVersion(version);
    test::writeDomain(root, test::dict({{"askBeforeRestarting", test::boolean(true)}}));
    window = send<"new", StrongId>(objc_getClass("UIWindow"));
    home = send<"new", StrongId>(objc_getClass("UIViewController"));
    send<"setRootViewController:">(window, home);
    send<"makeKeyAndVisible">(window);
    if (bare) loadBare(version);
    else load(version);
  }
  id shown() { return send<"presentedViewController", id>(home); }
  // The alert's title, message and buttons with their styles, one string each.
  std::vector<std::string> described(id alert) {
    std::vector<std::string> out{test::utf8(send<"title", Ref<NSString>>(alert)), test::utf8(send<"message", Ref<NSString>>(alert))};
    for (id action : ns::each(send<"actions", Ref<NSArray>>(alert)))
      out.push_back(test::utf8(send<"title", Ref<NSString>>(action)) + ":" + std::to_string(send<"style", long>(action)));
    return out;
  }
  void tap(const char* button) {
    ASSERT_TRUE(FLAlertControllerChoose(shown(), asId(str(button))));
    test::runLoop();
  }
};

struct RestartCase {
  const char* version;
  const char* title;
  std::vector<std::string> alert;  // title, message, then each button as TITLE:STYLE
  const char* button;
  std::string task;
};

class AskedRestart : public Question, public ::testing::WithParamInterface<RestartCase> {};

// Nothing happens until a button is pressed: Cancel starts nothing and brings up nothing; the
// restart's own button starts it, and then the platform's activation runs as it would have run
// without the question.
TEST_P(AskedRestart, StartsOnItsButtonAndNothingOnCancel) {
  const RestartCase& c = GetParam();
  ask(c.version);
  choose(c.title);
  EXPECT_TRUE(trace.empty()) << trace.front();
  ASSERT_TRUE(shown());
  EXPECT_EQ(test::className(shown()), "UIAlertController");
  EXPECT_EQ((send<"preferredStyle", long>(shown())), 1);  // an alert, not an action sheet
  EXPECT_EQ(described(shown()), c.alert);
  tap("Cancel");
  EXPECT_FALSE(shown());
  EXPECT_TRUE(trace.empty()) << trace.front();

  choose(c.title);
  tap(c.button);
  EXPECT_FALSE(shown());
  EXPECT_EQ(trace, (std::vector<std::string>{"task:" + c.task, std::string("activate:") + c.title + ":com.apple.Preferences"}));
}

const std::vector<std::string> kRespringAlert = {"Respring?", "The Home Screen will restart. Apps you have open will close.",
                                                 "Cancel:1", "Respring:2"};

INSTANTIATE_TEST_SUITE_P(
    Table, AskedRestart,
    ::testing::Values(
        RestartCase{"14.4", "respring", kRespringAlert, "Respring", "/usr/bin/killall SpringBoard"},
        RestartCase{"12.5.1", "Respring", kRespringAlert, "Respring", "/usr/bin/killall SpringBoard"},
        RestartCase{"17.0", "Safe Mode",
                    {"Restart in Safe Mode?",
                     "The Home Screen will restart with every tweak turned off until the next respring. Apps you have open "
                     "will close.",
                     "Cancel:1", "Safe Mode:2"},
                    "Safe Mode", "/usr/bin/killall -SEGV SpringBoard"},
        RestartCase{"13.7", "ldrestart",
                    {"Restart All Services?",
                     "Every system service and the Home Screen will restart, as in a quick reboot. Apps you have open will "
                     "close.",
                     "Cancel:1", "Restart:2"},
                    "Restart", "/usr/bin/sreboot"}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.title) + "_" + info.param.version) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(Question, AUserspaceRebootAsksAsTheOthersDo) {
  for (const std::string& f : kProcursus) root.write(f, "#!/bin/sh\nexit 0\n", 0755);
  root.write(kHelper, "#!/bin/sh\nexit 0\n", 04755);
  ask("16.7", true);
  choose("userspace reboot");
  ASSERT_TRUE(shown());
  EXPECT_EQ(described(shown()),
            (std::vector<std::string>{"Userspace Reboot?",
                                      "Everything above the kernel will reboot and the phone will be unusable for a moment. "
                                      "Apps you have open will close.",
                                      "Cancel:1", "Reboot:2"}));
  tap("Reboot");
  EXPECT_EQ(trace, (std::vector<std::string>{"task:" + kHelper + " userspace-reboot",
                                             "activate:userspace reboot:com.apple.Preferences"}));
}

// What restarts nothing is never asked about: the question is the restarts' alone, and a restart
// this jailbreak cannot start says so in the log as it does without the question.
TEST_F(Question, OnlyARestartThatCanStartAsks) {
  ask();
  std::filesystem::remove(root.path() + "/usr/bin/sreboot");
  for (const char* title : {"uicache", "home", "search", "General/About", "ldrestart"}) choose(title);
  EXPECT_FALSE(shown());
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "task:/usr/bin/uicache -a", "activate:uicache:com.apple.Preferences", "post:fernLoop.goGome",
                       "activate:home:com.apple.Preferences", "post:fernLoop.search", "activate:search:com.apple.Preferences",
                       "open:prefs:root=General&path=About", "activate:General/About:com.apple.Preferences",
                       "log:FernLoop: ldrestart: this jailbreak has neither sreboot nor ldrestart; nothing was started",
                       "activate:ldrestart:com.apple.Preferences"}));
}

// The alert goes over whatever the key window shows already; where it cannot be shown, the
// restart starts at once, and the log says that it was not asked.
TEST_F(Question, GoesOverWhatIsShownOrStartsWithoutAsking) {
  ask();
  StrongId sheet = send<"new", StrongId>(objc_getClass("UIViewController"));
  send<"presentViewController:animated:completion:">(home, sheet, NO, nil);
  choose("respring");
  EXPECT_EQ(test::className(send<"presentedViewController", id>(sheet)), "UIAlertController");
  EXPECT_TRUE(trace.empty()) << trace.front();
  ASSERT_TRUE(FLAlertControllerChoose(send<"presentedViewController", id>(sheet), asId(str("Cancel"))));
  send<"dismissViewControllerAnimated:completion:">(sheet, NO, nil);

  const std::vector<std::string> unasked = {"log:FernLoop: respring: SpringBoard has no window to ask in; started without asking",
                                            "task:/usr/bin/killall SpringBoard", "activate:respring:com.apple.Preferences"};
  // A root controller that takes no presentation.
  Class refusing = FLDefineSubclass(objc_getClass("UIViewController"), "FixtureRefusingController");
  addMethod(refusing, "presentViewController:animated:completion:",
            +[](id, SEL, id, BOOL, id) { test::trace().push_back("refused a presentation"); });
  StrongId stubborn = send<"new", StrongId>(refusing);
  send<"setRootViewController:">(window, stubborn);
  trace.clear();
  choose("respring");
  std::vector<std::string> expected{"refused a presentation"};
  expected.insert(expected.end(), unasked.begin(), unasked.end());
  EXPECT_EQ(trace, expected);
  // No root controller, then no key window at all.
  send<"setRootViewController:">(window, nil);
  trace.clear();
  choose("respring");
  EXPECT_EQ(trace, unasked);
  window = nullptr;
  trace.clear();
  choose("respring");
  EXPECT_EQ(trace, unasked);
}

// As on a phone, the alert has gone by the time its button's restart and activation run, so
// what the activation brings up is not covered by it.
TEST_F(Question, TheAlertIsGoneBeforeTheRestartStarts) {
  ask();
  FLSpringBoardSetActivationHandler(
      [](id, id, void*) {
        id application = send<"sharedApplication", id>(objc_getClass("UIApplication"));
        id root = send<"rootViewController", id>(send<"keyWindow", id>(application));
        test::trace().push_back(send<"presentedViewController", id>(root) ? "activated under the alert" : "activated");
      },
      nullptr);
  choose("respring");
  tap("Respring");
  EXPECT_EQ(trace, (std::vector<std::string>{"task:/usr/bin/killall SpringBoard", "activated"}));
}

// The switch is read when an entry is chosen, so turning it off needs no respring.
TEST_F(Question, TheSwitchIsReadAtEachChoice) {
  ask();
  test::writeDomain(root, test::dict({{"askBeforeRestarting", test::boolean(false)}}));
  test::postReload();
  choose("respring");
  EXPECT_FALSE(shown());
  EXPECT_EQ(trace, (std::vector<std::string>{"task:/usr/bin/killall SpringBoard", "activate:respring:com.apple.Preferences"}));
}

}  // namespace
