// screen_test.cpp — the device's screen: the layout drawn from each state (which elements, in
// which order, in which box), the state read from the device's answers, the fonts covering
// what a title can hold, the PNG, and `fernloop-device screenshot` on a running device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/screen/draw.h"
#include "device/screen/layout.h"
#include "device/screen/state.h"
#include "device_command.h"
#include "devicekit/sys.h"
#include "devicekit/json.h"

namespace {

using namespace screen;

// Every character half the text size wide, lines 1.25 times the size high: enough to place
// boxes by, whatever the font.
class Measure : public TextMeasure {
 public:
  static double characters(const std::string& s) {
    double n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  }
  double width(const std::string& t, double size, bool) const override { return characters(t) * size / 2; }
  double height(const std::string& t, double size, bool bold, double wrap) const override {
    double lines = 0;
    std::stringstream paragraphs(t);
    for (std::string p; std::getline(paragraphs, p);) lines += std::max(1.0, std::ceil(width(p, size, bold) / wrap));
    return std::max(lines, 1.0) * size * 1.25;
  }
};
const Measure kMeasure;

std::vector<Icon> deviceIcons() {
  return {{"com.apple.mobilecal", "Calendar", false}, {"com.apple.mobileslideshow", "Photos", false},
          {"com.apple.camera", "Camera", false},      {"com.apple.mobilemail", "Mail", false},
          {"com.apple.mobiletimer", "Clock", false},  {"com.apple.MobileSMS", "Messages", true},
          {"com.apple.mobilesafari", "Safari", true}, {"com.apple.Music", "Music", true},
          {"com.apple.Preferences", "Settings", true}};
}

State home() {
  State s;
  s.icons = deviceIcons();
  return s;
}

State withMenu(bool modern, std::vector<std::string> entries, std::string bundle = "com.apple.Preferences") {
  State s = home();
  s.modern = modern;
  s.menu = Menu{std::move(bundle), std::move(entries)};
  return s;
}

std::vector<Row> links(std::vector<std::string> labels) {
  std::vector<Row> rows;
  for (auto& l : labels) rows.push_back(Row{Row::Kind::Link, l + "_ID", l, false, "", ""});
  return rows;
}

State settings(std::vector<std::string> titles, std::vector<Row> rows) {
  State s = home();
  s.front = "com.apple.Preferences";
  Settings app;
  app.titles = std::move(titles);
  app.searchShown = app.titles.size() == 1;
  app.rows = std::move(rows);
  app.visibleHeight = tableHeight(app.titles.size() == 1);
  s.settings = app;
  return s;
}

size_t indexOf(const Layout& l, const Element* e) { return size_t(e - l.elements.data()); }

std::vector<std::string> variants(const Layout& l, std::string_view role) {
  std::vector<std::string> out;
  for (auto* e : l.all(role)) out.push_back(e->variant);
  return out;
}

const Element* withVariant(const Layout& l, std::string_view role, std::string_view variant) {
  for (auto* e : l.all(role))
    if (e->variant == variant) return e;
  return nullptr;
}

const Box kScreen{0, 0, kWidth, kHeight};

// ---- the home screen ------------------------------------------------------------------------

TEST(HomeScreen, IconsFourToARowWithTheirLabelsAndTheDockBelow) {
  Layout l = layOut(home(), kMeasure);
  EXPECT_EQ(variants(l, "icon"), (std::vector<std::string>{"com.apple.mobilecal", "com.apple.mobileslideshow",
                                                           "com.apple.camera", "com.apple.mobilemail", "com.apple.mobiletimer"}));
  EXPECT_EQ(l.texts("icon.label"), (std::vector<std::string>{"Calendar", "Photos", "Camera", "Mail", "Clock"}));
  auto icons = l.all("icon");
  auto labels = l.all("icon.label");
  for (size_t i = 0; i < icons.size(); ++i) {
    EXPECT_GE(labels[i]->box.y, icons[i]->box.bottom()) << i;  // each label under its icon
    EXPECT_NEAR(labels[i]->box.x + labels[i]->box.w / 2, icons[i]->box.x + icons[i]->box.w / 2, 1e-9) << i;
    EXPECT_TRUE(icons[i]->box.within(kScreen));
  }
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(icons[i]->box.y, icons[0]->box.y);
    EXPECT_GT(icons[i]->box.x, icons[i - 1]->box.right());
  }
  EXPECT_EQ(icons[4]->box.x, icons[0]->box.x);  // the fifth starts the second row
  EXPECT_GT(icons[4]->box.y, labels[0]->box.bottom());
  const Element* dock = l.first("dock");
  ASSERT_TRUE(dock);
  EXPECT_EQ(variants(l, "dock.icon"), (std::vector<std::string>{"com.apple.MobileSMS", "com.apple.mobilesafari",
                                                                "com.apple.Music", "com.apple.Preferences"}));
  for (auto* d : l.all("dock.icon")) EXPECT_TRUE(d->box.within(dock->box));
  EXPECT_GT(dock->box.y, labels[4]->box.bottom());
  EXPECT_EQ(l.first("menu"), nullptr);
  EXPECT_EQ(l.first("banner"), nullptr);
}

