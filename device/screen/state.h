// state.h — what is on the device's screen now, as SpringBoard and the Settings app tell it
// (their `state --json` answers): the home screen with its icons and the open shortcut menu,
// or the app in front, and the Settings app's page, search field, rows and alert.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "answers.h"

namespace screen {

struct Icon {
  std::string bundle, name;
  bool dock = false;
};

// The shortcut menu of one icon, its entries in the menu's order: the first is drawn nearest the
// icon, at the top of a menu that opens below it and at the bottom of one that opens above.
struct Menu {
  std::string bundle;
  std::vector<std::string> entries;
  std::vector<std::string> icons = {};  // beside each entry, the SF Symbol name of its image ("" none); or empty
};

// One row of a Settings page. A group is no row of the table: it puts its label above the
// rows that follow it and its footer under them.
struct Row {
  enum class Kind { Link, Switch, TextField, Static, Plain, Group };
  Kind kind = Kind::Link;
  std::string id, label;
  bool on = false;          // a switch
  std::string text;         // a text field's text; a group's footer
  std::string placeholder;  // a text field's, shown while it is empty
  std::string icon = {};    // a root-page row's icon: a PNG file (the device's path, then the host's)
};

// An alert: its buttons in order, each with its style where the host gave one ("cancel" is set
// in bold, "destructive" in red).
struct Alert {
  std::string title, message;
  std::vector<std::string> buttons;
  std::vector<std::string> styles = {};
};

struct Settings {
  std::vector<std::string> titles;  // of the pages on the navigation stack, the root page's first
  bool pane = false;                // the page in front is a settings pane's: its rows are controls
  bool searchShown = false, searchActive = false, searchFocused = false, searchSelected = false;
  std::string searchText;
  double scrollOffset = 0, rowHeight = 44, visibleHeight = 0;
  std::vector<Row> rows;
  std::optional<Alert> alert;
};

struct State {
  bool dark = false;     // no SpringBoard runs: the screen shows nothing
  bool modern = true;    // the iOS 13 and later context menu; before 13, the force-touch menu
  bool safeMode = false;
  std::vector<Icon> icons;  // the page of icons in order, then the dock's
  std::optional<Menu> menu;
  std::string front;        // the bundle identifier of the app in front; "" for the home screen
  std::optional<Settings> settings;  // while the Settings app is in front and running
  std::optional<Alert> alert = {};   // SpringBoard's own, over everything else
};

// The state from SpringBoard's answer and, when the Settings app runs, its answer (nullptr when
// it does not).
State fromDevice(const answers::SpringBoard& springBoard, const answers::SettingsApp* settingsApp);

}  // namespace screen
