// springboard.cpp — the device's home screen on GNUstep: icons with their stock shortcut items
// (Icons.plist in its bundle), the shortcut menu of the running iOS generation drawn through SpringBoard's and UIKit's
// classes, activation, apps, prefs: URLs, and the programs the tweaks start.
#include <HostInterface.hpp>
#include <StandInControls.h>
#include <foundation.h>
#include <substrate.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "answers.h"
#include "common.h"
#include "devicekit/injection.h"
#include "devicekit/property_list.h"
#include "devicekit/run_loop.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"
#include "objc_values.h"
#include "sync.h"

namespace {

using device::log;
using device::str;
using device::utf8;

struct Icon {
  std::string bundle, name;
  bool dock = false;     // in the dock, not on the page of icons
  bool classic = false;  // its view answers the older bundle-identifier method
  std::vector<std::pair<std::string, std::string>> stock;  // title, type
  StrongId view;      // iOS 13 and later: an icon view
  StrongId provider;  // before 13: the force-touch menu's data provider
};

struct OpenMenu {
  Icon* icon = nullptr;
  StrongId items;  // the NSArray the menu was built from
  std::vector<std::string> drawn;
  std::vector<std::string> icons;  // the system image drawn beside each entry, by name ("" none)
};

bus::Connection* conn = nullptr;
bool modern = true;
bool safeMode = false;
std::vector<std::string> tweaks;
std::vector<Icon> icons;
OpenMenu menu;
std::string front;  // the app in front: "" for the home screen
size_t runningTasks = 0;

Class named(const char* name) { return objc_getClass(name); }
StrongId make(Class cls) { return send<"new", StrongId>(classObject(cls)); }

Icon* findIcon(const std::string& bundle) {
  for (Icon& i : icons)
    if (i.bundle == bundle) return &i;
  return nullptr;
}

// The icons of Icons.plist, in its order; false with `why` set when it is not a list of icons.
bool readIcons(const std::string& bytes, std::vector<Icon>* out, std::string* why) {
  using propertylist::Value;
  using T = Value::Type;
  auto isA = [](const Value* v, T type) { return v && v->type == type; };
  std::optional<Value> list = propertylist::read(bytes);
  if (!isA(list ? &*list : nullptr, T::Array)) return *why = "not a list of icons", false;
  for (const Value& entry : list->elements) {
    Icon icon;
    std::string at = "icon " + std::to_string(out->size() + 1);
    if (entry.type != T::Dictionary) return *why = at + " is not a dictionary", false;
    const Value *bundle = entry.find(std::string_view("BundleIdentifier")), *name = entry.find(std::string_view("Name"));
    if (!isA(bundle, T::String) || !isA(name, T::String)) return *why = at + " has no bundle identifier or name", false;
    icon.bundle = bundle->text();
    icon.name = name->text();
    const Value *dock = entry.find(std::string_view("Dock")), *classic = entry.find(std::string_view("ClassicView"));
    const Value* items = entry.find(std::string_view("ShortcutItems"));
    icon.dock = isA(dock, T::Boolean) && dock->boolean;
    icon.classic = isA(classic, T::Boolean) && classic->boolean;
    if (items && items->type != T::Array) return *why = at + "'s shortcut items are not a list", false;
    for (const Value& item : items ? items->elements : std::vector<Value>{}) {
      const Value *title = item.find(std::string_view("Title")), *type = item.find(std::string_view("Type"));
      if (!isA(title, T::String) || !isA(type, T::String)) return *why = at + " has an item without a title or type", false;
      icon.stock.emplace_back(title->text(), type->text());
    }
    out->push_back(std::move(icon));
  }
  return true;
}

void defineIcons() {
  // Icon views answer one of the two bundle-identifier methods, as on the device.
  Class appIconView = FLDefineSubclass(named("SBIconView"), "SBHApplicationIconView");
  FLIconViewClassOfferBundleIdentifierForShortcuts(appIconView);
  Class classicIconView = FLDefineSubclass(named("SBIconView"), "SBClassicIconView");
  FLIconViewClassOfferBundleIdentifier(classicIconView);
  // Without its icons SpringBoard still comes up, with an empty home screen: launchd keeps it
  // alive, and one that ended at once would only be started again, and again.
  const std::string file = device::here().iconsFile();
  bool missing = false;
  std::optional<std::string> bytes = sys::readFile(file, &missing);
  if (std::string why; !bytes || !readIcons(*bytes, &icons, &why)) {
    std::string message = "cannot read the icons " + file + ": " + (bytes ? why : missing ? "no such file" : "it cannot be read");
    std::fprintf(stderr, "SpringBoard: %s\n", message.c_str());
    log(message);
    icons.clear();
  }
  for (Icon& icon : icons) {
    Ref<NSString> bundle = str(icon.bundle);
    StrongId list = make(named("NSMutableArray"));
    for (auto& [title, type] : icon.stock)
      send<"addObject:">(list, StrongId::adopt(FLShortcutItemCreate(asId(str(title).get()), asId(str(type).get()),
                                                                    asId(bundle.get()))));
    icon.view = make(icon.classic ? classicIconView : appIconView);
    FLShortcutSourceSetBundleIdentifier(icon.view, asId(bundle.get()));
    FLShortcutSourceSetStockItems(icon.view, list);
    icon.provider = make(named("SBUIAppIconForceTouchControllerDataProvider"));
    FLShortcutSourceSetBundleIdentifier(icon.provider, asId(bundle.get()));
    FLShortcutSourceSetStockItems(icon.provider, list);
  }
}

// iOS 13 and later: entry `index` of an icon's menu is drawn by a view of the version's kind, as
// the version's classes have it: on 13 an action view made with its title each time; on 14 an
// action view, and from 15 a cell content view, made for the entry the first time the menu has
// that many entries and reused each time the menu opens again, its title updated with setTitle:
// (from 16 with setAttributedTitle:), as a collection view reuses its cells. The menu shows what
// the view holds.
std::map<std::string, std::vector<StrongId>> actionViews;  // by bundle identifier

bool answers(Class cls, const char* selector) { return cls && class_getInstanceMethod(cls, sel_registerName(selector)); }

std::string drawAction(const Icon& icon, size_t index, id shortcut) {
  auto& views = actionViews[icon.bundle];
  StrongId title = send<"localizedTitle", StrongId>(shortcut);
  Class cellView = objc_lookUpClass("_UIContextMenuCellContentView");
  Class actionView = objc_lookUpClass("_UIContextMenuActionView");
  Class cls = cellView ? cellView : actionView;
  if (!cls) return "";
  if (answers(cls, "initWithTitle:subtitle:image:")) {
    StrongId view = send<"initWithTitle:subtitle:image:", StrongId>(send<"alloc", StrongId>(classObject(cls)), title,
                                                                    send<"localizedSubtitle", StrongId>(shortcut), nil);
    if (index < views.size()) views[index] = view;
    else views.push_back(view);
    return utf8(FLContextMenuViewTitle(views[index]));
  }
  if (index >= views.size()) views.push_back(make(cls));
  if (answers(cls, "setAttributedTitle:")) {
    StrongId text = send<"initWithString:", StrongId>(send<"alloc", StrongId>(classObject(named("NSAttributedString"))), title);
    send<"setAttributedTitle:">(views[index], text);
  } else {
    send<"setTitle:">(views[index], title);
  }
  return utf8(FLContextMenuViewTitle(views[index]));
}

// Long-press on an icon: ask for the shortcut items and draw each entry.
void openMenu(Icon& icon) {
  front.clear();  // the icon is pressed on the home screen
  menu = OpenMenu{&icon, nullptr, {}, {}};
  StrongId items = send<"applicationShortcutItems", StrongId>(modern ? icon.view : icon.provider);
  if (!device::isKind(items, "NSArray")) return;
  menu.items = items;
  NSUInteger n = send<"count", NSUInteger>(items);
  for (NSUInteger i = 0; i < n; ++i) {
    id shortcut = send<"objectAtIndex:", id>(items, i);
    if (modern) {
      menu.drawn.push_back(drawAction(icon, menu.drawn.size(), shortcut));
      // The context menu draws an item's icon of a system image beside its title; the
      // force-touch menu makes none of these, which its version does not have.
      menu.icons.push_back(utf8(FLShortcutIconSystemImageName(send<"icon", id>(shortcut))));
    } else {
      StrongId action = send<"alloc", StrongId>(classObject(named("SBUIAction")));
      action = send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(
          action, send<"localizedTitle", StrongId>(shortcut), send<"localizedSubtitle", StrongId>(shortcut), nil, nil,
          nil);
      menu.drawn.push_back(utf8(send<"title", StrongId>(action)));
    }
  }
}

// What launchd answered; `refused` (if given) says whether it refused or did not answer, and
// the answer then says why.
std::string launchd(const std::vector<std::string>& args, bool* refused = nullptr) {
  int status = 0;
  std::string out, error;
  if (!conn->call(device::kLaunchdName, args, &status, &out, &error, 10)) {
    log("launchd did not answer: " + error);
    status = -1;
    out = "launchd did not answer\n";
  }
  if (refused) *refused = status != 0;
  return out;
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// The activation of a shortcut under way: the app its item's action already brought up by
// opening a URL, and what launchd answered to that.
struct Activation {
  std::string broughtUp;
  bool refused = false;
  std::string answer;
};
Activation* activation = nullptr;

// What the platform's activation does: bring up the item's app. An app the activation's own
// URL brought up is in front already: switching to it again is the same switch, as SpringBoard
// folds an app's transitions into one, and it asks launchd for no second launch. Answers why
// the app did not come up, "" when it did.
std::string bringUp(const std::string& bundle) {
  if (activation && activation->broughtUp == bundle) {
    if (!activation->refused) {
      log("brought up " + bundle);
      return "";
    }
    std::string failed = "could not bring up " + bundle + ": " + firstLine(activation->answer);
    log(failed);
    return failed;
  }
  if (bundle == "com.apple.Preferences") {
    bool refused = false;
    std::string r = launchd({"launch", bundle}, &refused);
    if (refused) {
      std::string failed = "could not bring up " + bundle + ": " + firstLine(r);
      log(failed);
      return failed;
    }
    log("brought up " + bundle + (r == "launched\n" ? " (launching it)" : ""));
    front = bundle;
  } else {
    log("brought up " + bundle);
    front = bundle;
  }
  return "";
}

// Choosing an entry: the menu closes, then the platform activates the shortcut.
void activate(const StrongId& item, Icon* icon) {
  AutoreleasePool pool;
  Activation current;
  activation = &current;
  struct Done {
    ~Done() { activation = nullptr; }
  } done;
  if (modern) {
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(named("SBIconView")), item,
                                                               str(icon->bundle), icon->view);
  } else {
    StrongId controller = make(named("SBUIAppIconForceTouchController"));
    FLForceTouchControllerSetBundleIdentifier(controller, asId(str(icon->bundle).get()));
    send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(controller, nil, item);
  }
}

// The home screen's window, key from the start, as SpringBoard's is: what SpringBoard shows over
// everything (an alert of a tweak's) is presented from its root controller.
StrongId homeWindow;

void makeHomeWindow() {
  homeWindow = make(named("UIWindow"));
  send<"setRootViewController:">(homeWindow, make(named("UIViewController")));
  send<"makeKeyAndVisible">(homeWindow);
}

// The alert on screen: the first one presented up the chain from the key window's root.
id shownAlert() {
  id window = send<"keyWindow", id>(send<"sharedApplication", id>(classObject(named("UIApplication"))));
  for (id c = send<"rootViewController", id>(window); c; c = send<"presentedViewController", id>(c))
    if (device::isKind(c, "UIAlertController")) return c;
  return nullptr;
}

// An alert is modal: the icons under it take no touch until one of its buttons is tapped.
bool refusedUnderAlert(const bus::Connection::Reply& reply) {
  id alert = shownAlert();
  if (!alert) return false;
  reply(1, "an alert is shown (\"" + utf8(send<"title", id>(alert)) + "\"): tap one of its buttons first\n");
  return true;
}

// A tap on a button of the alert shown: the alert closes, then the button's handler runs.
void tap(const std::string& button, const bus::Connection::Reply& reply) {
  StrongId alert(shownAlert());
  if (!alert) return reply(1, "no alert is shown\n");
  answers::Alert shown = device::alertAnswer(alert);
  if (std::find(shown.buttons.begin(), shown.buttons.end(), button) == shown.buttons.end())
    return reply(1, "the alert has no button " + button + "\n");
  log("tapped " + button);
  // The answer goes first: what the button does may well end this SpringBoard.
  reply(0, "");
  RunLoop::main().perform([alert, button] {
    AutoreleasePool pool;
    FLAlertControllerChoose(alert, asId(str(button).get()));
  });
}

answers::Menu menuAnswer() {
  answers::Menu m{menu.icon ? menu.icon->bundle : "", menu.icon ? menu.icon->name : "", {}};
  for (auto& d : menu.drawn) m.entries.push_back(devicekit::shortened(d));
  if (std::any_of(menu.icons.begin(), menu.icons.end(), [](const std::string& i) { return !i.empty(); })) m.icons = menu.icons;
  return m;
}

std::string systemVersion() {
  return utf8(send<"systemVersion", StrongId>(send<"currentDevice", StrongId>(classObject(named("UIDevice")))));
}

answers::SpringBoard stateAnswer() {
  answers::SpringBoard s{systemVersion(), modern, safeMode, tweaks, front, {}, {}};
  for (auto& i : icons) s.icons.push_back(answers::Icon{i.bundle, i.name, i.dock});
  if (menu.icon) s.menu = menuAnswer();
  if (id alert = shownAlert()) s.alert = device::alertAnswer(alert);
  return s;
}

void handle(std::vector<std::string> a, bus::Connection::Reply reply) {
  AutoreleasePool pool;
  std::string cmd = a.empty() ? "" : a[0];
  if ((cmd == "menu" || cmd == "launch" || cmd == "switch-to") && refusedUnderAlert(reply)) return;
  if (cmd == "tap" && a.size() == 2) return tap(a[1], reply);
  if (cmd == "menu") {
    std::string bundle = a.size() > 1 ? a[1] : "com.apple.Preferences";
    Icon* icon = findIcon(bundle);
    if (!icon) {
      std::string all;
      for (auto& i : icons) all += (all.empty() ? "" : ", ") + i.bundle;
      return reply(1, "no icon for " + bundle + " (icons: " + (all.empty() ? "none" : all) + ")\n");
    }
    openMenu(*icon);
    return reply(0, answers::toJson(menuAnswer()));
  }
  if (cmd == "choose") {
    size_t n = a.size() > 1 ? std::strtoul(a[1].c_str(), nullptr, 10) : 0;
    if (!menu.icon) return reply(1, "no menu is open: long-press an icon first (menu [BUNDLE_ID])\n");
    if (n < 1 || n > menu.drawn.size())
      return reply(1, "the menu has entries 1 to " + std::to_string(menu.drawn.size()) + "\n");
    StrongId item(send<"objectAtIndex:", id>(menu.items, NSUInteger(n - 1)));
    std::string drawn = menu.drawn[n - 1];
    Icon* icon = menu.icon;
    menu = OpenMenu{};
    log("chose \"" + drawn + "\" in the menu of " + icon->bundle);
    // The answer goes first: what the item does may well end this SpringBoard.
    reply(0, answers::toJson(answers::Chosen{drawn}));
    RunLoop::main().perform([item, icon] { activate(item, icon); });
    return;
  }
  if (cmd == "state") return reply(0, answers::toJson(stateAnswer()));
  if (cmd == "hooks") return reply(0, device::hookOutcomesJson());
  if (cmd == "switch-to" && a.size() == 2) {  // the app switcher: a running app back in front
    menu = OpenMenu{};
    front = a[1];
    return reply(0, "");
  }
  if (cmd == "launch" && a.size() == 2) {  // a tap on an icon
    if (!findIcon(a[1])) return reply(1, "no icon for " + a[1] + "\n");
    log("tapped the icon of " + a[1]);
    menu = OpenMenu{};  // a tap outside an open menu closes it
    // Answered once the app is up, or with why it is not: a tap that brought up nothing says so.
    RunLoop::main().perform([bundle = a[1], reply] {
      std::string failed = bringUp(bundle);
      reply(failed.empty() ? 0 : 1, failed.empty() ? "" : failed + "\n");
    });
    return;
  }
  reply(2, "SpringBoard: unknown request\n");
}

// -[UIApplication _openURL:]: a prefs: URL brings up the Settings app opening it, in one
// request to launchd.
bool openURL(id url, void*) {
  std::string u = utf8(send<"absoluteString", StrongId>(url));
  log("URL opened: " + u);
  if (u.rfind("prefs:", 0) != 0) return false;
  bool refused = false;
  std::string r = launchd({"launch", "com.apple.Preferences", u}, &refused);
  if (refused) log("could not open " + u + ": " + firstLine(r));
  else front = "com.apple.Preferences";
  if (activation) *activation = Activation{"com.apple.Preferences", refused, r};
  return !refused;
}

void activateShortcut(id item, id bundle, void*) {
  std::string b = utf8(send<"bundleIdentifierToLaunch", StrongId>(item));
  bringUp(b.empty() ? utf8(bundle) : b);
}

// ---- the programs the tweaks start ----------------------------------------------------------

// NSTask is GNUstep's. A launch path is a path of the phone: "/usr/bin/killall" runs the device's
// <root>/usr/bin/killall, never the machine's own program, and the log names the phone's path.
// A program that is missing or cannot be run makes -launch raise, as it does on the phone. Each
// program started counts as running (for sync answers) until it has ended and is reaped.
void (*originalLaunch)(id, SEL) = nullptr;

void launchOnDevice(id task, SEL cmd) {
  std::string path = utf8(send<"launchPath", StrongId>(task));
  std::string line = path;
  StrongId arguments = send<"arguments", StrongId>(task);
  for (NSUInteger i = 0, n = arguments ? send<"count", NSUInteger>(arguments) : 0; i < n; ++i)
    line += " " + utf8(send<"objectAtIndex:", id>(arguments, i));
  if (path.empty() || path[0] != '/') {
    // A path of no program on the phone's tree: refused as NSTask refuses a missing program,
    // never looked up where the device's programs run.
    log("could not start " + line);
    StrongId exception = send<"exceptionWithName:reason:userInfo:", StrongId>(
        classObject(named("NSException")), str("NSInvalidArgumentException"), str("launch path is not valid"), nil);
    send<"raise">(exception);
    return;
  }
  send<"setLaunchPath:">(task, str(sys::devicePath(path)));
  // Said before the launch: the program may end SpringBoard (a respring, a reboot) before the
  // launch has returned here.
  log("starting " + line);
  try {
    originalLaunch(task, cmd);
  } catch (...) {
    log("could not start " + line);
    throw;
  }
  int pid = send<"processIdentifier", int>(task);
  ++runningTasks;
  if (!RunLoop::main().watchChild(pid, [](int) { --runningTasks; })) --runningTasks;
}

// The phone's file system is the device's root: a question about a path of the phone is asked
// under it. A path already under the root (NSTask's own check of a launch path mapped above)
// is asked as it is.
BOOL (*originalFileExists)(id, SEL, id) = nullptr;

BOOL fileExistsOnDevice(id manager, SEL cmd, id path) {
  std::string p = utf8(path);
  const std::string& root = sys::deviceRoot();
  bool mapped = !p.empty() && p[0] == '/' && !(p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
  return originalFileExists(manager, cmd, mapped ? asId(str(sys::devicePath(p)).get()) : path);
}

void watchTasks() {
  MSHookMessageEx(named("NSFileManager"), sel_registerName("fileExistsAtPath:"), reinterpret_cast<IMP>(fileExistsOnDevice),
                  reinterpret_cast<IMP*>(&originalFileExists));
  // NSTask is a class cluster: the class of what +new makes is the one that launches.
  StrongId sample = make(named("NSTask"));
  MSHookMessageEx(object_getClass(sample), sel_registerName("launch"), reinterpret_cast<IMP>(launchOnDevice),
                  reinterpret_cast<IMP*>(&originalLaunch));
  device::setRunningTasks([] { return runningTasks; });
}

std::string lastPathComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

int main(int argc, char** argv) {
  AutoreleasePool pool;
  conn = &device::connectHost("SpringBoard");
  std::string version = device::systemVersion(device::here());
  FLDeviceSetSystemVersion(asId(str(version).get()));
  modern = send<"floatValue", float>(str(systemVersion())) >= 13.0f;
  FLApplicationSetURLHandler(openURL, nullptr);
  FLSpringBoardSetActivationHandler(activateShortcut, nullptr);
  watchTasks();
  defineIcons();
  makeHomeWindow();

  // A crash of the last SpringBoard leaves a marker: this start loads no tweaks.
  std::error_code ec;
  safeMode = std::filesystem::remove(device::here().safeModeMarker(), ec);
  if (safeMode) {
    log("started in safe mode: no tweaks loaded");
  } else {
    std::vector<std::string> problems;
    substrate::Process process{{"com.apple.springboard", "com.apple.UIKit", "com.apple.Foundation"},
                               argc > 0 ? lastPathComponent(argv[0]) : "",
                               [](const std::string& name) { return objc_lookUpClass(name.c_str()) != nullptr; }};
    tweaks = substrate::loadTweaks(process, &problems);
    for (auto& p : problems) log(p);
    for (auto& t : tweaks) log("loaded " + t);
    device::logHookOutcomes();
  }
  // The app's own launch, after the tweaks.
  device::serveHost(*conn, device::kSpringBoardName, handle);
  log("SpringBoard is up (iOS " + version + ")");
  device::checkIn(*conn, "SpringBoard");
  // Each turn of the loop drains what it autoreleased, as a run loop's turn does.
  for (;;) {
    AutoreleasePool turn;
    RunLoop::main().runOnce(3600);
  }
}