// Both generations: the entries as drawn, in order, the first nearest the icon: the dock's menu
// opens above it, so the first entry is at the platter's bottom and each next one above the one
// before; over a backdrop that covers the icons, next to the icon pressed, which stays on top.
TEST(HomeScreen, TheOpenMenuShowsItsEntriesInOrderInTheStyleOfItsGeneration) {
  const std::vector<std::string> entries{"Bluetooth", "Wi-Fi", "Cellular Data", "Battery", "About", "Home"};
  struct Case {
    bool modern;
    const char* style;
  } cases[] = {{true, "context menu"}, {false, "force touch"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.style);
    Layout l = layOut(withMenu(c.modern, entries), kMeasure);
    const Element* platter = l.first("menu");
    ASSERT_TRUE(platter);
    EXPECT_EQ(platter->variant, c.style);
    EXPECT_EQ(l.texts("menu.entry"), entries);
    auto drawn = l.all("menu.entry");
    const double row = drawn[0]->box.y - drawn[1]->box.y;
    EXPECT_GT(row, 0);
    EXPECT_NEAR(platter->box.h, row * double(entries.size()), 1e-9);
    EXPECT_NEAR(drawn[0]->box.bottom(), platter->box.bottom(), 1e-9);
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_TRUE(drawn[i]->box.within(platter->box)) << entries[i];
      EXPECT_NEAR(drawn[i]->box.bottom(), platter->box.bottom() - row * double(i), 1e-9) << entries[i];
    }
    auto separators = l.all("menu.separator");
    ASSERT_EQ(separators.size(), entries.size() - 1);
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_NEAR(separators[i - 1]->box.y, drawn[i]->box.bottom(), 1e-9);
    // The Settings icon is in the dock: the menu opens above it, its right edges lined up.
    const Element* lifted = l.first("menu.icon");
    const Element* docked = withVariant(l, "dock.icon", "com.apple.Preferences");
    ASSERT_TRUE(lifted && docked);
    EXPECT_EQ(lifted->variant, "com.apple.Preferences");
    EXPECT_LE(platter->box.bottom(), lifted->box.y);
    EXPECT_NEAR(platter->box.right(), lifted->box.right(), 1e-9);
    EXPECT_TRUE(platter->box.within(kScreen));
    EXPECT_EQ(lifted->box.x, docked->box.x);
    EXPECT_EQ(lifted->box.y, docked->box.y);
    const Element* backdrop = l.first("menu.backdrop");
    ASSERT_TRUE(backdrop);
    EXPECT_LT(indexOf(l, docked), indexOf(l, backdrop));
    EXPECT_LT(indexOf(l, backdrop), indexOf(l, lifted));
    EXPECT_LT(indexOf(l, lifted), indexOf(l, platter));
  }
  // The older menu is the taller and wider.
  Layout modern = layOut(withMenu(true, entries), kMeasure), legacy = layOut(withMenu(false, entries), kMeasure);
  EXPECT_GT(legacy.first("menu")->box.h, modern.first("menu")->box.h);
  EXPECT_GT(legacy.first("menu")->box.w, modern.first("menu")->box.w);
}

// Opening below the icon, the menu's first entry is at the top, nearest the icon, on both
// generations.
TEST(HomeScreen, AMenuOfAnIconHighOnThePageOpensBelowItFirstEntryOnTop) {
  for (bool modern : {true, false}) {
    Layout l = layOut(withMenu(modern, {"New Event", "Today"}, "com.apple.mobilecal"), kMeasure);
    const Element* platter = l.first("menu");
    const Element* lifted = l.first("menu.icon");
    ASSERT_TRUE(platter && lifted);
    EXPECT_GE(platter->box.y, lifted->box.bottom());
    EXPECT_EQ(platter->box.x, lifted->box.x);
    EXPECT_EQ(l.texts("menu.entry"), (std::vector<std::string>{"New Event", "Today"}));
    auto drawn = l.all("menu.entry");
    EXPECT_EQ(drawn[0]->box.y, platter->box.y);
    EXPECT_LT(drawn[0]->box.y, drawn[1]->box.y);
    ASSERT_EQ(l.all("menu.separator").size(), 1u);
    EXPECT_EQ(l.all("menu.separator")[0]->box.y, drawn[1]->box.y);
  }
}

// Twelve actions and four stock items do not fit above the dock: the platter stops under the
// status bar, and the entries beyond it are out of sight, the first ones shown, nearest the icon.
TEST(HomeScreen, AMenuTallerThanTheScreenShowsItsFirstEntries) {
  std::vector<std::string> entries;
  for (int i = 1; i <= 16; ++i) entries.push_back("Entry " + std::to_string(i));
  for (bool modern : {true, false}) {
    Layout l = layOut(withMenu(modern, entries), kMeasure);
    const Element* platter = l.first("menu");
    ASSERT_TRUE(platter);
    EXPECT_GE(platter->box.y, kStatusBar);
    auto shown = l.texts("menu.entry");
    ASSERT_LT(shown.size(), entries.size());
    ASSERT_GT(shown.size(), 5u);
    EXPECT_EQ(shown, std::vector<std::string>(entries.begin(), entries.begin() + long(shown.size())));
    for (auto* e : l.all("menu.entry")) {
      EXPECT_TRUE(e->box.meets(platter->box));
      ASSERT_TRUE(e->clip);
      EXPECT_TRUE(e->clip->within(platter->box));
    }
  }
}

