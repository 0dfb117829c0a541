// actions_test.cpp — choosing an item: commands really started, requests posted, pages opened,
// and the platform's activation after each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostkit/controls.h"
#include "hostkit/springboard.h"
#include "host/task.h"
#include "host/uikit.h"
#include "support.h"

namespace {

using test::str;

class Actions : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  std::vector<std::string>& trace = test::trace();

  // Stand-ins that log how they were started, one line each: argv joined by "|".
  void installStandIns() {
    setenv("FERNLOOP_ARGV_LOG", (root.path() + "/started.log").c_str(), 1);
    std::ifstream in(FERNLOOP_ARGV_LOGGER, std::ios::binary);
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* tool : layout::kCommands) root.write(layout::commandPath(tool), program, 0755);
  }

  void load(const char* version = "14.4") {
    installStandIns();
    hostkit::setActivationHandler([this](SBSApplicationShortcutItem* item, const NSString* bundle) {
      trace.push_back("activate:" + (item->localizedTitle ? item->localizedTitle->utf8() : "") + ":" +
                      (bundle ? bundle->utf8() : "nil"));
    });
    hostkit::setURLHandler([this](const NSURL* url) {
      trace.push_back("open:" + url->absoluteString->utf8());
      return true;
    });
    hostkit::setPostWatcher([this](const PostRecord& r) {
      if (r.channel == NotificationTransport::Channel::Distributed)
        trace.push_back("post:" + r.name + (r.objectWasNil && r.userInfoWasNil ? "" : ":with payload"));
    });
    hostkit::setLaunchWatcher([this](const NSTask::Launch& l) {
      std::string line = std::string(l.started ? "task:" : "failed:") + l.launchPath;
      for (auto& a : l.arguments) line += " " + a;
      trace.push_back(line);
    });
    test::loadLibrary(test::kSpringBoard, version);
  }

  static Ref<SBSApplicationShortcutItem> item(const NSString* title, const char* type = "FernLoopItem") {
    auto i = SBSApplicationShortcutItem::make("", type, "com.apple.Preferences");
    i->localizedTitle = title ? NSString::withUnits(title->units) : nullptr;
    return i;
  }

  void choose(SBSApplicationShortcutItem* i) {
    auto view = class_createInstance(SBIconView::cls());
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(SBIconView::cls()), i,
                                                               str("com.apple.Preferences").get(), view.get());
    RunLoop::main().runUntilIdle();
  }
  void choose(const char* title) { choose(item(str(title))); }

  // The stand-ins' log once every started child has been reaped.
  std::vector<std::string> started() {
    for (int i = 0; i < 1000 && hostkit::unreapedChildren() > 0; ++i) RunLoop::main().advance(0.01);
    EXPECT_EQ(hostkit::unreapedChildren(), 0u);
    std::ifstream in(root.path() + "/started.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  void launchSettingsApp() {
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(str("fernLoop.settingsAppDidFinishLaunching"), nil, nil);
    RunLoop::main().runUntilIdle();
  }
};

struct CommandCase {
  const char* title;
  std::vector<std::string> trace;
  std::vector<std::string> started;
};

class Command : public Actions, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, DoesItsRowThenThePlatformActivation) {
  load();
  choose(GetParam().title);
  EXPECT_EQ(started(), GetParam().started);
  std::vector<std::string> expected = GetParam().trace;
  expected.push_back(std::string("activate:") + GetParam().title + ":com.apple.Preferences");
  EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Command,
    ::testing::Values(
        CommandCase{"respring", {"task:/usr/bin/killall SpringBoard"}, {"/usr/bin/killall|SpringBoard|"}},
        CommandCase{"Respring", {"task:/usr/bin/killall SpringBoard"}, {"/usr/bin/killall|SpringBoard|"}},
        CommandCase{"RESPRING", {"task:/usr/bin/killall SpringBoard"}, {"/usr/bin/killall|SpringBoard|"}},
        CommandCase{"safe mode", {"task:/usr/bin/killall -SEGV SpringBoard"}, {"/usr/bin/killall|-SEGV|SpringBoard|"}},
        CommandCase{"Safe Mode", {"task:/usr/bin/killall -SEGV SpringBoard"}, {"/usr/bin/killall|-SEGV|SpringBoard|"}},
        CommandCase{"uicache", {"task:/usr/bin/uicache"}, {"/usr/bin/uicache|"}},
        CommandCase{"ldrestart", {"task:/usr/bin/sreboot"}, {"/usr/bin/sreboot|"}},
        CommandCase{"home", {"post:fernLoop.goGome"}, {}},
        CommandCase{"HOME", {"post:fernLoop.goGome"}, {}},
        CommandCase{"Search", {"post:fernLoop.search"}, {}},
        CommandCase{"safe  mode", {"open:prefs:root=safe%20%20mode"}, {}},
        CommandCase{"safemode", {"open:prefs:root=safemode"}, {}},
        CommandCase{"Home/About", {"open:prefs:root=Home&path=About"}, {}},
        CommandCase{" respring", {"open:prefs:root=%20respring"}, {}},
        CommandCase{"General/About", {"open:prefs:root=General&path=About"}, {}}),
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
    choose(item(NSString::withUnits(c.title)));
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "open:" + c.url);
  }
  // Text that is not valid UTF-16 names no page: nothing is opened, the activation still runs.
  trace.clear();
  choose(item(NSString::withUnits(std::u16string{u'A', char16_t(0xD800)})));
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].rfind("activate:", 0), 0u);
}

