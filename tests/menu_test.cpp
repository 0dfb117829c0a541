// menu_test.cpp — the Settings icon's shortcut list and the display titles of menu entries.
#include <gtest/gtest.h>

#include "hostkit/springboard.h"
#include "support.h"

namespace {

using test::str;

// Checks how the saved preferences shape the shortcut list of the Settings icon and the titles
// drawn for its entries. A test writes a preferences domain and loads the SpringBoard library
// through the Menu fixture, then makes views of a chosen class and sends them the platform's
// messages. Titles are compared as text where the library makes them, and objects by pointer where
// something must pass through untouched. A test that rewrites the domain after loading posts a
// reload before it looks again.
Ref<NSString> title(id item) { return obj_cast<SBSApplicationShortcutItem>(item)->localizedTitle; }

// Keeps the list's order, so comparing the result checks placement as well as content.
std::vector<std::string> titles(id list) {
  std::vector<std::string> out;
  for (auto& item : obj_cast<NSArray>(list)->items()) out.push_back(title(item)->utf8());
  return out;
}

// Icon view classes as the home screen has them: each answers one, both or neither of the two
// bundle-identifier methods.
Class iconClass(const char* name, bool first, bool second) {
  // Nothing here adds applicationShortcutItems, so a fixture class gets that method from
  // SBIconView, its superclass.
  Class cls = objc_defineClass(name, SBIconView::cls(), nullptr);
  if (first) SBIconView::offerBundleIdentifier(cls);
  if (second) SBIconView::offerBundleIdentifierForShortcuts(cls);
  return cls;
}

// A null bundle gives a view that answers nil for its identifier, and a null stock gives one
// without a stock list; both are cases the tests need.
Ref<SBIconView> icon(Class cls, const char* bundle, Ref<NSArray> stock) {
  auto view = ref_cast<SBIconView>(class_createInstance(cls));
  view->bundleIdentifier = bundle ? str(bundle) : nullptr;
  view->stockItems = stock;
  return view;
}

// Each call makes new objects, so a test that compares pointers must keep the array it handed to
// the view.
Ref<NSArray> stockXY() {
  return test::array({SBSApplicationShortcutItem::make("X", "com.apple.Preferences.bluetooth", "com.apple.Preferences"),
                      SBSApplicationShortcutItem::make("Y", "com.apple.Preferences.wifi", "com.apple.Preferences")});
}

class Menu : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  // The usual icon of these tests answers only the first of the two identifier methods.
  Class settingsIcon = iconClass("FixtureIconView", true, false);
  // The domain is written before the library is loaded, so the preferences are already in place
  // for anything read during loading. The default version selects the modern set of hooks.
  void load(std::vector<std::pair<std::string, StrongId>> domain, const char* version = "14.4") {
    test::writeDomain(root, test::dict(std::move(domain)));
    test::loadLibrary(test::kSpringBoard, version);
  }
  StrongId query(id view) { return send<"applicationShortcutItems", StrongId>(view); }
};

// The field above is the value of fernLoopItemsAboveStockItems. By the expected lists, true puts
// the items after the stock ones in the order item1, item2, item3, while false puts them before
// the stock ones with item3 first.
struct MergeCase {
  const char* name;
  bool removeStock, above, reverse, stockMissing;
  std::vector<std::string> expected;
};

class Merge : public Menu, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, PlacesTheItemsAsTheFlagsSay) {
  const MergeCase& c = GetParam();
  load({{"item1", str("WIFI")}, {"item2", str("General/About")}, {"item3", str("respring")},
        {"removeStockItems", test::boolean(c.removeStock)}, {"fernLoopItemsAboveStockItems", test::boolean(c.above)},
        {"reverseItemsOrder", test::boolean(c.reverse)}});
  // Without a stock list the result must still be a list, made of the configured items alone.
  Ref<NSArray> stock = c.stockMissing ? nullptr : stockXY();
  auto view = icon(settingsIcon, "com.apple.Preferences", stock);
  StrongId list = query(view);
  ASSERT_TRUE(list);
  EXPECT_EQ(titles(list), c.expected);
  // The stock list is asked for exactly once, also in the cases that then drop it.
  EXPECT_EQ(view->shortcutQueries, 1);
  for (auto& item : obj_cast<NSArray>(list)->items()) {
    auto* s = obj_cast<SBSApplicationShortcutItem>(item.get());
    bool isStock = stock && stock->containsObject(s);
    if (isStock) continue;  // the very stock objects, untouched
    // This exact type is what marks an item as the library's own when it is chosen later; stock
    // items have other types.
    EXPECT_EQ(s->type->utf8(), "FernLoopItem");
    EXPECT_EQ(s->bundleIdentifierToLaunch->utf8(), "com.apple.Preferences");
    EXPECT_FALSE(s->localizedSubtitle);
  }
  if (stock && !c.removeStock) {
    auto& items = obj_cast<NSArray>(list)->items();
    // The stock array has two objects. With above set they start at 0; otherwise they are the last
    // two, so a list of five has them at 5 - 2 = 3 and 4.
    size_t at = c.above ? 0 : items.size() - 2;
    // Pointers are compared, because a copy with the same title would not do.
    EXPECT_EQ(items[at].get(), stock->items()[0].get());
    EXPECT_EQ(items[at + 1].get(), stock->items()[1].get());
  }
}