TEST(HomeScreen, NoPlatterForAMenuWithoutEntries) {
  Layout l = layOut(withMenu(true, {}, "com.apple.mobilecal"), kMeasure);
  EXPECT_TRUE(l.first("menu.backdrop"));
  EXPECT_EQ(l.first("menu"), nullptr);
  EXPECT_TRUE(l.all("menu.entry").empty());
}

TEST(Screen, SafeModeShowsItsBannerOnTheHomeScreenAndInTheSettingsApp) {
  State onHome = home(), inSettings = settings({"Settings"}, links({"Wi-Fi"}));
  for (State* s : {&onHome, &inSettings}) {
    EXPECT_EQ(layOut(*s, kMeasure).first("banner"), nullptr);
    s->safeMode = true;
    Layout l = layOut(*s, kMeasure);
    ASSERT_TRUE(l.first("banner"));
    EXPECT_EQ(l.texts("banner.title"), std::vector<std::string>{"Safe Mode"});
    EXPECT_TRUE(l.first("banner")->box.within(kScreen));
    for (auto* i : l.all("icon")) EXPECT_FALSE(i->box.meets(l.first("banner")->box)) << i->variant;
    const Element* time = l.first("status.time");  // the time stays readable
    EXPECT_TRUE(indexOf(l, l.first("banner")) < indexOf(l, time) || !l.first("banner")->box.meets(time->box));
  }
}

TEST(Screen, AnotherAppInFrontShowsItsNameAndNoIcons) {
  State s = home();
  s.front = "com.apple.mobilesafari";
  Layout l = layOut(s, kMeasure);
  EXPECT_EQ(l.texts("app.name"), std::vector<std::string>{"Safari"});
  EXPECT_TRUE(l.all("icon").empty());
  EXPECT_TRUE(l.all("dock.icon").empty());
  // Between two SpringBoards the screen is black and shows nothing.
  s.dark = true;
  Layout off = layOut(s, kMeasure);
  ASSERT_EQ(off.elements.size(), 1u);
  EXPECT_EQ(off.elements[0].role, "off");
}

// ---- the Settings app -----------------------------------------------------------------------

std::vector<std::string> manyRows(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("Row " + std::to_string(i));
  return out;
}

TEST(SettingsApp, TheRootPageHasItsLargeTitleSearchFieldAndTheRowsThatFit) {
  Layout l = layOut(settings({"Settings"}, links(manyRows(30))), kMeasure);
  const Element* title = l.first("navigation.title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text, "Settings");
  EXPECT_EQ(title->variant, "large");
  EXPECT_EQ(l.first("navigation.back"), nullptr);
  EXPECT_EQ(l.texts("search.placeholder"), std::vector<std::string>{"Search"});
  EXPECT_EQ(l.first("search.cancel"), nullptr);
  EXPECT_EQ(l.first("search.caret"), nullptr);
  // 620 points of 44-point rows: fifteen rows, the last of them cut by the bottom of the screen.
  auto labels = l.texts("row.label");
  EXPECT_EQ(labels, std::vector<std::string>(manyRows(15)));
  auto rows = l.all("row");
  EXPECT_EQ(rows[0]->box.y, tableTop(true));
  EXPECT_EQ(rows[0]->variant, "Row 0_ID");
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i]->box.y, rows[i - 1]->box.bottom());
  EXPECT_LT(rows.back()->box.y, kHeight);
  EXPECT_GT(rows.back()->box.bottom(), kHeight);
  EXPECT_EQ(l.all("row.icon").size(), rows.size());  // the root page's rows have icons
  EXPECT_GE(l.first("search.field")->box.y, title->box.bottom());
  EXPECT_LE(l.first("search.field")->box.bottom(), tableTop(true));
}

TEST(SettingsApp, AScrolledPageShowsTheRowsAtItsOffsetUnderTheBars) {
  State s = settings({"Settings", "General"}, links(manyRows(30)));
  s.settings->scrollOffset = 100;
  Layout l = layOut(s, kMeasure);
  auto rows = l.all("row");
  // Row 2 starts 88 points down the table: 12 points of it are under the navigation bar.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]->variant, "Row 2_ID");
  EXPECT_EQ(rows[0]->box.y, tableTop(false) - 12);
  ASSERT_TRUE(rows[0]->clip);
  EXPECT_EQ(rows[0]->clip->y, tableTop(false));
  EXPECT_LT(indexOf(l, rows[0]), indexOf(l, l.first("navigation.bar")));
  EXPECT_EQ(l.texts("row.label").front(), "Row 2");
}

