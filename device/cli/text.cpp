// text.cpp — the hosts' answers as text: what every command prints without --json. Whatever a
// host was given (a label, a title, a domain's text) is written out visibly: no value ends a
// line or hides a control character.
#include "text.h"

#include <sstream>

#include "devicekit/text.h"

namespace cli {

namespace {

// What a host sends whole, shortened here; what it shortened itself (titles, labels) is only
// made visible: shortened again, it would say the shortened length for the whole one's.
std::string shown(const std::string& s) { return devicekit::visible(devicekit::shortened(s)); }

std::string searchText(const answers::SettingsApp& s) {
  if (!s.search) return "none on this page";
  const answers::Search& f = *s.search;
  return std::string(f.active ? "active" : "inactive") + (f.focused ? ", focused" : "") + ", text \"" +
         devicekit::visible(f.text) + "\"" + (f.selected ? " (selected)" : "");
}

// A settings pane's page: its controls with their values, under the pane's name and title.
std::string paneText(const answers::Pane& pane) {
  std::string out = "  pane " + shown(pane.id) + ": " + devicekit::visible(pane.title) + "\n";
  for (auto& name : pane.unreadableDomains) out += "    (" + shown(name) + " cannot be read: its controls show their defaults)\n";
  std::string footer;
  auto endGroup = [&] {
    if (!footer.empty()) out += "      (" + shown(footer) + ")\n";
    footer.clear();
  };
  for (auto& s : pane.specifiers) {
    if (s.cell == "PSGroupCell") {
      endGroup();
      out += "    [" + devicekit::visible(s.label) + "]\n";
      footer = s.footer;
    } else if (s.on) {
      out += "      " + devicekit::visible(s.label) + ": " + (*s.on ? "on" : "off") + "\n";
    } else if (s.text) {
      out += "      " + devicekit::visible(s.label) + ": " + shown(json::quote(*s.text)) + "\n";
    } else if (s.cell == "PSStaticTextCell") {
      out += "      " + devicekit::visible(s.label) + "\n";
    } else {
      out += "      " + devicekit::visible(s.label) + " (" + (s.cell.empty() ? "no cell" : shown(s.cell)) + ")\n";
    }
  }
  endGroup();
  return out;
}

// An alert: its title, its message line by line, its buttons.
std::string alertText(const std::optional<answers::Alert>& alert) {
  if (!alert) return "  alert: none\n";
  std::string out = "  alert: " + devicekit::visible(alert->title) + "\n";
  std::stringstream message(alert->message);
  for (std::string line; std::getline(message, line);) out += "    | " + devicekit::visible(line) + "\n";
  out += "    buttons:";
  for (auto& b : alert->buttons) out += " [" + devicekit::visible(b) + "]";
  return out + "\n";
}

}  // namespace

std::string text(const answers::Processes& p) {
  std::string out;
  for (auto& j : p.jobs)
    out += "  " + j.name + (j.pid ? " running (pid " + std::to_string(j.pid) + ", " + std::to_string(j.residentKiB) + " KiB)"
                                  : std::string(" not running")) +
           (j.failedStarts ? ": " + std::to_string(j.failedStarts) + (j.failedStarts == 1 ? " start" : " starts") +
                                 " failed (" + devicekit::visible(j.failure) + "), trying again in " +
                                 std::to_string((j.retryInMs + 999) / 1000) + " s"
                           : std::string()) +
           "\n";
  return out;
}

std::string text(const answers::Menu& m) {
  std::string out = "Menu of " + (m.name.empty() ? std::string("?") : m.name) + ":\n";
  for (size_t i = 0; i < m.entries.size(); ++i) {
    out += "  " + std::to_string(i + 1) + ". " + devicekit::visible(m.entries[i]);
    // The image drawn beside the entry, by its symbol's name.
    if (i < m.icons.size() && !m.icons[i].empty()) out += "  [" + devicekit::visible(m.icons[i]) + "]";
    out += "\n";
  }
  if (m.entries.empty()) out += "  (no entries)\n";
  return out;
}

std::string text(const answers::Chosen& c) { return "chose " + devicekit::visible(c.entry) + "\n"; }

std::string text(const answers::SpringBoard& s) {
  std::string list;
  for (auto& t : s.tweaks) list += (list.empty() ? "" : ", ") + t;
  return "SpringBoard: iOS " + devicekit::visible(s.systemVersion) + " (" + (s.modern ? "13 or later" : "before 13") + ")" +
         (s.safeMode ? ", SAFE MODE" : "") + "\n  tweaks loaded: " + (list.empty() ? "none" : devicekit::visible(list)) + "\n" +
         (s.alert ? alertText(s.alert) : "");
}

std::string text(const answers::SettingsApp& s) {
  if (!s.running) return "Settings app: not running\n";
  std::string pages;
  for (auto& p : s.pages) pages += (pages.empty() ? "" : " > ") + p;
  std::string out = "Settings app: running\n  pages: " + devicekit::visible(pages) + "\n  search: " + searchText(s) +
                    "\n  scroll offset: " + std::to_string(long(s.scrollOffset)) + "\n";
  return out + alertText(s.alert) + (s.pane ? paneText(*s.pane) : "");
}

}  // namespace cli
