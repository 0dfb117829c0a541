// settings_app.cpp — the device's Settings app on GNUstep: a page tree from data, list
// controllers holding their tables, the navigation stack, the root page's search, alerts and
// prefs: URLs, over the Preferences and UIKit stand-ins, with the tweaks the injection loader
// loads before the app's launch.
#include <HostInterface.hpp>
#include <StandInControls.h>
#include <foundation.h>
#include <substrate.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common.h"
#include "devicekit/injection.h"
#include "devicekit/run_loop.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"
#include "objc_values.h"
#include "pane.h"
#include "property_list.h"
#include "screen/geometry.h"
#include "utf8_text.h"
#include "sync.h"

namespace {

using device::isKind;
using device::log;
using device::utf8;

bus::Connection* conn = nullptr;
GlobalRef<objc_object> application;  // the PreferencesAppController
GlobalRef<objc_object> navigation;
GlobalRef<objc_object> rootList;
GlobalRef<objc_object> rootSpecifier;  // the page tree's root: its id and title, which the root list's own has not
Class rootListClass = nullptr;

Class named(const char* name) { return objc_getClass(name); }
StrongId make(Class cls) { return send<"new", StrongId>(classObject(cls)); }
id valueOf(id dictionary, const NSString* key) {
  return isKind(dictionary, "NSDictionary") ? send<"objectForKey:", id>(dictionary, key) : nullptr;
}

// Each page is a dictionary {id, title, rows}; its specifier keeps it as its userInfo.
StrongId specifierOf(id page) {
  StrongId specifier = StrongId::adopt(FLSpecifierCreate(asId(settings::string(utf8(valueOf(page, NSSTR("id"))))),
                                                         asId(settings::string(utf8(valueOf(page, NSSTR("title")))))));
  FLSpecifierSetUserInfo(specifier, page);
  return specifier;
}
// The root list, as the Settings app makes it, was opened for no specifier; the page tree's root
// names it.
id pageSpecifierOf(id list) { return list == rootList.get() ? rootSpecifier.get() : FLListControllerSpecifier(list); }
std::string idOf(id list) { return utf8(send<"identifier", id>(pageSpecifierOf(list))); }
std::string titleOf(id list) { return utf8(send<"name", id>(pageSpecifierOf(list))); }
id rowSpecifier(id cell) { return send<"specifier", id>(cell); }

id tableOf(id list) { return FLListControllerTable(list); }
id cellsOf(id list) { return FLTableViewCells(tableOf(list)); }
NSUInteger countOf(id array) { return send<"count", NSUInteger>(array); }
id at(id array, NSUInteger i) { return send<"objectAtIndex:", id>(array, i); }

// The framework's list controllers hold _table; the root list's class has the search.
void defineClasses() {
  FLListControllerDeclareTable(named("PSListController"));
  rootListClass = FLDefineSubclass(named("PSListController"), "PSUIPrefsListController");
  FLListControllerOfferSearchController(rootListClass);
  FLAppControllerSetLaunchAction(
      [](id, void*) {
        navigation = make(named("PSUIPrefsRootController"));
        FLAppControllerSetRootController(navigation);
        send<"pushViewController:animated:">(navigation, rootList, NO);
        return true;
      },
      nullptr);
}

StrongId makeList(Class cls, const StrongId& specifier) {
  StrongId list = make(cls);
  FLListControllerSetSpecifier(list, specifier);
  id rows = valueOf(FLSpecifierUserInfo(specifier), NSSTR("rows"));
  if (isKind(rows, "NSArray"))
    for (NSUInteger i = 0, n = countOf(rows); i < n; ++i) FLListControllerAddRow(list, specifierOf(at(rows, i)));
  return list;
}

// A page's table is as tall as the screen shows it (see screen/geometry.h).
void fitToScreen(id list, bool rootPage) {
  FLTableViewSetWidth(tableOf(list), screen::kWidth);
  FLTableViewSetVisibleHeight(tableOf(list), screen::tableHeight(rootPage));
}

id stack() { return FLNavigationControllerStack(navigation); }
id top() { return navigation && countOf(stack()) ? send<"lastObject", id>(stack()) : nullptr; }

// A tap on the row `rowId` of the current page opens the page of its specifier.
bool push(const std::string& rowId) {
  id current = top();
  if (!current || pane::isPage(current)) return false;  // a pane's rows open no page
  id cells = cellsOf(current);
  for (NSUInteger i = 0, n = countOf(cells); i < n; ++i) {
    StrongId specifier(rowSpecifier(at(cells, i)));
    if (utf8(send<"identifier", id>(specifier)) != rowId) continue;
    StrongId page = pane::pageFor(specifier);
    if (!page) page = makeList(named("PSListController"), specifier);
    fitToScreen(page, false);
    send<"pushViewController:animated:">(navigation, page, YES);
    return true;
  }
  return false;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// prefs:root=ROOT[&path=A/B...]: the page of ROOT, then each path segment below it. What is not
// found stays where the walk got to (an unknown root stays on the root page).
void openURL(const std::string& url) {
  if (!navigation || url.rfind("prefs:", 0) != 0) return;
  std::string query = url.substr(6), root, path;
  std::stringstream parts(query);
  for (std::string part; std::getline(parts, part, '&');) {
    if (part.rfind("root=", 0) == 0) root = percentDecode(part.substr(5));
    if (part.rfind("path=", 0) == 0) path = percentDecode(part.substr(5));
  }
  send<"popToRootViewControllerAnimated:", StrongId>(navigation, NO);
  std::vector<std::string> ids{root};
  std::stringstream segments(path);
  for (std::string seg; std::getline(segments, seg, '/');) ids.push_back(seg);
  std::string reached;
  for (auto& id : ids) {
    if (id.empty() || !push(id)) break;
    reached += (reached.empty() ? "" : "/") + id;
  }
  log("opened " + url + " -> " + (reached.empty() ? "root page" : reached));
}

id visibleAlert() {
  if (!navigation) return nullptr;
  for (NSUInteger i = countOf(stack()); i-- > 0;) {
    id presented = send<"presentedViewController", id>(at(stack(), i));
    if (isKind(presented, "UIAlertController")) return presented;
  }
  return nullptr;
}

// The search as the screen shows it: the root page's field, which no other page has.
id searchController() { return FLListControllerSearchController(rootList); }
id searchBar() { return send<"searchBar", id>(searchController()); }
bool searchOnScreen() { return top() == rootList.get(); }
bool searchActive() { return send<"isActive", BOOL>(searchController()); }
bool searchFocused() { return FLApplicationFirstResponder() == searchBar(); }
std::string searchText() { return utf8(send<"text", id>(searchBar())); }


answers::SettingsApp stateAnswer() {
  id t = top();
  answers::SettingsApp s;
  NSUInteger depth = countOf(stack());
  for (NSUInteger i = 0; i < depth; ++i) {
    s.pages.push_back(idOf(at(stack(), i)));
    s.titles.push_back(devicekit::shortened(titleOf(at(stack(), i))));
  }
  if (searchOnScreen()) s.search = answers::Search{searchActive(), searchFocused(), FLSearchBarAllSelected(searchBar()), searchText()};
  s.scrollOffset = t ? FLTableViewContentOffset(tableOf(t)) : 0;
  if (t) {
    s.rowHeight = FLTableViewRowHeight(tableOf(t));
    s.visibleHeight = FLTableViewVisibleHeight(tableOf(t));
    for (NSUInteger i = 0, n = countOf(cellsOf(t)); i < n; ++i) {
      id specifier = rowSpecifier(at(cellsOf(t), i));
      s.rows.push_back(answers::Row{utf8(send<"identifier", id>(specifier)),
                                    devicekit::shortened(utf8(send<"name", id>(specifier))), pane::iconOf(specifier)});
    }
  }
  if (id alert = visibleAlert()) s.alert = device::alertAnswer(alert);
  s.pane = pane::stateOf(t);
  return s;
}

void longPress(const std::string& rowId, double seconds, bus::Connection::Reply reply) {
  id t = top();
  StrongId table(tableOf(t));
  id cells = FLTableViewCells(table);
  NSUInteger row = 0, n = countOf(cells);
  while (row < n && utf8(send<"identifier", id>(rowSpecifier(at(cells, row)))) != rowId) ++row;
  if (row == n) return reply(1, "no row " + rowId + " on the page " + idOf(t) + "\n");
  // Scroll the row into view, as a finger would, then press its middle.
  double height = FLTableViewRowHeight(table), rowTop = height * double(row), offset = FLTableViewContentOffset(table);
  if (rowTop < offset || rowTop + height > offset + FLTableViewVisibleHeight(table))
    FLTableViewSetContentOffset(table, std::min(FLTableViewMaxOffset(table), rowTop));
  FLViewTouchDown(table, FLTableViewCenterOfRow(table, row));
  log("long press on " + rowId + " for " + std::to_string(seconds).substr(0, 4) + " s");
  RunLoop::main().addTimer(seconds, [table, reply] {
    FLViewTouchUp(table);
    reply(0, "");
  });
}

void handle(std::vector<std::string> a, bus::Connection::Reply reply) {
  AutoreleasePool pool;
  std::string cmd = a.empty() ? "" : a[0];
  if (cmd == "state") return reply(0, answers::toJson(stateAnswer()));
  if (cmd == "hooks") return reply(0, device::hookOutcomesJson());
  if (pane::handle(top(), a, reply)) return;
  if (cmd == "open-url" && a.size() == 2) {  // launchd hands the running app a URL to open
    openURL(a[1]);
    return reply(0, "");
  }
  if (cmd == "tap-row" && a.size() == 2) {
    if (!push(a[1])) return reply(1, "no row " + a[1] + " on this page\n");
    return reply(0, "");
  }
  if (cmd == "scroll" && a.size() == 2) {
    if (id t = top())
      FLTableViewSetContentOffset(tableOf(t), std::min(FLTableViewMaxOffset(tableOf(t)), std::max(0.0, std::atof(a[1].c_str()))));
    return reply(0, "");
  }
  if (cmd == "type" && a.size() == 2) {
    if (!searchOnScreen()) return reply(1, "this page has no search field: the root page has it\n");
    id bar = searchBar();
    send<"becomeFirstResponder", BOOL>(bar);
    // The typed text replaces the field's; a selection of the whole text stays as it was.
    bool selected = FLSearchBarAllSelected(bar);
    send<"setText:">(bar, settings::string(a[1]));
    if (selected) send<"selectAll:">(bar, nil);
    return reply(0, "");
  }
  if (cmd == "longpress" && a.size() >= 2) return longPress(a[1], a.size() > 2 ? std::atof(a[2].c_str()) : 0.5, reply);
  if (cmd == "tap" && a.size() == 2) {
    id alert = visibleAlert();
    if (!alert) return reply(1, "no alert is shown\n");
    if (!FLAlertControllerChoose(alert, asId(settings::string(a[1])))) return reply(1, "the alert has no button " + a[1] + "\n");
    log("tapped " + a[1]);
    return reply(0, "");
  }
  reply(2, "Settings app: unknown request\n");
}

// The device-wide pasteboard: a file of the device, read whenever the app asks.
void writePasteboard(id string, void* file) { device::writeFileAtomically(*static_cast<std::string*>(file), utf8(string)); }
id readPasteboard(void* file) {
  auto bytes = sys::readFile(*static_cast<std::string*>(file));
  return bytes ? send<"autorelease", id>(settings::string(*bytes).release()) : nullptr;
}

std::string lastPathComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The phone's file system is the device's root: a bundle a tweak opens by its phone path (the
// pane's, for its texts) is the one under the root. A path already under the root (the app's own
// bundle), and one the device has not (GNUstep's own resources, which it opens as bundles too),
// are taken as they are.
id (*originalInitWithPath)(id, SEL, id) = nullptr;
id initBundleOnDevice(id bundle, SEL cmd, id path) {
  std::string p = utf8(path);
  const std::string& root = sys::deviceRoot();
  bool phonePath = !p.empty() && p[0] == '/' && !(p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
  std::error_code ec;
  bool onDevice = phonePath && std::filesystem::is_directory(sys::devicePath(p), ec);
  return originalInitWithPath(bundle, cmd, onDevice ? asId(settings::string(sys::devicePath(p)).get()) : path);
}

// The user's language, as the phone's apps read it: NSBundle picks a bundle's .lproj by it, and
// English where the bundle has not the device's.
void speakTheDevicesLanguage() {
  StrongId languages = send<"arrayWithObjects:count:", StrongId>(
      classObject(named("NSArray")),
      std::array<id, 2>{asId(settings::string(device::language(device::here())).get()), asId(NSSTR("en"))}.data(), NSUInteger{2});
  send<"setUserLanguages:">(classObject(named("NSUserDefaults")), languages);
  MSHookMessageEx(named("NSBundle"), sel_registerName("initWithPath:"), reinterpret_cast<IMP>(initBundleOnDevice),
                  reinterpret_cast<IMP*>(&originalInitWithPath));
}

// Everything up to the main loop; false when the app cannot start (the message is out).
bool start(int argc, char** argv) {
  AutoreleasePool pool;
  conn = &device::connectHost("Preferences");
  FLDeviceSetSystemVersion(asId(settings::string(device::systemVersion(device::here()))));
  speakTheDevicesLanguage();
  FLApplicationSetClass(named("PreferencesAppController"));
  static std::string board = device::here().pasteboardFile();
  FLPasteboardSetStore(writePasteboard, readPasteboard, &board);
  defineClasses();
  auto bytes = sys::readFile(device::here().pagesFile());
  StrongId tree = bytes ? settings::readPropertyList(*bytes) : nullptr;
  if (!isKind(tree, "NSDictionary")) {
    std::fprintf(stderr, "Preferences: cannot read the page tree %s\n", device::here().pagesFile().c_str());
    return false;
  }
  StrongId root = specifierOf(tree);
  rootSpecifier = root;
  rootList = makeList(rootListClass, root);
  FLListControllerSetSpecifier(rootList, nil);
  fitToScreen(rootList, true);
  pane::load(device::here(), rootList);
  FLListControllerSetSearchController(rootList, make(named("UISearchController")));
  FLURLManagerSetTopLevelController(rootList);

  // Tweaks load before the app's own launch.
  std::vector<std::string> problems;
  substrate::Process process{{"com.apple.Preferences", "com.apple.UIKit", "com.apple.Foundation"},
                             argc > 0 ? lastPathComponent(argv[0]) : "",
                             [](const std::string& name) { return objc_lookUpClass(name.c_str()) != nullptr; }};
  for (auto& t : substrate::loadTweaks(process, &problems)) log("loaded " + t);
  for (auto& p : problems) log(p);
  device::logHookOutcomes();

  // The app's application object is its own delegate, as the Settings app's is.
  application = send<"sharedApplication", StrongId>(classObject(named("UIApplication")));
  send<"application:didFinishLaunchingWithOptions:", BOOL>(application, application, nil);
  log("finished launching");
  // A launch to open a URL carries it, as the launch options' URL: opened before the app
  // answers anyone.
  if (argc > 1) openURL(argv[1]);
  device::serveHost(*conn, device::kPreferencesName, handle);
  device::checkIn(*conn, "Preferences");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!start(argc, argv)) return 1;
  // The main loop drains no autorelease pool of its own, and what runs on it (requests, the
  // tweak's timers and notifications) hands back objects it does not own: each turn runs
  // inside a pool of its own, as a turn of an app's run loop does.
  for (;;) {
    AutoreleasePool turn;
    RunLoop::main().runOnce(3600);
  }
}
