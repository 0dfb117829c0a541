// settings_test.cpp — the Settings app's side on GNUstep: the launch announcement, home and
// search, and the path finder, on the Preferences and UIKit stand-ins.
#include <gtest/gtest.h>

#include <algorithm>

#include <StandInControls.h>
#include "gnustep_fixture.h"

namespace {

using test::str;
using test::Traced;

// ---- fixture Settings app ----------------------------------------------------------------------

Class listClass() { return objc_getClass("PSListController"); }  // declares no table of its own here
Class tableListClass() {  // declares _table
  static Class c = [] {
    Class k = FLDefineSubclass(listClass(), "FixtureTableList");
    FLListControllerDeclareTable(k);
    FLListControllerOfferSearchController(k);
    return k;
  }();
  return c;
}
Class rootListClass() {  // finds _table through its superclass
  static Class c = FLDefineSubclass(tableListClass(), "FixtureRootList");
  return c;
}
Class barePageClass() {  // a list controller without _table
  static Class c = [] {
    Class k = FLDefineSubclass(listClass(), "FixtureBareList");
    FLListControllerOfferSearchController(k);
    return k;
  }();
  return c;
}
Class (&cls)(const char*) = test::named;

StrongId makeList(Class k, size_t rows, const char* prefix) {
  StrongId list = send<"new", StrongId>(k);
  for (size_t i = 0; i < rows; ++i) {
    auto name = str(std::string(prefix) + std::to_string(i));
    StrongId specifier = StrongId::adopt(FLSpecifierCreate(asId(name), asId(name)));
    FLListControllerAddRow(list, specifier);
  }
  return list;
}
StrongId makeSearch() { return send<"new", StrongId>(cls("UISearchController")); }

id tableOf(id list) { return FLListControllerTable(list); }
id searchOf(id list) { return FLListControllerSearchController(list); }
id barOf(id list) { return send<"searchBar", id>(searchOf(list)); }
double offsetOf(id list) { return FLTableViewContentOffset(tableOf(list)); }
bool searchActive(id list) { return send<"isActive", BOOL>(searchOf(list)); }
NSUInteger countOf(id list) { return ns::count(obj_cast<NSArray>(list)); }

bool launchAnswer = true;

class SettingsApp : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  std::vector<std::string>& trace = test::trace();
  StrongId nav;
  StrongId rootList;

  void SetUp() override {
    trace.clear();
    barePageClass();
    FLAppControllerSetLaunchAction(
        [](id, void*) {
          test::trace().push_back("launch method");
          return launchAnswer;
        },
        nullptr);
    nav = send<"new", StrongId>(cls("UINavigationController"));
    rootList = makeList(rootListClass(), 30, "ROOT");
    FLListControllerSetSearchController(rootList, makeSearch());
    send<"setText:">(barOf(rootList), str("wifi"));
    FLTableViewSetContentOffset(tableOf(rootList), 300);
    FLURLManagerSetTopLevelController(rootList);
    FLNotifySetPostWatcher(
        [](void*, FLNotifyChannel channel, const char* name, int, int) {
          if (channel == FLNotifyChannelDistributed) test::trace().push_back(std::string("post ") + name);
        },
        nullptr);
  }
  void TearDown() override {
    FLNotifySetPostWatcher(nullptr, nullptr);
    FLAppControllerSetLaunchAction(nullptr, nullptr);
    FLURLManagerSetTopLevelController(nil);
  }

  // With `offersAdd` NO the path finder's alert is its own, without "Add to FernLoop".
  void load(bool pathFinder = false, bool offersAdd = true) {
    if (pathFinder)
      test::writeDomain(root, test::dict({{"pathFinderEnabled", test::boolean(true)},
                                          {"pathFinderOffersAdd", test::boolean(offersAdd)}}));
    test::loadLibrary(test::kPreferences);
    send<"pushViewController:animated:">(nav, rootList, NO);
  }

