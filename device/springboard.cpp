// springboard.cpp — the device's home screen: icons with their stock shortcut items, the
// shortcut menu of the running iOS generation, activation, apps and prefs: URLs.
#include <filesystem>
#include <map>
#include <sstream>

#include "hostkit/controls.h"
#include "common.h"
#include "devicekit/json.h"
#include "launchd.h"
#include "sync.h"
#include "devicekit/injection.h"
#include "devicekit/run_loop.h"
#include "hostkit/springboard.h"
#include "devicekit/text.h"
#include "host/task.h"
#include "host/uikit.h"

namespace {

using device::log;

struct Icon {
  std::string bundle, name;
  bool dock = false;     // in the dock, not on the page of icons
  bool classic = false;  // its view answers the older bundle-identifier method
  std::vector<std::pair<std::string, std::string>> stock;  // title, type
  StrongId view;                                           // iOS 13 and later: an icon view
  Ref<SBUIAppIconForceTouchControllerDataProvider> provider;  // before 13
};

struct OpenMenu {
  Icon* icon = nullptr;
  Ref<NSArray> items;
  std::vector<std::string> drawn;
};

bus::Connection* conn = nullptr;
bool modern = true;
bool safeMode = false;
std::vector<std::string> tweaks;
std::vector<Icon> icons;
OpenMenu menu;
std::string front;  // the app in front: "" for the home screen

Icon* findIcon(const std::string& bundle) {
  for (Icon& i : icons)
    if (i.bundle == bundle) return &i;
  return nullptr;
}

void defineIcons() {
  // Icon views answer one of the two bundle-identifier methods, as on the device.
  Class appIconView = objc_defineClass("SBHApplicationIconView", SBIconView::cls(), nullptr);
  SBIconView::offerBundleIdentifierForShortcuts(appIconView);
  Class classicIconView = objc_defineClass("SBClassicIconView", SBIconView::cls(), nullptr);
  SBIconView::offerBundleIdentifier(classicIconView);
  auto icon = [](const char* bundle, const char* name, bool dock, std::vector<std::pair<std::string, std::string>> stock) {
    Icon i;
    i.bundle = bundle;
    i.name = name;
    i.dock = dock;
    i.stock = std::move(stock);
    return i;
  };
  const std::string s = "com.apple.Preferences.";
  // The page of icons, row by row, then the dock.
  icons = {
      icon("com.apple.mobilecal", "Calendar", false, {{"New Event", "com.apple.mobilecal.newevent"}}),
      icon("com.apple.mobileslideshow", "Photos", false,
           {{"Most Recent", "com.apple.photos.shortcuts.recentphoto"}, {"Search", "com.apple.photos.shortcuts.search"}}),
      icon("com.apple.camera", "Camera", false,
           {{"Take Selfie", "com.apple.camera.shortcuts.selfie"}, {"Record Video", "com.apple.camera.shortcuts.video"}}),
      icon("com.apple.mobilemail", "Mail", false,
           {{"New Message", "com.apple.mobilemail.compose"}, {"Search", "com.apple.mobilemail.search"}}),
      icon("com.apple.mobiletimer", "Clock", false,
           {{"Create Alarm", "com.apple.mobiletimer.alarm"}, {"Start Timer", "com.apple.mobiletimer.timer"}}),
      icon("com.apple.Maps", "Maps", false, {{"Mark My Location", "com.apple.Maps.mark"}}),
      icon("com.apple.weather", "Weather", false, {}),
      icon("com.apple.mobilenotes", "Notes", false, {{"New Note", "com.apple.mobilenotes.newnote"}}),
      icon("com.apple.MobileSMS", "Messages", true, {{"New Message", "com.apple.MobileSMS.compose"}}),
      icon("com.apple.mobilesafari", "Safari", true,
           {{"New Tab", "com.apple.mobilesafari.shortcut.openNewTab"},
            {"New Private Tab", "com.apple.mobilesafari.shortcut.openNewPrivateTab"},
            {"Show Reading List", "com.apple.mobilesafari.shortcut.showReadingList"}}),
      icon("com.apple.Music", "Music", true, {{"Search", "com.apple.Music.search"}, {"Play Radio", "com.apple.Music.radio"}}),
      icon("com.apple.Preferences", "Settings", true,
           {{"Bluetooth", s + "bluetooth"}, {"Wi-Fi", s + "wifi"}, {"Cellular Data", s + "cellular"}, {"Battery", s + "battery"}}),
  };
  findIcon("com.apple.Music")->classic = true;
  for (Icon& icon : icons) {
    std::vector<StrongId> stock;
    for (auto& [title, type] : icon.stock) stock.push_back(SBSApplicationShortcutItem::make(title, type, icon.bundle));
    Ref<NSArray> list = NSArray::withObjects(stock);
    auto view = ref_cast<SBIconView>(class_createInstance(icon.classic ? classicIconView : appIconView));
    view->bundleIdentifier = NSString::withUTF8(icon.bundle);
    view->stockItems = list;
    icon.view = view;
    icon.provider = ref_cast<SBUIAppIconForceTouchControllerDataProvider>(
        class_createInstance(SBUIAppIconForceTouchControllerDataProvider::cls()));
    icon.provider->bundleIdentifier = view->bundleIdentifier;
    icon.provider->stockItems = list;
  }
}

std::string text(const NSString* s) { return s ? s->utf8() : ""; }

// iOS 13 and later: entry `index` of an icon's menu is drawn by an action view, made for the
// entry with its title the first time the menu has that many entries, and reused each time the
// menu opens again, its title updated with setTitle:, as a collection view reuses its cells. The
// menu shows what the view holds.
std::map<std::string, std::vector<StrongId>> actionViews;  // by bundle identifier

std::string drawAction(const Icon& icon, size_t index, SBSApplicationShortcutItem* shortcut) {
  auto& views = actionViews[icon.bundle];
  if (index < views.size()) {
    send<"setTitle:">(views[index], shortcut->localizedTitle.get());
  } else {
    StrongId view = class_createInstance(ContextMenuActionView::cls());
    views.push_back(send<"initWithTitle:subtitle:image:", StrongId>(view, shortcut->localizedTitle.get(),
                                                                    shortcut->localizedSubtitle.get(), nil));
  }
  return text(obj_cast<NSString>(send<"title", StrongId>(views[index]).get()));
}

// Long-press on an icon: ask for the shortcut items and draw each entry.
void openMenu(Icon& icon) {
  front.clear();  // the icon is pressed on the home screen
  menu = OpenMenu{&icon, nullptr, {}};
  StrongId items = modern ? send<"applicationShortcutItems", StrongId>(icon.view)
                          : send<"applicationShortcutItems", StrongId>(icon.provider);
  menu.items = ref_cast<NSArray>(items);
  if (!menu.items) return;
  for (auto& item : menu.items->items()) {
    auto* shortcut = obj_cast<SBSApplicationShortcutItem>(item.get());
    if (modern) {
      menu.drawn.push_back(drawAction(icon, menu.drawn.size(), shortcut));
    } else {
      auto action = ref_cast<SBUIAction>(class_createInstance(SBUIAction::cls()));
      send<"initWithTitle:subtitle:image:badgeView:handler:", StrongId>(action, shortcut->localizedTitle.get(),
                                                                        shortcut->localizedSubtitle.get(), nil, nil,
                                                                        nil);
      menu.drawn.push_back(text(action->title));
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

// What the platform's activation does: bring up the item's app.
void bringUp(const std::string& bundle) {
  if (bundle == "com.apple.Preferences") {
    bool refused = false;
    std::string r = launchd({"launch", bundle}, &refused);
    if (refused) log("could not bring up " + bundle + ": " + firstLine(r));
    else log("brought up " + bundle + (r == "launched\n" ? " (launching it)" : ""));
    if (!refused) front = bundle;
  } else {
    log("brought up " + bundle);
    front = bundle;
  }
}

// Choosing an entry: the menu closes, then the platform activates the shortcut.
void activate(StrongId item, Icon* icon) {
  if (modern) {
    send<"activateShortcut:withBundleIdentifier:forIconView:">(classObject(SBIconView::cls()), item.get(),
                                                               NSString::withUTF8(icon->bundle).get(), icon->view.get());
  } else {
    auto controller = ref_cast<SBUIAppIconForceTouchController>(class_createInstance(SBUIAppIconForceTouchController::cls()));
    controller->bundleIdentifier = NSString::withUTF8(icon->bundle);
    send<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:">(controller, nil, item.get());
  }
}

std::string menuOutput(bool json) {
  if (json) {
    json::Writer w;
    w.beginObject().key("bundle").value(menu.icon ? menu.icon->bundle : "").key("entries").beginArray();
    for (auto& d : menu.drawn) w.value(d);
    w.endArray().endObject();
    return w.str() + "\n";
  }
  std::string out = "Menu of " + (menu.icon ? menu.icon->name : std::string("?")) + ":\n";
  for (size_t i = 0; i < menu.drawn.size(); ++i) out += "  " + std::to_string(i + 1) + ". " + hostkit::visible(menu.drawn[i]) + "\n";
  if (menu.drawn.empty()) out += "  (no entries)\n";
  return out;
}

std::string stateOutput(bool json) {
  const char* generation = modern ? "13 or later" : "before 13";
  std::string version = UIDevice::currentDevice()->systemVersion()->utf8();
  if (json) {
    json::Writer w;
    w.beginObject().key("systemVersion").value(version).key("generation").value(generation);
    w.key("safeMode").value(safeMode).key("tweaks").beginArray();
    for (auto& t : tweaks) w.value(t);
    w.endArray().key("front");
    if (front.empty()) w.null();
    else w.value(front);
    w.key("icons").beginArray();
    for (auto& i : icons) w.beginObject().key("bundle").value(i.bundle).key("name").value(i.name).key("dock").value(i.dock).endObject();
    w.endArray().key("menu");
    if (!menu.icon) {
      w.null();
    } else {
      w.beginObject().key("bundle").value(menu.icon->bundle).key("entries").beginArray();
      for (auto& d : menu.drawn) w.value(d);
      w.endArray().endObject();
    }
    w.endObject();
    return w.str() + "\n";
  }
  std::string list;
  for (auto& t : tweaks) list += (list.empty() ? "" : ", ") + t;
  return "SpringBoard: iOS " + hostkit::visible(version) + " (" + generation + ")" + (safeMode ? ", SAFE MODE" : "") +
         "\n  tweaks loaded: " + (list.empty() ? "none" : hostkit::visible(list)) + "\n";
}

void handle(std::vector<std::string> args, bus::Connection::Reply reply) {
  bool json = false;
  std::vector<std::string> a;
  for (auto& x : args) (x == "--json" ? json = true : (a.push_back(x), false));
  std::string cmd = a.empty() ? "" : a[0];
  if (cmd == "menu") {
    Icon* icon = findIcon(a.size() > 1 ? a[1] : "com.apple.Preferences");
    if (!icon) {
      std::string all;
      for (auto& i : icons) all += (all.empty() ? "" : ", ") + i.bundle;
      return reply(1, "no icon for " + a[1] + " (icons: " + all + ")\n");
    }
    openMenu(*icon);
    return reply(0, menuOutput(json));
  }
  if (cmd == "choose") {
    size_t n = a.size() > 1 ? std::strtoul(a[1].c_str(), nullptr, 10) : 0;
    if (!menu.icon) return reply(1, "no menu is open: long-press an icon first (menu [BUNDLE_ID])\n");
    if (n < 1 || n > menu.drawn.size())
      return reply(1, "the menu has entries 1 to " + std::to_string(menu.drawn.size()) + "\n");
    StrongId item(menu.items->objectAtIndex(n - 1));
    std::string drawn = menu.drawn[n - 1];
    Icon* icon = menu.icon;
    menu = OpenMenu{};
    log("chose \"" + drawn + "\" in the menu of " + icon->bundle);
    // The answer goes first: what the item does may well end this SpringBoard.
    reply(0, json ? json::Writer().beginObject().key("chose").value(drawn).endObject().str() + "\n" : "chose " + hostkit::visible(drawn) + "\n");
    RunLoop::main().perform([item, icon] { activate(item, icon); });
    return;
  }
  if (cmd == "state") return reply(0, stateOutput(json));
  if (cmd == "switch-to" && a.size() == 2) {  // the app switcher: a running app back in front
    menu = OpenMenu{};
    front = a[1];
    return reply(0, "");
  }
  if (cmd == "launch" && a.size() == 2) {  // a tap on an icon
    if (!findIcon(a[1])) return reply(1, "no icon for " + a[1] + "\n");
    log("tapped the icon of " + a[1]);
    menu = OpenMenu{};  // a tap outside an open menu closes it
    reply(0, "");
    RunLoop::main().perform([bundle = a[1]] { bringUp(bundle); });
    return;
  }
  reply(2, "SpringBoard: unknown request\n");
}

// The process as the injection loader sees it; the fixture classes exist before any tweak loads.
substrate::Process hostProcess(std::vector<std::string> bundles) {
  hostkit::registerFixtureClasses();
  Ref<NSArray> args = NSProcessInfo::processInfo()->arguments();
  auto* first = args ? obj_cast<NSString>(args->objectAtIndex(0)) : nullptr;
  return {std::move(bundles), first ? first->lastPathComponent()->utf8() : "",
          [](const std::string& name) { return objc_getClass(name.c_str()) != nullptr; }};
}

}  // namespace

int main() {
  conn = &device::connectHost("SpringBoard");
  std::string version = device::systemVersion(device::here());
  hostkit::setSystemVersion(version);
  modern = UIDevice::currentDevice()->systemVersion()->floatValue() >= 13.0f;
  hostkit::setURLHandler([](const NSURL* url) {
    std::string u = url->absoluteString->utf8();
    log("URL opened: " + u);
    if (u.rfind("prefs:", 0) != 0) return false;
    bool refused = false;
    std::string r = launchd({"launch", "com.apple.Preferences", u}, &refused);
    if (refused) log("could not open " + u + ": " + firstLine(r));
    else front = "com.apple.Preferences";
    return !refused;
  });
  hostkit::setActivationHandler([](SBSApplicationShortcutItem* item, const NSString* bundle) {
    std::string b = item->bundleIdentifierToLaunch ? item->bundleIdentifierToLaunch->utf8() : text(bundle);
    bringUp(b.empty() ? text(bundle) : b);
  });
  hostkit::setLaunchWatcher([](const NSTask::Launch& l) {
    std::string line = l.launchPath;
    for (auto& a : l.arguments) line += " " + a;
    log(std::string(l.started ? "started " : "could not start ") + line);
  });
  defineIcons();

  // A crash of the last SpringBoard leaves a marker: this start loads no tweaks.
  std::error_code ec;
  safeMode = std::filesystem::remove(device::here().safeModeMarker(), ec);
  if (safeMode) {
    log("started in safe mode: no tweaks loaded");
  } else {
    std::vector<std::string> problems;
    tweaks = substrate::loadTweaks(hostProcess({"com.apple.springboard", "com.apple.UIKit", "com.apple.Foundation"}), &problems);
    for (auto& p : problems) log(p);
    for (auto& t : tweaks) log("loaded " + t);
  }
  // The app's own launch, after the tweaks.
  device::serveHost(*conn, device::kSpringBoardName, handle);
  log("SpringBoard is up (iOS " + version + ")");
  device::checkIn(*conn, "SpringBoard");
  RunLoop::main().run();
}