TEST(SettingsApp, APageUnderAnotherHasABackButtonNamingIt) {
  Layout l = layOut(settings({"Settings", "General", "Keyboard"}, links({"Keyboards", "Text Replacement"})), kMeasure);
  EXPECT_EQ(l.texts("navigation.title"), std::vector<std::string>{"Keyboard"});
  EXPECT_EQ(l.first("navigation.title")->variant, "");
  EXPECT_EQ(l.texts("navigation.back"), std::vector<std::string>{"General"});
  EXPECT_LE(l.first("navigation.back")->box.right(), l.first("navigation.title")->box.x);
  EXPECT_EQ(l.first("search.field"), nullptr);
  EXPECT_EQ(l.texts("row.label"), (std::vector<std::string>{"Keyboards", "Text Replacement"}));
  EXPECT_EQ(l.all("row")[0]->box.y, tableTop(false));
  EXPECT_TRUE(l.all("row.icon").empty());
  EXPECT_EQ(l.all("row.chevron").size(), 2u);
}

TEST(SettingsApp, TheSearchFieldShowsItsState) {
  struct Case {
    const char* name;
    bool active, focused, selected;
    std::string text;
    bool placeholder, cancel, caret, selection, dim;
  } cases[] = {
      {"inactive", false, false, false, "", true, false, false, false, false},
      {"focused, empty", true, true, false, "", true, true, true, false, true},
      {"focused, text selected", true, true, true, "wifi", false, true, false, true, false},
      {"focused, nothing to select", true, true, true, "", true, true, true, false, true},
      {"focused, typing", true, true, false, "wifi", false, true, true, false, false},
      {"active, not focused", true, false, false, "wifi", false, true, false, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s = settings({"Settings"}, links({"Wi-Fi"}));
    s.settings->searchActive = c.active;
    s.settings->searchFocused = c.focused;
    s.settings->searchSelected = c.selected;
    s.settings->searchText = c.text;
    Layout l = layOut(s, kMeasure);
    EXPECT_EQ(l.first("search.placeholder") != nullptr, c.placeholder);
    EXPECT_EQ(l.texts("search.text"), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
    EXPECT_EQ(l.first("search.cancel") != nullptr, c.cancel);
    EXPECT_EQ(l.first("search.caret") != nullptr, c.caret);
    EXPECT_EQ(l.first("search.selection") != nullptr, c.selection);
    EXPECT_EQ(l.first("search.dim") != nullptr, c.dim);
    const Element* field = l.first("search.field");
    if (const Element* cancel = l.first("search.cancel")) {
      EXPECT_GE(cancel->box.x, field->box.right());
    }
    if (const Element* caret = l.first("search.caret"); caret && !c.text.empty()) {
      const Element* text = l.first("search.text");
      EXPECT_NEAR(caret->box.x, text->box.x + kMeasure.width(c.text, 17, false) + 1, 1e-9);  // after the text
    }
    if (const Element* sel = l.first("search.selection")) {
      EXPECT_TRUE(sel->box.within(field->box));
    }
  }
}

TEST(SettingsApp, AnAlertShowsItsTitleMessageAndButtonsOverThePage) {
  State s = settings({"Settings", "General"}, links({"About", "Software Update"}));
  s.settings->alert = Alert{"FernLoop Path Finder", "SOFTWARE_UPDATE_LINK\n\nThis is the identifier of this page.",
                            {"Copy ID", "OK"}};
  Layout l = layOut(s, kMeasure);
  const Element* box = l.first("alert");
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->box.x + box->box.w / 2, kWidth / 2, 1e-9);
  EXPECT_TRUE(box->box.within(kScreen));
  EXPECT_EQ(l.texts("alert.title"), std::vector<std::string>{"FernLoop Path Finder"});
  EXPECT_EQ(l.texts("alert.message"), std::vector<std::string>{s.settings->alert->message});
  EXPECT_EQ(l.texts("alert.button"), (std::vector<std::string>{"Copy ID", "OK"}));
  auto buttons = l.all("alert.button");
  EXPECT_EQ(buttons[0]->box.y, buttons[1]->box.y);  // two short buttons side by side
  EXPECT_LT(buttons[0]->box.right(), buttons[1]->box.x);
  const Element* message = l.first("alert.message");
  EXPECT_GE(message->box.y, l.first("alert.title")->box.bottom());
  EXPECT_LE(message->box.bottom(), buttons[0]->box.y);
  for (auto* e : {l.first("alert.title"), message, buttons[0], buttons[1]}) EXPECT_TRUE(e->box.within(box->box));
  EXPECT_GE(message->box.h, 3 * 13 * 1.25);  // its three paragraphs
  EXPECT_LT(indexOf(l, l.first("alert.dim")), indexOf(l, box));
  EXPECT_LT(indexOf(l, l.all("row").back()), indexOf(l, l.first("alert.dim")));
}

TEST(SettingsApp, AnAlertOfManyButtonsOrAHugeMessageStaysOnTheScreen) {
  State three = settings({"Settings"}, links({"Wi-Fi"}));
  three.settings->alert = Alert{"Title", "", {"One", "Two", "Three"}};
  Layout l = layOut(three, kMeasure);
  auto buttons = l.all("alert.button");
  ASSERT_EQ(buttons.size(), 3u);
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(buttons[i]->box.y, buttons[i - 1]->box.bottom());  // one under another
  EXPECT_EQ(l.first("alert.message"), nullptr);

  State huge = settings({"Settings"}, links({"Wi-Fi"}));
  huge.settings->alert = Alert{"Title", std::string(20000, 'x'), {"Copy ID", "OK"}};
  Layout h = layOut(huge, kMeasure);
  const Element* box = h.first("alert");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->box.within({0, kStatusBar, kWidth, kHeight - 2 * kStatusBar}));
  EXPECT_EQ(h.texts("alert.button"), (std::vector<std::string>{"Copy ID", "OK"}));
  for (auto* b : h.all("alert.button")) EXPECT_TRUE(b->box.within(box->box));
  ASSERT_TRUE(h.first("alert.message")->clip);
  EXPECT_LE(h.first("alert.message")->clip->bottom(), h.first("alert.button")->box.y);
}