  // Traces the steps of home and search; once per process, as each hook is one of a kind.
  void traceChain() {
    static bool hooked = [] {
      Traced<"sharedManager", id>::on(object_getClass(classObject(cls("PSURLManager"))));
      Traced<"topLevelController", id>::on(cls("PSURLManager"));
      Traced<"spotlightSearchController", id>::on(tableListClass());
      Traced<"searchBar", id>::on(cls("UISearchController"));
      Traced<"isFirstResponder", BOOL>::on(cls("UISearchBar"));
      Traced<"resignFirstResponder", BOOL>::on(cls("UISearchBar"));
      Traced<"becomeFirstResponder", BOOL>::on(cls("UISearchBar"));
      Traced<"selectAll:", void, id>::on(cls("UISearchBar"));
      Traced<"dismissViewControllerAnimated:completion:", void, BOOL, id>::on(cls("UISearchController"));
      Traced<"navigationController", id>::on(listClass());
      Traced<"popToRootViewControllerAnimated:", id, BOOL>::on(cls("UINavigationController"));
      Traced<"_scrollToTopIfPossible:", BOOL, BOOL>::on(cls("UITableView"));
      return true;
    }();
    (void)hooked;
  }

  void post(const char* name) {
    StrongId center = send<"defaultCenter", StrongId>(cls("NSDistributedNotificationCenter"));
    send<"postNotificationName:object:userInfo:">(center, str(name), nil, nil);
    test::runLoop();
  }

  void pushPages(int n) {
    for (int i = 0; i < n; ++i) send<"pushViewController:animated:">(nav, makeList(tableListClass(), 5, "PAGE"), YES);
  }
  NSUInteger depth() { return countOf(FLNavigationControllerStack(nav)); }
  long seen(const std::string& line) { return std::count(trace.begin(), trace.end(), line); }
};

const std::vector<std::string> kResolveBar = {"PSURLManager sharedManager", "PSURLManager topLevelController",
                                              "FixtureRootList spotlightSearchController", "UISearchController searchBar"};
const std::vector<std::string> kResolveTop = {"PSURLManager sharedManager", "PSURLManager topLevelController"};
const std::string kPop = "UINavigationController popToRootViewControllerAnimated: NO";

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(SettingsApp, GoHomeAtTheRootWithSearchFocused) {
  load();
  send<"becomeFirstResponder", BOOL>(barOf(rootList));
  ASSERT_TRUE(searchActive(rootList));
  traceChain();
  post("fernLoop.goGome");
  EXPECT_EQ(trace, concat({{"post fernLoop.goGome"}, kResolveBar, {"UISearchBar isFirstResponder"}, kResolveBar,
                           {"UISearchBar resignFirstResponder"}, kResolveTop,
                           {"FixtureRootList spotlightSearchController",
                            "UISearchController dismissViewControllerAnimated:completion: NO nil"},
                           kResolveTop, {"FixtureRootList navigationController", kPop},
                           kResolveTop, {"UITableView _scrollToTopIfPossible: NO"}}));
  EXPECT_FALSE(searchActive(rootList));
  EXPECT_NE(FLApplicationFirstResponder(), barOf(rootList));
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(offsetOf(rootList), 0);
}

// A page pushed over the root page takes the focus from its search field, as on a phone; the
// search stays open underneath, and goHome, finding the field unfocused, leaves it open.
TEST_F(SettingsApp, APushTakesTheFocusFromTheSearchField) {
  load();
  id bar = barOf(rootList);
  send<"becomeFirstResponder", BOOL>(bar);
  send<"selectAll:">(bar, nil);
  pushPages(1);
  EXPECT_EQ(FLApplicationFirstResponder(), nullptr);
  EXPECT_TRUE(searchActive(rootList));
  EXPECT_FALSE(FLSearchBarAllSelected(bar));
  post("fernLoop.goGome");
  EXPECT_EQ(depth(), 1u);
  EXPECT_TRUE(searchActive(rootList));
  EXPECT_EQ(FLApplicationFirstResponder(), nullptr);
  EXPECT_EQ(test::utf8(send<"text", id>(bar)), "wifi");
}

TEST_F(SettingsApp, GoHomeThreePagesDeepWithSearchInactive) {
  load();
  pushPages(2);
  ASSERT_EQ(depth(), 3u);
  traceChain();
  post("fernLoop.goGome");
  EXPECT_EQ(trace, concat({{"post fernLoop.goGome"}, kResolveBar, {"UISearchBar isFirstResponder"}, kResolveTop,
                           {"FixtureRootList navigationController", kPop},
                           kResolveTop, {"UITableView _scrollToTopIfPossible: NO"}}));
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(ns::objectAtIndex(obj_cast<NSArray>(FLNavigationControllerStack(nav)), 0), rootList.get());
  EXPECT_EQ(offsetOf(rootList), 0);
}