TEST_F(Actions, AFailedStartIsContained) {
  load();
  std::filesystem::remove(root.layout().command("killall"));
  ::chmod(root.layout().command("uicache").c_str(), 0644);
  choose("respring");
  choose("uicache");
  choose("ldrestart");  // still works afterwards
  EXPECT_EQ(started(), (std::vector<std::string>{"/usr/bin/sreboot|"}));
  EXPECT_EQ(trace, (std::vector<std::string>{"failed:/usr/bin/killall SpringBoard", "activate:respring:com.apple.Preferences",
                                             "failed:/usr/bin/uicache", "activate:uicache:com.apple.Preferences",
                                             "task:/usr/bin/sreboot", "activate:ldrestart:com.apple.Preferences"}));
}

TEST_F(Actions, OtherItemsPassUntouched) {
  load();
  choose(item(str("respring"), "com.apple.Preferences.wifi"));
  choose(item(str("respring"), "fernloopitem"));
  Ref<SBSApplicationShortcutItem> untyped = item(str("home"), "");
  untyped->type = nullptr;
  choose(untyped);
  EXPECT_EQ(trace, (std::vector<std::string>{"activate:respring:com.apple.Preferences", "activate:respring:com.apple.Preferences",
                                             "activate:home:com.apple.Preferences"}));
  EXPECT_TRUE(started().empty());
}

TEST_F(Actions, TheLaunchObserverIsReplacedNeverDoubled) {
  load();
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  const std::string launch = "fernLoop.settingsAppDidFinishLaunching";
  EXPECT_EQ(center->observerCount(launch), 0u);
  launchSettingsApp();  // nothing pending: nothing happens
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch}));
  trace.clear();

  choose("home");
  EXPECT_EQ(center->observerCount(launch), 1u);
  choose("search");
  EXPECT_EQ(center->observerCount(launch), 1u);
  trace.clear();
  launchSettingsApp();
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch, "post:fernLoop.search"}));
  trace.clear();
  launchSettingsApp();  // a request belongs to one launch: it does not come again
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch}));
  EXPECT_EQ(center->observerCount(launch), 1u);

  // The exported entry, a C function taking a block, with nil still replaces it.
  auto add = reinterpret_cast<void (*)(id)>(test::symbol("addSettingsAppLaunchObserverWithBlock"));
  add(nil);
  EXPECT_EQ(center->observerCount(launch), 1u);
  EXPECT_TRUE(test::global<StrongId>("settingsAppLaunchObserver"));
  trace.clear();
  launchSettingsApp();
  EXPECT_EQ(trace, (std::vector<std::string>{"post:" + launch}));
  // SpringBoard observes neither request.
  EXPECT_EQ(center->observerCount("fernLoop.goGome"), 0u);
  EXPECT_EQ(center->observerCount("fernLoop.search"), 0u);
}

// A pending request lapses when another item is chosen, or when no launch follows in time.
struct PendingCase {
  const char* name;
  const char* between;  // an item chosen after "search", or nullptr
  double wait;          // seconds before the Settings app announces its launch
  const char* reposted;  // the request the launch brings again, or nullptr
};

class PendingRequest : public Actions, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingRequest, BelongsToTheLaunchItWasMadeFor) {
  RunLoop::main().useManualClock();
  load();
  choose("search");
  if (GetParam().between) choose(GetParam().between);
  RunLoop::main().advance(GetParam().wait);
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

TEST_F(Actions, LegacyActivationActsTheSameWay) {
  load("12.5.1");
  auto controller = ref_cast<SBUIAppIconForceTouchController>(class_createInstance(SBUIAppIconForceTouchController::cls()));
  controller->bundleIdentifier = str("com.apple.Preferences");
  StrongId shortcutView = str("shortcut view controller");
  send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(controller, shortcutView.get(),
                                                                                 item(str("General/About")).get());
  // The modern class method is not replaced on this generation.
  choose("WIFI");
  EXPECT_EQ(trace, (std::vector<std::string>{"open:prefs:root=General&path=About", "activate:General/About:com.apple.Preferences",
                                             "activate:WIFI:com.apple.Preferences"}));
}

TEST_F(Actions, OnlyTheClassMethodIsReplaced) {
  // An instance method of the same name, which the hook must leave alone.
  Class fixture = objc_defineClass("FixtureActivatingIconView", SBIconView::cls(), nullptr);
  addMethod(fixture, "activateShortcut:withBundleIdentifier:forIconView:",
            +[](id, SEL, id, id, id) { test::trace().push_back("instance method"); });
  load();
  StrongId view = class_createInstance(fixture);
  send<"activateShortcut:withBundleIdentifier:forIconView:">(view, item(str("WIFI")).get(), nil, nil);
  EXPECT_EQ(trace, (std::vector<std::string>{"instance method"}));
}

}  // namespace