TEST(SettingsApp, APanePageShowsItsGroupsAndControlsWithTheirValues) {
  using K = Row::Kind;
  State s = settings({"Settings", "FernLoop"}, {
      {K::Group, "", "FernLoop", false, "Adds your own quick actions.", ""},
      {K::Switch, "Enabled", "Enabled", true, "", ""},
      {K::Group, "", "Quick actions", false, "", ""},
      {K::TextField, "Action 1", "Action 1", false, "General/About", "General/About"},
      {K::TextField, "Action 2", "Action 2", false, "", "WIFI"},
      {K::Group, "", "", false, "", ""},
      {K::Switch, "Path Finder", "Path Finder", false, "", ""},
  });
  s.settings->pane = true;
  Layout l = layOut(s, kMeasure);
  EXPECT_EQ(l.texts("group.header"), (std::vector<std::string>{"FernLoop", "Quick actions"}));
  EXPECT_EQ(l.texts("group.footer"), std::vector<std::string>{"Adds your own quick actions."});
  EXPECT_EQ(l.texts("row.label"), (std::vector<std::string>{"Enabled", "Action 1", "Action 2", "Path Finder"}));
  EXPECT_EQ(variants(l, "row"), (std::vector<std::string>{"Enabled", "Action 1", "Action 2", "Path Finder"}));
  EXPECT_EQ(l.texts("row.value"), std::vector<std::string>{"General/About"});
  EXPECT_EQ(l.texts("row.placeholder"), std::vector<std::string>{"WIFI"});
  EXPECT_EQ(variants(l, "switch"), (std::vector<std::string>{"on", "off"}));
  EXPECT_TRUE(l.all("row.chevron").empty());
  // Top to bottom: header, its rows, its footer, the next header; each control in its row.
  auto rows = l.all("row");
  auto headers = l.all("group.header");
  const Element* footer = l.first("group.footer");
  EXPECT_LE(headers[0]->box.bottom(), rows[0]->box.y);
  EXPECT_LE(rows[0]->box.bottom(), footer->box.y);
  EXPECT_LE(footer->box.bottom(), headers[1]->box.y);
  EXPECT_LE(headers[1]->box.bottom(), rows[1]->box.y);
  EXPECT_EQ(rows[2]->box.y, rows[1]->box.bottom());
  EXPECT_GT(rows[3]->box.y, rows[2]->box.bottom());  // a group without a header still parts them
  auto switches = l.all("switch");
  EXPECT_TRUE(switches[0]->box.within(rows[0]->box));
  EXPECT_TRUE(switches[1]->box.within(rows[3]->box));
  auto knobs = l.all("switch.knob");
  auto middle = [](const Element* e) { return e->box.x + e->box.w / 2; };
  EXPECT_GT(middle(knobs[0]), middle(switches[0]));  // on: the knob to the right
  EXPECT_LT(middle(knobs[1]), middle(switches[1]));
  EXPECT_TRUE(l.first("row.value")->box.within(rows[1]->box));
  EXPECT_TRUE(l.first("row.placeholder")->box.within(rows[2]->box));
}

// Whatever a title holds, its text stays in the box of its row: the painter cuts it there.
TEST(Screen, ALongTitleKeepsToItsBox) {
  std::string longTitle(400, 'W');
  Layout menu = layOut(withMenu(true, {longTitle}), kMeasure);
  const Element* entry = menu.first("menu.entry");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->box.within(menu.first("menu")->box));
  EXPECT_FALSE(entry->wrap);
  Layout page = layOut(settings({longTitle, longTitle}, links({longTitle})), kMeasure);
  for (const char* role : {"navigation.title", "navigation.back", "row.label"}) {
    const Element* e = page.first(role);
    ASSERT_TRUE(e) << role;
    EXPECT_TRUE(e->box.within(kScreen)) << role;
    EXPECT_FALSE(e->wrap) << role;
  }
  EXPECT_LE(page.first("navigation.back")->box.right(), page.first("navigation.title")->box.x);
}

// ---- the state from the device's answers ----------------------------------------------------

json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value{};
}

// The screen's state from the hosts' answers, read as fernloop-device reads them; throws
// std::invalid_argument for an answer that is no such state.
State fromDevice(const json::Value& springBoard, const json::Value* settingsApp) {
  answers::SpringBoard board = answers::springBoardOf(springBoard);
  if (!settingsApp) return screen::fromDevice(board, nullptr);
  answers::SettingsApp app = answers::settingsAppOf(*settingsApp);
  return screen::fromDevice(board, &app);
}

