// labels_test.cpp — the user's own labels of menu entries and the entries' system images, on
// GNUstep: what the merge gives each item, what the title views then draw, and what choosing an
// entry drawn with a label does.
#include <gtest/gtest.h>

#include <StandInControls.h>
#include "gnustep_fixture.h"

namespace {

using test::str;

Class named(const char* cls) { return objc_getClass(cls); }
StrongId make(const char* cls) { return send<"new", StrongId>(classObject(named(cls))); }

using Domain = std::vector<std::pair<std::string, StrongId>>;

class Labels : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  std::vector<std::string>& trace = test::trace();

  void SetUp() override { trace.clear(); }
  void TearDown() override {
    FLApplicationSetURLHandler(nullptr, nullptr);
    FLNotifySetPostWatcher(nullptr, nullptr);
  }

  void load(Domain domain, const char* version = "15.7") {
    domain.push_back({"removeStockItems", test::boolean(true)});
    domain.push_back({"fernLoopItemsAboveStockItems", test::boolean(true)});
    test::writeDomain(root, test::dict(std::move(domain)), true);
    FLApplicationSetURLHandler(
        [](id url, void*) {
          test::trace().push_back("open:" + test::utf8(send<"absoluteString", Ref<NSString>>(url)));
          return true;
        },
        nullptr);
    FLNotifySetPostWatcher(
        [](void*, FLNotifyChannel channel, const char* name, int, int) {
          if (channel == FLNotifyChannelDistributed) test::trace().push_back(std::string("post:") + name);
        },
        nullptr);
    test::loadLibrary(test::kSpringBoard, version);
  }
  void reload(Domain domain) {
    domain.push_back({"removeStockItems", test::boolean(true)});
    domain.push_back({"fernLoopItemsAboveStockItems", test::boolean(true)});
    test::writeDomain(root, test::dict(std::move(domain)), true);
    test::postReload();
  }

  // The Settings icon's items, in menu order.
  std::vector<StrongId> items() {
    Class cls = FLDefineSubclass(named("SBIconView"), "FixtureLabelIconView");
    FLIconViewClassOfferBundleIdentifierForShortcuts(cls);
    StrongId view = send<"new", StrongId>(classObject(cls));
    FLShortcutSourceSetBundleIdentifier(view, asId(str("com.apple.Preferences")));
    std::vector<StrongId> out;
    for (id item : ns::each(obj_cast<NSArray>(send<"applicationShortcutItems", StrongId>(view)))) out.emplace_back(item);
    return out;
  }
  // What the cell content view (iOS 15) draws for each item's title.
  std::vector<std::string> drawn() {
    std::vector<std::string> out;
    for (const StrongId& item : items()) {
      StrongId cell = make("_UIContextMenuCellContentView");
      send<"setTitle:">(cell, send<"localizedTitle", StrongId>(item));
      out.push_back(test::utf8(FLContextMenuViewTitle(cell)));
    }
    return out;
  }
  void choose(id item) {
    StrongId view = make("SBIconView");
    send<"activateShortcut:withBundleIdentifier:forIconView:">(named("SBIconView"), item, str("com.apple.Preferences"),
                                                               view);
    test::runLoop();
  }
};

