// hooks_test.cpp — every row of the hook table, through a trace of what reaches the original:
// each replacement must call the implementation it saved, with the receiver and the selector
// it was given and the arguments it must forward.
#include <gtest/gtest.h>

#include <map>

#include "host/uikit.h"
#include "hostkit/controls.h"
#include "hostkit/settings_app.h"
#include "hostkit/springboard.h"
#include "support.h"

namespace {

using test::str;

// Names for the objects a case hands over, so a trace line says which object arrived. A named
// object is kept alive, so that no other object takes its address.
std::map<const void*, std::string>& names() {
  // The map is made at the first call and lives as long as the process. SetUp clears the trace but
  // not this map, so a name given in one test still holds for later tests in the same process.
  static std::map<const void*, std::string> n;
  return n;
}
std::vector<StrongId>& kept() {
  // These references are not dropped during a test run: names() is keyed by bare address, and an
  // entry is right only while its object still occupies that address.
  static std::vector<StrongId> k;
  return k;
}
template <class T>
T named(T obj, const std::string& name) {
  // The key goes through asId, the same pointer form that describe looks up. The object is handed
  // back, so the call can wrap the expression that creates it.
  names()[asId(obj.get())] = name;
  kept().emplace_back(asId(obj.get()));
  return obj;
}
std::string describe(id o) {
  if (!o) return "nil";
  // A given name wins over the content. A string named "title" prints as title, while an unnamed
  // one prints its text in quotes, so an expected line can tell the very object that was sent from
  // a new string put in its place.
  auto it = names().find(o);
  if (it != names().end()) return it->second;
  auto* s = obj_cast<NSString>(o);
  return s ? "\"" + s->utf8() + "\"" : std::string("a ") + class_getName(object_getClass(o));
}
// Overload for flag arguments, so that the pack expansion in record can describe objects and flags
// alike.
std::string describe(BOOL b) { return b ? "YES" : "NO"; }

// Shared by all the recorders, so calls to different classes and selectors appear in the order
// they happened.
std::vector<std::string> lines;

// Puts a recorder in front of the original of `S` on `cls` before the library loads, so the
// library's slot receives the recorder: each call that reaches the original leaves "receiver
// selector args..." with the selector actually received.
template <SelectorLiteral S, class R, class... A>
struct Recorder {
  // One slot per combination of selector text and signature, not per class. Two classes recorded
  // with the same combination in one test would overwrite each other's original, so a test puts a
  // given combination on one class only.
  static inline R (*original)(id, SEL, A...) = nullptr;
  static R record(id self, SEL cmd, A... args) {
    // The line is built and stored before the original runs, so a recorded call made from inside
    // the original would come after it. The fold appends the arguments from left to right.
    std::string line = describe(self) + " " + sel_getName(cmd);
    ((line += " " + describe(args)), ...);
    lines.push_back(line);
    // The original's own result goes back to the caller, which lets a test check the return value
    // as well as the trace. With a void R this is still a valid return.
    return original(self, cmd, args...);
  }
  static void on(Class cls) {
    // The casts drop the type of the method, so R and A must match its real signature, or record
    // would be entered with the wrong arguments. The hook call stores the implementation it
    // displaces in original. The assertion after it leaves only this function when it fails, not
    // the test that called it.
    MSHookMessageEx(cls, sel_registerName(S.text), reinterpret_cast<IMP>(record), reinterpret_cast<IMP*>(&original));
    ASSERT_TRUE(original) << S.text;
  }
};

// The Settings app's classes the Settings rows hook: a list whose class declares `_table`.
Class listClass() {
  // The lambda runs at the first call only, so the table is declared once however many rows ask
  // for the class. The Settings rows that work with lists call this before load, so the library
  // meets a class that already has it.
  static Class c = [] {
    PSListController::declareTable(PSListController::cls());
    return PSListController::cls();
  }();
  return c;
}
Class appControllerClass() { return PreferencesAppController::cls(); }

// The cases keep one order: recorders go on, load writes the preferences and brings in the
// library, then messages are sent and the trace is compared. A recorder placed after load would
// sit in front of the library's replacement and show what was sent instead of what was forwarded.
class Rows : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  void SetUp() override {
    lines.clear();
    hostkit::registerFixtureClasses();
    // The handler ignores the URL and answers true, so no case depends on which URL it is given.
    hostkit::setURLHandler([](const NSURL*) { return true; });
  }
  void load(const char* process, const char* version, std::vector<std::pair<std::string, StrongId>> domain = {}) {
    // The domain is written before the library loads, so the configured items are there from the
    // start. Without a third argument an empty dictionary is written.
    test::writeDomain(root, test::dict(std::move(domain)));
    test::loadLibrary(process, version);
  }
  Ref<SBSApplicationShortcutItem> item(const char* title, const char* type) {
    // The title doubles as the trace name: an item titled Bluetooth prints as "item Bluetooth".
    return named(SBSApplicationShortcutItem::make(title, type, "com.apple.Preferences"), std::string("item ") + title);
  }
};