const char* kBoard = R"({"systemVersion":"14.4","generation":"13 or later","safeMode":false,"tweaks":["FernLoop"],
  "front":"com.apple.Preferences","icons":[{"bundle":"com.apple.Preferences","name":"Settings","dock":true}],
  "menu":null})";
const char* kApp = R"({"running":true,"pages":["ROOT","General"],"titles":["Settings","General"],"searchActive":null,
  "searchFocused":null,"searchText":null,"searchTextSelected":null,"scrollOffset":44,"rowHeight":44,
  "visibleHeight":724,"rows":[{"id":"About","label":"About"}],
  "alert":{"title":"T","message":"M","buttons":["Copy ID","OK"]}})";

TEST(ScreenState, ReadFromSpringBoardAndTheSettingsApp) {
  State s = fromDevice(parsed(kBoard), nullptr);
  EXPECT_EQ(s.front, "");  // the Settings app is in front but does not run: the home screen
  EXPECT_FALSE(s.settings);
  ASSERT_EQ(s.icons.size(), 1u);
  EXPECT_TRUE(s.icons[0].dock);

  json::Value app = parsed(kApp);
  s = fromDevice(parsed(kBoard), &app);
  ASSERT_TRUE(s.settings);
  EXPECT_EQ(s.settings->titles, (std::vector<std::string>{"Settings", "General"}));
  EXPECT_FALSE(s.settings->searchShown);
  EXPECT_EQ(s.settings->scrollOffset, 44);
  EXPECT_EQ(s.settings->visibleHeight, 724);
  ASSERT_EQ(s.settings->rows.size(), 1u);
  EXPECT_EQ(s.settings->rows[0].label, "About");
  ASSERT_TRUE(s.settings->alert);
  EXPECT_EQ(s.settings->alert->buttons, (std::vector<std::string>{"Copy ID", "OK"}));

  std::string board = kBoard;
  board.replace(board.find(R"("menu":null)"), 11, R"("menu":{"bundle":"com.apple.Preferences","name":"Settings","entries":["About","Home"]})");
  board.replace(board.find(R"("front":"com.apple.Preferences")"), 31, R"("front":null)");
  s = fromDevice(parsed(board), &app);
  EXPECT_FALSE(s.settings);  // the Settings app runs behind the home screen
  ASSERT_TRUE(s.menu);
  EXPECT_EQ(s.menu->entries, (std::vector<std::string>{"About", "Home"}));
}

TEST(ScreenState, APaneSpecifiersAreItsRows) {
  json::Value app = parsed(R"({"running":true,"pages":["ROOT","FernLoop"],"titles":["Settings","FernLoop"],"scrollOffset":0,"rows":[],"alert":null,
    "pane":{"id":"FernLoop","title":"FernLoop","unreadableDomains":[],"specifiers":[
      {"cell":"PSGroupCell","label":"G","footer":"F"},
      {"cell":"PSSwitchCell","label":"Enabled","id":"Enabled","key":"enabled","defaults":"d","value":true},
      {"cell":"PSEditTextCell","label":"Action 1","id":"Action 1","key":"item1","defaults":"d","value":"WIFI","placeholder":"P"},
      {"cell":"PSSomethingCell","label":"Odd","id":"Odd"}]}})");
  State s = fromDevice(parsed(kBoard), &app);
  ASSERT_TRUE(s.settings);
  EXPECT_TRUE(s.settings->pane);
  auto& r = s.settings->rows;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, Row::Kind::Group);
  EXPECT_EQ(r[0].text, "F");
  EXPECT_EQ(r[1].kind, Row::Kind::Switch);
  EXPECT_TRUE(r[1].on);
  EXPECT_EQ(r[2].kind, Row::Kind::TextField);
  EXPECT_EQ(r[2].text, "WIFI");
  EXPECT_EQ(r[2].placeholder, "P");
  EXPECT_EQ(r[3].kind, Row::Kind::Plain);
}

TEST(ScreenState, AnAnswerThatIsNoStateIsRefusedWithWhatIsMissing) {
  json::Value app = parsed(kApp);
  for (const char* board : {R"({})", R"({"generation":"13 or later"})", R"({"generation":"13 or later","safeMode":false})",
                            R"({"generation":"13 or later","safeMode":false,"icons":[{"bundle":1}]})"}) {
    EXPECT_THROW(fromDevice(parsed(board), &app), std::invalid_argument) << board;
  }
  json::Value broken = parsed(R"({"running":true,"titles":["Settings"]})");
  EXPECT_THROW(fromDevice(parsed(kBoard), &broken), std::invalid_argument);
}

// ---- the painter ------------------------------------------------------------------------------

const Painter& painter() {
  static const Painter p;
  return p;
}