// The reverse flag turns round only the configured items: with above false, keepAbove gives
// respring first and reversedKeepAbove gives WIFI first, while X and Y keep their order and place.
INSTANTIATE_TEST_SUITE_P(
    Flags, Merge,
    ::testing::Values(
        MergeCase{"keepBelow", false, true, false, false, {"X", "Y", "WIFI", "General/About", "respring"}},
        MergeCase{"keepAbove", false, false, false, false, {"respring", "General/About", "WIFI", "X", "Y"}},
        MergeCase{"removeBelow", true, true, false, false, {"WIFI", "General/About", "respring"}},
        MergeCase{"removeAbove", true, false, false, false, {"respring", "General/About", "WIFI"}},
        MergeCase{"reversedKeepAbove", false, false, true, false, {"WIFI", "General/About", "respring", "X", "Y"}},
        MergeCase{"stockMissing", false, false, false, true, {"respring", "General/About", "WIFI"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menu, DisabledGivesTheVeryStockList) {
  load({{"enabled", test::boolean(false)}, {"item1", str("WIFI")}});
  auto stock = stockXY();
  auto view = icon(settingsIcon, "com.apple.Preferences", stock);
  // The same array must come back, not an equal one, even though item1 is configured.
  EXPECT_EQ(query(view).get(), stock.get());
  auto missing = icon(settingsIcon, "com.apple.Preferences", nullptr);
  // A missing stock list stays nil here and does not turn into an empty list.
  EXPECT_FALSE(query(missing));
}

TEST_F(Menu, RemovedStockAndNoItemsGiveAnEmptyList) {
  load({{"removeStockItems", test::boolean(true)}});
  StrongId list = query(icon(settingsIcon, "com.apple.Preferences", stockXY()));
  // With nothing left to show the answer is an empty list, not nil; this separates it from the
  // disabled case with no stock list.
  ASSERT_TRUE(list);
  EXPECT_EQ(obj_cast<NSArray>(list)->count(), 0u);
}

// Two settings with equal text give two entries; they are not folded into one.
TEST_F(Menu, DuplicatesStay) {
  load({{"item1", str("A")}, {"item2", str("A")}, {"fernLoopItemsAboveStockItems", test::boolean(true)}});
  EXPECT_EQ(titles(query(icon(settingsIcon, "com.apple.Preferences", nullptr))), (std::vector<std::string>{"A", "A"}));
}

TEST_F(Menu, OnlyTheExactSettingsIdentifierMerges) {
  Class both = iconClass("FixtureBothIconView", true, true);
  Class secondOnly = iconClass("FixtureShortcutsIconView", false, true);
  Class neither = iconClass("FixtureBareIconView", false, false);
  // This class answers the first method with nil and the second with the Settings identifier. It
  // must not merge: once the first method exists its answer decides, and a nil there does not lead
  // on to the second.
  Class nilFirst = objc_defineClass("FixtureNilFirstIconView", SBIconView::cls(), nullptr);
  // The unary plus turns the lambda into the plain function pointer that a method implementation
  // has to be.
  addMethod(nilFirst, "applicationBundleIdentifier", +[](id, SEL) -> StrongId { return nullptr; });
  addMethod(nilFirst, "applicationBundleIdentifierForShortcuts",
            +[](id, SEL) -> StrongId { return NSString::withUTF8("com.apple.Preferences"); });
  load({{"item1", str("WIFI")}, {"removeStockItems", test::boolean(true)}});
  struct Case { Class cls; const char* bundle; bool merges; };
  // The identifier must match to the letter, so a lower-case p or a trailing space is enough to
  // prevent a merge. A class with neither method counts as not being the Settings icon.
  for (Case c : {Case{settingsIcon, "com.apple.Preferences", true}, Case{both, "com.apple.Preferences", true},
                 Case{secondOnly, "com.apple.Preferences", true}, Case{neither, "com.apple.Preferences", false},
                 Case{nilFirst, "com.apple.Preferences", false}, Case{settingsIcon, "com.apple.preferences", false},
                 Case{settingsIcon, "com.apple.Preferences ", false}, Case{settingsIcon, "com.apple.mobilesafari", false},
                 Case{settingsIcon, nullptr, false}}) {
    auto stock = stockXY();
    auto view = icon(c.cls, c.bundle, stock);
    StrongId list = query(view);
    // The original runs once whether or not the icon is the one that merges.
    EXPECT_EQ(view->shortcutQueries, 1) << class_getName(c.cls);
    if (c.merges)
      EXPECT_EQ(titles(list), (std::vector<std::string>{"WIFI"})) << class_getName(c.cls);
    else
      EXPECT_EQ(list.get(), stock.get()) << class_getName(c.cls) << " " << (c.bundle ? c.bundle : "nil");
  }
}

TEST_F(Menu, ChangesShowAtTheNextQuery) {
  load({{"item1", str("A")}});
  auto view = icon(settingsIcon, "com.apple.Preferences", stockXY());
  EXPECT_EQ(titles(query(view)), (std::vector<std::string>{"A", "X", "Y"}));
  // No flag for placement is set, so item2 comes before item1 in the new list: B, then A.
  test::writeDomain(root, test::dict({{"item1", str("A")}, {"item2", str("B")}, {"removeStockItems", test::boolean(true)}}));
  // The reload has to come between the write and the query; the same view must then give the new
  // list, so no result may be kept with the view.
  test::postReload();
  EXPECT_EQ(titles(query(view)), (std::vector<std::string>{"B", "A"}));
}

// ---- generations ------------------------------------------------------------------------------

struct GenerationCase {
  // The system version as text, which may also be empty or no number at all.
  const char* version;
  bool modern;
};

class Generations : public Menu, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(Generations, InstallExactlyOneSetOfRows) {
  load({{"item1", str("GENERAL/ABOUT")}, {"removeStockItems", test::boolean(true)}}, GetParam().version);
  bool modern = GetParam().modern;
  auto view = icon(settingsIcon, "com.apple.Preferences", stockXY());
  // The domain removes the stock items, so the count tells which method was replaced: 1 is the
  // merged list, 2 the untouched stock list.
  EXPECT_EQ(obj_cast<NSArray>(query(view))->count(), modern ? 1u : 2u);
  auto provider = ref_cast<SBUIAppIconForceTouchControllerDataProvider>(
      class_createInstance(SBUIAppIconForceTouchControllerDataProvider::cls()));
  provider->bundleIdentifier = str("com.apple.Preferences");
  provider->stockItems = stockXY();
  // The older provider class must behave the other way round from the icon view, so that one of
  // the two merges and the other does not.
  EXPECT_EQ(obj_cast<NSArray>(send<"applicationShortcutItems", StrongId>(provider))->count(), modern ? 2u : 1u);
  EXPECT_EQ(provider->shortcutQueries, 1);

  // Rows 4 and 5 replace setTitle: on two classes; each reaches its own class's original.
  auto actionView = ref_cast<ContextMenuActionView>(class_createInstance(ContextMenuActionView::cls()));
  auto cellView = ref_cast<ContextMenuCellContentView>(class_createInstance(ContextMenuCellContentView::cls()));
  send<"setTitle:">(actionView, str("GENERAL/ABOUT"));
  send<"setTitle:">(cellView, str("GENERAL/ABOUT"));
  EXPECT_EQ(actionView->title->utf8(), modern ? "About" : "GENERAL/ABOUT");
  EXPECT_EQ(cellView->title->utf8(), modern ? "About" : "GENERAL/ABOUT");
  auto action = ref_cast<SBUIAction>(class_createInstance(SBUIAction::cls()));
  send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(action, str("GENERAL/ABOUT"), nil, nil, nil, nil);
  // SBUIAction is changed only on the older generation, again the opposite of the two views above.
  EXPECT_EQ(action->title->utf8(), modern ? "GENERAL/ABOUT" : "About");
}

// The major number is compared as a number from 13 up: 12.99 is still old, and so is 9.3, although
// "9" sorts after "13" as text. A version that does not start with a number counts as old.
INSTANTIATE_TEST_SUITE_P(Versions, Generations,
                         ::testing::Values(GenerationCase{"13", true}, GenerationCase{"13.0", true},
                                           GenerationCase{"13.4.1", true}, GenerationCase{"14.2", true},
                                           GenerationCase{"12.5.1", false}, GenerationCase{"9.3", false},
                                           GenerationCase{"12.99", false}, GenerationCase{"beta 13", false},
                                           GenerationCase{"", false}));

// ---- display titles ---------------------------------------------------------------------------

struct TitleCase {
  // UTF-16 text, so that combining marks and surrogate pairs can be compared unit by unit.
  std::u16string title, display;
};

class DisplayTitle : public Menu, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(DisplayTitle, OfAConfiguredItem) {
  // The same text is configured and then drawn, which makes it an entry; a title that is no entry
  // would pass unchanged.
  auto raw = NSString::withUnits(GetParam().title);
  load({{"item1", raw}});
  auto view = ref_cast<ContextMenuCellContentView>(class_createInstance(ContextMenuCellContentView::cls()));
  send<"setTitle:">(view, raw.get());
  ASSERT_TRUE(view->title);
  EXPECT_EQ(view->title->units, GetParam().display);
}

// Only the part after the last slash counts, and underscores become spaces. If that part has no
// lower-case letter, each word keeps its first letter and the rest is lowered:
// SOFTWARE_UPDATE_LINK gives "Software Update Link", but SUB_page gives "SUB page". A hyphen or
// digit starts a new word (Wi-Fi, A1B), whereas an apostrophe or a full stop between letters does
// not (Don't, Wi.fi).
INSTANTIATE_TEST_SUITE_P(
    Titles, DisplayTitle,
    ::testing::Values(TitleCase{u"GENERAL/ABOUT", u"About"}, TitleCase{u"WIFI", u"Wifi"},
                      TitleCase{u"Bluetooth", u"Bluetooth"}, TitleCase{u"DISPLAY_BRIGHTNESS", u"Display Brightness"},
                      TitleCase{u"General/SOFTWARE_UPDATE_LINK", u"Software Update Link"},
                      TitleCase{u"General/About", u"About"}, TitleCase{u"RESPRING", u"Respring"},
                      TitleCase{u"safe mode", u"safe mode"}, TitleCase{u"ROOT/SUB_page", u"SUB page"},
                      TitleCase{u"MY__PAGE", u"My  Page"}, TitleCase{u"WI-FI", u"Wi-Fi"},
                      TitleCase{u"3D_TOUCH", u"3D Touch"}, TitleCase{u"DON'T_ASK", u"Don't Ask"},
                      TitleCase{u"GENERAL/", u""}, TitleCase{u"A/B/C_D", u"C D"},
                      // cases where the capitalisation is easy to get wrong
                      TitleCase{u"\u01C4A", u"\u01C5a"},              // DŽ titlecases to Dž
                      TitleCase{u"\u01C5", u"\u01C5"},                // a title-case letter stays
                      TitleCase{u"STRA\u00DFE", u"STRA\u00DFE"},      // ß is lower case: unchanged
                      TitleCase{u"E\u0301TE", u"E\u0301te"},          // a combining mark keeps the word going
                      TitleCase{u"A\u4E2DB", u"A\u4E2DB"},            // a letter without case ends it
                      TitleCase{u"A1B", u"A1B"}, TitleCase{u"WI.FI", u"Wi.fi"},
                      TitleCase{u"\u0130STANBUL", u"\u0130stanbul"},  // İ, then full lower-case mappings
                      TitleCase{u"\U0001D400\U0001D400", u"\U0001D400\U0001D400"}));  // math letters: no case mapping

TEST_F(Menu, OnlyEntriesAreChangedAndOthersPassAsTheSameObject) {
  // Entries are matched exactly: WIFI differs from WiFi only in case, and General/About from
  // GENERAL/ABOUT, so neither may be changed.
  load({{"item1", str("WiFi")}, {"item2", str("GENERAL/ABOUT")}});
  auto view = ref_cast<ContextMenuActionView>(class_createInstance(ContextMenuActionView::cls()));
  // Same length as an entry, and a length that matches one modulo 64.
  std::string longTitle(4 + 64, 'W');
  for (std::string other : {std::string("WIFI"), std::string("General/About"), std::string("Open"), std::string(""), longTitle}) {
    auto t = str(other);
    send<"setTitle:">(view, t.get());
    // The very object passed in must arrive, not an equal copy.
    EXPECT_EQ(view->title.get(), t.get()) << other;
  }
  send<"setTitle:">(view, nil);
  EXPECT_FALSE(view->title);
  // Every other argument reaches the original unchanged, changed title or not.
  auto subtitle = str("sub");
  StrongId image = str("image");
  // One round has a title that gets changed and one a title that does not; the remaining arguments
  // and the returned object must be the same in both.
  for (const char* t : {"GENERAL/ABOUT", "Other"}) {
    auto fresh = ref_cast<ContextMenuActionView>(class_createInstance(ContextMenuActionView::cls()));
    StrongId result = send<"initWithTitle:subtitle:image:", StrongId>(fresh, str(t), subtitle.get(), image.get());
    EXPECT_EQ(result.get(), fresh.get());
    EXPECT_EQ(fresh->title->utf8(), std::string(t) == "Other" ? "Other" : "About");
    EXPECT_EQ(fresh->subtitle.get(), subtitle.get());
    EXPECT_EQ(fresh->image.get(), image.get());
  }
}

TEST_F(Menu, LegacyActionsForwardEveryArgument) {
  load({{"item1", str("DISPLAY_BRIGHTNESS")}}, "12.5.1");
  auto action = ref_cast<SBUIAction>(class_createInstance(SBUIAction::cls()));
  auto subtitle = str("s");
  // These strings only serve as four distinct objects, so that a swapped or dropped argument shows
  // in the pointer checks.
  StrongId image = str("i"), badge = str("b"), handler = str("h");
  StrongId result = send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(
      action, str("DISPLAY_BRIGHTNESS"), subtitle.get(), image.get(), badge.get(), handler.get());
  EXPECT_EQ(result.get(), action.get());
  EXPECT_EQ(action->title->utf8(), "Display Brightness");
  EXPECT_EQ(action->subtitle.get(), subtitle.get());
  EXPECT_EQ(action->image.get(), image.get());
  EXPECT_EQ(action->badgeView.get(), badge.get());
  EXPECT_EQ(action->handler.get(), handler.get());
}

TEST_F(Menu, AnEmptyListChangesNoTitleAndItemsKeepTheirRawTitles) {
  load({{"item1", str("General/About")}, {"removeStockItems", test::boolean(true)}});
  StrongId list = query(icon(settingsIcon, "com.apple.Preferences", nullptr));
  // The one item in the list comes from item1, since there was no stock list to merge.
  auto* item = obj_cast<SBSApplicationShortcutItem>(obj_cast<NSArray>(list)->objectAtIndex(0));
  auto view = ref_cast<ContextMenuCellContentView>(class_createInstance(ContextMenuCellContentView::cls()));
  send<"setTitle:">(view, item->localizedTitle.get());
  EXPECT_EQ(view->title->utf8(), "About");
  // Drawing must not alter the item itself: its raw title is the text that choosing it later works
  // from.
  EXPECT_EQ(item->localizedTitle->utf8(), "General/About");
  test::writeDomain(root, test::dict({{"item1", str("General/About")}, {"enabled", test::boolean(false)}}));
  test::postReload();
  send<"setTitle:">(view, item->localizedTitle.get());
  // With the library disabled the former entry is no longer one, and its title goes through as the
  // same object.
  EXPECT_EQ(view->title.get(), item->localizedTitle.get());
}

// Other code in the process may change the exported list; a title it adds is drawn as an item
// from then on, whatever the list held before.
TEST_F(Menu, AnEntryAddedToTheExportedListFromOutsideIsDrawnAsOne) {
  load({{"item1", str("WIFI")}});
  // A reference to the library's own exported variable, so the assignment further down replaces
  // the list the library uses and not a local copy.
  auto& list = test::global<GlobalRef<NSMutableArray>>("itemsList");
  ASSERT_TRUE(list);
  // No reload is posted after this, so the title can be recognised only from what the list holds
  // at the moment of drawing.
  list.get()->addObject(str("DISPLAY/WALLPAPER"));
  auto view = ref_cast<ContextMenuCellContentView>(class_createInstance(ContextMenuCellContentView::cls()));
  send<"setTitle:">(view, str("DISPLAY/WALLPAPER"));
  EXPECT_EQ(view->title->utf8(), "Wallpaper");
  // A list put in its place counts at once, and the old entries no longer do.
  list = NSMutableArray::make();
  list.get()->addObject(str("General/About"));
  send<"setTitle:">(view, str("General/About"));
  EXPECT_EQ(view->title->utf8(), "About");
  // WIFI was an entry of the replaced list and would have been drawn as Wifi; now it has to stay
  // as it is.
  send<"setTitle:">(view, str("WIFI"));
  EXPECT_EQ(view->title->utf8(), "WIFI");
}

}  // namespace
