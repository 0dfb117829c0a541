// answers.cpp — the hosts' answers as JSON and back (answers.h). The members come in the order
// the hosts have always written them.
#include "answers.h"

#include <stdexcept>

namespace answers {

namespace {

using json::Value;
using Kind = Value::Kind;

const Value& member(const Value& v, const char* key, Kind kind, const char* of) {
  const Value* m = v.find(key);
  if (!m || m->kind != kind) throw std::invalid_argument(std::string(of) + " has no " + key);
  return *m;
}
std::string string(const Value& v, const char* key, const char* of) { return member(v, key, Kind::String, of).string; }
bool boolean(const Value& v, const char* key, const char* of) { return member(v, key, Kind::Boolean, of).boolean; }
// A member that may be missing, or null where it does not apply.
const Value* optional(const Value& v, const char* key, Kind kind) {
  const Value* m = v.find(key);
  return m && m->kind == kind ? m : nullptr;
}
std::vector<std::string> strings(const Value& v, const char* key, const char* of) {
  std::vector<std::string> out;
  for (auto& i : member(v, key, Kind::Array, of).items) {
    if (i.kind != Kind::String) throw std::invalid_argument(std::string(of) + " has a " + key + " that is no string");
    out.push_back(i.string);
  }
  return out;
}

void writeStrings(json::Writer& w, const std::vector<std::string>& list) {
  w.beginArray();
  for (auto& s : list) w.value(s);
  w.endArray();
}

void writeMenu(json::Writer& w, const Menu& m) {
  w.beginObject().key("bundle").value(m.bundle).key("name").value(m.name).key("entries");
  writeStrings(w, m.entries);
  // Written only where some entry has an image, so that a menu without any reads as it always has.
  if (!m.icons.empty()) {
    w.key("icons");
    writeStrings(w, m.icons);
  }
  w.endObject();
}

Menu readMenu(const Value& v) {
  const char* of = "the menu";
  if (v.kind != Kind::Object) throw std::invalid_argument("the menu is no object");
  Menu m{string(v, "bundle", of), string(v, "name", of), strings(v, "entries", of)};
  if (optional(v, "icons", Kind::Array)) {
    m.icons = strings(v, "icons", of);
    if (m.icons.size() != m.entries.size()) throw std::invalid_argument("the menu has another number of icons than entries");
  }
  return m;
}

std::string line(const json::Writer& w) { return w.str() + "\n"; }

void writeAlert(json::Writer& w, const std::optional<Alert>& a) {
  if (!a) {
    w.null();
    return;
  }
  w.beginObject().key("title").value(a->title).key("message").value(a->message).key("buttons");
  writeStrings(w, a->buttons);
  w.key("styles");
  writeStrings(w, a->styles);
  w.endObject();
}

std::optional<Alert> readAlert(const Value& v) {
  const Value* a = optional(v, "alert", Kind::Object);
  if (!a) return std::nullopt;
  const char* of = "an alert";
  Alert alert{string(*a, "title", of), string(*a, "message", of), strings(*a, "buttons", of)};
  if (optional(*a, "styles", Kind::Array)) alert.styles = strings(*a, "styles", of);
  return alert;
}

}  // namespace

json::Value parsed(std::string_view text, const char* who) {
  auto v = json::parse(text);
  if (!v) throw std::invalid_argument(std::string(who) + " answered in something other than JSON");
  return *v;
}

// ---- launchd ----------------------------------------------------------------------------------

std::string toJson(const Processes& p) {
  json::Writer w;
  w.beginObject().key("jobs").beginArray();
  for (auto& j : p.jobs) {
    w.beginObject().key("name").value(j.name).key("pid");
    if (j.pid) w.value(long(j.pid)).key("residentKiB").value(j.residentKiB);
    else w.null();
    if (j.failedStarts)
      w.key("failure").value(j.failure).key("failedStarts").value(j.failedStarts).key("retryInMs").value(j.retryInMs);
    w.endObject();
  }
  w.endArray().key("systemVersion").value(p.systemVersion).key("productType").value(p.productType).endObject();
  return line(w);
}

Processes processesOf(const Value& v) {
  Processes p;
  if (const Value* version = optional(v, "systemVersion", Kind::String)) p.systemVersion = version->string;
  if (const Value* product = optional(v, "productType", Kind::String)) p.productType = product->string;
  for (auto& j : member(v, "jobs", Kind::Array, "launchd's status").items) {
    Job job;
    job.name = string(j, "name", "a job");
    if (const Value* pid = optional(j, "pid", Kind::Number)) {
      job.pid = pid_t(pid->number);
      job.residentKiB = long(member(j, "residentKiB", Kind::Number, "a job").number);
    }
    if (const Value* failed = optional(j, "failedStarts", Kind::Number)) {
      job.failedStarts = long(failed->number);
      job.failure = string(j, "failure", "a job");
      job.retryInMs = long(member(j, "retryInMs", Kind::Number, "a job").number);
    }
    p.jobs.push_back(std::move(job));
  }
  return p;
}

// ---- SpringBoard --------------------------------------------------------------------------------

std::string toJson(const Menu& m) {
  json::Writer w;
  writeMenu(w, m);
  return line(w);
}

Menu menuOf(const Value& v) { return readMenu(v); }

std::string toJson(const Chosen& c) {
  json::Writer w;
  w.beginObject().key("chose").value(c.entry).endObject();
  return line(w);
}

Chosen chosenOf(const Value& v) { return Chosen{string(v, "chose", "the choice")}; }

std::string toJson(const SpringBoard& s) {
  json::Writer w;
  w.beginObject().key("systemVersion").value(s.systemVersion).key("generation").value(s.modern ? "13 or later" : "before 13");
  w.key("safeMode").value(s.safeMode).key("tweaks");
  writeStrings(w, s.tweaks);
  w.key("front");
  if (s.front.empty()) w.null();
  else w.value(s.front);
  w.key("icons").beginArray();
  for (auto& i : s.icons) w.beginObject().key("bundle").value(i.bundle).key("name").value(i.name).key("dock").value(i.dock).endObject();
  w.endArray().key("menu");
  if (s.menu) writeMenu(w, *s.menu);
  else w.null();
  w.key("alert");
  writeAlert(w, s.alert);
  w.endObject();
  return line(w);
}

SpringBoard springBoardOf(const Value& v) {
  const char* of = "SpringBoard's state";
  SpringBoard s;
  s.systemVersion = string(v, "systemVersion", of);
  s.modern = string(v, "generation", of) == "13 or later";
  s.safeMode = boolean(v, "safeMode", of);
  s.tweaks = strings(v, "tweaks", of);
  if (const Value* f = optional(v, "front", Kind::String)) s.front = f->string;
  for (auto& i : member(v, "icons", Kind::Array, of).items)
    s.icons.push_back(Icon{string(i, "bundle", "an icon"), string(i, "name", "an icon"), boolean(i, "dock", "an icon")});
  if (const Value* m = optional(v, "menu", Kind::Object)) s.menu = readMenu(*m);
  s.alert = readAlert(v);
  return s;
}

// ---- the Settings app -----------------------------------------------------------------------------

std::string toJson(const SettingsApp& s) {
  json::Writer w;
  w.beginObject().key("running").value(s.running);
  if (!s.running) return line(w.endObject());
  w.key("pages");
  writeStrings(w, s.pages);
  w.key("titles");
  writeStrings(w, s.titles);
  // searchActive, searchFocused, searchText, searchTextSelected: null on a page without the field.
  auto search = [&](const char* key, auto v) {
    w.key(key);
    if (s.search) w.value(v);
    else w.null();
  };
  Search none;
  const Search& shown = s.search ? *s.search : none;
  search("searchActive", shown.active);
  search("searchFocused", shown.focused);
  search("searchText", shown.text);
  search("searchTextSelected", shown.selected);
  w.key("scrollOffset").value(s.scrollOffset);
  if (s.rowHeight) w.key("rowHeight").value(*s.rowHeight);
  if (s.visibleHeight) w.key("visibleHeight").value(*s.visibleHeight);
  w.key("rows").beginArray();
  for (auto& r : s.rows) {
    w.beginObject().key("id").value(r.id).key("label").value(r.label);
    if (!r.icon.empty()) w.key("icon").value(r.icon);
    w.endObject();
  }
  w.endArray().key("alert");
  writeAlert(w, s.alert);
  if (s.pane) {
    w.key("pane").beginObject().key("id").value(s.pane->id).key("title").value(s.pane->title);
    w.key("unreadableDomains");
    writeStrings(w, s.pane->unreadableDomains);
    w.key("specifiers").beginArray();
    for (auto& p : s.pane->specifiers) {
      w.beginObject().key("cell").value(p.cell).key("label").value(p.label);
      if (p.cell == "PSGroupCell") w.key("footer").value(p.footer);
      else w.key("id").value(p.id);
      if (p.on || p.text) w.key("key").value(p.key).key("defaults").value(p.defaults);
      if (p.on) w.key("value").value(*p.on);
      if (p.text) w.key("value").value(*p.text).key("placeholder").value(p.placeholder);
      w.endObject();
    }
    w.endArray().endObject();
  }
  w.endObject();
  return line(w);
}

SettingsApp settingsAppOf(const Value& v) {
  const char* of = "the Settings app's state";
  SettingsApp s;
  s.running = boolean(v, "running", of);
  if (!s.running) return s;
  s.pages = strings(v, "pages", of);
  s.titles = strings(v, "titles", of);
  if (const Value* active = optional(v, "searchActive", Kind::Boolean)) {
    Search search;
    search.active = active->boolean;
    search.focused = boolean(v, "searchFocused", of);
    search.text = string(v, "searchText", of);
    search.selected = boolean(v, "searchTextSelected", of);
    s.search = search;
  }
  s.scrollOffset = member(v, "scrollOffset", Kind::Number, of).number;
  if (const Value* h = optional(v, "rowHeight", Kind::Number)) s.rowHeight = h->number;
  if (const Value* h = optional(v, "visibleHeight", Kind::Number)) s.visibleHeight = h->number;
  for (auto& r : member(v, "rows", Kind::Array, of).items) {
    Row row{string(r, "id", "a row"), string(r, "label", "a row"), ""};
    if (const Value* icon = optional(r, "icon", Kind::String)) row.icon = icon->string;
    s.rows.push_back(std::move(row));
  }
  s.alert = readAlert(v);
  if (const Value* p = optional(v, "pane", Kind::Object)) {
    Pane pane{string(*p, "id", "the pane"), string(*p, "title", "the pane"), strings(*p, "unreadableDomains", "the pane"), {}};
    for (auto& item : member(*p, "specifiers", Kind::Array, "the pane").items) {
      const char* of = "a specifier";
      Specifier sp;
      sp.cell = string(item, "cell", of);
      sp.label = string(item, "label", of);
      if (sp.cell == "PSGroupCell") sp.footer = string(item, "footer", of);
      else sp.id = string(item, "id", of);
      if (const Value* on = optional(item, "value", Kind::Boolean)) sp.on = on->boolean;
      if (const Value* text = optional(item, "value", Kind::String)) {
        sp.text = text->string;
        sp.placeholder = string(item, "placeholder", of);
      }
      if (sp.on || sp.text) {
        sp.key = string(item, "key", of);
        sp.defaults = string(item, "defaults", of);
      }
      pane.specifiers.push_back(std::move(sp));
    }
    s.pane = std::move(pane);
  }
  return s;
}

}  // namespace answers
