// settings_test.cpp — the Settings app's side: the launch announcement, home and search, and
// the path finder, on small fixture versions of the Settings app's classes.
#include <gtest/gtest.h>

#include "hostkit/controls.h"
#include "hostkit/settings_app.h"
#include "host/uikit.h"
#include "support.h"

namespace {

using test::str;
using test::Traced;

// ---- fixture Settings app ----------------------------------------------------------------------

using ListController = PSListController;

Class listClass() { return PSListController::cls(); }  // declares no table of its own here
// Function-local statics register each fixture class on first use and return that same class
// afterwards, so a name is passed to objc_defineClass once per run.
Class tableListClass() {  // declares _table
  static Class c = [] {
    Class k = objc_defineClass("FixtureTableList", listClass(), nullptr);
    PSListController::declareTable(k);
    PSListController::offerSearchController(k);
    return k;
  }();
  return c;
}
// Adds nothing of its own, so both _table and the search controller come from FixtureTableList.
// Traces still print FixtureRootList, because a traced call is logged under the receiver's own
// class, not the class the trace was installed on.
Class rootListClass() {  // finds _table through its superclass
  static Class c = objc_defineClass("FixtureRootList", tableListClass(), nullptr);
  return c;
}
Class barePageClass() {  // a list controller without _table
  static Class c = [] {
    Class k = objc_defineClass("FixtureBareList", listClass(), nullptr);
    PSListController::offerSearchController(k);
    return k;
  }();
  return c;
}

Class managerClass() { return PSURLManager::cls(); }
// Returns a reference, so a test swaps the controller the manager answers with by plain
// assignment. The manager is shared and outlives each test, which is why TearDown sets this back
// to null.
StrongId& topLevel() { return PSURLManager::sharedManager()->topLevelController; }  // what the URL manager answers

// Kept at namespace scope so the captureless launch lambda can read it at call time; a test may
// change it after the action is installed.
BOOL launchAnswer = YES;
Class appControllerClass() {
  PreferencesAppController::setLaunchAction([](id) {
    test::trace().push_back("launch method");
    return launchAnswer;
  });
  return PreferencesAppController::cls();
}

// The row number is part of the identifier: prefix "ROOT" with 30 rows gives ROOT0 to ROOT29, so
// pressing row 4 must yield ROOT4. With zero rows the prefix goes unused and the list is empty.
Ref<ListController> makeList(Class cls, size_t rows, const char* prefix) {
  auto list = PSListController::make(cls);
  for (size_t i = 0; i < rows; ++i) {
    auto id = std::string(prefix) + std::to_string(i);
    list->addRow(PSSpecifier::make(id, id));
  }
  return list;
}

class SettingsApp : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  // The same vector that the traced methods and the launch action append to, so posts and method
  // calls land in one sequence and their relative order can be compared.
  std::vector<std::string>& trace = test::trace();
  Ref<UINavigationController> nav;
  Ref<ListController> rootList;

  void SetUp() override {
    // Called for their effect, not their result: the manager, app controller and bare list classes
    // are set up before load() brings in the library.
    managerClass();
    appControllerClass();
    barePageClass();
    nav = ref_cast<UINavigationController>(class_createInstance(UINavigationController::cls()));
    rootList = makeList(rootListClass(), 30, "ROOT");
    rootList->search = UISearchController::make();
    rootList->search->searchBar->text = str("wifi");
    // A non-zero start makes scrolling visible: goHome has to bring this from 300 to 0.
    rootList->table->contentOffset = 300;
    topLevel() = rootList;
    // Logs distributed posts only; a post on another channel leaves no entry. The entry precedes
    // whatever the listeners do, so it opens the expected sequences below.
    hostkit::setPostWatcher([this](const PostRecord& r) {
      if (r.channel == NotificationTransport::Channel::Distributed) trace.push_back("post " + r.name);
    });
  }
  void TearDown() override { topLevel() = nullptr; }

  // The preference has to be on disk before the library is loaded, so that its start-up already
  // sees it. The push comes last because it makes the root list appear, which with the flag on
  // attaches the first recognizer.
  void load(bool pathFinder = false) {
    if (pathFinder) test::writeDomain(root, test::dict({{"pathFinderEnabled", test::boolean(true)}}));
    test::loadLibrary(test::kPreferences);
    send<"pushViewController:animated:">(nav, rootList.get(), NO);
  }