TEST_F(Rows, IconShortcutListCallsThrough) {
  Recorder<"applicationShortcutItems", StrongId>::on(SBIconView::cls());
  load(test::kSpringBoard, "14.4", {{"item1", str("WIFI")}});
  // The subclass is defined after the load and has no method table of its own, so it inherits the
  // hooked list method from SBIconView. The bundle identifier is offered on the subclass, which
  // leaves SBIconView itself as it was.
  Class cls = objc_defineClass("RowsIconView", SBIconView::cls(), nullptr);
  SBIconView::offerBundleIdentifier(cls);
  // One view belongs to the app with the configured shortcut and one to another app. Both must
  // reach the original, and exactly once.
  for (const char* bundle : {"com.apple.Preferences", "com.apple.mobilesafari"}) {
    auto view = named(ref_cast<SBIconView>(class_createInstance(cls)), std::string("view of ") + bundle);
    view->bundleIdentifier = str(bundle);
    send<"applicationShortcutItems", StrongId>(view);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"view of com.apple.Preferences applicationShortcutItems",
                                            "view of com.apple.mobilesafari applicationShortcutItems"}));
}

TEST_F(Rows, ClassSideActivationCallsThroughWithItsArguments) {
  // A class method is found on the metaclass, which is what object_getClass returns for a class
  // object. Hooking SBIconView::cls() itself would record instance methods instead.
  Recorder<"activateShortcut:withBundleIdentifier:forIconView:", void, id, id, id>::on(
      object_getClass(classObject(SBIconView::cls())));
  load(test::kSpringBoard, "14.4", {{"item1", str("General/About")}});
  // The receiver here is the class object, so it is entered in the map directly, without a kept
  // reference.
  names()[classObject(SBIconView::cls())] = "SBIconView";
  auto bundle = named(str("com.apple.Preferences"), "bundle");
  auto view = named(ref_cast<SBIconView>(class_createInstance(SBIconView::cls())), "view");
  // The first item has the library's own type and a configured title, the second is an ordinary
  // Settings shortcut. Whatever else the replacement does with either, both must arrive with the
  // same bundle and view.
  for (auto i : {item("General/About", "FernLoopItem"), item("Bluetooth", "com.apple.Preferences.bluetooth")})
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(SBIconView::cls()), i, bundle, view);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "SBIconView activateShortcut:withBundleIdentifier:forIconView: item General/About bundle view",
                       "SBIconView activateShortcut:withBundleIdentifier:forIconView: item Bluetooth bundle view"}));
}

// Rows 3 to 5 and 8: the title is handed on as it is unless it is a configured item; every
// other argument is handed on untouched.
TEST_F(Rows, TitleSettersAndInitialisersForwardTheirArguments) {
  Recorder<"initWithTitle:subtitle:image:", StrongId, id, id, id>::on(ContextMenuActionView::cls());
  Recorder<"setTitle:", void, id>::on(ContextMenuActionView::cls());
  load(test::kSpringBoard, "14.4", {{"item1", str("General/About")}});
  auto title = named(str("Open in New Tab"), "title");
  auto subtitle = named(str("subtitle"), "subtitle");
  auto image = named(ref_cast<SBIconView>(class_createInstance(SBIconView::cls())), "image");
  auto view = named(ref_cast<ContextMenuActionView>(class_createInstance(ContextMenuActionView::cls())), "action view");
  send<"initWithTitle:subtitle:image:", StrongId>(view, title, subtitle, image);
  send<"setTitle:">(view, title);
  // This text equals item1, so the original gets a different string: the last part of the path,
  // "About". It has no entry in names() and therefore prints in quotes.
  send<"setTitle:">(view, str("General/About"));
  EXPECT_EQ(lines, (std::vector<std::string>{"action view initWithTitle:subtitle:image: title subtitle image",
                                            "action view setTitle: title", "action view setTitle: \"About\""}));
}

TEST_F(Rows, TheCellContentViewSetterHasASlotOfItsOwn) {
  // This is the same Recorder type as for the action view, on another class. If the library kept
  // one saved original for both setters, a call on the cell could end in the action view's
  // implementation and leave no line here.
  Recorder<"setTitle:", void, id>::on(ContextMenuCellContentView::cls());
  load(test::kSpringBoard, "14.4", {{"item1", str("DISPLAY/TEXT_SIZE")}});
  auto view = named(ref_cast<ContextMenuCellContentView>(class_createInstance(ContextMenuCellContentView::cls())), "cell");
  auto title = named(str("Copy"), "title");
  send<"setTitle:">(view, title);
  // A configured path arrives as readable text made from its last part: DISPLAY/TEXT_SIZE becomes
  // "Text Size".
  send<"setTitle:">(view, str("DISPLAY/TEXT_SIZE"));
  EXPECT_EQ(lines, (std::vector<std::string>{"cell setTitle: title", "cell setTitle: \"Text Size\""}));
}

