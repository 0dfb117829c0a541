// add_to_fernloop_test.cpp — the path finder's "Add to FernLoop" on GNUstep: the full path of a
// row's page from the navigation stack, the slot it is written to through HBPreferences, and
// what the second alert says; and the preference library's write itself.
#include <gtest/gtest.h>

#include <StandInControls.h>

#include <cstdlib>
#include <cstring>

#include "devicekit/domain.h"
#include "gnustep_fixture.h"

namespace {

using domain::Value;
using test::str;

Class cls(const char* name) { return objc_getClass(name); }
Class listClass() {  // a Settings list with _table, as every version's
  static Class c = [] {
    Class k = FLDefineSubclass(cls("PSListController"), "FixtureAddList");
    FLListControllerDeclareTable(k);
    return k;
  }();
  return c;
}

StrongId specifier(const std::string& identifier) {
  auto text = str(identifier);
  return StrongId::adopt(FLSpecifierCreate(asId(text), asId(text)));
}
// A list controller opened for the page `page` ("" for the root list, opened for none) whose rows
// have these identifiers.
StrongId makePage(const std::string& page, std::vector<std::string> rows) {
  StrongId list = send<"new", StrongId>(listClass());
  if (!page.empty()) FLListControllerSetSpecifier(list, specifier(page));
  for (auto& r : rows) FLListControllerAddRow(list, specifier(r));
  return list;
}

id tableOf(id list) { return FLListControllerTable(list); }
id alertOver(id list) {
  id presented = send<"presentedViewController", id>(list);
  return isKindOfClass(presented, cls("UIAlertController")) ? presented : nil;
}
std::string messageOf(id alert) { return test::utf8(send<"message", id>(alert)); }
std::vector<std::string> buttonsOf(id alert) {
  std::vector<std::string> out;
  for (id a : ns::each(obj_cast<NSArray>(send<"actions", id>(alert)))) out.push_back(test::utf8(send<"title", id>(a)));
  return out;
}

// The domain file as the device reads it.
Value domainNow(const test::DeviceRoot& root) {
  Value d;
  EXPECT_TRUE(domain::load(domain::fileOf(root.path(), "com.tolmaren.fernloop"), d));
  return d;
}
std::string textOf(const Value& d, const char* key) {
  const Value* v = d.find(std::string_view(key));
  return v ? v->text() : "<absent>";
}

class AddToFernLoop : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  StrongId nav;
  StrongId rootList;
  int reloadsPosted = 0;

  void SetUp() override {
    ::setenv("FERNLOOP_UID", "501", 1);  // the Settings app is mobile's, the only user Cephei writes for
    FLNotifySetPostWatcher(
        [](void* self, FLNotifyChannel channel, const char* name, int, int) {
          if (channel == FLNotifyChannelDarwin && std::string(name) == "com.tolmaren.fernloop/ReloadPrefs")
            ++static_cast<AddToFernLoop*>(self)->reloadsPosted;
        },
        this);
    nav = send<"new", StrongId>(cls("UINavigationController"));
    rootList = makePage("", {"WIFI", "General"});
  }
  void TearDown() override {
    FLNotifySetPostWatcher(nullptr, nullptr);
    ::unsetenv("FERNLOOP_UID");
  }

  // The domain, the path finder on; the library loaded as the Settings app and the root list shown.
  void load(std::vector<std::pair<std::string, StrongId>> domain) {
    domain.emplace_back("pathFinderEnabled", test::boolean(true));
    test::writeDomain(root, test::dict(domain));
    test::loadLibrary(test::kPreferences);
    show(rootList);
  }
  void show(id list) { send<"pushViewController:animated:">(nav, list, NO); }
  // A long press on the row `row` of `list`, long enough for the path finder.
  static void press(id list, size_t row) {
    FLViewTouchDown(tableOf(list), FLTableViewCenterOfRow(tableOf(list), row));
    test::advance(0.4);
    FLViewTouchUp(tableOf(list));
    test::runLoop();
  }
  // Presses the row, chooses "Add to FernLoop" and answers the second alert's message ("" for none).
  std::string add(id list, size_t row) {
    press(list, row);
    id first = alertOver(list);
    if (!first || !FLAlertControllerChoose(first, asId(str("Add to FernLoop")))) return "";
    id second = alertOver(list);
    if (!second) return "";
    EXPECT_EQ(test::utf8(send<"title", id>(second)), "FernLoop Path Finder");
    EXPECT_EQ(buttonsOf(second), std::vector<std::string>{"OK"});
    std::string message = messageOf(second);
    FLAlertControllerChoose(second, asId(str("OK")));
    return message;
  }
};

