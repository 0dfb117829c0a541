// menu_test.cpp — the Settings icon's shortcut list and the display titles of menu entries, on GNUstep.
#include <gtest/gtest.h>

#include <cstdio>

#include <StandInControls.h>
#include "gnustep_fixture.h"

namespace {

using test::str;

using test::allocate;
using test::make;
using test::named;

// What a view draws: a context-menu view's through the device's control (those views answer no
// -title), a force-touch action's as it answers it.
Ref<NSString> title(id obj) {
  if (class_getInstanceMethod(object_getClass(obj), sel_registerName("title"))) return send<"title", Ref<NSString>>(obj);
  return Ref<NSString>(obj_cast<NSString>(FLContextMenuViewTitle(obj)));
}
Ref<NSString> itemTitle(id item) { return send<"localizedTitle", Ref<NSString>>(item); }

std::vector<std::string> titles(id list) {
  std::vector<std::string> out;
  for (id item : ns::each(obj_cast<NSArray>(list))) out.push_back(test::utf8(itemTitle(item)));
  return out;
}

// Whether the list holds this very object.
bool holds(id list, id obj) {
  for (id item : ns::each(obj_cast<NSArray>(list)))
    if (item == obj) return true;
  return false;
}

// Icon view classes as the home screen has them: each answers one, both or neither of the two
// bundle-identifier methods.
Class iconClass(const char* name, bool first, bool second) {
  Class cls = FLDefineSubclass(named("SBIconView"), name);
  if (first) FLIconViewClassOfferBundleIdentifier(cls);
  if (second) FLIconViewClassOfferBundleIdentifierForShortcuts(cls);
  return cls;
}

StrongId icon(Class cls, const char* bundle, const Ref<NSArray>& stock) {
  StrongId view = send<"new", StrongId>(classObject(cls));
  FLShortcutSourceSetBundleIdentifier(view, bundle ? asId(str(bundle)) : nil);
  FLShortcutSourceSetStockItems(view, asId(stock));
  return view;
}

StrongId shortcut(const char* title, const char* type) {
  return StrongId::adopt(FLShortcutItemCreate(asId(str(title)), asId(str(type)), asId(str("com.apple.Preferences"))));
}

Ref<NSArray> stockXY() {
  return test::array({shortcut("X", "com.apple.Preferences.bluetooth"), shortcut("Y", "com.apple.Preferences.wifi")});
}

class Menu : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  Class settingsIcon = iconClass("FixtureIconView", true, false);
  // The domain is a binary list, as the phone's preference daemon writes one: XML has no room for
  // some titles (U+FFFE).
  void load(std::vector<std::pair<std::string, StrongId>> domain, const char* version = "14.4") {
    test::writeDomain(root, test::dict(std::move(domain)), true);
    test::loadLibrary(test::kSpringBoard, version);
  }
  StrongId query(id view) { return send<"applicationShortcutItems", StrongId>(view); }
};

struct MergeCase {
  const char* name;
  bool removeStock, above, reverse, stockMissing;
  std::vector<std::string> expected;
};

