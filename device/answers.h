// answers.h — what the device's hosts answer about their state, as data: the one schema of
// launchd's, SpringBoard's and the Settings app's answers. A host fills these and sends their
// JSON; fernloop-device and the screen read the JSON back into them, and the command alone
// renders them as text.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicekit/json.h"

namespace answers {

// ---- launchd: "status" --------------------------------------------------------------------------

struct Job {
  std::string name;
  pid_t pid = 0;         // 0: not running
  long residentKiB = 0;  // of a running job
  // Of a job kept alive whose start failed: why, how many starts in a row have failed, and in how
  // many milliseconds launchd tries again. "" and 0 otherwise.
  std::string failure;
  long failedStarts = 0, retryInMs = 0;
  bool operator==(const Job&) const = default;
};
struct Processes {
  std::vector<Job> jobs;
  // The device launchd runs, as its information file said when launchd started it: what status
  // shows of a running device without reading that file. "" from a launchd that does not say.
  std::string systemVersion, productType;
  bool operator==(const Processes&) const = default;
};

// ---- SpringBoard: "menu", "choose", "state" -------------------------------------------------------

struct Icon {
  std::string bundle, name;
  bool dock = false;
  bool operator==(const Icon&) const = default;
};

// The shortcut menu of one icon, its entries as they are drawn, and beside each the SF Symbol
// name of the system image drawn with it ("" for none). A menu whose entries have no image
// answers no icons at all.
struct Menu {
  std::string bundle, name;
  std::vector<std::string> entries;
  std::vector<std::string> icons = {};  // empty, or one per entry
  bool operator==(const Menu&) const = default;
};

// The entry chosen, as it was drawn.
struct Chosen {
  std::string entry;
  bool operator==(const Chosen&) const = default;
};

// An alert a host shows: its texts and buttons in order, with each button's style ("default",
// "cancel", "destructive") where the host gives them.
struct Alert {
  std::string title, message;
  std::vector<std::string> buttons;
  std::vector<std::string> styles = {};
  bool operator==(const Alert&) const = default;
};

struct SpringBoard {
  std::string systemVersion;
  bool modern = true;  // the iOS 13 and later context menu; before 13, the force-touch menu
  bool safeMode = false;
  std::vector<std::string> tweaks;  // loaded, in their order
  std::string front;                // the app in front; "" for the home screen
  std::vector<Icon> icons;          // the page of icons in order, then the dock's
  std::optional<Menu> menu;         // the menu open now
  std::optional<Alert> alert = {};  // SpringBoard's own, over whatever is in front
  bool operator==(const SpringBoard&) const = default;
};

// ---- the Settings app: "state" ----------------------------------------------------------------------

struct Search {
  bool active = false, focused = false, selected = false;
  std::string text;
  bool operator==(const Search&) const = default;
};

struct Row {
  std::string id, label;
  std::string icon;  // a root-page row's: the device path of its PNG, "" without one
  bool operator==(const Row&) const = default;
};

// One specifier of a settings pane's page, as its entry file and the domain have it.
struct Specifier {
  std::string cell;   // PSGroupCell, PSSwitchCell, PSEditTextCell, PSStaticTextCell, ...
  std::string label;
  std::string id;      // of every specifier but a group
  std::string footer;  // of a group
  std::string key, defaults;  // of a switch and a text field: the key and its domain
  std::optional<bool> on;     // a switch's value
  std::optional<std::string> text;  // a text field's value
  std::string placeholder;          // a text field's
  bool operator==(const Specifier&) const = default;
};

struct Pane {
  std::string id, title;
  std::vector<std::string> unreadableDomains;  // whose controls show their defaults
  std::vector<Specifier> specifiers;
  bool operator==(const Pane&) const = default;
};

struct SettingsApp {
  bool running = true;
  std::vector<std::string> pages, titles;  // the navigation stack, the root page first
  std::optional<Search> search;            // on a page with the search field
  double scrollOffset = 0;
  std::optional<double> rowHeight, visibleHeight;  // of the page in front, when there is one
  std::vector<Row> rows;
  std::optional<Alert> alert;
  std::optional<Pane> pane;  // the page in front is a settings pane's
  bool operator==(const SettingsApp&) const = default;
};

// ---- as JSON, both ways ---------------------------------------------------------------------------

// Each value as one JSON text with its line end, as a host answers it.
std::string toJson(const Processes& p);
std::string toJson(const Menu& m);
std::string toJson(const Chosen& c);
std::string toJson(const SpringBoard& s);
std::string toJson(const SettingsApp& s);

// The value a host's answer holds. Each throws std::invalid_argument, naming what is missing or
// of the wrong type, when the answer is no such value.
Processes processesOf(const json::Value& v);
Menu menuOf(const json::Value& v);
Chosen chosenOf(const json::Value& v);
SpringBoard springBoardOf(const json::Value& v);
SettingsApp settingsAppOf(const json::Value& v);
// The JSON value of an answer's text; throws std::invalid_argument naming `who` when the text
// is no JSON.
json::Value parsed(std::string_view text, const char* who);

}  // namespace answers
