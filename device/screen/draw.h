// draw.h — paints a layout into a PNG with cairo, its texts set by pango in the screen's own
// fonts: DejaVu Sans for letters (Latin, Greek, Cyrillic, Hebrew, Arabic and their combining
// marks), Noto Color Emoji, Droid Sans Fallback for Chinese, Japanese and Korean. Only those
// files are used, whatever else the machine has, so that a screenshot looks the same anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layout.h"
#include "png.h"

namespace screen {

class Painter : public TextMeasure {
 public:
  // Throws std::runtime_error naming the font file that is missing or cannot be read.
  Painter();
  ~Painter() override;
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  double width(const std::string& text, double size, bool bold) const override;
  double height(const std::string& text, double size, bool bold, double wrapWidth) const override;

  // How a one-line text comes out in a box `boxWidth` wide, as a text element is drawn.
  struct Fit {
    double width = 0;
    bool ellipsized = false;
    int unknownGlyphs = 0;  // characters none of the fonts has (drawn as boxes)
  };
  Fit fit(const std::string& text, double size, bool bold, double boxWidth) const;

  // The layout drawn `scale` pixels to the point (1 to 4), as the bytes of a PNG file.
  std::string png(const Layout& layout, double scale) const;

 private:
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
};

}  // namespace screen