// A case is named by its name (the suite is NAMED_BY_VALUES).
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public Menu, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, PlacesTheItemsAsTheFlagsSay) {
  const MergeCase& c = GetParam();
  load({{"item1", str("WIFI")}, {"item2", str("General/About")}, {"item3", str("respring")},
        {"removeStockItems", test::boolean(c.removeStock)}, {"fernLoopItemsAboveStockItems", test::boolean(c.above)},
        {"reverseItemsOrder", test::boolean(c.reverse)}});
  Ref<NSArray> stock = c.stockMissing ? nullptr : stockXY();
  StrongId view = icon(settingsIcon, "com.apple.Preferences", stock);
  StrongId list = query(view);
  ASSERT_TRUE(obj_cast<NSArray>(list));
  EXPECT_EQ(titles(list), c.expected);
  EXPECT_EQ(FLShortcutSourceQueries(view), 1);
  for (id item : ns::each(obj_cast<NSArray>(list))) {
    if (stock && holds(asId(stock), item)) continue;  // the very stock objects, untouched
    EXPECT_EQ(test::className(item), "SBSApplicationShortcutItem");
    EXPECT_EQ(test::utf8(send<"type", Ref<NSString>>(item)), "FernLoopItem");
    EXPECT_EQ(test::utf8(send<"bundleIdentifierToLaunch", Ref<NSString>>(item)), "com.apple.Preferences");
    EXPECT_FALSE((send<"localizedSubtitle", StrongId>(item)));
  }
  if (stock && !c.removeStock) {
    NSUInteger at = c.above ? 0 : ns::count(obj_cast<NSArray>(list)) - 2;
    EXPECT_EQ(ns::objectAtIndex(obj_cast<NSArray>(list), at), ns::objectAtIndex(stock, 0));
    EXPECT_EQ(ns::objectAtIndex(obj_cast<NSArray>(list), at + 1), ns::objectAtIndex(stock, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Merge,
    ::testing::Values(
        MergeCase{"keepBelow", false, true, false, false, {"X", "Y", "WIFI", "General/About", "respring"}},
        MergeCase{"keepAbove", false, false, false, false, {"respring", "General/About", "WIFI", "X", "Y"}},
        MergeCase{"removeBelow", true, true, false, false, {"WIFI", "General/About", "respring"}},
        MergeCase{"removeAbove", true, false, false, false, {"respring", "General/About", "WIFI"}},
        MergeCase{"reversedKeepAbove", false, false, true, false, {"WIFI", "General/About", "respring", "X", "Y"}},
        MergeCase{"stockMissing", false, false, false, true, {"respring", "General/About", "WIFI"}}));

TEST_F(Menu, DisabledGivesTheVeryStockList) {
  load({{"enabled", test::boolean(false)}, {"item1", str("WIFI")}});
  auto stock = stockXY();
  StrongId view = icon(settingsIcon, "com.apple.Preferences", stock);
  EXPECT_EQ(query(view).get(), asId(stock));
  StrongId missing = icon(settingsIcon, "com.apple.Preferences", nullptr);
  EXPECT_FALSE(query(missing));
}

TEST_F(Menu, RemovedStockAndNoItemsGiveAnEmptyList) {
  load({{"removeStockItems", test::boolean(true)}});
  StrongId list = query(icon(settingsIcon, "com.apple.Preferences", stockXY()));
  ASSERT_TRUE(obj_cast<NSArray>(list));
  EXPECT_EQ(ns::count(obj_cast<NSArray>(list)), 0u);
}

TEST_F(Menu, DuplicatesStay) {
  load({{"item1", str("A")}, {"item2", str("A")}, {"fernLoopItemsAboveStockItems", test::boolean(true)}});
  EXPECT_EQ(titles(query(icon(settingsIcon, "com.apple.Preferences", nullptr))), (std::vector<std::string>{"A", "A"}));
}

TEST_F(Menu, OnlyTheExactSettingsIdentifierMerges) {
  Class both = iconClass("FixtureBothIconView", true, true);
  Class secondOnly = iconClass("FixtureShortcutsIconView", false, true);
  Class neither = iconClass("FixtureBareIconView", false, false);
  // Answers nil to the first method, the Settings identifier to the second.
  Class nilFirst = iconClass("FixtureNilFirstIconView", false, false);
  ASSERT_TRUE(addMethod(nilFirst, "applicationBundleIdentifier", +[](id, SEL) -> IdResult { return nullptr; }));
  ASSERT_TRUE(addMethod(nilFirst, "applicationBundleIdentifierForShortcuts",
                        +[](id, SEL) -> IdResult { return asId(NSSTR("com.apple.Preferences")); }));
  load({{"item1", str("WIFI")}, {"removeStockItems", test::boolean(true)}});
  struct Case { Class cls; const char* bundle; bool merges; };
  for (Case c : {Case{settingsIcon, "com.apple.Preferences", true}, Case{both, "com.apple.Preferences", true},
                 Case{secondOnly, "com.apple.Preferences", true}, Case{neither, "com.apple.Preferences", false},
                 Case{nilFirst, "com.apple.Preferences", false}, Case{settingsIcon, "com.apple.preferences", false},
                 Case{settingsIcon, "com.apple.Preferences ", false}, Case{settingsIcon, "com.apple.mobilesafari", false},
                 Case{settingsIcon, nullptr, false}}) {
    std::string what = std::string(class_getName(c.cls)) + " " + (c.bundle ? c.bundle : "nil");
    auto stock = stockXY();
    StrongId view = icon(c.cls, c.bundle, stock);
    StrongId list = query(view);
    EXPECT_EQ(FLShortcutSourceQueries(view), 1) << what;
    if (c.merges)
      EXPECT_EQ(titles(list), (std::vector<std::string>{"WIFI"})) << what;
    else
      EXPECT_EQ(list.get(), asId(stock)) << what;
  }
}

TEST_F(Menu, ChangesShowAtTheNextQuery) {
  load({{"item1", str("A")}});
  StrongId view = icon(settingsIcon, "com.apple.Preferences", stockXY());
  EXPECT_EQ(titles(query(view)), (std::vector<std::string>{"A", "X", "Y"}));
  test::writeDomain(root, test::dict({{"item1", str("A")}, {"item2", str("B")}, {"removeStockItems", test::boolean(true)}}));
  test::postReload();
  EXPECT_EQ(titles(query(view)), (std::vector<std::string>{"B", "A"}));
}

// ---- generations ------------------------------------------------------------------------------

struct GenerationCase {
  const char* version;
  bool modern;
};

void PrintTo(const GenerationCase& c, std::ostream* os) { *os << "version " << c.version; }

class Generations : public Menu, public ::testing::WithParamInterface<GenerationCase> {};

// Whether the class (the metaclass for '+') answers the selector in this process.
bool answers(const char* cls, const char* selector) {
  Class c = named(cls);
  return c && class_getInstanceMethod(c, sel_registerName(selector));
}

TEST_P(Generations, InstallExactlyOneSetOfRows) {
  load({{"item1", str("GENERAL/ABOUT")}, {"removeStockItems", test::boolean(true)}}, GetParam().version);
  bool modern = GetParam().modern;
  // Each generation's shortcut source and activation, where the version's classes have them.
  if (answers("SBIconView", "applicationShortcutItems")) {
    StrongId view = icon(settingsIcon, "com.apple.Preferences", stockXY());
    EXPECT_EQ(ns::count(obj_cast<NSArray>(query(view))), modern ? 1u : 2u);
  }
  EXPECT_EQ(answers("SBIconView", "applicationShortcutItems"), modern) << "a generation's classes are its own";
  if (named("SBUIAppIconForceTouchControllerDataProvider")) {
    StrongId provider = make("SBUIAppIconForceTouchControllerDataProvider");
    FLShortcutSourceSetBundleIdentifier(provider, asId(str("com.apple.Preferences")));
    FLShortcutSourceSetStockItems(provider, asId(stockXY()));
    EXPECT_EQ(ns::count(obj_cast<NSArray>(query(provider))), modern ? 2u : 1u);
    EXPECT_EQ(FLShortcutSourceQueries(provider), 1);
  }

  // The title views this version has; each setter reaches its own class's original.
  for (const char* cls : {"_UIContextMenuActionView", "_UIContextMenuCellContentView"}) {
    if (!answers(cls, "setTitle:")) continue;
    StrongId view = make(cls);
    send<"setTitle:">(view, str("GENERAL/ABOUT"));
    EXPECT_EQ(test::utf8(title(view)), modern ? "About" : "GENERAL/ABOUT") << cls;
  }
  if (answers("SBUIAction", "initWithTitle:subtitle:image:badgeView:handler:")) {
    StrongId action = send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(
        allocate("SBUIAction"), str("GENERAL/ABOUT"), nil, nil, nil, nil);
    EXPECT_EQ(test::utf8(title(action)), modern ? "GENERAL/ABOUT" : "About");
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Generations,
                         ::testing::Values(GenerationCase{"13", true}, GenerationCase{"13.0", true},
                                           GenerationCase{"13.4.1", true}, GenerationCase{"14.2", true},
                                           GenerationCase{"15.7", true}, GenerationCase{"16.7", true}, GenerationCase{"17.0", true},
                                           GenerationCase{"12.5.1", false}, GenerationCase{"9.3", false},
                                           GenerationCase{"12.99", false}, GenerationCase{"beta 13", false},
                                           GenerationCase{"", false}));

// ---- display titles ---------------------------------------------------------------------------

struct TitleCase {
  std::u16string title, display;
};

// The title as the case's name: letters, digits and "/_.-" as they are, other code units as uXXXX.
void PrintTo(const TitleCase& c, std::ostream* os) {
  for (char16_t u : c.title) {
    bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                 std::u16string_view(u"/_.-").find(u) != std::u16string_view::npos;
    char buf[8];
    std::snprintf(buf, sizeof buf, plain ? "%c" : "u%04X", unsigned(u));
    *os << buf;
  }
}

class DisplayTitle : public Menu, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(DisplayTitle, OfAConfiguredItem) {
  auto raw = test::units(GetParam().title);
  load({{"item1", raw}}, "15.7");
  StrongId view = make("_UIContextMenuCellContentView");
  send<"setTitle:">(view, raw);
  ASSERT_TRUE(title(view));
  EXPECT_EQ(test::unitsOf(title(view)), GetParam().display);
}

// The table of the display form whole, then the cases where the capitalisation is easy to get
// wrong: a word starts after a hyphen, a digit or a letter without case as after white space, with
// the letter's title-case mapping, as a phone draws it.
INSTANTIATE_TEST_SUITE_P(
    Titles, DisplayTitle,
    ::testing::Values(TitleCase{u"GENERAL/ABOUT", u"About"}, TitleCase{u"WIFI", u"Wifi"},
                      TitleCase{u"Bluetooth", u"Bluetooth"}, TitleCase{u"DISPLAY_BRIGHTNESS", u"Display Brightness"},
                      TitleCase{u"General/SOFTWARE_UPDATE_LINK", u"Software Update Link"},
                      TitleCase{u"General/About", u"About"}, TitleCase{u"RESPRING", u"Respring"},
                      TitleCase{u"safe mode", u"safe mode"}, TitleCase{u"ROOT/SUB_page", u"SUB page"},
                      TitleCase{u"MY__PAGE", u"My  Page"}, TitleCase{u"WI-FI", u"Wi-Fi"},
                      TitleCase{u"3D_TOUCH", u"3D Touch"}, TitleCase{u"DON'T_ASK", u"Don't Ask"},
                      TitleCase{u"GENERAL/", u""},
                      // beyond the table
                      TitleCase{u"A/B/C_D", u"C D"}, TitleCase{u"A1B", u"A1B"}, TitleCase{u"WI- FI", u"Wi- Fi"},
                      TitleCase{u"\u01C4UNGLA", u"\u01C5ungla"},  // DŽ takes its title-case form, Dž
                      TitleCase{u"\u00C9COLE", u"\u00C9cole"},
                      TitleCase{u"\u1F88A", u"\u1F88a"},           // a title-case letter stays one
                      TitleCase{u"STRA\u00DFE", u"STRA\u00DFE"},   // ß is lower case: unchanged
                      TitleCase{u"E\u0301TE", u"E\u0301te"},       // a combining mark keeps the word going
                      TitleCase{u"A\u4E2DB", u"A\u4E2DB"},         // a letter without case ends it
                      TitleCase{u"WI.FI", u"Wi.fi"},                 // the full stop is case-ignorable
                      TitleCase{u"\u0130STANBUL", u"\u0130stanbul"},  // İ, then full lower-case mappings
                      TitleCase{u"\U0001D400\U0001D400", u"\U0001D400\U0001D400"},  // math letters: no case mapping
                      TitleCase{u"\uFEFFWIFI", u"\uFEFFWifi"},  // a leading byte order mark stays, and the word after it starts
                      TitleCase{u"\uFFFEWIFI", u"\uFFFEWifi"},
                      TitleCase{u"General/\uFEFF\uFEFFSOFTWARE_UPDATE", u"\uFEFF\uFEFFSoftware Update"}));

TEST_F(Menu, OnlyEntriesAreChangedAndOthersPassAsTheSameObject) {
  load({{"item1", str("WiFi")}, {"item2", str("GENERAL/ABOUT")}}, "14.8");
  StrongId view = make("_UIContextMenuActionView");
  // Same length as an entry, and a length that matches one modulo 64.
  std::string longTitle(4 + 64, 'W');
  for (std::string other : {std::string("WIFI"), std::string("General/About"), std::string("Open"), std::string(""), longTitle}) {
    auto t = str(other);
    send<"setTitle:">(view, t);
    EXPECT_EQ(title(view).get(), t.get()) << other;
  }
  send<"setTitle:">(view, nil);
  EXPECT_FALSE(title(view));
}

// An entry is found whatever kind of string carries the title (made from UTF-8 or from UTF-16
// code units, mutable, built by a format), and no other title is, however much of an entry it
// shares: its length, its first code units, or all but its case.
TEST_F(Menu, EntriesAreFoundWhateverTheStringAndOnlyThem) {
  std::u16string accented = u"R\u00C9SEAU/DONN\u00C9ES";
  load({{"item1", str("General/About")}, {"item2", test::units(accented)}, {"item3", str("BATTERY_USAGE")}}, "15.7");
  StrongId view = make("_UIContextMenuCellContentView");
  auto mutableOf = [](const std::string& t) { return send<"mutableCopy", StrongId>(str(t)); };
  auto formatted = [](const std::string& t) {
    return ns::stringWithFormat(NSSTR("%@/%@"), str(t.substr(0, t.find('/'))), str(t.substr(t.find('/') + 1)));
  };
  for (StrongId t : {StrongId(str("General/About")), StrongId(test::units(u"General/About")), mutableOf("General/About"),
                     StrongId(formatted("General/About"))}) {
    send<"setTitle:">(view, t);
    EXPECT_EQ(test::utf8(title(view)), "About");
  }
  for (StrongId t : {StrongId(test::units(accented)), StrongId(str("R\xC3\x89SEAU/DONN\xC3\x89" "ES")),
                     mutableOf("R\xC3\x89SEAU/DONN\xC3\x89" "ES")}) {
    send<"setTitle:">(view, t);
    EXPECT_EQ(test::unitsOf(title(view)), u"Donn\u00E9es");
  }
  for (const char* other : {"Share Contact", "General/Abort", "General/AboutX", "general/about", "BATTERY_USAGf",
                            "R\xC3\x89SEAU/DONNEES"}) {
    StrongId t = str(other);
    send<"setTitle:">(view, t);
    EXPECT_EQ(asId(title(view)), asId(t)) << other;
  }
}

// Every other argument reaches the original unchanged, changed title or not (iOS 13's
// initialiser).
TEST_F(Menu, TheInitialiserChangesOnlyTheTitleOfAnEntry) {
  load({{"item1", str("WiFi")}, {"item2", str("GENERAL/ABOUT")}}, "13.7");
  auto subtitle = str("sub");
  StrongId image = str("image");
  for (const char* t : {"GENERAL/ABOUT", "Other"}) {
    StrongId fresh = allocate("_UIContextMenuActionView");
    StrongId result = send<"initWithTitle:subtitle:image:", StrongId>(fresh, str(t), subtitle, image);
    EXPECT_EQ(result.get(), fresh.get());
    EXPECT_EQ(test::utf8(title(result)), std::string(t) == "Other" ? "Other" : "About");
    EXPECT_EQ(FLContextMenuActionViewSubtitle(result), asId(subtitle));
    EXPECT_EQ(FLContextMenuActionViewImage(result), image.get());
  }
}

// From iOS 16 the cell content view draws titles through setAttributedTitle: as well: an entry's
// attributed title is drawn in display form, any other reaches the original as the same object.
TEST_F(Menu, AnAttributedTitleOfAnEntryIsTidiedToo) {
  load({{"item1", str("GENERAL/SOFTWARE_UPDATE")}}, "16.7");
  StrongId view = make("_UIContextMenuCellContentView");
  auto attributed = [](const char* text) {
    return send<"initWithString:", StrongId>(allocate("NSAttributedString"), str(text));
  };
  send<"setAttributedTitle:">(view, attributed("GENERAL/SOFTWARE_UPDATE"));
  EXPECT_EQ(test::utf8(title(view)), "Software Update");
  StrongId other = attributed("Copy");
  send<"setAttributedTitle:">(view, other);
  EXPECT_EQ(test::utf8(title(view)), "Copy");
  send<"setAttributedTitle:">(view, nil);
  EXPECT_FALSE(title(view));
}

TEST_F(Menu, LegacyActionsForwardEveryArgument) {
  load({{"item1", str("DISPLAY_BRIGHTNESS")}}, "12.5.1");
  StrongId action = allocate("SBUIAction");
  auto subtitle = str("s");
  StrongId image = str("i"), badge = str("b"), handler = ns::block([](id) {});
  StrongId result = send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(
      action, str("DISPLAY_BRIGHTNESS"), subtitle, image, badge, handler);
  EXPECT_EQ(result.get(), action.get());
  EXPECT_EQ(test::utf8(title(result)), "Display Brightness");
  EXPECT_EQ(FLUIActionSubtitle(result), asId(subtitle));
  EXPECT_EQ(FLUIActionImage(result), image.get());
  EXPECT_EQ(FLUIActionBadgeView(result), badge.get());
  EXPECT_EQ(FLUIActionHandler(result), handler.get());
}

TEST_F(Menu, AnEmptyListChangesNoTitleAndItemsKeepTheirRawTitles) {
  load({{"item1", str("General/About")}, {"removeStockItems", test::boolean(true)}}, "15.7");
  StrongId list = query(icon(settingsIcon, "com.apple.Preferences", nullptr));
  StrongId item = ns::objectAtIndex(obj_cast<NSArray>(list), 0);
  ASSERT_TRUE(item);
  StrongId view = make("_UIContextMenuCellContentView");
  send<"setTitle:">(view, itemTitle(item));
  EXPECT_EQ(test::utf8(title(view)), "About");
  EXPECT_EQ(test::utf8(itemTitle(item)), "General/About");
  test::writeDomain(root, test::dict({{"item1", str("General/About")}, {"enabled", test::boolean(false)}}));
  test::postReload();
  send<"setTitle:">(view, itemTitle(item));
  EXPECT_EQ(title(view).get(), itemTitle(item).get());
}

// Other code in the process may change the exported list; a title it adds is drawn as an item
// from then on, whatever the list held before.
TEST_F(Menu, AnEntryAddedToTheExportedListFromOutsideIsDrawnAsOne) {
  load({{"item1", str("WIFI")}}, "15.7");
  auto& list = test::global<GlobalRef<NSMutableArray>>("itemsList");
  ASSERT_TRUE(list);
  ns::addObject(list, asId(str("DISPLAY/WALLPAPER")));
  StrongId view = make("_UIContextMenuCellContentView");
  send<"setTitle:">(view, str("DISPLAY/WALLPAPER"));
  EXPECT_EQ(test::utf8(title(view)), "Wallpaper");
  // A list put in its place counts at once, and the old entries no longer do.
  list = ns::mutableArray();
  ns::addObject(list, asId(str("General/About")));
  send<"setTitle:">(view, str("General/About"));
  EXPECT_EQ(test::utf8(title(view)), "About");
  send<"setTitle:">(view, str("WIFI"));
  EXPECT_EQ(test::utf8(title(view)), "WIFI");
}

}  // namespace

namespace {

// The membership test sends a title -hash whatever its class: a title that is no string, even
// one that reads as an entry, is no entry and reaches the original as it is.
TEST_F(Menu, ATitleThatIsNoStringReachesTheOriginalAsItIs) {
  load({{"item1", str("7")}, {"item2", str("General/About")}}, "15.7");
  StrongId view = make("_UIContextMenuCellContentView");
  StrongId number = test::number(7);
  StrongId array = StrongId(ns::arrayOfStrings({str("General/About")}));
  for (id other : {number.get(), array.get()}) {
    send<"setTitle:">(view, other);
    bool same = send<"isEqual:", bool>(FLContextMenuViewTitle(view), other);  // the setter keeps a copy
    EXPECT_TRUE(same);
  }
  send<"setTitle:">(view, str("General/About"));
  EXPECT_EQ(test::utf8(title(view)), "About");
}

}  // namespace