TEST_F(SettingsApp, GoHomeOnAControllerWithoutATable) {
  load();
  StrongId bare = makeList(barePageClass(), 0, "");
  FLListControllerSetSearchController(bare, makeSearch());
  send<"pushViewController:animated:">(nav, bare, NO);
  pushPages(1);
  FLURLManagerSetTopLevelController(bare);  // the manager's top-level controller lacks _table
  send<"becomeFirstResponder", BOOL>(barOf(bare));
  traceChain();
  post("fernLoop.goGome");
  // The search closes and the pages go; there is no table to scroll.
  EXPECT_FALSE(searchActive(bare));
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(seen("UISearchController dismissViewControllerAnimated:completion: NO nil"), 1);
  EXPECT_EQ(seen(kPop), 1);
  EXPECT_EQ(seen("UITableView _scrollToTopIfPossible: NO"), 0);
}

TEST_F(SettingsApp, AbsentObjectsEndInDoingNothing) {
  load();
  pushPages(1);
  FLListControllerSetSearchController(rootList, nil);  // no search controller: straight to the pop
  post("fernLoop.goGome");
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(offsetOf(rootList), 0);
  FLURLManagerSetTopLevelController(nil);  // no top-level controller: nothing at all
  pushPages(1);
  post("fernLoop.goGome");
  post("fernLoop.search");
  test::advance(0.5);
  EXPECT_EQ(depth(), 2u);
}

TEST_F(SettingsApp, SearchFocusesTheFieldAfterItsOwnDelay) {
  load();
  traceChain();
  post("fernLoop.search");
  test::advance(0.05);
  post("fernLoop.search");
  auto focusSteps = [&] { return seen("UISearchBar becomeFirstResponder"); };
  EXPECT_EQ(seen(kPop), 2);
  test::advance(0.1499);  // t = 0.1999
  EXPECT_EQ(focusSteps(), 0);
  test::advance(0.0002);  // t = 0.2001
  EXPECT_EQ(focusSteps(), 1);
  test::advance(0.0497);  // t = 0.2498
  EXPECT_EQ(focusSteps(), 1);
  test::advance(0.0004);
  EXPECT_EQ(focusSteps(), 2);
  EXPECT_TRUE(searchActive(rootList));
  EXPECT_EQ(FLApplicationFirstResponder(), barOf(rootList));
  EXPECT_TRUE(FLSearchBarAllSelected(barOf(rootList)));
  // Each focus step: becomeFirstResponder, then selectAll: through the first responder.
  auto at = std::find(trace.begin(), trace.end(), "UISearchBar becomeFirstResponder");
  ASSERT_NE(at, trace.end());
  ASSERT_NE(at + 1, trace.end());
  EXPECT_EQ(*(at + 1), "UISearchBar selectAll: nil");
}

TEST_F(SettingsApp, TheLaunchIsAnnouncedAfterTheLaunchMethodWhateverItAnswers) {
  load();
  StrongId controller = send<"new", StrongId>(cls("PreferencesAppController"));
  for (bool answer : {true, false}) {
    launchAnswer = answer;
    trace.clear();
    BOOL result = send<"application:didFinishLaunchingWithOptions:", BOOL>(controller, str("app"), nil);
    EXPECT_EQ(result, answer);
    EXPECT_EQ(trace, (std::vector<std::string>{"launch method", "post fernLoop.settingsAppDidFinishLaunching"}));
  }
}

TEST_F(SettingsApp, ListenersAreRegisteredAtStartUpAndASecondCallDoublesThem) {
  load();
  EXPECT_EQ(FLDistributedObserverCount("fernLoop.goGome"), 1u);
  EXPECT_EQ(FLDistributedObserverCount("fernLoop.search"), 1u);
  EXPECT_EQ(FLDistributedObserverCount("fernLoop.settingsAppDidFinishLaunching"), 0u);
  reinterpret_cast<void (*)()>(test::symbol("setupActionsListeners"))();
  EXPECT_EQ(FLDistributedObserverCount("fernLoop.goGome"), 2u);
  traceChain();
  post("fernLoop.goGome");
  EXPECT_EQ(seen(kPop), 2);
  EXPECT_FALSE(test::global<GlobalRef<objc_object>>("preferences"));
}

