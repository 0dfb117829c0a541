// settings_app_test.cpp — the device's Settings app as requests reach it: URLs asked while it
// starts, text typed only into a search field on screen.
#include <gtest/gtest.h>

#include <string>

#include "devicekit/bus.h"
#include "device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Device;
using test::readAll;
using test::Result;
using test::runProgram;
using test::Words;
using test::operator+;

// A URL asked of the Settings app while it is still starting waits for it to be up, and the
// URLs open in the order they were asked, the last one's page on screen.
TEST_F(Device, URLsAskedOfAStartingSettingsAppOpenOnceItIsUp) {
  std::string error;
  auto bus = bus::Connection::open(bus::addressForRoot(root), &error);
  ASSERT_TRUE(bus) << error;
  auto launch = [&](const char* url) {
    int status = -1;
    std::string out;
    EXPECT_TRUE(bus->call("org.fernloop.launchd", {"launch", "com.apple.Preferences", url}, &status, &out, &error)) << error;
    EXPECT_EQ(status, 0) << out;
    return out;
  };
  EXPECT_EQ(launch("prefs:root=General&path=About"), "launched\n");
  EXPECT_EQ(launch("prefs:root=DISPLAY&path=TEXT_SIZE"), "running\n");  // starting, not yet up
  ok({"wait"});
  EXPECT_TRUE(has(ok({"settings"}), "pages: ROOT > DISPLAY > TEXT_SIZE\n"));
  std::string l = ok({"log", "Preferences"});
  size_t about = l.find("opened prefs:root=General&path=About -> General/About"),
         textSize = l.find("opened prefs:root=DISPLAY&path=TEXT_SIZE -> DISPLAY/TEXT_SIZE");
  ASSERT_NE(about, std::string::npos) << l;
  ASSERT_NE(textSize, std::string::npos) << l;
  EXPECT_LT(about, textSize) << l;
}

// Text goes only into a search field on screen: a page pushed over the root page has none.
TEST_F(Device, TypingNeedsTheSearchFieldOnScreen) {
  ok({"prefs", "set", "item1", "home"});
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "General"});
  Result r = run({"type", "wifi"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "this page has no search field")) << r.out;
  ok({"menu"});
  ok({"choose", "1"});  // home: back on the root page, its field as it was
  std::string s = ok({"settings"});
  EXPECT_TRUE(has(s, "pages: ROOT\n") && has(s, "search: inactive, text \"\"\n")) << s;
}

}  // namespace
