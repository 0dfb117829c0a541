// hooks_test.cpp — every row of the hook table on GNUstep, through a trace of what reaches the
// original: each replacement must call the implementation it saved, with the receiver and the
// selector it was given and the arguments it must forward.
#include <gtest/gtest.h>

#include <map>

#include <StandInControls.h>
#include "gnustep_fixture.h"

namespace {

using test::str;

using test::allocate;
using test::make;
using test::named;

// Names for the objects a case hands over, so a trace line says which object arrived. A named
// object is kept alive, so that no other object takes its address.
std::map<const void*, std::string>& names() {
  static std::map<const void*, std::string> n;
  return n;
}
std::vector<StrongId>& kept() {
  static std::vector<StrongId> k;
  return k;
}
template <class T>
T named(T obj, const std::string& name) {
  names()[asId(obj)] = name;
  kept().emplace_back(asId(obj));
  return obj;
}
std::string describe(id o) {
  if (!o) return "nil";
  auto it = names().find(o);
  if (it != names().end()) return it->second;
  auto* s = obj_cast<NSString>(o);
  return s ? "\"" + test::utf8(s) + "\"" : "a " + test::className(o);
}
std::string describe(BOOL b) { return b ? "YES" : "NO"; }

std::vector<std::string> lines;

// Puts a recorder in front of the original of `S` on `cls` before the library loads, so the
// library's slot receives the recorder: each call that reaches the original leaves "receiver
// selector args..." with the selector actually received.
template <SelectorLiteral S, class R, class... A>
struct Recorder {
  static inline R (*original)(id, SEL, A...) = nullptr;
  static R record(id self, SEL cmd, A... args) {
    std::string line = describe(self) + " " + sel_getName(cmd);
    ((line += " " + describe(args)), ...);
    lines.push_back(line);
    return original(self, cmd, args...);
  }
  static void on(Class cls) {
    MSHookMessageEx(cls, sel_registerName(S.text), reinterpret_cast<IMP>(record), reinterpret_cast<IMP*>(&original));
    ASSERT_TRUE(original) << S.text;
  }
};

// The Settings app's list class, declaring `_table` as the rows of the Settings app need.
Class listClass() {
  static Class c = [] {
    Class cls = named("PSListController");
    EXPECT_TRUE(FLListControllerDeclareTable(cls));
    return cls;
  }();
  return c;
}

class Rows : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  void SetUp() override {
    lines.clear();
    FLApplicationSetURLHandler([](id, void*) { return true; }, nullptr);
  }
  void TearDown() override {
    FLApplicationSetURLHandler(nullptr, nullptr);
    names().clear();
    kept().clear();
  }
  void load(const char* process, const char* version, std::vector<std::pair<std::string, StrongId>> domain = {}) {
    test::writeDomain(root, test::dict(std::move(domain)));
    test::loadLibrary(process, version);
  }
  StrongId item(const char* title, const char* type) {
    return named(StrongId::adopt(FLShortcutItemCreate(asId(str(title)), asId(str(type)), asId(str("com.apple.Preferences")))),
                 std::string("item ") + title);
  }
};

TEST_F(Rows, IconShortcutListCallsThrough) {
  test::useVersion("14.4");
  Recorder<"applicationShortcutItems", IdResult>::on(named("SBIconView"));
  load(test::kSpringBoard, "14.4", {{"item1", str("WIFI")}});
  Class cls = FLDefineSubclass(named("SBIconView"), "RowsIconView");
  FLIconViewClassOfferBundleIdentifier(cls);
  for (const char* bundle : {"com.apple.Preferences", "com.apple.mobilesafari"}) {
    StrongId view = named(send<"new", StrongId>(classObject(cls)), std::string("view of ") + bundle);
    FLShortcutSourceSetBundleIdentifier(view, asId(str(bundle)));
    send<"applicationShortcutItems", StrongId>(view);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"view of com.apple.Preferences applicationShortcutItems",
                                            "view of com.apple.mobilesafari applicationShortcutItems"}));
}

TEST_F(Rows, ClassSideActivationCallsThroughWithItsArguments) {
  test::useVersion("14.4");
  Class iconView = named("SBIconView");
  Recorder<"activateShortcut:withBundleIdentifier:forIconView:", void, id, id, id>::on(object_getClass(classObject(iconView)));
  load(test::kSpringBoard, "14.4", {{"item1", str("General/About")}});
  names()[classObject(iconView)] = "SBIconView";
  auto bundle = named(str("com.apple.Preferences"), "bundle");
  StrongId view = named(make("SBIconView"), "view");
  for (const StrongId& i : {item("General/About", "FernLoopItem"), item("Bluetooth", "com.apple.Preferences.bluetooth")})
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(iconView), i, bundle, view);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "SBIconView activateShortcut:withBundleIdentifier:forIconView: item General/About bundle view",
                       "SBIconView activateShortcut:withBundleIdentifier:forIconView: item Bluetooth bundle view"}));
}