// The full path is the identifiers of the pages on the stack up to the pressed list, then the
// row's; the root list, a page with a blank identifier and a controller that is no Preferences
// page add nothing.
TEST_F(AddToFernLoop, TheMessageShowsTheFullPathOfTheRowsPage) {
  load({});
  StrongId general = makePage("General", {"About", "Keyboard"});
  StrongId keyboard = makePage("Keyboard", {"KEYBOARDS"});
  StrongId blank = makePage(" ", {"INNER"});
  StrongId plain = send<"new", StrongId>(cls("UIViewController"));
  const struct {
    const char* what;
    std::vector<id> above;  // pushed above the root list, the last one pressed
    size_t row;
    const char* path;
  } cases[] = {
      {"a row of the root list", {}, 0, "WIFI"},
      {"one page deep", {general}, 0, "General/About"},
      {"two pages deep", {general, keyboard}, 0, "General/Keyboard/KEYBOARDS"},
      {"a page with a blank identifier", {general, blank}, 0, "General/INNER"},
      {"a controller that is no page", {plain, general}, 1, "General/Keyboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    send<"popToRootViewControllerAnimated:", StrongId>(nav, NO);
    for (id page : c.above) show(page);
    id pressed = c.above.empty() ? rootList.get() : c.above.back();
    press(pressed, c.row);
    id alert = alertOver(pressed);
    ASSERT_TRUE(alert);
    const char* identifier = std::strrchr(c.path, '/') ? std::strrchr(c.path, '/') + 1 : c.path;
    EXPECT_EQ(messageOf(alert), std::string(identifier) +
                                    "\n\nThis is the identifier of this page/subpage. Its full path, to use in FernLoop: " +
                                    c.path);
    EXPECT_EQ(buttonsOf(alert), (std::vector<std::string>{"Copy ID", "Add to FernLoop", "OK"}));
    FLAlertControllerChoose(alert, asId(str("OK")));
  }
  // A list on no navigation stack: its own page, then the row.
  StrongId alone = makePage("DISPLAY", {"TEXT_SIZE"});
  send<"viewDidAppear:">(alone, NO);
  press(alone, 0);
  ASSERT_TRUE(alertOver(alone));
  EXPECT_EQ(messageOf(alertOver(alone)),
            "TEXT_SIZE\n\nThis is the identifier of this page/subpage. Its full path, to use in FernLoop: DISPLAY/TEXT_SIZE");
}

// The path goes into the first slot the item list counts as empty (absent, blank, or no string),
// through Cephei's write: every other key stays as it was, the reload notification is posted,
// and the message names the slot. The next add, once the reload has come, takes the next slot.
TEST_F(AddToFernLoop, TheFirstEmptySlotTakesThePath) {
  load({{"item1", str("WIFI")},
        {"item2", str(" \t\n")},
        {"item3", test::number(42)},
        {"item5", str("home")},
        {"enabled", test::boolean(false)},
        {"other", str("kept")}});
  StrongId general = makePage("General", {"About", "Keyboard"});
  show(general);
  EXPECT_EQ(add(general, 0), "Added as Action 2");
  Value d = domainNow(root);
  EXPECT_EQ(textOf(d, "item2"), "General/About");
  EXPECT_EQ(textOf(d, "item1"), "WIFI");
  EXPECT_EQ(textOf(d, "item5"), "home");
  EXPECT_EQ(textOf(d, "other"), "kept");
  ASSERT_TRUE(d.find(std::string_view("enabled")));
  EXPECT_FALSE(d.find(std::string_view("enabled"))->boolean);
  EXPECT_EQ(reloadsPosted, 1);
  test::runLoop();  // the reload reaches this process's preferences too
  EXPECT_EQ(add(general, 1), "Added as Action 3");  // a number in a slot is no item
  EXPECT_EQ(textOf(domainNow(root), "item3"), "General/Keyboard");
  EXPECT_EQ(reloadsPosted, 2);
}

// A path an action already opens, and a domain whose twelve slots are all taken, are written
// nowhere and post nothing.
TEST_F(AddToFernLoop, NothingIsWrittenTwiceOrPastTwelve) {
  std::vector<std::pair<std::string, StrongId>> full;
  for (int i = 1; i <= 12; ++i) full.emplace_back("item" + std::to_string(i), str("PAGE" + std::to_string(i)));
  full[6].second = str("  General/About\n");  // the item list reads it trimmed
  load(full);
  StrongId general = makePage("General", {"About", "Keyboard"});
  show(general);
  Value before = domainNow(root);
  EXPECT_EQ(add(general, 0), "Action 7 already opens this page: nothing was added.");
  EXPECT_EQ(add(general, 1), "All twelve actions are taken: nothing was added. Empty one in FernLoop's settings first.");
  EXPECT_TRUE(domainNow(root) == before);
  EXPECT_EQ(reloadsPosted, 0);
}

// Switched off, the alert is the path finder's own, and a row with a blank identifier names no
// page to add either.
TEST_F(AddToFernLoop, OffOrWithoutAnIdentifierTheAlertHasNoAddButton) {
  load({{"pathFinderOffersAdd", test::boolean(false)}});
  StrongId general = makePage("General", {"About", " "});
  show(general);
  press(general, 0);
  ASSERT_TRUE(alertOver(general));
  EXPECT_EQ(messageOf(alertOver(general)),
            "About\n\nThis is the identifier of this page/subpage. Use it in FernLoop to access to this page. If this is a "
            "subpage, use it like this: PREVIOUS_PAGE_ID/About");
  EXPECT_EQ(buttonsOf(alertOver(general)), (std::vector<std::string>{"Copy ID", "OK"}));
  FLAlertControllerChoose(alertOver(general), asId(str("OK")));
  test::writeDomain(root, test::dict({{"pathFinderEnabled", test::boolean(true)}}));
  test::postReload();
  press(general, 1);
  ASSERT_TRUE(alertOver(general));
  EXPECT_EQ(buttonsOf(alertOver(general)), (std::vector<std::string>{"Copy ID", "OK"}));
}

// ---- the preference library's write ------------------------------------------------------------

class PreferencesWrite : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  StrongId prefs;
  GlobalRef<objc_object> bound;
  void SetUp() override {
    ::setenv("FERNLOOP_UID", "501", 1);
    test::writeDomain(root, test::dict({{"a", str("1")}}));
    prefs = send<"initWithIdentifier:", StrongId>(send<"alloc", StrongId>(cls("HBPreferences")), str("com.tolmaren.fernloop"));
    send<"registerObject:default:forKey:">(prefs, bound.slot(), nil, str("c"));
  }
  void TearDown() override {
    bound = nullptr;  // a GlobalRef keeps what it holds for the process
    ::unsetenv("FERNLOOP_UID");
  }
  void set(const char* key, id value) { send<"setObject:forKey:">(prefs, value, str(key)); }
};