TEST(Painter, EveryScriptATitleMayHoldHasItsGlyphs) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"emoji", "Wi-Fi \U0001F525 \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA"},
      {"Hebrew", "\u05D4\u05D2\u05D3\u05E8\u05D5\u05EA"},
      {"Arabic", "\u0627\u0644\u0625\u0639\u062F\u0627\u062F\u0627\u062A"},
      {"combining marks", "e\u0301\u0302 Z\u0351\u0352 n\u0303"},
      {"Chinese and Japanese", "\u8BBE\u7F6E \u8A2D\u5B9A \u3072\u3089\u304C\u306A"},
      {"Cyrillic and Greek", "\u041D\u0430\u0441\u0442\u0440\u043E\u0439\u043A\u0438 \u03A1\u03C5\u03B8\u03BC\u03AF\u03C3\u03B5\u03B9\u03C2"},
  };
  for (auto& c : cases) {
    Painter::Fit f = painter().fit(c.text, 17, false, 300);
    EXPECT_EQ(f.unknownGlyphs, 0) << c.name;
    EXPECT_FALSE(f.ellipsized) << c.name;
    EXPECT_GT(f.width, 0) << c.name;
  }
  // The check itself: a character no font has is counted.
  EXPECT_GT(painter().fit("\U0010FFFD", 17, false, 300).unknownGlyphs, 0);
}

TEST(Painter, ALongTitleIsCutWithAnEllipsisInsideItsBox) {
  for (const char* text : {"A very long title for a Settings page that never seems to end at all",
                           "\u05D4\u05D2\u05D3\u05E8\u05D5\u05EA \u05D4\u05D2\u05D3\u05E8\u05D5\u05EA \u05D4\u05D2\u05D3\u05E8\u05D5\u05EA "
                           "\u05D4\u05D2\u05D3\u05E8\u05D5\u05EA \u05D4\u05D2\u05D3\u05E8\u05D5\u05EA",
                           "\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525"
                           "\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525"}) {
    Painter::Fit f = painter().fit(text, 17, false, 200);
    EXPECT_TRUE(f.ellipsized) << text;
    EXPECT_LE(f.width, 200) << text;
  }
  EXPECT_FALSE(painter().fit("Wi-Fi", 17, false, 200).ellipsized);
  // At any length: past Pango's int coordinates too (300,000 and a million characters).
  for (size_t n : {300000u, 1u << 20}) {
    Painter::Fit f = painter().fit(std::string(n, 'W'), 17, false, 200);
    EXPECT_TRUE(f.ellipsized) << n;
    EXPECT_LE(f.width, 200) << n;
    EXPECT_GT(f.width, 150) << n << ": the line is drawn up to its ellipsis";
  }
}

TEST(Painter, MeasuresAsItDraws) {
  double one = painter().width("Wi-Fi", 17, false);
  EXPECT_GT(one, 20);
  EXPECT_LT(one, 80);
  EXPECT_GT(painter().width("Wi-Fi", 17, true), one);
  double line = painter().height("Wi-Fi", 13, false, 238);
  EXPECT_NEAR(painter().height("Wi-Fi\n\nWi-Fi", 13, false, 238), 3 * line, 3);
  EXPECT_GT(painter().height(std::string(200, 'x') + " " + std::string(200, 'x'), 13, false, 238), 4 * line);
}

// The picture is the screen's size at the scale asked for, whatever it shows.
TEST(Painter, DrawsAPNGOfThePhonesScreen) {
  State menuOpen = withMenu(false, {"About", "\U0001F525 Home", std::string(300, 'W')});
  State alert = settings({"Settings", "General"}, links({"About"}));
  alert.settings->alert = Alert{"T", "M", {"OK"}};
  struct Case {
    const State* state;
    double scale;
  } cases[] = {{&menuOpen, 1}, {&alert, 2}, {&menuOpen, 3}};
  for (auto& c : cases) {
    std::string png = painter().png(layOut(*c.state, painter()), c.scale);
    auto size = pngSize(png);
    ASSERT_TRUE(size) << c.scale;
    EXPECT_EQ(size->first, uint32_t(kWidth * c.scale));
    EXPECT_EQ(size->second, uint32_t(kHeight * c.scale));
  }
}

TEST(Painter, PngSizeTellsAPNGFromWhatIsNot) {
  std::string png = painter().png(layOut(home(), painter()), 1);
  ASSERT_EQ(pngSize(png), (std::pair<uint32_t, uint32_t>{375, 812}));
  std::string notIHDR = png, empty = png;
  notIHDR.replace(12, 4, "IDAT");
  for (size_t i = 16; i < 20; ++i) empty[i] = 0;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"nothing", ""},
               {"a GIF", "GIF89a" + std::string(40, '\0')},
               {"the signature alone", png.substr(0, 8)},
               {"the header cut short", png.substr(0, 20)},
               {"another chunk first", notIHDR},
               {"no width", empty},
               {"a signature off by one byte", "\x88" + png.substr(1)}};
  for (auto& c : cases) EXPECT_FALSE(pngSize(c.bytes)) << c.name;
}

// ---- fernloop-device screenshot -------------------------------------------------------------

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fl-shot-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
    ASSERT_EQ(run({"start"}).status, 0);
  }
  void TearDown() override {
    run({"stop"});
    std::filesystem::remove_all(root_);
  }
  test::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_});
    return test::device(args);
  }
  // The layout of a screenshot, role by role.
  json::Value shot(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--json", "screenshot", file};
    args.insert(args.end(), more.begin(), more.end());
    test::Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    auto v = json::parse(r.out);
    EXPECT_TRUE(v) << r.out;
    return v ? *v : json::Value{};
  }
  static double number(const json::Value& shot, const char* key) {
    const json::Value* v = shot.find(key);
    return v ? v->number : -1;
  }
  static std::vector<std::string> texts(const json::Value& shot, const std::string& role) {
    std::vector<std::string> out;
    if (const json::Value* elements = shot.find("elements"))
      for (auto& e : elements->items)
        if (e.find("role") && e.find("role")->string == role && e.find("text")) out.push_back(e.find("text")->string);
    return out;
  }
  std::string root_;
};