TEST_F(Rows, LegacyShortcutListActivationAndActionCallThrough) {
  Recorder<"applicationShortcutItems", StrongId>::on(SBUIAppIconForceTouchControllerDataProvider::cls());
  Recorder<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:", void, id, id>::on(
      SBUIAppIconForceTouchController::cls());
  Recorder<"initWithTitle:subtitle:image:badgeView:handler:", StrongId, id, id, id, id, id>::on(SBUIAction::cls());
  // The older shortcut classes are exercised under 12.5.1, while the other SpringBoard rows load
  // with 14.4.
  load(test::kSpringBoard, "12.5.1", {{"item1", str("home")}});
  auto provider = named(ref_cast<SBUIAppIconForceTouchControllerDataProvider>(
                            class_createInstance(SBUIAppIconForceTouchControllerDataProvider::cls())),
                        "provider");
  provider->bundleIdentifier = str("com.apple.Preferences");
  send<"applicationShortcutItems", StrongId>(provider);
  auto controller = named(
      ref_cast<SBUIAppIconForceTouchController>(class_createInstance(SBUIAppIconForceTouchController::cls())), "controller");
  auto shortcutView = named(ref_cast<SBIconView>(class_createInstance(SBIconView::cls())), "shortcut view");
  for (auto i : {item("home", "FernLoopItem"), item("Wi-Fi", "com.apple.Preferences.wifi")})
    send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(controller, shortcutView, i);
  auto action = named(ref_cast<SBUIAction>(class_createInstance(SBUIAction::cls())), "action");
  // Plain views serve as image, badge and handler, because the trace needs only distinct objects
  // with names and the row must pass them on untouched.
  auto image = named(ref_cast<SBIconView>(class_createInstance(SBIconView::cls())), "image");
  auto badge = named(ref_cast<SBIconView>(class_createInstance(SBIconView::cls())), "badge");
  auto handler = named(ref_cast<SBIconView>(class_createInstance(SBIconView::cls())), "handler");
  // The title is unnamed, so the trace shows its text but not whether the same object arrived. The
  // other four arguments are checked by identity.
  send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(action, str("home"), named(str("sub"), "subtitle"),
                                                                    image, badge, handler);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "provider applicationShortcutItems",
                "controller appIconForceTouchShortcutViewController:activateApplicationShortcutItem: shortcut view item home",
                "controller appIconForceTouchShortcutViewController:activateApplicationShortcutItem: shortcut view item Wi-Fi",
                "action initWithTitle:subtitle:image:badgeView:handler: \"home\" subtitle image badge handler"}));
}

TEST_F(Rows, ListAppearanceCallsThroughWithItsFlag) {
  Recorder<"viewDidAppear:", void, BOOL>::on(listClass());
  load(test::kPreferences, "14.4", {{"pathFinderEnabled", test::boolean(true)}});
  auto list = named(PSListController::make(listClass()), "list");
  send<"viewDidAppear:">(list, YES);
  // A second call with NO shows that the flag is passed on and not fixed at YES.
  send<"viewDidAppear:">(list, NO);
  EXPECT_EQ(lines, (std::vector<std::string>{"list viewDidAppear: YES", "list viewDidAppear: NO"}));
}

TEST_F(Rows, TheLongPressMethodIsAddedWithItsEncoding) {
  listClass();
  // The selector must be absent before the load, or finding it afterwards would not show that the
  // library added it.
  ASSERT_FALSE(class_respondsToSelector(listClass(), sel_registerName("fernLoop_handleLongPress:")));
  load(test::kPreferences, "14.4");
  Method m = class_getInstanceMethod(listClass(), sel_registerName("fernLoop_handleLongPress:"));
  ASSERT_TRUE(m);
  // In the Objective-C type encoding this reads as a void result, then the receiver, the selector
  // and one object argument.
  EXPECT_STREQ(method_getTypeEncoding(m), "v@:@");
}

TEST_F(Rows, LaunchCallsThroughAndAnswersWhatTheOriginalAnswered) {
  Recorder<"application:didFinishLaunchingWithOptions:", BOOL, id, id>::on(appControllerClass());
  load(test::kPreferences, "14.4");
  auto controller = named(class_createInstance(appControllerClass()), "app controller");
  auto application = named(StrongId(UIApplication::sharedApplication()), "application");
  auto options = named(test::dict({}), "options");
  // The YES has to come back through the replacement from the original. The extra parentheses keep
  // the commas in the template arguments from splitting the macro's arguments.
  EXPECT_EQ((send<"application:didFinishLaunchingWithOptions:", BOOL>(controller, application, options)), YES);
  EXPECT_EQ(lines, (std::vector<std::string>{"app controller application:didFinishLaunchingWithOptions: application options"}));
}

}  // namespace