// A write changes one key of the domain as it is on disk, not as this instance last read it: what
// another writer put there since stays. The bound variable follows at the next reload, not before.
TEST_F(PreferencesWrite, OneKeyChangesAndTheVariableFollowsAtTheReload) {
  ASSERT_TRUE(domain::update(domain::fileOf(root.path(), "com.tolmaren.fernloop"),
                             [](Value& d) { d.set(u"b", Value::ofUtf8("another writer's")); }));
  set("c", asId(str("mine").get()));
  Value d = domainNow(root);
  EXPECT_EQ(textOf(d, "a"), "1");
  EXPECT_EQ(textOf(d, "b"), "another writer's");
  EXPECT_EQ(textOf(d, "c"), "mine");
  EXPECT_FALSE(bound);
  test::postReload();
  EXPECT_EQ(test::utf8(bound.get()), "mine");
  set("a", nil);  // nil removes the key
  EXPECT_EQ(textOf(domainNow(root), "a"), "<absent>");
}

// Cephei writes for the user mobile alone and raises for anyone else; what the daemon cannot take
// (a value that is no property list) is written nowhere, and nothing is said.
TEST_F(PreferencesWrite, OnlyMobileWritesAndOnlyPropertyLists) {
  ::setenv("FERNLOOP_UID", "0", 1);
  bool raised = false;
  try {
    set("c", asId(str("root's").get()));
  } catch (...) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  ::setenv("FERNLOOP_UID", "501", 1);
  set("c", prefs);  // an HBPreferences is no property list
  Value d = domainNow(root);
  EXPECT_EQ(textOf(d, "c"), "<absent>");
  EXPECT_EQ(textOf(d, "a"), "1");
}

}  // namespace
