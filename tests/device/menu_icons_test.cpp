// menu_icons_test.cpp — the system images beside menu entries as the device shows them: in
// SpringBoard's answer and its text, in the screen's layout, and painted.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "answers.h"
#include "device/screen/draw.h"
#include "device/screen/layout.h"
#include "text.h"

namespace {

using namespace screen;

// Every character half the text size wide: enough to place boxes by.
class Measure : public TextMeasure {
 public:
  double width(const std::string& t, double size, bool) const override { return double(t.size()) * size / 2; }
  double height(const std::string&, double size, bool, double) const override { return size * 1.25; }
};
const Measure kMeasure;

State withMenu(std::vector<std::string> entries, std::vector<std::string> icons) {
  State s;
  s.icons = {{"com.apple.mobilecal", "Calendar", false}, {"com.apple.Preferences", "Settings", true}};
  s.menu = Menu{"com.apple.Preferences", std::move(entries), std::move(icons)};
  return s;
}

TEST(MenuIcons, AnswerReadsBackAndAMenuWithoutThemIsWrittenAsBefore) {
  answers::Menu plain{"com.apple.Preferences", "Settings", {"About", "Wi-Fi"}};
  EXPECT_EQ(answers::toJson(plain),
            "{\"bundle\":\"com.apple.Preferences\",\"name\":\"Settings\",\"entries\":[\"About\",\"Wi-Fi\"]}\n");
  answers::Menu drawn = plain;
  drawn.icons = {"gear", ""};
  EXPECT_EQ(answers::menuOf(answers::parsed(answers::toJson(drawn), "a test")), drawn);
  EXPECT_EQ(cli::text(drawn), "Menu of Settings:\n  1. About  [gear]\n  2. Wi-Fi\n");
  EXPECT_EQ(cli::text(plain), "Menu of Settings:\n  1. About\n  2. Wi-Fi\n");
  // An icon's name is outside input like a title: written out visibly.
  drawn.icons = {"ge\x1b[2Jar", ""};
  EXPECT_EQ(cli::text(drawn), "Menu of Settings:\n  1. About  [ge\\x1b[2Jar]\n  2. Wi-Fi\n");
  const char* uneven = R"({"bundle":"b","name":"n","entries":["a","b"],"icons":["gear"]})";
  EXPECT_THROW(answers::menuOf(answers::parsed(uneven, "a test")), std::invalid_argument);
}

TEST(MenuIcons, EachStandsAtTheRightEndOfItsEntrysRow) {
  const std::vector<std::string> entries{"Phone info", "Bluetooth", "Reload the Home Screen"};
  Layout plain = layOut(withMenu(entries, {}), kMeasure);
  Layout drawn = layOut(withMenu(entries, {"gear", "", "arrow.clockwise"}), kMeasure);
  EXPECT_TRUE(plain.all("menu.entry.icon").empty());
  auto icons = drawn.all("menu.entry.icon");
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0]->text, "gear");
  EXPECT_EQ(icons[1]->text, "arrow.clockwise");
  const Element* platter = drawn.first("menu");
  auto rows = drawn.all("menu.entry"), plainRows = plain.all("menu.entry");
  ASSERT_EQ(rows.size(), 3u);
  for (auto [icon, row] : {std::pair{icons[0], rows[0]}, std::pair{icons[1], rows[2]}}) {
    EXPECT_EQ(icon->shape, Shape::Symbol);
    EXPECT_TRUE(icon->box.within(platter->box));
    EXPECT_NEAR(icon->box.y + icon->box.h / 2, row->box.y + row->box.h / 2, 1e-9) << "centred in its row";
    EXPECT_LE(row->box.right(), icon->box.x) << "the title ends before its image";
    EXPECT_NEAR(platter->box.right() - icon->box.right(), 16, 1e-9);
  }
  // An entry without an image keeps the whole row; the rows stand where they stood.
  EXPECT_NEAR(rows[1]->box.w, plainRows[1]->box.w, 1e-9);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i]->box.y, plainRows[i]->box.y, 1e-9);
}

TEST(MenuIcons, EveryKindIsPaintedAsAFigureOfItsOwn) {
  Painter painter;
  auto paint = [&](const std::string& name) {
    Layout l;
    Element background;
    background.box = {0, 0, kWidth, kHeight};
    background.color = {1, 1, 1};
    l.elements.push_back(background);
    if (!name.empty()) {
      Element e;
      e.shape = Shape::Symbol;
      e.box = {100, 100, 20, 20};
      e.text = name;
      l.elements.push_back(e);
    }
    return painter.png(l, 2);
  };
  const std::string blank = paint("");
  std::set<std::string> pictures;
  for (const char* name : {"gear", "house", "magnifyingglass", "arrow.clockwise", "arrow.2.circlepath", "shield",
                           "square.grid.2x2", "power", "no.such.symbol"}) {
    std::string png = paint(name);
    EXPECT_NE(png, blank) << name;
    EXPECT_TRUE(pictures.insert(png).second) << name << " looks like another";
  }
}

}  // namespace
