// layout.h — the device's screen as boxes and strings: every shape and text a screenshot draws,
// in the order it is drawn, each with the role it plays ("menu.entry", "row.label", ...), placed
// in points on the screen of geometry.h. What is drawn is decided here, from the state alone;
// draw.h only paints it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry.h"
#include "state.h"

namespace screen {

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  bool within(const Box& outer) const;
  bool meets(const Box& other) const;  // whether the two overlap
};

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

enum class Shape {
  Fill,    // the box filled, its corners rounded by `radius`
  Stroke,  // the box's outline, a line of `line` points, corners rounded by `radius`
  Text,    // `text` in the box
  Image,   // the PNG file named by `text` (its @2x or @3x file where the picture has as many
           // pixels to the point and it has one), scaled into the box, corners rounded by `radius`
  Symbol,  // the system image named by `text` (an SF Symbol's name), drawn in lines of `color`
           // fitted into the box; a name the screen has no figure for is drawn as a circle
};

enum class Align { Left, Center, Right };

struct Element {
  std::string role;
  Shape shape = Shape::Fill;
  Box box;
  Color color;
  double radius = 0, line = 1;
  std::optional<Color> gradientTo;  // a fill from `color` at the top to this at the bottom
  // A text: one line, centred in the box's height and cut with an ellipsis where it is wider
  // than the box; with `wrap`, lines broken to the box's width from its top down.
  std::string text;
  double size = 17;
  bool bold = false;
  Align align = Align::Left;
  bool wrap = false;
  std::optional<Box> clip;  // drawn only inside this box
  std::string variant;      // what kind of thing this is, where a role has kinds ("on", "off", ...)
};

struct Layout {
  double width = kWidth, height = kHeight;
  std::vector<Element> elements;

  // The elements of a role, in the order they are drawn.
  std::vector<const Element*> all(std::string_view role) const;
  const Element* first(std::string_view role) const;
  std::vector<std::string> texts(std::string_view role) const;
};

// How much room a text takes in the font the screen is drawn with.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The width of `text` on one line.
  virtual double width(const std::string& text, double size, bool bold) const = 0;
  // The height of `text` broken into lines `wrapWidth` wide.
  virtual double height(const std::string& text, double size, bool bold, double wrapWidth) const = 0;
};

Layout layOut(const State& state, const TextMeasure& measure);

// The symbol drawn on an app's icon, and its colour, by bundle identifier: a letter of its name
// on grey for an app this table does not know.
struct IconLook {
  std::string symbol;
  Color color;
};
IconLook iconLook(const std::string& bundle, const std::string& name);

}  // namespace screen
