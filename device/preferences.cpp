// preferences.cpp — the device's Settings app: a page tree from data, list controllers holding
// their tables, the navigation stack, the root page's search, alerts, and prefs: URLs.
#include <cmath>
#include <fstream>
#include <sstream>

#include "hostkit/controls.h"
#include "common.h"
#include "devicekit/json.h"
#include "launchd.h"
#include "sync.h"
#include "pane.h"
#include "screen/geometry.h"
#include "devicekit/injection.h"
#include "host/plist.h"
#include "hostkit/settings_app.h"
#include "devicekit/text.h"
#include "devicekit/run_loop.h"
#include "devicekit/sys.h"
#include "host/uikit.h"

namespace {

using device::log;

bus::Connection* conn = nullptr;
Ref<UINavigationController> navigation;
Ref<PSListController> rootList;
Class rootListClass;

std::string text(id s) {
  auto* str = obj_cast<NSString>(s);
  return str ? str->utf8() : "";
}

// Each page is a dictionary {id, title, rows}; its specifier keeps it as its userInfo.
Ref<PSSpecifier> specifierOf(NSDictionary* page) {
  auto specifier = PSSpecifier::make(text(page->objectForKey(u"id")), text(page->objectForKey(u"title")));
  specifier->userInfo = page;
  return specifier;
}
std::string idOf(const PSListController* list) { return list && list->specifier ? text(list->specifier->identifier) : ""; }
std::string titleOf(const PSListController* list) { return list && list->specifier ? text(list->specifier->name) : ""; }
PSSpecifier* rowSpecifier(const StrongId& cell) { return static_cast<PSTableCell*>(cell.get())->specifier; }

// The framework's list controllers hold _table; the root list's class has the search.
void defineClasses() {
  PSListController::declareTable(PSListController::cls());
  rootListClass = objc_defineClass("PSUIPrefsListController", PSListController::cls(), nullptr);
  PSListController::offerSearchController(rootListClass);
  PSURLManager::cls();
  PreferencesAppController::cls();
  PreferencesAppController::setLaunchAction([](id) -> BOOL {
    navigation = makeInstance<UINavigationController>();
    send<"pushViewController:animated:">(navigation, rootList.get(), NO);
    return YES;
  });
}

Ref<PSListController> makeList(Class cls, Ref<PSSpecifier> specifier) {
  auto list = PSListController::make(cls);
  list->specifier = specifier;
  auto* page = obj_cast<NSDictionary>(specifier->userInfo.get());
  if (auto* rows = page ? obj_cast<NSArray>(page->objectForKey(u"rows")) : nullptr)
    for (auto& r : rows->items()) list->addRow(specifierOf(obj_cast<NSDictionary>(r.get())));
  return list;
}

// A page's table is as tall as the screen shows it (see screen/geometry.h).
void fitToScreen(PSListController* list, bool rootPage) {
  list->table->width = screen::kWidth;
  list->table->visibleHeight = screen::tableHeight(rootPage);
}

PSListController* top() {
  return navigation && !navigation->stack.empty() ? static_cast<PSListController*>(navigation->stack.back().get()) : nullptr;
}

// A tap on the row `id` of the current page opens the page of its specifier.
bool push(const std::string& id) {
  PSListController* current = top();
  if (!current || pane::isPage(current)) return false;  // a pane's rows open no page
  for (auto& cell : current->table->cells)
    if (text(rowSpecifier(cell)->identifier) == id) {
      Ref<PSListController> page = pane::pageFor(rowSpecifier(cell));
      if (!page) page = makeList(PSListController::cls(), rowSpecifier(cell));
      fitToScreen(page, false);
      send<"pushViewController:animated:">(navigation, page.get(), YES);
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

void takeURLs() {
  int status;
  std::string out, error;
  if (!conn->call(device::kLaunchdName, {"take-urls"}, &status, &out, &error, 10)) return;
  std::stringstream lines(out);
  for (std::string url; std::getline(lines, url);)
    if (!url.empty()) openURL(url);
}

UIAlertController* visibleAlert() {
  if (!navigation) return nullptr;
  for (auto it = navigation->stack.rbegin(); it != navigation->stack.rend(); ++it)
    if (auto* alert = obj_cast<UIAlertController>(static_cast<UIViewController*>(it->get())->presentedViewController.get()))
      return alert;
  return nullptr;
}

// The search as the screen shows it: the root page's field, which no other page has.
bool searchOnScreen() { return top() == rootList.get(); }
bool searchFocused() { return UIApplication::sharedApplication()->firstResponder.get() == rootList->search->searchBar.get(); }

std::string searchState() {
  if (!searchOnScreen()) return "none on this page";
  UISearchBar* bar = rootList->search->searchBar;
  return std::string(rootList->search->active ? "active" : "inactive") + (searchFocused() ? ", focused" : "") +
         ", text \"" + hostkit::visible(text(bar->text)) + "\"" + (bar->allSelected ? " (selected)" : "");
}

// searchActive, searchFocused, searchText, searchTextSelected: null on a page without the field.
void writeSearchState(json::Writer& w) {
  UISearchBar* bar = rootList->search->searchBar;
  bool shown = searchOnScreen();
  auto value = [&](const char* key, auto v) {
    w.key(key);
    if (shown) w.value(v);
    else w.null();
  };
  value("searchActive", rootList->search->active);
  value("searchFocused", searchFocused());
  value("searchText", text(bar->text));
  value("searchTextSelected", bar->allSelected);
}

std::string stateOutput(bool json) {
  PSListController* t = top();
  double offset = t ? t->table->contentOffset : 0;
  UIAlertController* alert = visibleAlert();
  if (json) {
    json::Writer w;
    w.beginObject().key("running").value(true).key("pages").beginArray();
    for (auto& c : navigation->stack) w.value(idOf(static_cast<PSListController*>(c.get())));
    w.endArray().key("titles").beginArray();
    for (auto& c : navigation->stack) w.value(titleOf(static_cast<PSListController*>(c.get())));
    w.endArray();
    writeSearchState(w);
    w.key("scrollOffset").value(offset);
    if (t) w.key("rowHeight").value(t->table->rowHeight).key("visibleHeight").value(t->table->visibleHeight);
    w.key("rows").beginArray();
    if (t)
      for (auto& cell : t->table->cells)
        w.beginObject().key("id").value(text(rowSpecifier(cell)->identifier)).key("label").value(text(rowSpecifier(cell)->name)).endObject();
    w.endArray().key("alert");
    if (alert) {
      w.beginObject().key("title").value(text(alert->title)).key("message").value(text(alert->message)).key("buttons").beginArray();
      for (auto& a : alert->actions) w.value(text(a->title));
      w.endArray().endObject();
    } else {
      w.null();
    }
    pane::describe(t, w);
    w.endObject();
    return w.str() + "\n";
  }
  std::string pages;
  for (auto& c : navigation->stack) pages += (pages.empty() ? "" : " > ") + idOf(static_cast<PSListController*>(c.get()));
  std::string out = "Settings app: running\n  pages: " + hostkit::visible(pages) + "\n  search: " + searchState() +
                    "\n  scroll offset: " + std::to_string(long(offset)) + "\n";
  if (alert) {
    out += "  alert: " + hostkit::visible(text(alert->title)) + "\n";
    std::stringstream msg(text(alert->message));
    for (std::string line; std::getline(msg, line);) out += "    | " + hostkit::visible(line) + "\n";
    out += "    buttons:";
    for (auto& a : alert->actions) out += " [" + hostkit::visible(text(a->title)) + "]";
    out += "\n";
  } else {
    out += "  alert: none\n";
  }
  return out + pane::describe(t);
}

void longPress(const std::string& rowId, double seconds, bus::Connection::Reply reply) {
  PSListController* t = top();
  UITableView* table = t->table;
  size_t row = 0;
  while (row < table->cells.size() && text(rowSpecifier(table->cells[row])->identifier) != rowId) ++row;
  if (row == table->cells.size()) return reply(1, "no row " + rowId + " on the page " + idOf(t) + "\n");
  // Scroll the row into view, as a finger would, then press its middle.
  double rowTop = table->rowHeight * double(row);
  if (rowTop < table->contentOffset || rowTop + table->rowHeight > table->contentOffset + table->visibleHeight)
    table->contentOffset = std::min(table->maxOffset(), rowTop);
  Ref<UITableView> keep(table);
  keep->touchDown(keep->centerOfRow(row));
  log("long press on " + rowId + " for " + std::to_string(seconds).substr(0, 4) + " s");
  RunLoop::main().addTimer(seconds, [keep, reply] {
    keep->touchUp();
    reply(0, "");
  });
}

void handle(std::vector<std::string> args, bus::Connection::Reply reply) {
  bool json = false;
  std::vector<std::string> a;
  for (auto& x : args) (x == "--json" ? json = true : (a.push_back(x), false));
  std::string cmd = a.empty() ? "" : a[0];
  if (cmd == "state") return reply(0, stateOutput(json));
  if (pane::handle(top(), a, reply)) return;
  if (cmd == "open-url" && a.size() == 2) {
    openURL(a[1]);
    return reply(0, "");
  }
  if (cmd == "tap-row" && a.size() == 2) {
    if (!push(a[1])) return reply(1, "no row " + a[1] + " on this page\n");
    return reply(0, "");
  }
  if (cmd == "scroll" && a.size() == 2) {
    if (PSListController* t = top()) t->table->contentOffset = std::min(t->table->maxOffset(), std::max(0.0, std::atof(a[1].c_str())));
    return reply(0, "");
  }
  if (cmd == "type" && a.size() == 2) {
    if (!searchOnScreen()) return reply(1, "this page has no search field: the root page has it\n");
    UISearchBar* bar = rootList->search->searchBar;
    send<"becomeFirstResponder", BOOL>(bar);
    bar->text = NSString::withUTF8(a[1]);
    return reply(0, "");
  }
  if (cmd == "longpress" && a.size() >= 2) return longPress(a[1], a.size() > 2 ? std::atof(a[2].c_str()) : 0.5, reply);
  if (cmd == "tap" && a.size() == 2) {
    UIAlertController* alert = visibleAlert();
    if (!alert) return reply(1, "no alert is shown\n");
    if (!alert->choose(a[1])) return reply(1, "the alert has no button " + a[1] + "\n");
    log("tapped " + a[1]);
    return reply(0, "");
  }
  reply(2, "Settings app: unknown request\n");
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

int main(int argc, char** argv) {
  conn = &device::connectHost("Preferences");
  hostkit::setSystemVersion(device::systemVersion(device::here()));
  std::string board = device::here().pasteboardFile();
  hostkit::setPasteboardStore({[board](const NSString* s) { device::writeFileAtomically(board, s ? s->utf8() : ""); },
                          [board] {
                            auto bytes = sys::readFile(board);
                            return bytes ? NSString::withUTF8(*bytes) : Ref<NSString>();
                          }});
  defineClasses();
  auto bytes = sys::readFile(device::here().pagesFile());
  auto tree = bytes ? ref_cast<NSDictionary>(plist::read(*bytes)) : nullptr;
  if (!tree) {
    std::fprintf(stderr, "Preferences: cannot read the page tree %s\n", device::here().pagesFile().c_str());
    return 1;
  }
  rootList = makeList(rootListClass, specifierOf(tree));
  fitToScreen(rootList, true);
  pane::load(device::here(), rootList.get());
  rootList->search = UISearchController::make();
  PSURLManager::sharedManager()->topLevelController = rootList;

  // Tweaks load before the app's own launch.
  std::vector<std::string> problems;
  for (auto& t : substrate::loadTweaks(hostProcess({"com.apple.Preferences", "com.apple.UIKit", "com.apple.Foundation"}), &problems))
    log("loaded " + t);
  for (auto& p : problems) log(p);
  NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
      NSString::withUTF8(device::kURLsPendingNotification), nil, NSOperationQueue::mainQueue(),
      [](NSNotification*) { takeURLs(); });

  StrongId app = makeInstance<PreferencesAppController>();
  send<"application:didFinishLaunchingWithOptions:", BOOL>(app, UIApplication::sharedApplication(), nil);
  log("finished launching");
  takeURLs();
  device::serveHost(*conn, device::kPreferencesName, handle);
  device::checkIn(*conn, "Preferences");
  (void)argc;
  (void)argv;
  RunLoop::main().run();
}