TEST_F(Screenshot, DrawsWhatTheDeviceShowsStepByStep) {
  ASSERT_EQ(run({"prefs", "set", "item1", "General"}).status, 0);
  std::string file = root_ + "/shot.png";
  json::Value first = shot(file);
  EXPECT_EQ(number(first, "width"), 750);
  EXPECT_EQ(number(first, "height"), 1624);
  EXPECT_TRUE(texts(first, "menu.entry").empty());
  EXPECT_EQ(texts(first, "icon.label").front(), "Calendar");

  // The menu: its entries as `menu` says they are drawn.
  test::Result menu = run({"--json", "menu"});
  auto drawn = json::parse(menu.out);
  ASSERT_TRUE(drawn) << menu.out;
  std::vector<std::string> entries;
  ASSERT_TRUE(drawn->find("entries")) << menu.out;
  for (auto& e : drawn->find("entries")->items) entries.push_back(e.string);
  EXPECT_EQ(texts(shot(file), "menu.entry"), entries);
  size_t general = std::find(entries.begin(), entries.end(), "General") - entries.begin();
  ASSERT_LT(general, entries.size());

  // Chosen: the Settings app in front, on the page of the item, the rows its table holds.
  ASSERT_EQ(run({"choose", std::to_string(general + 1)}).status, 0);
  json::Value page = shot(file, {"--scale", "1"});
  EXPECT_EQ(number(page, "width"), 375);
  EXPECT_EQ(texts(page, "navigation.title"), std::vector<std::string>{"General"});
  EXPECT_EQ(texts(page, "navigation.back"), std::vector<std::string>{"Settings"});
  auto rows = texts(page, "row.label");
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
            (std::vector<std::string>{"About", "Software Update", "iPhone Storage"}));
  EXPECT_TRUE(texts(page, "menu.entry").empty());

  // The file is the PNG the command said.
  EXPECT_EQ(pngSize(sys::readFile(file).value_or("")), (std::pair<uint32_t, uint32_t>{375, 812}));

  // Back on the home screen with the menu open, a gesture in the Settings app switches back to it.
  ASSERT_EQ(run({"menu"}).status, 0);
  EXPECT_FALSE(texts(shot(file), "menu.entry").empty());
  ASSERT_EQ(run({"open", "About"}).status, 0);
  json::Value about = shot(file);
  EXPECT_EQ(texts(about, "navigation.title"), std::vector<std::string>{"About"});
  EXPECT_TRUE(texts(about, "menu.entry").empty());

  // The Settings app gone: the home screen again.
  ASSERT_EQ(run({"kill", "Preferences", "KILL"}).status, 0);
  EXPECT_TRUE(texts(shot(file), "navigation.title").empty());
  EXPECT_EQ(texts(shot(file), "icon.label").front(), "Calendar");
}

// A script takes screenshots as the command line does, each showing the screen of its moment.
TEST_F(Screenshot, AScriptTakesThemBetweenItsSteps) {
  std::string script = root_ + "/steps.script";
  std::ofstream(script) << "menu\nscreenshot " << root_ << "/menu.png --scale 1\nchoose 1\nscreenshot " << root_
                        << "/after.png --scale 1  # Bluetooth: not a page item\n";
  test::Result r = run({"run", script});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("screenshot " + root_ + "/menu.png (375x812)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("screenshot " + root_ + "/after.png (375x812)"), std::string::npos) << r.out;
  for (const char* name : {"/menu.png", "/after.png"})
    EXPECT_EQ(pngSize(sys::readFile(root_ + name).value_or("")), (std::pair<uint32_t, uint32_t>{375, 812})) << name;
}

TEST_F(Screenshot, RefusesAScaleItCannotDrawAndAFileItCannotWrite) {
  test::Result scale = run({"screenshot", root_ + "/a.png", "--scale", "9"});
  EXPECT_NE(scale.status, 0);
  EXPECT_NE(scale.out.find("--scale"), std::string::npos) << scale.out;
  test::Result folder = run({"screenshot", root_ + "/no/such/folder/a.png"});
  EXPECT_NE(folder.status, 0);
  EXPECT_NE(folder.out.find("cannot write"), std::string::npos) << folder.out;
  EXPECT_FALSE(std::filesystem::exists(root_ + "/no"));
  // Without a file, a new one in the current folder each time.
  std::string here = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  test::Result a = run({"screenshot"}), b = run({"screenshot"});
  std::filesystem::current_path(here);
  EXPECT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(b.status, 0) << b.out;
  size_t pictures = 0;
  for (auto& e : std::filesystem::directory_iterator(root_))
    pictures += e.path().extension() == ".png" && e.path().filename().string().rfind("screenshot-", 0) == 0;
  EXPECT_EQ(pictures, 2u);
}

}  // namespace
