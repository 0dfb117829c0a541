// layout.cpp — the screen's layout: the home screen (the page of icons, the dock, the open
// shortcut menu in the style of the running generation), an app in front, or the Settings app
// (navigation bar, search field, rows, alert); the status bar, the safe-mode banner.
#include "layout.h"

#include <algorithm>
#include <cmath>

namespace screen {

bool Box::within(const Box& o) const {
  constexpr double e = 1e-9;
  return x >= o.x - e && y >= o.y - e && right() <= o.right() + e && bottom() <= o.bottom() + e;
}
bool Box::meets(const Box& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }

std::vector<const Element*> Layout::all(std::string_view role) const {
  std::vector<const Element*> out;
  for (auto& e : elements)
    if (e.role == role) out.push_back(&e);
  return out;
}
const Element* Layout::first(std::string_view role) const {
  for (auto& e : elements)
    if (e.role == role) return &e;
  return nullptr;
}
std::vector<std::string> Layout::texts(std::string_view role) const {
  std::vector<std::string> out;
  for (auto* e : all(role)) out.push_back(e->text);
  return out;
}

namespace {

constexpr Color kWhite{1, 1, 1}, kBlack{0, 0, 0}, kBlue{0, 0.478, 1}, kGreen{0.204, 0.78, 0.349};
constexpr Color kSecondary{0.557, 0.557, 0.576}, kPlaceholder{0.78, 0.78, 0.8}, kSeparator{0.776, 0.776, 0.784};
constexpr Color kGrouped{0.949, 0.949, 0.969}, kBar{0.976, 0.976, 0.976}, kSafeMode{1, 0.8, 0};
constexpr Color kDestructive{1, 0.231, 0.188};
constexpr Box kWhole{0, 0, kWidth, kHeight};

// The first character of a UTF-8 text (a letter of a name, for an icon).
std::string firstCharacter(const std::string& s) {
  size_t n = s.empty() ? 0 : 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return s.substr(0, n);
}

Color darker(Color c, double by) { return {c.r * by, c.g * by, c.b * by, c.a}; }

struct Builder {
  Layout out;
  Element& add(std::string role, Shape shape, Box box, Color color) {
    Element e;
    e.role = std::move(role);
    e.shape = shape;
    e.box = box;
    e.color = color;
    out.elements.push_back(std::move(e));
    return out.elements.back();
  }
  Element& fill(std::string role, Box box, Color color, double radius = 0) {
    Element& e = add(std::move(role), Shape::Fill, box, color);
    e.radius = radius;
    return e;
  }
  Element& stroke(std::string role, Box box, Color color, double radius, double line) {
    Element& e = add(std::move(role), Shape::Stroke, box, color);
    e.radius = radius;
    e.line = line;
    return e;
  }
  Element& text(std::string role, Box box, std::string text, double size, Color color, bool bold = false,
                Align align = Align::Left) {
    Element& e = add(std::move(role), Shape::Text, box, color);
    e.text = std::move(text);
    e.size = size;
    e.bold = bold;
    e.align = align;
    return e;
  }
};

void statusBar(Builder& b, Color c) {
  b.text("status.time", {22, 12, 56, 20}, "9:41", 15, c, true, Align::Center);
  Color rim = c;
  rim.a = 0.4;
  b.stroke("status.battery", {334, 17, 25, 12}, rim, 3.5, 1);
  b.fill("status.battery", {336, 19, 21, 8}, c, 2);
  b.fill("status.battery", {360.5, 21, 1.5, 4}, rim, 0.75);
}

void homeIndicator(Builder& b, Color c) { b.fill("home.indicator", {120.5, kHeight - 13, 134, 5}, c, 2.5); }

// ---- the home screen ------------------------------------------------------------------------

constexpr double kIcon = 60, kIconRadius = 13.5;
constexpr Box kDock{12, kHeight - 113, kWidth - 24, 92};

// Where each icon is: the page's four to a row from the top, the dock's spread along it.
std::vector<Box> iconBoxes(const std::vector<Icon>& icons, double pageTop) {
  size_t docked = std::count_if(icons.begin(), icons.end(), [](const Icon& i) { return i.dock; });
  double gap = (kDock.w - double(docked) * kIcon) / double(docked + 1);
  std::vector<Box> boxes;
  size_t onPage = 0, inDock = 0;
  for (auto& i : icons) {
    if (i.dock) {
      boxes.push_back({kDock.x + gap * double(inDock + 1) + kIcon * double(inDock), kDock.y + 16, kIcon, kIcon});
      ++inDock;
    } else {
      size_t col = onPage % 4, row = onPage / 4;
      boxes.push_back({27 + double(col) * (kIcon + 27), pageTop + double(row) * 100, kIcon, kIcon});
      ++onPage;
    }
  }
  return boxes;
}

void icon(Builder& b, const char* role, const Icon& i, Box box) {
  IconLook look = iconLook(i.bundle, i.name);
  Element& square = b.fill(role, box, look.color, kIconRadius);
  square.gradientTo = darker(look.color, 0.86);
  square.variant = i.bundle;
  b.text(std::string(role) + ".symbol", box, look.symbol, 30, kWhite, true, Align::Center);
}

void menu(Builder& b, const State& s, const Icon& i, Box iconBox) {
  const std::vector<std::string>& entries = s.menu->entries;
  // The iOS 13 context menu: a grey platter of 44-point rows; the force-touch menu before it:
  // a white one of taller rows over a darker backdrop.
  const double rowHeight = s.modern ? 44 : 56, width = s.modern ? 250 : 280;
  b.fill("menu.backdrop", kWhole, {0, 0, 0, s.modern ? 0.35 : 0.5});
  icon(b, "menu.icon", i, iconBox);
  if (entries.empty()) return;
  // Above an icon in the lower half of the screen, below one in the upper; as tall as the
  // entries need, as far as the screen allows: the entries beyond are out of sight, as in a
  // scrolled list.
  const bool above = iconBox.y + iconBox.h / 2 > kHeight / 2;
  const double room = above ? iconBox.y - 12 - (kStatusBar + 8) : kHeight - kHomeIndicator - (iconBox.bottom() + 12);
  const double height = std::min(rowHeight * double(entries.size()), std::floor(room));
  double x = iconBox.x + iconBox.w / 2 < kWidth / 2 ? iconBox.x : iconBox.right() - width;
  x = std::clamp(x, 8.0, kWidth - 8 - width);
  const Box platter{x, above ? iconBox.y - 12 - height : iconBox.bottom() + 12, width, height};
  Element& p = b.fill("menu", platter, s.modern ? Color{0.93, 0.93, 0.94, 0.97} : Color{1, 1, 1, 0.98}, s.modern ? 13 : 14);
  p.variant = s.modern ? "context menu" : "force touch";
  // The first entry is the one nearest the icon, on both generations: at the top of a menu that
  // opens below the icon, at the bottom of one that opens above it (the dock's), the rest in
  // order away from the icon.
  for (size_t n = 0; n < entries.size(); ++n) {
    const double y = above ? platter.bottom() - rowHeight * double(n + 1) : platter.y + rowHeight * double(n);
    Box row{platter.x, y, width, rowHeight};
    if (!row.meets(platter)) break;
    if (n > 0) b.fill("menu.separator", {row.x, above ? row.bottom() : row.y, width, 0.5}, kSeparator).clip = platter;
    // An entry's system image stands at the right end of its row, its title before it.
    const std::string image = n < s.menu->icons.size() ? s.menu->icons[n] : std::string();
    const double imageRoom = image.empty() ? 0 : 30;
    b.text("menu.entry", {row.x + 16, row.y, width - 32 - imageRoom, rowHeight}, entries[n], 17, kBlack).clip = platter;
    if (!image.empty()) {
      Element& symbol = b.add("menu.entry.icon", Shape::Symbol, {row.right() - 16 - 20, row.y + (rowHeight - 20) / 2, 20, 20}, kBlack);
      symbol.text = image;
      symbol.clip = platter;
    }
  }
}

void homeScreen(Builder& b, const State& s) {
  Element& wallpaper = b.fill("wallpaper", kWhole, {0.16, 0.3, 0.56});
  wallpaper.gradientTo = Color{0.42, 0.25, 0.5};
  statusBar(b, kWhite);
  // The page of icons starts under the status bar, or under the banner of safe mode.
  double pageTop = 72;
  if (s.safeMode) {
    Box banner{8, kStatusBar + 4, kWidth - 16, 64};
    pageTop = banner.bottom() + 20;
    b.fill("banner", banner, kSafeMode, 14);
    b.text("banner.title", {banner.x + 14, banner.y + 8, banner.w - 28, 20}, "Safe Mode", 15, kBlack, true);
    b.text("banner.text", {banner.x + 14, banner.y + 28, banner.w - 28, 32},
           "SpringBoard crashed, so no tweaks are loaded. Respring to load them again.", 13, kBlack)
        .wrap = true;
  }
  b.fill("dock", kDock, {1, 1, 1, 0.3}, 30);
  std::vector<Box> boxes = iconBoxes(s.icons, pageTop);
  for (size_t n = 0; n < s.icons.size(); ++n) {
    const Icon& i = s.icons[n];
    icon(b, i.dock ? "dock.icon" : "icon", i, boxes[n]);
    if (!i.dock)
      b.text("icon.label", {boxes[n].x - 12, boxes[n].bottom() + 4, kIcon + 24, 16}, i.name, 12, kWhite, false, Align::Center)
          .variant = i.bundle;
  }
  homeIndicator(b, kWhite);
  if (s.menu)
    for (size_t n = 0; n < s.icons.size(); ++n)
      if (s.icons[n].bundle == s.menu->bundle) menu(b, s, s.icons[n], boxes[n]);
}

// An app the device has no screen for: its launch screen, its icon and name.
void appScreen(Builder& b, const State& s) {
  b.fill("app", kWhole, kWhite).variant = s.front;
  auto it = std::find_if(s.icons.begin(), s.icons.end(), [&](const Icon& i) { return i.bundle == s.front; });
  Icon i = it != s.icons.end() ? *it : Icon{s.front, s.front, false};
  Box box{(kWidth - kIcon) / 2, kHeight / 2 - 70, kIcon, kIcon};
  icon(b, "app.icon", i, box);
  b.text("app.name", {16, box.bottom() + 12, kWidth - 32, 24}, i.name, 17, kSecondary, true, Align::Center);
  statusBar(b, kBlack);
  homeIndicator(b, kBlack);
}

// ---- the Settings app -----------------------------------------------------------------------

// A row's place, its background and separator; false when it is out of the table's sight.
bool rowBox(Builder& b, const Row& r, Box row, const Box& table, double inset, bool last) {
  if (!row.meets(table)) return false;
  Element& bg = b.fill("row", row, kWhite);
  bg.clip = table;
  bg.variant = r.id;
  if (!last) b.fill("row.separator", {inset, row.bottom() - 0.5, kWidth - inset, 0.5}, kSeparator).clip = table;
  return true;
}

// The mark at the end of a row that opens a page.
void chevron(Builder& b, const Box& row, const Box& table) {
  b.text("row.chevron", {kWidth - 30, row.y, 14, row.h}, "\u203A", 24, kPlaceholder, false, Align::Center).clip = table;
}

void pageRows(Builder& b, const Settings& s, const Box& table, bool rootPage) {
  const double h = s.rowHeight;
  for (size_t n = 0; n < s.rows.size(); ++n) {
    const Row& r = s.rows[n];
    Box row{0, table.y + h * double(n) - s.scrollOffset, kWidth, h};
    double labelX = rootPage ? 60 : 16;
    if (!rowBox(b, r, row, table, labelX, n + 1 == s.rows.size())) continue;
    if (rootPage) {
      Box square{16, row.y + (h - 29) / 2, 29, 29};
      if (!r.icon.empty()) {
        // A row whose bundle has an icon shows that picture.
        Element& image = b.fill("row.icon", square, kWhite, 7);
        image.shape = Shape::Image;
        image.text = r.icon;
        image.clip = table;
      } else {
        IconLook look = iconLook(r.id, r.label);
        b.fill("row.icon", square, look.color, 7).clip = table;
        b.text("row.icon.symbol", square, firstCharacter(r.label), 16, kWhite, true, Align::Center).clip = table;
      }
    }
    b.text("row.label", {labelX, row.y, kWidth - labelX - 40, h}, r.label, 17, kBlack).clip = table;
    chevron(b, row, table);
  }
}

// A settings pane's page: groups with their headers and footers, and controls showing their values.
void paneRows(Builder& b, const Settings& s, const Box& table, const TextMeasure& m) {
  const double h = s.rowHeight, textWidth = kWidth - 32;
  double y = table.y - s.scrollOffset;
  std::string footer;
  auto endGroup = [&] {
    if (footer.empty()) return;
    double fh = m.height(footer, 13, false, textWidth);
    Element& f = b.text("group.footer", {16, y + 7, textWidth, fh}, footer, 13, kSecondary);
    f.wrap = true;
    f.clip = table;
    y += fh + 7;
    footer.clear();
  };
  for (size_t n = 0; n < s.rows.size(); ++n) {
    const Row& r = s.rows[n];
    if (r.kind == Row::Kind::Group) {
      endGroup();
      y += r.label.empty() ? 35 : 17;
      if (!r.label.empty()) {
        b.text("group.header", {16, y, textWidth, 21}, r.label, 13, kSecondary).clip = table;
        y += 21;
      }
      footer = r.text;
      continue;
    }
    bool last = n + 1 == s.rows.size() || s.rows[n + 1].kind == Row::Kind::Group;
    Box row{0, y, kWidth, h};
    y += h;
    if (!rowBox(b, r, row, table, 16, last)) continue;
    switch (r.kind) {
      case Row::Kind::Switch: {
        b.text("row.label", {16, row.y, kWidth - 99, h}, r.label, 17, kBlack).clip = table;
        Box track{kWidth - 67, row.y + (h - 31) / 2, 51, 31};
        Element& t = b.fill("switch", track, r.on ? kGreen : Color{0.47, 0.47, 0.5, 0.16}, 15.5);
        t.variant = r.on ? "on" : "off";
        t.clip = table;
        b.fill("switch.knob", {r.on ? track.right() - 29 : track.x + 2, track.y + 2, 27, 27}, kWhite, 13.5).clip = table;
        break;
      }
      case Row::Kind::TextField: {
        b.text("row.label", {16, row.y, 112, h}, r.label, 17, kBlack).clip = table;
        Box field{136, row.y, kWidth - 152, h};
        if (r.text.empty()) b.text("row.placeholder", field, r.placeholder, 17, kPlaceholder).clip = table;
        else b.text("row.value", field, r.text, 17, kBlack).clip = table;
        break;
      }
      case Row::Kind::Link:
        b.text("row.label", {16, row.y, kWidth - 56, h}, r.label, 17, kBlack).clip = table;
        chevron(b, row, table);
        break;
      default:
        b.text("row.label", {16, row.y, kWidth - 32, h}, r.label, 17, kBlack).clip = table;
        break;
    }
  }
  endGroup();
}

void searchField(Builder& b, const Settings& s, const TextMeasure& m) {
  const double top = kStatusBar + kNavigationBar + kLargeTitle + 8;
  Box field{16, top, kWidth - 32 - (s.searchActive ? 70 : 0), 36};
  b.fill("search.field", field, {0.46, 0.46, 0.5, 0.12}, 10).variant = s.searchFocused ? "focused" : s.searchActive ? "active" : "inactive";
  b.text("search.glyph", {field.x + 8, field.y, 20, field.h}, "\U0001F50D", 13, kSecondary, false, Align::Center);
  Box area{field.x + 30, field.y, field.w - 38, field.h};
  if (s.searchText.empty()) {
    b.text("search.placeholder", area, "Search", 17, kSecondary);
  } else {
    double w = std::min(m.width(s.searchText, 17, false), area.w);
    if (s.searchSelected) b.fill("search.selection", {area.x - 1, area.y + 7, w + 2, 22}, {0, 0.478, 1, 0.25}, 2);
    b.text("search.text", area, s.searchText, 17, kBlack);
  }
  if (s.searchFocused && (!s.searchSelected || s.searchText.empty())) {  // a selection hides the caret
    double w = s.searchText.empty() ? 0 : std::min(m.width(s.searchText, 17, false), area.w);
    b.fill("search.caret", {area.x + w + 1, area.y + 8, 2, 20}, kBlue, 1);
  }
  if (s.searchActive) b.text("search.cancel", {kWidth - 80, field.y, 64, field.h}, "Cancel", 17, kBlue, false, Align::Right);
}

void alert(Builder& b, const Alert& a, const TextMeasure& m) {
  constexpr double kAlertWidth = 270, kButton = 44, kPad = 20;
  const double inner = kAlertWidth - 32;
  double titleH = a.title.empty() ? 0 : m.height(a.title, 17, true, inner);
  double messageH = a.message.empty() ? 0 : m.height(a.message, 13, false, inner);
  double textH = kPad + titleH + (titleH > 0 && messageH > 0 ? 4 : 0) + messageH + kPad;
  // Two buttons side by side when both titles fit half the width; otherwise one under another.
  bool sideBySide = a.buttons.size() == 2 && std::all_of(a.buttons.begin(), a.buttons.end(), [&](const std::string& t) {
                      return m.width(t, 17, false) <= kAlertWidth / 2 - 16;
                    });
  double buttonsH = sideBySide ? kButton : kButton * double(a.buttons.size());
  // What does not fit between the bars is cut, the message first.
  const double most = kHeight - 2 * (kStatusBar + 20);
  if (buttonsH > most - 2 * kPad) buttonsH = std::max(kButton, most - 2 * kPad - titleH);
  if (textH + buttonsH > most) textH = most - buttonsH;
  const Box box{(kWidth - kAlertWidth) / 2, std::round((kHeight - textH - buttonsH) / 2), kAlertWidth, textH + buttonsH};
  const Box texts{box.x, box.y, kAlertWidth, textH}, buttons{box.x, box.y + textH, kAlertWidth, buttonsH};
  b.fill("alert.dim", kWhole, {0, 0, 0, 0.2});
  b.fill("alert", box, {0.97, 0.97, 0.97, 0.98}, 14);
  if (titleH > 0) {
    Element& t = b.text("alert.title", {box.x + 16, box.y + kPad, inner, titleH}, a.title, 17, kBlack, true, Align::Center);
    t.wrap = true;
    t.clip = texts;
  }
  if (messageH > 0) {
    double y = box.y + kPad + titleH + (titleH > 0 ? 4 : 0);
    Element& t = b.text("alert.message", {box.x + 16, y, inner, messageH}, a.message, 13, kBlack, false, Align::Center);
    t.wrap = true;
    t.clip = texts;
  }
  for (size_t n = 0; n < a.buttons.size(); ++n) {
    Box button = sideBySide ? Box{box.x + kAlertWidth / 2 * double(n), buttons.y, kAlertWidth / 2, kButton}
                            : Box{box.x, buttons.y + kButton * double(n), kAlertWidth, kButton};
    if (!button.meets(buttons)) break;
    b.fill("alert.separator", {button.x, button.y, button.w, 0.5}, kSeparator).clip = buttons;
    if (sideBySide && n > 0) b.fill("alert.separator", {button.x, button.y, 0.5, button.h}, kSeparator);
    const std::string style = n < a.styles.size() ? a.styles[n] : "default";
    Element& t = b.text("alert.button", {button.x + 8, button.y, button.w - 16, button.h}, a.buttons[n], 17,
                        style == "destructive" ? kDestructive : kBlue, style == "cancel", Align::Center);
    t.clip = buttons;
    t.variant = style;
  }
}

void settingsScreen(Builder& b, const State& state, const TextMeasure& m) {
  const Settings& s = *state.settings;
  const bool rootPage = s.titles.size() <= 1;
  const double top = tableTop(rootPage);
  const double visible = s.visibleHeight > 0 ? s.visibleHeight : tableHeight(rootPage);
  const Box table{0, top, kWidth, std::min(visible, kHeight - top)};
  b.fill("background", kWhole, kGrouped);
  if (s.pane) paneRows(b, s, table, m);
  else pageRows(b, s, table, rootPage);
  if (s.searchShown && s.searchActive && s.searchText.empty()) b.fill("search.dim", table, {0, 0, 0, 0.1});
  // The bars, over what the table scrolled under them.
  b.fill("navigation.bar", {0, 0, kWidth, top}, kBar);
  b.fill("navigation.separator", {0, top - 0.5, kWidth, 0.5}, kSeparator);
  if (state.safeMode) {
    b.fill("banner", {0, 0, kWidth, kStatusBar}, kSafeMode);
    b.text("banner.title", {100, 26, kWidth - 200, 16}, "Safe Mode", 12, kBlack, true, Align::Center);
  }
  statusBar(b, kBlack);
  const std::string title = s.titles.empty() ? "" : s.titles.back();
  if (rootPage) {
    b.text("navigation.title", {16, kStatusBar + kNavigationBar, kWidth - 32, kLargeTitle}, title, 34, kBlack, true)
        .variant = "large";
  } else {
    // The back button names the page under this one, as wide as it needs up to a third of the
    // bar; the title is centred in what is left between it and its mirror image.
    const std::string& back = s.titles[s.titles.size() - 2];
    const double backWidth = std::min(std::ceil(m.width(back, 17, false)) + 2, 110.0), side = 24 + backWidth + 8;
    b.text("navigation.back.chevron", {6, kStatusBar, 18, kNavigationBar}, "\u2039", 34, kBlue, false, Align::Center);
    b.text("navigation.back", {24, kStatusBar, backWidth, kNavigationBar}, back, 17, kBlue);
    b.text("navigation.title", {side, kStatusBar, kWidth - 2 * side, kNavigationBar}, title, 17, kBlack, true, Align::Center);
  }
  if (s.searchShown) searchField(b, s, m);
  homeIndicator(b, kBlack);
  if (s.alert) alert(b, *s.alert, m);
}

}  // namespace

IconLook iconLook(const std::string& bundle, const std::string& name) {
  static const struct {
    const char* bundle;
    const char* symbol;
    Color color;
  } kLooks[] = {
      {"com.apple.Preferences", "\u2699\uFE0F", {0.56, 0.56, 0.6}}, {"com.apple.mobilesafari", "\U0001F9ED", {0.2, 0.55, 0.95}},
      {"com.apple.Music", "\U0001F3B5", {0.98, 0.25, 0.35}},        {"com.apple.MobileSMS", "\U0001F4AC", {0.2, 0.8, 0.35}},
      {"com.apple.mobilecal", "\U0001F4C5", {1, 1, 1}},              {"com.apple.mobileslideshow", "\U0001F33C", {1, 1, 1}},
      {"com.apple.camera", "\U0001F4F7", {0.4, 0.4, 0.43}},          {"com.apple.mobilemail", "\u2709\uFE0F", {0.2, 0.55, 0.95}},
      {"com.apple.mobiletimer", "\u23F0", {0.12, 0.12, 0.12}},       {"com.apple.Maps", "\U0001F5FA\uFE0F", {0.45, 0.8, 0.45}},
      {"com.apple.weather", "\u26C5", {0.3, 0.6, 0.95}},             {"com.apple.mobilenotes", "\U0001F4DD", {1, 0.85, 0.3}},
  };
  for (auto& l : kLooks)
    if (bundle == l.bundle) return {l.symbol, l.color};
  // Anything else: a colour of its own from its identifier, and the first letter of its name.
  static const Color kPalette[] = {{0.2, 0.55, 0.95}, {1, 0.58, 0}, {0.2, 0.78, 0.35}, {1, 0.23, 0.19},
                                   {0.35, 0.34, 0.84}, {0.56, 0.56, 0.58}, {1, 0.8, 0}, {0.19, 0.69, 0.78}};
  size_t h = 0;
  for (unsigned char c : bundle) h = h * 31 + c;
  return {firstCharacter(name), kPalette[h % std::size(kPalette)]};
}

Layout layOut(const State& state, const TextMeasure& measure) {
  Builder b;
  if (state.dark) b.fill("off", kWhole, kBlack);
  else if (state.settings) settingsScreen(b, state, measure);
  else if (!state.front.empty()) appScreen(b, state);
  else homeScreen(b, state);
  if (!state.dark && state.alert) alert(b, *state.alert, measure);
  return std::move(b.out);
}

}  // namespace screen