  // Call this after the preparation steps, since only calls made from then on are logged. The
  // template arguments are the selector, the return type and the argument types, and must match
  // the real method.
  void traceChain() {
    // sharedManager is a class method, so it is looked up on the metaclass, which is the class of
    // the class object.
    Traced<"sharedManager", StrongId>::on(object_getClass(classObject(managerClass())));
    Traced<"topLevelController", StrongId>::on(managerClass());
    Traced<"spotlightSearchController", StrongId>::on(tableListClass());
    Traced<"searchBar", StrongId>::on(UISearchController::cls());
    Traced<"isFirstResponder", BOOL>::on(UISearchBar::cls());
    Traced<"resignFirstResponder", BOOL>::on(UISearchBar::cls());
    Traced<"becomeFirstResponder", BOOL>::on(UISearchBar::cls());
    Traced<"selectAll:", void, id>::on(UISearchBar::cls());
    Traced<"dismissViewControllerAnimated:completion:", void, BOOL, id>::on(UISearchController::cls());
    Traced<"navigationController", StrongId>::on(listClass());
    Traced<"popToRootViewControllerAnimated:", StrongId, BOOL>::on(UINavigationController::cls());
    Traced<"_scrollToTopIfPossible:", BOOL, BOOL>::on(UITableView::cls());
  }

  // Runs the loop until idle so that immediate listener work is finished on return. Work put off
  // by a delay, such as the focus step of a search, still needs advance().
  void post(const char* name) {
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(str(name), nil, nil);
    RunLoop::main().runUntilIdle();
  }

  void pushPages(int n) {
    for (int i = 0; i < n; ++i)
      send<"pushViewController:animated:">(nav, makeList(tableListClass(), 5, "PAGE").get(), YES);
  }
};

// The steps from the URL manager down to the search bar. The library walks this path again for
// each use of the bar, so the expected traces repeat it rather than listing it once.
const std::vector<std::string> kResolveBar = {"PSURLManager sharedManager", "PSURLManager topLevelController",
                                              "FixtureRootList spotlightSearchController", "UISearchController searchBar"};