// ---- path finder ------------------------------------------------------------------------------

class PathFinder : public SettingsApp {
 protected:
  void SetUp() override {
    SettingsApp::SetUp();
    FLTableViewSetContentOffset(tableOf(rootList), 0);
  }
  static id recognizersOf(id list) { return send<"gestureRecognizers", id>(tableOf(list)); }
  static NSUInteger recognizers(id list) { return countOf(recognizersOf(list)); }
  static void appear(id list) { send<"viewDidAppear:">(list, YES); }
  id lastRecognizer() { return test::global<GlobalRef<objc_object>>("longPressGestureRecognizer"); }
  void setFlag(bool on) {
    test::writeDomain(root, test::dict({{"pathFinderEnabled", test::boolean(on)}}));
    test::postReload();
  }
  // Presses the middle of a row for `seconds`, moving once on the way when asked.
  static void press(id table, size_t row, double seconds, bool move = false) {
    pressAt(table, FLTableViewCenterOfRow(table, row), seconds, move);
  }
  static void pressAt(id table, CGPoint p, double seconds, bool move = false) {
    FLViewTouchDown(table, p);
    test::advance(seconds);
    if (move) {
      FLViewTouchMove(table, {p.x + 4, p.y + 3});
      test::advance(0.1);
    }
    FLViewTouchUp(table);
    test::runLoop();
  }
  static void pressRow(id list, size_t row, double seconds, bool move = false) { press(tableOf(list), row, seconds, move); }
  static id alertOver(id list) {
    id presented = send<"presentedViewController", id>(list);
    return isKindOfClass(presented, cls("UIAlertController")) ? presented : nil;
  }
  // A row's cell replaced by one whose specifier has this identifier.
  static void setIdentifier(id list, NSUInteger row, const NSString* identifier) {
    StrongId specifier = StrongId::adopt(FLSpecifierCreate(asId(identifier), asId(str("renamed"))));
    StrongId cell = StrongId::adopt(FLTableCellCreate(specifier));
    send<"replaceObjectAtIndex:withObject:">(FLTableViewCells(tableOf(list)), row, cell);
  }
  static std::string pasteboard() {
    return test::utf8(send<"string", id>(send<"generalPasteboard", id>(cls("UIPasteboard"))));
  }
};

TEST_F(PathFinder, AttachesOnlyWhileSwitchedOn) {
  load(false);
  EXPECT_EQ(recognizers(rootList), 0u);  // the push made it appear
  appear(rootList);
  EXPECT_EQ(recognizers(rootList), 0u);
  setFlag(true);
  appear(rootList);
  EXPECT_EQ(recognizers(rootList), 1u);
  id r = lastRecognizer();
  ASSERT_TRUE(isKindOfClass(r, cls("UILongPressGestureRecognizer")));
  EXPECT_EQ(ns::objectAtIndex(obj_cast<NSArray>(recognizersOf(rootList)), 0), r);
  EXPECT_EQ((send<"minimumPressDuration", double>(r)), 0.3);
  EXPECT_EQ(FLGestureRecognizerTarget(r), rootList.get());
  SEL action = FLGestureRecognizerAction(r);
  ASSERT_TRUE(action);
  EXPECT_STREQ(sel_getName(action), "fernLoop_handleLongPress:");
  EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(listClass(), action)), "v@:@");
}

TEST_F(PathFinder, OnlyTheLastRecognizerMadeCounts) {
  load(true);
  id a = rootList;
  StrongId b = makeList(tableListClass(), 3, "B");
  appear(a);
  EXPECT_EQ(recognizers(a), 1u);  // appeared twice (push, then here), one recognizer
  appear(b);
  appear(a);  // A, B, A: A keeps its one recognizer, B's stays the last made
  EXPECT_EQ(recognizers(a), 1u);
  EXPECT_EQ(recognizers(b), 1u);
  EXPECT_EQ(lastRecognizer(), ns::objectAtIndex(obj_cast<NSArray>(recognizersOf(b)), 0));
  // A recognizer of someone else's on a table does not stand in for ours.
  StrongId c = makeList(tableListClass(), 3, "C");
  send<"addGestureRecognizer:">(tableOf(c), send<"new", StrongId>(cls("UILongPressGestureRecognizer")));
  appear(c);
  EXPECT_EQ(recognizers(c), 2u);
  // A controller without _table gets nothing.
  StrongId bare = makeList(barePageClass(), 0, "");
  appear(bare);
  EXPECT_EQ(recognizers(bare), 0u);
}