struct LabelCase {
  const char* name;
  Domain domain;
  std::vector<std::string> drawn;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class DrawnLabels : public Labels, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(DrawnLabels, AreTheEntriesTitlesWhileSwitchedOn) {
  load(GetParam().domain);
  EXPECT_EQ(drawn(), GetParam().drawn);
}

StrongId yes() { return test::boolean(true); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnLabels,
    ::testing::Values(
        LabelCase{"switchedOff", {{"item1", str("WIFI")}, {"label1", str("Home Wi-Fi")}}, {"Wifi"}},
        LabelCase{"switchedOn",
                  {{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label1", str("  Home Wi-Fi\n")}, {"item2", str("General/About")}},
                  {"Home Wi-Fi", "About"}},
        // A label is the user's text: never tidied, though it looks like an item string.
        LabelCase{"labelLooksLikeAPath", {{"labelsEnabled", yes()}, {"item1", str("respring")}, {"label1", str("MY_PAGE/X")}}, {"MY_PAGE/X"}},
        LabelCase{"blankOrNoString",
                  {{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label1", str(" \t ")}, {"item2", str("BLUETOOTH")},
                   {"label2", test::number(7)}},
                  {"Wifi", "Bluetooth"}},
        // Slots keep their labels whichever entries come before them, in either order.
        LabelCase{"labelOfAnEmptySlot",
                  {{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label2", str("Nothing")}, {"item3", str("BLUETOOTH")},
                   {"label3", str("BT")}},
                  {"Wifi", "BT"}},
        LabelCase{"reversed",
                  {{"labelsEnabled", yes()}, {"reverseItemsOrder", yes()}, {"item1", str("WIFI")}, {"label1", str("Mine")},
                   {"item2", str("BLUETOOTH")}},
                  {"Bluetooth", "Mine"}},
        LabelCase{"sameItemTwoLabels",
                  {{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label1", str("Home")}, {"item2", str("WIFI")},
                   {"label2", str("Office")}, {"item3", str("WIFI")}},
                  {"Home", "Office", "Wifi"}},
        // A label equal to another entry's item string: each entry still reads as its own.
        LabelCase{"labelIsAnotherEntry",
                  {{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"item2", str("BLUETOOTH")}, {"label2", str("WIFI")}},
                  {"Wifi", "WIFI"}},
        LabelCase{"labelOfAnEmptySlotIsNoLabel",
                  {{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label2", str("WIFI")}},
                  {"Wifi"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Choosing an entry drawn with a label does what its item string says, never what the label
// would: a label that is itself a page or a command word changes nothing of the action.
TEST_F(Labels, ChoosingAnEntryDoesWhatItsItemSays) {
  load({{"labelsEnabled", yes()},
        {"item1", str("General/About")}, {"label1", str("home")},
        {"item2", str("home")}, {"label2", str("General/About")},
        {"item3", str("WIFI")}, {"label3", str("WIFI")}});
  std::vector<StrongId> list = items();
  ASSERT_EQ(list.size(), 3u);
  for (const StrongId& item : list) choose(item);
  EXPECT_EQ(trace, (std::vector<std::string>{"open:prefs:root=General&path=About", "post:fernLoop.goGome",
                                             "open:prefs:root=WIFI"}));
  // The item keeps the item string beside the label; an item without a label has none.
  EXPECT_EQ(test::utf8(send<"localizedTitle", StrongId>(list[0])), "home");
  EXPECT_TRUE((send<"userInfo", StrongId>(list[0])));
}

TEST_F(Labels, AnItemWithoutALabelIsTheItemAlone) {
  load({{"labelsEnabled", yes()}, {"item1", str("General/About")}, {"label2", str("x")}});
  std::vector<StrongId> list = items();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(test::utf8(send<"localizedTitle", StrongId>(list[0])), "General/About");
  EXPECT_FALSE((send<"userInfo", StrongId>(list[0])));
}

TEST_F(Labels, AReloadChangesThem) {
  load({{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label1", str("Old")}});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"Old"}));
  reload({{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label1", str("New")}, {"item2", str("BLUETOOTH")},
          {"label2", str("BT")}});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"New", "BT"}));
  reload({{"item1", str("WIFI")}, {"label1", str("New")}});
  EXPECT_EQ(drawn(), (std::vector<std::string>{"Wifi"}));
}

// A title of any other menu is no label: one equal to a label passes as the very object, and so
// does one equal to an entry once that entry's slot is replaced from outside.
TEST_F(Labels, OtherTitlesPassUnchanged) {
  load({{"labelsEnabled", yes()}, {"item1", str("WIFI")}, {"label1", str("Share")}, {"item2", str("BLUETOOTH")}});
  StrongId cell = make("_UIContextMenuCellContentView");
  for (const char* other : {"Share", "Copy", "share"}) {
    StrongId t = str(other);
    send<"setTitle:">(cell, t);
    EXPECT_EQ(FLContextMenuViewTitle(cell), t.get()) << other;
  }
  // The exported list changed by other code: entries keep no label they can no longer be
  // matched to, and are drawn as entries.
  auto& list = test::global<GlobalRef<NSMutableArray>>("itemsList");
  ns::insertObjectAtIndex(list, asId(str("CAMERA")), 0);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"Camera", "Wifi", "Bluetooth"}));
}

// ---- icons ----------------------------------------------------------------------------------------

struct IconCase {
  const char* version;
  bool drawn;  // whether the version makes icons of system images
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << "iOS " << c.version; }

class Icons : public Labels, public ::testing::WithParamInterface<IconCase> {
 protected:
  static std::string iconOf(const StrongId& item) {
    id icon = answersIcon(item) ? send<"icon", id>(item) : nil;
    return icon ? test::utf8(FLShortcutIconSystemImageName(icon)) + "|" + test::className(icon) : "";
  }
  static bool answersIcon(const StrongId& item) {
    return class_getInstanceMethod(object_getClass(item.get()), sel_registerName("icon"));
  }
  Domain everyKind() {
    return {{"item1", str("respring")},         {"item2", str("SAFE MODE")}, {"item3", str("uicache")},
            {"item4", str("LDRestart")},        {"item5", str("userspace reboot")}, {"item6", str("home")},
            {"item7", str("Search")},           {"item8", str("General/About")}, {"item9", str("search/x")},
            {"item10", str("userspace  reboot")}};
  }
};

TEST_P(Icons, EachKindHasItsSymbolFromThirteenOn) {
  Domain domain = everyKind();
  domain.push_back({"showIcons", yes()});
  load(domain, GetParam().version);
  std::vector<std::string> icons;
  // The force-touch menu of 11 and 12 asks its data provider.
  if (!GetParam().drawn && named("SBUIAppIconForceTouchControllerDataProvider")) {
    StrongId provider = make("SBUIAppIconForceTouchControllerDataProvider");
    FLShortcutSourceSetBundleIdentifier(provider, asId(str("com.apple.Preferences")));
    for (id item : ns::each(obj_cast<NSArray>(send<"applicationShortcutItems", StrongId>(provider))))
      icons.push_back(iconOf(StrongId(item)));
  } else {
    for (const StrongId& item : items()) icons.push_back(iconOf(item));
  }
  const char* kind = "|SBSApplicationShortcutSystemPrivateIcon";
  std::vector<std::string> expected;
  for (const char* symbol : {"arrow.clockwise", "shield", "square.grid.2x2", "arrow.2.circlepath", "power", "house",
                             "magnifyingglass", "gear", "gear", "gear"})
    expected.push_back(GetParam().drawn ? std::string(symbol) + kind : "");
  EXPECT_EQ(icons, expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, Icons,
                         ::testing::Values(IconCase{"11.4", false}, IconCase{"12.5.1", false}, IconCase{"13.7", true},
                                           IconCase{"14.4", true}, IconCase{"15.7", true}, IconCase{"16.7", true},
                                           IconCase{"17.0", true}));

TEST_F(Icons, NoneWhileSwitchedOffOrUntilAReloadSwitchesThemOn) {
  load(everyKind(), "14.4");
  for (const StrongId& item : items()) EXPECT_EQ(iconOf(item), "");
  Domain domain = everyKind();
  domain.push_back({"showIcons", yes()});
  reload(domain);
  EXPECT_EQ(iconOf(items()[0]), "arrow.clockwise|SBSApplicationShortcutSystemPrivateIcon");
}

}  // namespace