// The first two steps of the path above, used where only the top-level controller is needed.
const std::vector<std::string> kResolveTop = {"PSURLManager sharedManager", "PSURLManager topLevelController"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(SettingsApp, GoHomeAtTheRootWithSearchFocused) {
  load();
  // Focusing before traceChain() keeps this call out of the trace compared below, while the search
  // is already active.
  send<"becomeFirstResponder", BOOL>(rootList->search->searchBar.get());
  ASSERT_TRUE(rootList->search->active);
  traceChain();
  post("fernLoop.goGome");
  // With the field focused, goHome runs in full: test the focus, resign, dismiss the search, pop,
  // scroll. The whole trace is compared, so an extra, missing or reordered call fails.
  EXPECT_EQ(trace, concat({{"post fernLoop.goGome"}, kResolveBar, {"UISearchBar isFirstResponder"}, kResolveBar,
                           {"UISearchBar resignFirstResponder"}, kResolveTop,
                           {"FixtureRootList spotlightSearchController",
                            "UISearchController dismissViewControllerAnimated:completion: NO nil"},
                           kResolveTop, {"FixtureRootList navigationController",
                                         "UINavigationController popToRootViewControllerAnimated: NO"},
                           kResolveTop, {"UITableView _scrollToTopIfPossible: NO"}}));
  EXPECT_FALSE(rootList->search->active);
  EXPECT_NE(UIApplication::sharedApplication()->firstResponder.get(), rootList->search->searchBar.get());
  // The root page was alone on the stack, so the pop is still sent but removes nothing.
  EXPECT_EQ(nav->stack.size(), 1u);
  EXPECT_EQ(rootList->table->contentOffset, 0);
}

// A page pushed over the root page takes the focus from its search field, as on a phone; the
// search stays open underneath, and goHome, finding the field unfocused, leaves it open.
TEST_F(SettingsApp, APushTakesTheFocusFromTheSearchField) {
  load();
  UISearchBar* bar = rootList->search->searchBar;
  send<"becomeFirstResponder", BOOL>(bar);
  // Selecting the text first gives the push something to undo; otherwise the allSelected check
  // below would hold from the start.
  send<"selectAll:">(bar, nil);
  pushPages(1);
  EXPECT_EQ(UIApplication::sharedApplication()->firstResponder.get(), nullptr);
  EXPECT_TRUE(rootList->search->active);
  EXPECT_FALSE(bar->allSelected);
  post("fernLoop.goGome");
  EXPECT_EQ(nav->stack.size(), 1u);
  EXPECT_TRUE(rootList->search->active);
  EXPECT_EQ(UIApplication::sharedApplication()->firstResponder.get(), nullptr);
  EXPECT_EQ(bar->text->utf8(), "wifi");
}

TEST_F(SettingsApp, GoHomeThreePagesDeepWithSearchInactive) {
  load();
  pushPages(2);
  // The root page from load() plus the two pushed here.
  ASSERT_EQ(nav->stack.size(), 3u);
  traceChain();
  post("fernLoop.goGome");
  // Shorter than the focused case: once isFirstResponder answers NO, the bar is not resolved a
  // second time and neither resign nor dismiss is sent. Pop and scroll do not depend on the focus.
  EXPECT_EQ(trace, concat({{"post fernLoop.goGome"}, kResolveBar, {"UISearchBar isFirstResponder"}, kResolveTop,
                           {"FixtureRootList navigationController",
                            "UINavigationController popToRootViewControllerAnimated: NO"},
                           kResolveTop, {"UITableView _scrollToTopIfPossible: NO"}}));
  EXPECT_EQ(nav->stack.size(), 1u);
  EXPECT_EQ(nav->stack[0].get(), rootList.get());
  EXPECT_EQ(rootList->table->contentOffset, 0);
}

TEST_F(SettingsApp, GoHomeOnAControllerWithoutATable) {
  load();
  auto bare = makeList(barePageClass(), 0, "");
  bare->search = UISearchController::make();
  send<"pushViewController:animated:">(nav, bare.get(), NO);
  pushPages(1);
  // The stack is now root, bare, page, but the manager names the middle one. The pop still goes
  // down to the root of the stack, leaving one page, while the search that closes is the one
  // belonging to bare.
  topLevel() = bare;  // the manager's top-level controller lacks _table
  send<"becomeFirstResponder", BOOL>(bare->search->searchBar.get());
  traceChain();
  post("fernLoop.goGome");
  // The search closes and the pages go; there is no table to scroll.
  EXPECT_FALSE(bare->search->active);
  EXPECT_EQ(nav->stack.size(), 1u);
  // Counts are used instead of a full sequence because traceChain() does not trace
  // spotlightSearchController on the bare class, so kResolveBar would not match.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "UISearchController dismissViewControllerAnimated:completion: NO nil"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "UINavigationController popToRootViewControllerAnimated: NO"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "UITableView _scrollToTopIfPossible: NO"), 0);
}

TEST_F(SettingsApp, AbsentObjectsEndInDoingNothing) {
  load();
  pushPages(1);
  rootList->search = nullptr;  // no search controller: straight to the pop
  post("fernLoop.goGome");
  EXPECT_EQ(nav->stack.size(), 1u);
  EXPECT_EQ(rootList->table->contentOffset, 0);
  topLevel() = nullptr;  // no top-level controller: nothing at all
  pushPages(1);
  post("fernLoop.goGome");
  post("fernLoop.search");
  // Goes well past the 0.2 s search delay, so a focus step that was wrongly scheduled would have
  // run before the stack is checked.
  RunLoop::main().advance(0.5);
  EXPECT_EQ(nav->stack.size(), 2u);
}

TEST_F(SettingsApp, SearchFocusesTheFieldAfterItsOwnDelay) {
  // The clock is put at 0 before anything is scheduled, so the times below can be added up
  // exactly.
  RunLoop::main().useManualClock(0);
  load();
  traceChain();
  post("fernLoop.search");
  RunLoop::main().advance(0.05);
  // The second request comes at t = 0.05 while the first is still waiting. Each keeps its own 0.2
  // s delay, so focus is due at 0.2 and 0.25; the second neither cancels nor restarts the first.
  post("fernLoop.search");
  auto focusSteps = [&] { return std::count(trace.begin(), trace.end(), "UISearchBar becomeFirstResponder"); };
  auto homes = [&] { return std::count(trace.begin(), trace.end(), "UINavigationController popToRootViewControllerAnimated: NO"); };
  // Both trips home are done at once, before either focus step is due.
  EXPECT_EQ(homes(), 2);
  RunLoop::main().advance(0.1499);  // t = 0.1999
  EXPECT_EQ(focusSteps(), 0);
  RunLoop::main().advance(0.0002);  // t = 0.2001
  EXPECT_EQ(focusSteps(), 1);
  RunLoop::main().advance(0.0497);  // t = 0.2498
  EXPECT_EQ(focusSteps(), 1);
  // t = 0.2502, just past the second due time of 0.25.
  RunLoop::main().advance(0.0004);
  EXPECT_EQ(focusSteps(), 2);
  EXPECT_TRUE(rootList->search->active);
  EXPECT_EQ(UIApplication::sharedApplication()->firstResponder.get(), rootList->search->searchBar.get());
  EXPECT_TRUE(rootList->search->searchBar->allSelected);
  // Each focus step: becomeFirstResponder, then selectAll: through the first responder.
  auto at = std::find(trace.begin(), trace.end(), "UISearchBar becomeFirstResponder");
  ASSERT_NE(at, trace.end());
  EXPECT_EQ(*(at + 1), "UISearchBar selectAll: nil");
}

TEST_F(SettingsApp, TheLaunchIsAnnouncedAfterTheLaunchMethodWhateverItAnswers) {
  load();
  StrongId controller = class_createInstance(appControllerClass());
  for (BOOL answer : {YES, NO}) {
    launchAnswer = answer;
    // The trace is shared by both rounds, so it is emptied to let each be compared by itself.
    trace.clear();
    // The launch method's answer must come back unchanged, and the announcement must follow it for
    // NO as well as for YES.
    BOOL result = send<"application:didFinishLaunchingWithOptions:", BOOL>(controller, str("app").get(), nil);
    EXPECT_EQ(result, answer);
    EXPECT_EQ(trace, (std::vector<std::string>{"launch method", "post fernLoop.settingsAppDidFinishLaunching"}));
  }
}

TEST_F(SettingsApp, ListenersAreRegisteredAtStartUpAndASecondCallDoublesThem) {
  load();
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  EXPECT_EQ(center->observerCount("fernLoop.goGome"), 1u);
  EXPECT_EQ(center->observerCount("fernLoop.search"), 1u);
  // This name is only posted from here, not listened for.
  EXPECT_EQ(center->observerCount("fernLoop.settingsAppDidFinishLaunching"), 0u);
  // Fetches the library's own function by name and runs it again. Registration does not check for
  // existing listeners, so one goGome post then goes home twice, which the pop count of 2 shows.
  reinterpret_cast<void (*)()>(test::symbol("setupActionsListeners"))();
  traceChain();
  post("fernLoop.goGome");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "UINavigationController popToRootViewControllerAnimated: NO"), 2);
  EXPECT_FALSE(test::global<Ref<objc_object>>("preferences"));
}