TEST_F(PathFinder, ALongPressShowsTheIdentifierOnce) {
  load(true, false);
  Traced<"presentViewController:animated:completion:", void, id, BOOL, id>::on(listClass());
  pressRow(rootList, 4, 0.25);  // shorter than 0.3 s
  EXPECT_EQ(alertOver(rootList), nullptr);
  pressRow(rootList, 4, 0.31, true);  // began, changed, ended
  EXPECT_EQ(trace, (std::vector<std::string>{"FixtureRootList presentViewController:animated:completion: UIAlertController YES nil"}));
  id alert = alertOver(rootList);
  ASSERT_TRUE(alert);
  EXPECT_EQ(test::utf8(send<"title", id>(alert)), "FernLoop Path Finder");
  EXPECT_EQ(test::utf8(send<"message", id>(alert)),
            "ROOT4\n\nThis is the identifier of this page/subpage. Use it in FernLoop to access to this page. "
            "If this is a subpage, use it like this: PREVIOUS_PAGE_ID/ROOT4");
  // The style has no getter: the alert keeps it in _preferredStyle, a long.
  Ivar style = class_getInstanceVariable(object_getClass(alert), "_preferredStyle");
  ASSERT_TRUE(style);
  EXPECT_EQ(*reinterpret_cast<const long*>(reinterpret_cast<const char*>(alert) + ivar_getOffset(style)), 1);
  auto* actions = obj_cast<NSArray>(send<"actions", id>(alert));
  ASSERT_EQ(ns::count(actions), 2u);
  id copy = ns::objectAtIndex(actions, 0), ok = ns::objectAtIndex(actions, 1);
  EXPECT_EQ(test::utf8(send<"title", id>(copy)), "Copy ID");
  EXPECT_EQ((send<"style", long>(copy)), 0);
  EXPECT_TRUE(FLAlertActionHandler(copy));
  EXPECT_EQ(test::utf8(send<"title", id>(ok)), "OK");
  EXPECT_EQ((send<"style", long>(ok)), 0);
  EXPECT_FALSE(FLAlertActionHandler(ok));
}

TEST_F(PathFinder, TheButtonsCopyOrJustClose) {
  load(true);
  send<"setString:">(send<"generalPasteboard", id>(cls("UIPasteboard")), str("before"));
  pressRow(rootList, 2, 0.4);
  ASSERT_TRUE(alertOver(rootList));
  EXPECT_TRUE(FLAlertControllerChoose(alertOver(rootList), asId(str("OK"))));
  EXPECT_EQ(alertOver(rootList), nullptr);
  EXPECT_EQ(pasteboard(), "before");
  pressRow(rootList, 7, 0.4);
  ASSERT_TRUE(alertOver(rootList));
  EXPECT_TRUE(FLAlertControllerChoose(alertOver(rootList), asId(str("Copy ID"))));
  EXPECT_EQ(alertOver(rootList), nullptr);
  EXPECT_EQ(pasteboard(), "ROOT7");
}

TEST_F(PathFinder, NothingIsShownWhereThereIsNothingToShow) {
  load(true);
  pressRow(rootList, 40, 0.4);  // below the last row
  EXPECT_EQ(alertOver(rootList), nullptr);
  FLTableViewSetContentOffset(tableOf(rootList), 300);
  pressRow(rootList, 2, 0.4);  // a row scrolled out of sight has no cell
  EXPECT_EQ(alertOver(rootList), nullptr);
  FLTableViewSetContentOffset(tableOf(rootList), 0);
  setIdentifier(rootList, 3, nullptr);
  pressRow(rootList, 3, 0.4);  // a specifier without an identifier
  EXPECT_EQ(alertOver(rootList), nullptr);
  setIdentifier(rootList, 5, str(""));
  pressRow(rootList, 5, 0.4);  // an empty identifier is shown like any other
  ASSERT_TRUE(alertOver(rootList));
  EXPECT_EQ(test::utf8(send<"message", id>(alertOver(rootList))).substr(0, 2), "\n\n");
  FLAlertControllerChoose(alertOver(rootList), asId(str("OK")));
  setFlag(false);  // switched off: the recognizers stay, and do nothing
  pressRow(rootList, 6, 0.4);
  EXPECT_EQ(alertOver(rootList), nullptr);
  EXPECT_EQ(recognizers(rootList), 1u);
}

