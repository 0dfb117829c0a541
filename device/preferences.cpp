// preferences.cpp — the device's Settings app: a page tree from data, list controllers holding
// their tables, the navigation stack, the root page's search, alerts, and prefs: URLs.
#include <cmath>
#include <fstream>
#include <sstream>

#include "hostkit/controls.h"
#include "common.h"
#include "hostkit/json.h"
#include "launchd.h"
#include "hostkit/injection.h"
#include "host/plist.h"
#include "hostkit/settings_app.h"
#include "host/runloop.h"
#include "host/sys.h"
#include "host/uikit.h"

namespace {

using device::log;

struct ListController : UIViewController {
  Ref<UITableView> table;
  Ref<NSDictionary> page;  // {id, title, rows}
  Ref<UISearchController> search;
};

bus::Connection* conn = nullptr;
Ref<UINavigationController> navigation;
Ref<ListController> rootList;

std::string text(id s) {
  auto* str = obj_cast<NSString>(s);
  return str ? str->utf8() : "";
}
NSArray* rowsOf(const NSDictionary* page) { return page ? obj_cast<NSArray>(page->objectForKey(u"rows")) : nullptr; }
std::string idOf(const NSDictionary* page) { return page ? text(page->objectForKey(u"id")) : ""; }

Class listClass, rootListClass, managerClass, appControllerClass;

void defineClasses() {
  listClass = objc_defineClass("PSListController", UIViewController::cls(), makeObject<ListController>);
  class_addIvar(listClass, "_table", memberOffset(&ListController::table), "@");
  rootListClass = objc_defineClass("PSUIPrefsListController", listClass, nullptr);
  addMethod(rootListClass, "spotlightSearchController",
            +[](id s, SEL) -> StrongId { return static_cast<ListController*>(s)->search; });
  managerClass = objc_defineClass("PSURLManager", NSObjectClass(), nullptr);
  addMethod(object_getClass(classObject(managerClass)), "sharedManager", +[](id, SEL) -> StrongId {
    static StrongId shared = class_createInstance(managerClass);
    return shared;
  });
  addMethod(managerClass, "topLevelController", +[](id, SEL) -> StrongId { return rootList; });
  appControllerClass = objc_defineClass("PreferencesAppController", UIResponder::cls(), nullptr);
  addMethod(appControllerClass, "application:didFinishLaunchingWithOptions:", +[](id, SEL, id, id) -> BOOL {
    navigation = ref_cast<UINavigationController>(class_createInstance(UINavigationController::cls()));
    send<"pushViewController:animated:">(navigation, rootList.get(), NO);
    return YES;
  });
}

Ref<ListController> makeList(Class cls, NSDictionary* page) {
  auto list = ref_cast<ListController>(class_createInstance(cls));
  list->page = page;
  list->table = ref_cast<UITableView>(class_createInstance(UITableView::cls()));
  if (NSArray* rows = rowsOf(page))
    for (auto& r : rows->items()) {
      auto* row = obj_cast<NSDictionary>(r.get());
      list->table->cells.push_back(PSTableCell::make(PSSpecifier::make(idOf(row), text(row->objectForKey(u"title")))));
    }
  return list;
}

ListController* top() {
  return navigation && !navigation->stack.empty() ? static_cast<ListController*>(navigation->stack.back().get()) : nullptr;
}

NSDictionary* child(const NSDictionary* page, const std::string& id) {
  if (NSArray* rows = rowsOf(page))
    for (auto& r : rows->items())
      if (idOf(obj_cast<NSDictionary>(r.get())) == id) return obj_cast<NSDictionary>(r.get());
  return nullptr;
}

bool push(const std::string& id) {
  ListController* current = top();
  NSDictionary* page = current ? child(current->page, id) : nullptr;
  if (!page) return false;
  send<"pushViewController:animated:">(navigation, makeList(listClass, page).get(), YES);
  return true;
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

std::string stateOutput(bool json) {
  UISearchBar* bar = rootList->search->searchBar;
  bool focused = UIApplication::sharedApplication()->firstResponder.get() == bar;
  ListController* t = top();
  double offset = t ? t->table->contentOffset : 0;
  UIAlertController* alert = visibleAlert();
  if (json) {
    json::Writer w;
    w.beginObject().key("running").value(true).key("pages").beginArray();
    for (auto& c : navigation->stack) w.value(idOf(static_cast<ListController*>(c.get())->page));
    w.endArray().key("searchActive").value(rootList->search->active).key("searchFocused").value(focused);
    w.key("searchText").value(text(bar->text)).key("searchTextSelected").value(bar->allSelected);
    w.key("scrollOffset").value(offset).key("alert");
    if (alert) {
      w.beginObject().key("title").value(text(alert->title)).key("message").value(text(alert->message)).key("buttons").beginArray();
      for (auto& a : alert->actions) w.value(text(a->title));
      w.endArray().endObject();
    } else {
      w.null();
    }
    w.endObject();
    return w.str() + "\n";
  }
  std::string pages;
  for (auto& c : navigation->stack) pages += (pages.empty() ? "" : " > ") + idOf(static_cast<ListController*>(c.get())->page);
  std::string out = "Settings app: running\n  pages: " + pages + "\n  search: " +
                    (rootList->search->active ? "active" : "inactive") + (focused ? ", focused" : "") +
                    ", text \"" + text(bar->text) + "\"" + (bar->allSelected ? " (selected)" : "") +
                    "\n  scroll offset: " + std::to_string(long(offset)) + "\n";
  if (alert) {
    out += "  alert: " + text(alert->title) + "\n";
    std::stringstream msg(text(alert->message));
    for (std::string line; std::getline(msg, line);) out += "    | " + line + "\n";
    out += "    buttons:";
    for (auto& a : alert->actions) out += " [" + text(a->title) + "]";
    out += "\n";
  } else {
    out += "  alert: none\n";
  }
  return out;
}

void longPress(const std::string& rowId, double seconds, bus::Connection::Reply reply) {
  ListController* t = top();
  UITableView* table = t->table;
  size_t row = 0;
  while (row < table->cells.size() && text(static_cast<PSTableCell*>(table->cells[row].get())->specifier->identifier) != rowId)
    ++row;
  if (row == table->cells.size()) return reply(1, "no row " + rowId + " on the page " + idOf(t->page) + "\n");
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
  if (cmd == "open-url" && a.size() == 2) {
    openURL(a[1]);
    return reply(0, "");
  }
  if (cmd == "tap-row" && a.size() == 2) {
    if (!push(a[1])) return reply(1, "no row " + a[1] + " on this page\n");
    return reply(0, "");
  }
  if (cmd == "scroll" && a.size() == 2) {
    if (ListController* t = top()) t->table->contentOffset = std::min(t->table->maxOffset(), std::max(0.0, std::atof(a[1].c_str())));
    return reply(0, "");
  }
  if (cmd == "type" && a.size() == 2) {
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
  rootList = makeList(rootListClass, tree);
  rootList->search = UISearchController::make();

  // Tweaks load before the app's own launch.
  std::vector<std::string> problems;
  for (auto& t : substrate::loadTweaks({"com.apple.Preferences", "com.apple.UIKit", "com.apple.Foundation"}, &problems))
    log("loaded " + t);
  for (auto& p : problems) log(p);
  NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
      NSString::withUTF8(device::kURLsPendingNotification), nil, NSOperationQueue::mainQueue(),
      [](NSNotification*) { takeURLs(); });

  StrongId app = class_createInstance(appControllerClass);
  send<"application:didFinishLaunchingWithOptions:", BOOL>(app, UIApplication::sharedApplication(), nil);
  log("finished launching");
  takeURLs();
  conn->serve(handle);
  conn->requestName(device::kPreferencesName);
  (void)argc;
  (void)argv;
  RunLoop::main().run();
}
