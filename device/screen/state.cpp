// state.cpp — the screen's state read from SpringBoard's and the Settings app's answers.
#include "state.h"

#include <stdexcept>

namespace screen {

namespace {

using json::Value;

const Value& member(const Value& v, const char* key, Value::Kind kind, const char* of) {
  const Value* m = v.find(key);
  if (!m || m->kind != kind) throw std::invalid_argument(std::string(of) + " has no " + key);
  return *m;
}
std::string string(const Value& v, const char* key, const char* of) { return member(v, key, Value::Kind::String, of).string; }
bool boolean(const Value& v, const char* key, const char* of) { return member(v, key, Value::Kind::Boolean, of).boolean; }
// A member that is null where it does not apply (the search state off the root page).
const Value* optional(const Value& v, const char* key, Value::Kind kind) {
  const Value* m = v.find(key);
  return m && m->kind == kind ? m : nullptr;
}

std::vector<std::string> strings(const Value& list) {
  std::vector<std::string> out;
  for (auto& i : list.items)
    if (i.kind == Value::Kind::String) out.push_back(i.string);
  return out;
}

Row::Kind kindOfCell(const std::string& cell) {
  if (cell == "PSGroupCell") return Row::Kind::Group;
  if (cell == "PSSwitchCell") return Row::Kind::Switch;
  if (cell == "PSEditTextCell") return Row::Kind::TextField;
  if (cell == "PSStaticTextCell") return Row::Kind::Static;
  if (cell == "PSLinkCell") return Row::Kind::Link;
  return Row::Kind::Plain;
}

Settings settingsOf(const Value& app) {
  const char* of = "the Settings app's state";
  Settings s;
  s.titles = strings(member(app, "titles", Value::Kind::Array, of));
  if (auto* v = optional(app, "searchActive", Value::Kind::Boolean)) {
    s.searchShown = true;
    s.searchActive = v->boolean;
    if (auto* f = optional(app, "searchFocused", Value::Kind::Boolean)) s.searchFocused = f->boolean;
    if (auto* t = optional(app, "searchText", Value::Kind::String)) s.searchText = t->string;
    if (auto* sel = optional(app, "searchTextSelected", Value::Kind::Boolean)) s.searchSelected = sel->boolean;
  }
  s.scrollOffset = member(app, "scrollOffset", Value::Kind::Number, of).number;
  if (auto* h = optional(app, "rowHeight", Value::Kind::Number)) s.rowHeight = h->number;
  if (auto* h = optional(app, "visibleHeight", Value::Kind::Number)) s.visibleHeight = h->number;
  if (auto* pane = optional(app, "pane", Value::Kind::Object)) {
    // A pane's page: its specifiers say what each row is and shows.
    s.pane = true;
    for (auto& specifier : member(*pane, "specifiers", Value::Kind::Array, of).items) {
      if (specifier.kind != Value::Kind::Object) continue;
      Row r;
      r.kind = kindOfCell(string(specifier, "cell", "a specifier"));
      r.label = string(specifier, "label", "a specifier");
      if (auto* id = optional(specifier, "id", Value::Kind::String)) r.id = id->string;
      if (auto* footer = optional(specifier, "footer", Value::Kind::String)) r.text = footer->string;
      if (auto* v = optional(specifier, "value", Value::Kind::Boolean)) r.on = v->boolean;
      if (auto* v = optional(specifier, "value", Value::Kind::String)) r.text = v->string;
      if (auto* p = optional(specifier, "placeholder", Value::Kind::String)) r.placeholder = p->string;
      s.rows.push_back(std::move(r));
    }
  } else {
    for (auto& row : member(app, "rows", Value::Kind::Array, of).items) {
      if (row.kind != Value::Kind::Object) continue;
      Row r{Row::Kind::Link, string(row, "id", "a row"), string(row, "label", "a row"), false, "", "", ""};
      if (auto* icon = optional(row, "icon", Value::Kind::String)) r.icon = icon->string;
      s.rows.push_back(std::move(r));
    }
  }
  if (auto* a = optional(app, "alert", Value::Kind::Object))
    s.alert = Alert{string(*a, "title", "an alert"), string(*a, "message", "an alert"),
                    strings(member(*a, "buttons", Value::Kind::Array, "an alert"))};
  return s;
}

}  // namespace

State fromDevice(const json::Value& springBoard, const json::Value* settingsApp) {
  const char* of = "SpringBoard's state";
  State s;
  s.modern = string(springBoard, "generation", of) == "13 or later";
  s.safeMode = boolean(springBoard, "safeMode", of);
  for (auto& i : member(springBoard, "icons", Value::Kind::Array, of).items)
    if (i.kind == Value::Kind::Object)
      s.icons.push_back(Icon{string(i, "bundle", "an icon"), string(i, "name", "an icon"), boolean(i, "dock", "an icon")});
  if (auto* m = optional(springBoard, "menu", Value::Kind::Object))
    s.menu = Menu{string(*m, "bundle", "the menu"), strings(member(*m, "entries", Value::Kind::Array, "the menu"))};
  if (auto* f = optional(springBoard, "front", Value::Kind::String)) s.front = f->string;
  // The Settings app is on screen while it is in front and runs: one that ended left the
  // home screen behind it.
  if (s.front == "com.apple.Preferences") {
    const Value* running = settingsApp ? optional(*settingsApp, "running", Value::Kind::Boolean) : nullptr;
    if (running && running->boolean) s.settings = settingsOf(*settingsApp);
    else s.front.clear();
  }
  return s;
}

}  // namespace screen