// ---- path finder ------------------------------------------------------------------------------

class PathFinder : public SettingsApp {
 protected:
  void SetUp() override {
    SettingsApp::SetUp();
    // Undoes the 300 set by the base fixture, so that the low-numbered rows are in view and have
    // cells to press.
    rootList->table->contentOffset = 0;
  }
  // A table that has had no recognizer added may have no array at all; that counts as zero.
  size_t recognizers(ListController* list) {
    return list->table->gestureRecognizers ? list->table->gestureRecognizers->count() : 0;
  }
  // Sends the callback without a push, so one controller can appear repeatedly, or without being
  // on the stack.
  void appear(ListController* list) { send<"viewDidAppear:">(list, YES); }
  // For changing the flag after loading: the file is written first, then the reload is posted so
  // that the library reads the new value.
  void setFlag(bool on) {
    test::writeDomain(root, test::dict({{"pathFinderEnabled", test::boolean(on)}}));
    test::postReload();
  }
  // Presses the middle of a row for `seconds`, moving once on the way when asked.
  void press(ListController* list, size_t row, double seconds, bool move = false) {
    CGPoint p = list->table->centerOfRow(row);
    list->table->touchDown(p);
    // Time passes with the finger still down; the recognizer begins during this step if `seconds`
    // reaches its 0.3 s minimum.
    RunLoop::main().advance(seconds);
    if (move) {
      // A shift of 5 points (4 across, 3 down) made after the wait, so a press that has begun
      // reports a change before it ends.
      list->table->touchMove({p.x + 4, p.y + 3});
      RunLoop::main().advance(0.1);
    }
    list->table->touchUp();
    RunLoop::main().runUntilIdle();
  }
  UIAlertController* alertOver(ListController* list) {
    return obj_cast<UIAlertController>(list->presentedViewController.get());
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
  auto* r = obj_cast<UILongPressGestureRecognizer>(test::global<StrongId>("longPressGestureRecognizer").get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->minimumPressDuration, 0.3);
  // The target is the list controller itself, so the action has to be a method that list
  // controllers have. It is looked up on the base list class, and "v@:@" means it returns nothing
  // and takes one object, the recognizer.
  EXPECT_EQ(r->target.get(), rootList.get());
  EXPECT_STREQ(sel_getName(r->action), "fernLoop_handleLongPress:");
  EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(listClass(), r->action)), "v@:@");
}