// Outside every row there is no index path, and none is handed on: UIKit's stand-in raises on a
// nil one. A press on a row still asks for its cell.
TEST_F(PathFinder, APressOutsideEveryRowAsksForNoCell) {
  load(true);
  Traced<"cellForRowAtIndexPath:", id, id>::on(cls("UITableView"));
  id table = tableOf(rootList);
  double width = FLTableViewWidth(table);
  CGPoint row2 = FLTableViewCenterOfRow(table, 2);
  const struct {
    const char* where;
    CGPoint point;
  } outside[] = {
      {"below the last row", FLTableViewCenterOfRow(table, 30)},
      {"above the first row", {row2.x, -1}},
      {"left of the rows", {-1, row2.y}},
      {"right of the rows", {width + 1, row2.y}},
  };
  for (const auto& c : outside) {
    SCOPED_TRACE(c.where);
    trace.clear();
    pressAt(table, c.point, 0.4);
    EXPECT_EQ(trace, std::vector<std::string>{});
    EXPECT_EQ(alertOver(rootList), nullptr);
  }
  trace.clear();
  pressRow(rootList, 2, 0.4);
  EXPECT_EQ(trace, std::vector<std::string>{"UITableView cellForRowAtIndexPath: NSIndexPath"});
  EXPECT_TRUE(alertOver(rootList));
}

// The kept recognizer lives no longer than the table that carries it: it goes when its page
// and table go, and when the table is replaced under a page that stays. A table that carries
// none of ours leaves it kept as it goes.
TEST_F(PathFinder, TheKeptRecognizerGoesWithItsTable) {
  load(true);
  StrongId first;
  {
    AutoreleasePool pool;
    StrongId page = makeList(tableListClass(), 3, "P");
    appear(page);
    first = lastRecognizer();
    ASSERT_TRUE(first);
    EXPECT_EQ((send<"view", id>(first)), tableOf(page));
    send<"new", StrongId>(cls("UITableView"));  // another table, made and gone
    EXPECT_EQ(lastRecognizer(), first.get());
  }
  EXPECT_EQ(lastRecognizer(), nullptr);
  EXPECT_EQ((send<"view", id>(first)), nullptr);  // the table's own dealloc ran too
  StrongId next = makeList(tableListClass(), 3, "Q");
  appear(next);
  ASSERT_TRUE(lastRecognizer());
  {
    AutoreleasePool pool;
    StrongId table = send<"new", StrongId>(cls("UITableView"));
    send<"addObjectsFromArray:">(FLTableViewCells(table), FLTableViewCells(tableOf(next)));
    FLListControllerSetTable(next, table);
  }
  EXPECT_EQ(lastRecognizer(), nullptr);
  appear(next);
  EXPECT_EQ(recognizers(next), 1u);
  pressRow(next, 1, 0.5);
  ASSERT_TRUE(alertOver(next));
  EXPECT_EQ(test::utf8(send<"message", id>(alertOver(next))).substr(0, 4), "Q1\n\n");
}

// The Preferences classes are always linked into these processes; the nearest to a Settings
// app without them is one with nothing set up: no top-level controller, no page shown.
TEST(SettingsWithoutItsClasses, RequestsChangeNothing) {
  test::DeviceRoot root;
  FLURLManagerSetTopLevelController(nil);
  test::loadLibrary(test::kPreferences);
  StrongId center = send<"defaultCenter", StrongId>(objc_getClass("NSDistributedNotificationCenter"));
  send<"postNotificationName:object:userInfo:">(center, str("fernLoop.goGome"), nil, nil);
  send<"postNotificationName:object:userInfo:">(center, str("fernLoop.search"), nil, nil);
  test::advance(0.3);
  EXPECT_FALSE(test::global<GlobalRef<objc_object>>("longPressGestureRecognizer"));
  EXPECT_EQ(FLApplicationFirstResponder(), nullptr);
}

}  // namespace