// The context-menu views' initialiser and title setters, each on the version that has it: the
// title is handed on as it is unless it is a configured item; every other argument is handed on
// untouched.
TEST_F(Rows, TheActionViewInitialiserForwardsItsArguments) {
  test::useVersion("13.7");
  Recorder<"initWithTitle:subtitle:image:", IdResult, id, id, id>::on(named("_UIContextMenuActionView"));
  load(test::kSpringBoard, "13.7", {{"item1", str("General/About")}});
  auto title = named(str("Open in New Tab"), "title");
  auto subtitle = named(str("subtitle"), "subtitle");
  StrongId image = named(make("SBIconView"), "image");
  StrongId view = named(allocate("_UIContextMenuActionView"), "action view");
  StrongId made = send<"initWithTitle:subtitle:image:", StrongId>(view, title, subtitle, image);
  EXPECT_EQ(made.get(), view.get());
  StrongId other = named(allocate("_UIContextMenuActionView"), "other view");
  made = send<"initWithTitle:subtitle:image:", StrongId>(other, str("General/About"), subtitle, image);
  EXPECT_EQ(lines, (std::vector<std::string>{"action view initWithTitle:subtitle:image: title subtitle image",
                                            "other view initWithTitle:subtitle:image: \"About\" subtitle image"}));
}

TEST_F(Rows, TheActionViewTitleSetterForwardsItsArgument) {
  test::useVersion("14.8");
  Recorder<"setTitle:", void, id>::on(named("_UIContextMenuActionView"));
  load(test::kSpringBoard, "14.8", {{"item1", str("General/About")}});
  auto title = named(str("Open in New Tab"), "title");
  StrongId view = named(make("_UIContextMenuActionView"), "action view");
  send<"setTitle:">(view, title);
  send<"setTitle:">(view, str("General/About"));
  EXPECT_EQ(lines, (std::vector<std::string>{"action view setTitle: title", "action view setTitle: \"About\""}));
}

TEST_F(Rows, TheCellContentViewSetterHasASlotOfItsOwn) {
  test::useVersion("15.7");
  Recorder<"setTitle:", void, id>::on(named("_UIContextMenuCellContentView"));
  load(test::kSpringBoard, "15.7", {{"item1", str("DISPLAY/TEXT_SIZE")}});
  StrongId view = named(make("_UIContextMenuCellContentView"), "cell");
  auto title = named(str("Copy"), "title");
  send<"setTitle:">(view, title);
  send<"setTitle:">(view, str("DISPLAY/TEXT_SIZE"));
  EXPECT_EQ(lines, (std::vector<std::string>{"cell setTitle: title", "cell setTitle: \"Text Size\""}));
}

TEST_F(Rows, LegacyShortcutListActivationAndActionCallThrough) {
  test::useVersion("12.5.1");
  Recorder<"applicationShortcutItems", IdResult>::on(named("SBUIAppIconForceTouchControllerDataProvider"));
  Recorder<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:", void, id, id>::on(
      named("SBUIAppIconForceTouchController"));
  Recorder<"initWithTitle:subtitle:image:badgeView:handler:", IdResult, id, id, id, id, id>::on(named("SBUIAction"));
  load(test::kSpringBoard, "12.5.1", {{"item1", str("home")}});
  StrongId provider = named(make("SBUIAppIconForceTouchControllerDataProvider"), "provider");
  FLShortcutSourceSetBundleIdentifier(provider, asId(str("com.apple.Preferences")));
  send<"applicationShortcutItems", StrongId>(provider);
  StrongId controller = named(make("SBUIAppIconForceTouchController"), "controller");
  StrongId shortcutView = named(make("SBIconView"), "shortcut view");
  for (const StrongId& i : {item("home", "FernLoopItem"), item("Wi-Fi", "com.apple.Preferences.wifi")})
    send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(controller, shortcutView, i);
  StrongId action = named(allocate("SBUIAction"), "action");
  StrongId image = named(make("SBIconView"), "image");
  StrongId badge = named(make("SBIconView"), "badge");
  // The action keeps a copy of its handler, which must be a block.
  StrongId handler = named(ns::block([](id) {}), "handler");
  StrongId made = send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(
      action, str("home"), named(str("sub"), "subtitle"), image, badge, handler);
  EXPECT_EQ(made.get(), action.get());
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
  StrongId list = named(send<"new", StrongId>(classObject(listClass())), "list");
  send<"viewDidAppear:">(list, YES);
  send<"viewDidAppear:">(list, NO);
  EXPECT_EQ(lines, (std::vector<std::string>{"list viewDidAppear: YES", "list viewDidAppear: NO"}));
}

TEST_F(Rows, TheLongPressMethodIsAddedWithItsEncoding) {
  ASSERT_FALSE(class_respondsToSelector(listClass(), sel_registerName("fernLoop_handleLongPress:")));
  load(test::kPreferences, "14.4");
  Method m = class_getInstanceMethod(listClass(), sel_registerName("fernLoop_handleLongPress:"));
  ASSERT_TRUE(m);
  EXPECT_STREQ(method_getTypeEncoding(m), "v@:@");
}

TEST_F(Rows, LaunchCallsThroughAndAnswersWhatTheOriginalAnswered) {
  Class appController = named("PreferencesAppController");
  Recorder<"application:didFinishLaunchingWithOptions:", BOOL, id, id>::on(appController);
  load(test::kPreferences, "14.4");
  StrongId controller = named(make("PreferencesAppController"), "app controller");
  StrongId application = named(send<"sharedApplication", StrongId>(classObject(named("UIApplication"))), "application");
  auto options = named(test::dict({}), "options");
  for (bool answer : {true, false}) {
    FLAppControllerSetLaunchAction([](id, void* context) { return *static_cast<bool*>(context); }, &answer);
    EXPECT_EQ((send<"application:didFinishLaunchingWithOptions:", BOOL>(controller, application, options)), answer);
  }
  FLAppControllerSetLaunchAction(nullptr, nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>(2, "app controller application:didFinishLaunchingWithOptions: application options")));
}

}  // namespace