TEST_F(PathFinder, OnlyTheLastRecognizerMadeCounts) {
  load(true);
  auto a = rootList.get();
  auto b = makeList(tableListClass(), 3, "B");
  appear(a);
  EXPECT_EQ(recognizers(a), 1u);  // appeared twice (push, then here), one recognizer
  appear(b);
  appear(a);  // A, B, A: A keeps its one recognizer, B's stays the last made
  EXPECT_EQ(recognizers(a), 1u);
  EXPECT_EQ(recognizers(b), 1u);
  // A's second appearance made no new recognizer, so the global still points at B's.
  EXPECT_EQ(test::global<StrongId>("longPressGestureRecognizer").get(), b->table->gestureRecognizers->items()[0].get());
  // A recognizer of someone else's on a table does not stand in for ours.
  auto c = makeList(tableListClass(), 3, "C");
  // Same class as the library's own recognizer, so a check by class alone would wrongly skip this
  // table. The count of 2 is this one plus the library's.
  send<"addGestureRecognizer:">(c->table, class_createInstance(UILongPressGestureRecognizer::cls()));
  appear(c);
  EXPECT_EQ(recognizers(c), 2u);
  // A controller without _table gets nothing.
  auto bare = makeList(barePageClass(), 0, "");
  appear(bare);
  EXPECT_EQ(recognizers(bare), 0u);
}

TEST_F(PathFinder, ALongPressShowsTheIdentifierOnce) {
  RunLoop::main().useManualClock(0);
  load(true);
  Traced<"presentViewController:animated:completion:", void, id, BOOL, id>::on(listClass());
  press(rootList, 4, 0.25);  // shorter than 0.3 s
  EXPECT_EQ(alertOver(rootList), nullptr);
  // 0.31 s passes the 0.3 s minimum, so the action is called for three states, yet the trace holds
  // a single presentation. That trace also covers the 0.25 s press, which must have added nothing.
  press(rootList, 4, 0.31, true);  // began, changed, ended
  EXPECT_EQ(trace, (std::vector<std::string>{"FixtureRootList presentViewController:animated:completion: UIAlertController YES nil"}));
  UIAlertController* alert = alertOver(rootList);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title->utf8(), "FernLoop Path Finder");
  EXPECT_EQ(alert->message->utf8(),
            "ROOT4\n\nThis is the identifier of this page/subpage. Use it in FernLoop to access to this page. "
            "If this is a subpage, use it like this: PREVIOUS_PAGE_ID/ROOT4");
  // In UIKit 1 is the centred alert style; 0 would be an action sheet.
  EXPECT_EQ(alert->preferredStyle, 1);
  ASSERT_EQ(alert->actions.size(), 2u);
  EXPECT_EQ(alert->actions[0]->title->utf8(), "Copy ID");
  EXPECT_EQ(alert->actions[0]->style, 0);
  EXPECT_EQ(alert->actions[1]->title->utf8(), "OK");
  EXPECT_EQ(alert->actions[1]->style, 0);
  // Without a handler the button can only close the alert.
  EXPECT_FALSE(alert->actions[1]->handler);
}

