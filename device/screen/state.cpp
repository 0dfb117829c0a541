// state.cpp — the screen's state from SpringBoard's and the Settings app's answers.
#include "state.h"

namespace screen {

namespace {

Row::Kind kindOfCell(const std::string& cell) {
  if (cell == "PSGroupCell") return Row::Kind::Group;
  if (cell == "PSSwitchCell") return Row::Kind::Switch;
  if (cell == "PSEditTextCell") return Row::Kind::TextField;
  if (cell == "PSStaticTextCell") return Row::Kind::Static;
  if (cell == "PSLinkCell") return Row::Kind::Link;
  return Row::Kind::Plain;
}

Settings settingsOf(const answers::SettingsApp& app) {
  Settings s;
  s.titles = app.titles;
  if (app.search) {
    s.searchShown = true;
    s.searchActive = app.search->active;
    s.searchFocused = app.search->focused;
    s.searchText = app.search->text;
    s.searchSelected = app.search->selected;
  }
  s.scrollOffset = app.scrollOffset;
  if (app.rowHeight) s.rowHeight = *app.rowHeight;
  if (app.visibleHeight) s.visibleHeight = *app.visibleHeight;
  if (app.pane) {
    // A pane's page: its specifiers say what each row is and shows.
    s.pane = true;
    for (auto& specifier : app.pane->specifiers) {
      Row r;
      r.kind = kindOfCell(specifier.cell);
      r.label = specifier.label;
      r.id = specifier.id;
      r.text = specifier.text ? *specifier.text : specifier.footer;
      r.on = specifier.on.value_or(false);
      r.placeholder = specifier.placeholder;
      s.rows.push_back(std::move(r));
    }
  } else {
    for (auto& row : app.rows) s.rows.push_back(Row{Row::Kind::Link, row.id, row.label, false, "", "", row.icon});
  }
  if (app.alert) s.alert = Alert{app.alert->title, app.alert->message, app.alert->buttons, app.alert->styles};
  return s;
}

}  // namespace

State fromDevice(const answers::SpringBoard& board, const answers::SettingsApp* app) {
  State s;
  s.modern = board.modern;
  s.safeMode = board.safeMode;
  for (auto& i : board.icons) s.icons.push_back(Icon{i.bundle, i.name, i.dock});
  if (board.menu) s.menu = Menu{board.menu->bundle, board.menu->entries, board.menu->icons};
  s.front = board.front;
  if (board.alert) s.alert = Alert{board.alert->title, board.alert->message, board.alert->buttons, board.alert->styles};
  // The Settings app is on screen while it is in front and runs: one that ended left the
  // home screen behind it.
  if (s.front == "com.apple.Preferences") {
    if (app && app->running) s.settings = settingsOf(*app);
    else s.front.clear();
  }
  return s;
}

}  // namespace screen