TEST_F(PathFinder, TheButtonsCopyOrJustClose) {
  RunLoop::main().useManualClock(0);
  load(true);
  // A known starting value shows that OK leaves the pasteboard alone, rather than clearing it.
  UIPasteboard::generalPasteboard()->setString(str("before"));
  press(rootList, 2, 0.4);
  ASSERT_TRUE(alertOver(rootList));
  EXPECT_TRUE(alertOver(rootList)->choose("OK"));
  EXPECT_EQ(alertOver(rootList), nullptr);
  EXPECT_EQ(UIPasteboard::generalPasteboard()->string()->utf8(), "before");
  press(rootList, 7, 0.4);
  EXPECT_TRUE(alertOver(rootList)->choose("Copy ID"));
  EXPECT_EQ(alertOver(rootList), nullptr);
  EXPECT_EQ(UIPasteboard::generalPasteboard()->string()->utf8(), "ROOT7");
}

TEST_F(PathFinder, NothingIsShownWhereThereIsNothingToShow) {
  RunLoop::main().useManualClock(0);
  load(true);
  // The root list has 30 rows, 0 to 29, so this point lies outside all of them.
  press(rootList, 40, 0.4);  // below the last row
  EXPECT_EQ(alertOver(rootList), nullptr);
  rootList->table->contentOffset = 300;
  press(rootList, 2, 0.4);  // a row scrolled out of sight has no cell
  EXPECT_EQ(alertOver(rootList), nullptr);
  rootList->table->contentOffset = 0;
  // Changes the specifier through its cell, where the handler finds it; the row and cell remain,
  // so only the missing identifier can stop the alert.
  static_cast<PSTableCell*>(rootList->table->cells[3].get())->specifier->identifier = nullptr;
  press(rootList, 3, 0.4);  // a specifier without an identifier
  EXPECT_EQ(alertOver(rootList), nullptr);
  static_cast<PSTableCell*>(rootList->table->cells[5].get())->specifier->identifier = str("");
  press(rootList, 5, 0.4);  // an empty identifier is shown like any other
  ASSERT_TRUE(alertOver(rootList));
  // The message starts with the identifier, so an empty one leaves the blank line that follows it
  // at the very front.
  EXPECT_EQ(alertOver(rootList)->message->utf8().substr(0, 2), "\n\n");
  // Closes the alert so that the next check does not find this one still presented.
  alertOver(rootList)->choose("OK");
  setFlag(false);  // switched off: the recognizers stay, and do nothing
  press(rootList, 6, 0.4);
  EXPECT_EQ(alertOver(rootList), nullptr);
  EXPECT_EQ(recognizers(rootList), 1u);
}

TEST_F(PathFinder, ARecognizerOutlivingItsControllerDoesNoHarm) {
  RunLoop::main().useManualClock(0);
  load(true);
  Ref<UITableView> table;
  {
    // The test's own reference to the page ends with this block, while `table` keeps the table and
    // its recognizer alive for the press below.
    auto page = makeList(tableListClass(), 3, "P");
    appear(page);
    table = page->table;
  }
  ASSERT_EQ(table->gestureRecognizers->count(), 1u);
  CGPoint p = table->centerOfRow(1);
  table->touchDown(p);
  // Longer than 0.3 s, so the recognizer does fire although its controller has gone; getting
  // through the release without a crash is the main check.
  RunLoop::main().advance(0.5);
  table->touchUp();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(test::global<StrongId>("longPressGestureRecognizer"));
}

TEST(SettingsWithoutItsClasses, RequestsChangeNothing) {
  test::DeviceRoot root;
  test::loadLibrary(test::kPreferences);
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(str("fernLoop.goGome"), nil, nil);
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(str("fernLoop.search"), nil, nil);
  // Past the 0.2 s search delay, so both the immediate and the delayed part of the requests have
  // had their chance to run without the fixture's controllers.
  RunLoop::main().advance(0.3);
  EXPECT_FALSE(test::global<StrongId>("longPressGestureRecognizer"));
}

}  // namespace
