// draw.cpp — the layout painted with cairo and pango, in a font configuration of its own.
#include "draw.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#ifndef FERNLOOP_FONT_FILES
#error "FERNLOOP_FONT_FILES: the font files the screen is drawn with, separated by colons"
#endif

// Under LeakSanitizer: fontconfig keeps what pango had it read of the font files (character
// sets, languages) until the process ends, whatever is unreferenced and destroyed before; that
// is fontconfig's, and only what goes through it is left out of the report.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERNLOOP_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FERNLOOP_LEAK_CHECKED 1
#endif
#ifdef FERNLOOP_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// and said nowhere: a command's output is its own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace screen {

namespace {

// Color emoji come as bitmaps of one size: scale them to the size asked for, as fontconfig's
// own configuration does.
constexpr const char* kFontConfig = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name><double>0</double><double>0</double><name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
</fontconfig>
)";

constexpr const char* kFamilies = "DejaVu Sans, Noto Color Emoji, Droid Sans Fallback";

}  // namespace

struct Painter::Fonts {
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;  // for measuring; drawing makes its own for its surface
  ~Fonts() {
    if (context) g_object_unref(context);
    if (map) g_object_unref(map);
    if (config) FcConfigDestroy(config);
  }
};

namespace {

cairo_font_options_t* fontOptions() {
  // Unhinted outlines and metrics: a text takes the same room at every scale.
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  return o;
}

void prepare(PangoContext* context) {
  cairo_font_options_t* o = fontOptions();
  pango_cairo_context_set_font_options(context, o);
  cairo_font_options_destroy(o);
  pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
}

// A pango layout of `text` set as a text element is: one line with an ellipsis, or wrapped.
PangoLayout* textLayout(PangoContext* context, const std::string& text, double size, bool bold, double width,
                        bool wrap, Align align) {
  PangoLayout* l = pango_layout_new(context);
  PangoFontDescription* d = pango_font_description_from_string(kFamilies);
  pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
  pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
  // A label in a left-to-right screen: right-to-left text is reordered within its line, the
  // line itself stays where the screen aligns it.
  pango_layout_set_auto_dir(l, FALSE);
  // Text that is no valid UTF-8 is shown with its bad bytes replaced, never refused.
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  // Pango measures in 1/1024 points in an int: a line of a few hundred thousand characters is
  // past that, and is drawn as garbage with no ellipsis. Far more than a box can show is kept
  // (a line's worth many times over; a wrapped text's pages of it), then an ellipsis.
  const glong kept = wrap ? 20000 : 1000;
  std::string shown = valid;
  if (g_utf8_strlen(valid, -1) > kept) shown.assign(valid, size_t(g_utf8_offset_to_pointer(valid, kept) - valid)).append("\u2026");
  pango_layout_set_text(l, shown.c_str(), -1);
  g_free(valid);
  if (width > 0) pango_layout_set_width(l, int(std::floor(width * PANGO_SCALE)));
  if (wrap) {
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(l, align == Align::Center ? PANGO_ALIGN_CENTER
                                : align == Align::Right ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
  return l;
}

PangoRectangle logical(PangoLayout* l) {
  PangoRectangle ink, log;
  pango_layout_get_extents(l, &ink, &log);
  return log;
}

// The system images an entry can carry, as line figures after their SF Symbols: drawn in a
// square of one unit, scaled to the element's box, in lines a twelfth of it wide.
void arrowHead(cairo_t* cr, double x, double y, double angle) {
  const double l = 0.16;
  cairo_move_to(cr, x + l * std::cos(angle + 2.5), y + l * std::sin(angle + 2.5));
  cairo_line_to(cr, x, y);
  cairo_line_to(cr, x + l * std::cos(angle - 2.5), y + l * std::sin(angle - 2.5));
}

void symbolPath(cairo_t* cr, const std::string& name) {
  const double pi = M_PI;
  if (name == "gear") {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.28, 0, 2 * pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.1, 0, 2 * pi);
    for (int i = 0; i < 8; ++i) {
      double a = i * pi / 4;
      cairo_move_to(cr, 0.5 + 0.28 * std::cos(a), 0.5 + 0.28 * std::sin(a));
      cairo_line_to(cr, 0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a));
    }
  } else if (name == "house") {
    cairo_move_to(cr, 0.08, 0.5);
    cairo_line_to(cr, 0.5, 0.12);
    cairo_line_to(cr, 0.92, 0.5);
    cairo_move_to(cr, 0.22, 0.4);
    cairo_line_to(cr, 0.22, 0.88);
    cairo_line_to(cr, 0.78, 0.88);
    cairo_line_to(cr, 0.78, 0.4);
    cairo_move_to(cr, 0.42, 0.88);
    cairo_line_to(cr, 0.42, 0.64);
    cairo_line_to(cr, 0.58, 0.64);
    cairo_line_to(cr, 0.58, 0.88);
  } else if (name == "magnifyingglass") {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.42, 0.42, 0.28, 0, 2 * pi);
    cairo_move_to(cr, 0.62, 0.62);
    cairo_line_to(cr, 0.9, 0.9);
  } else if (name == "arrow.clockwise") {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.54, 0.34, -pi / 2 + 0.5, -pi / 2 + 2 * pi - 0.15);
    arrowHead(cr, 0.5 + 0.34 * std::cos(-pi / 2 - 0.15), 0.54 + 0.34 * std::sin(-pi / 2 - 0.15), 0);
  } else if (name == "arrow.2.circlepath") {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.34, pi + 0.35, 2 * pi - 0.35);
    arrowHead(cr, 0.5 + 0.34 * std::cos(-0.35), 0.5 + 0.34 * std::sin(-0.35), pi / 2 - 0.35);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.34, 0.35, pi - 0.35);
    arrowHead(cr, 0.5 + 0.34 * std::cos(pi - 0.35), 0.5 + 0.34 * std::sin(pi - 0.35), -pi / 2 - 0.35);
  } else if (name == "shield") {
    cairo_move_to(cr, 0.5, 0.08);
    cairo_line_to(cr, 0.86, 0.2);
    cairo_curve_to(cr, 0.86, 0.58, 0.72, 0.8, 0.5, 0.92);
    cairo_curve_to(cr, 0.28, 0.8, 0.14, 0.58, 0.14, 0.2);
    cairo_close_path(cr);
  } else if (name == "square.grid.2x2") {
    for (double x : {0.1, 0.56})
      for (double y : {0.1, 0.56}) cairo_rectangle(cr, x, y, 0.34, 0.34);
  } else if (name == "power") {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.54, 0.34, -pi / 2 + 0.6, -pi / 2 + 2 * pi - 0.6);
    cairo_move_to(cr, 0.5, 0.08);
    cairo_line_to(cr, 0.5, 0.5);
  } else {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.38, 0, 2 * pi);
  }
}

void symbol(cairo_t* cr, const Element& e) {
  const double side = std::min(e.box.w, e.box.h);
  cairo_translate(cr, e.box.x + (e.box.w - side) / 2, e.box.y + (e.box.h - side) / 2);
  cairo_scale(cr, side, side);
  cairo_new_path(cr);
  symbolPath(cr, e.text);
  cairo_set_source_rgba(cr, e.color.r, e.color.g, e.color.b, e.color.a);
  cairo_set_line_width(cr, 1.0 / 12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void roundedRect(cairo_t* cr, const Box& b, double radius) {
  double r = std::max(0.0, std::min({radius, b.w / 2, b.h / 2}));
  if (r <= 0) {
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.right() - r, b.y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, b.right() - r, b.bottom() - r, r, 0, M_PI / 2);
  cairo_arc(cr, b.x + r, b.bottom() - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, b.x + r, b.y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void source(cairo_t* cr, const Element& e) {
  if (!e.gradientTo) {
    cairo_set_source_rgba(cr, e.color.r, e.color.g, e.color.b, e.color.a);
    return;
  }
  cairo_pattern_t* p = cairo_pattern_create_linear(0, e.box.y, 0, e.box.bottom());
  cairo_pattern_add_color_stop_rgba(p, 0, e.color.r, e.color.g, e.color.b, e.color.a);
  const Color& to = *e.gradientTo;
  cairo_pattern_add_color_stop_rgba(p, 1, to.r, to.g, to.b, to.a);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Painter::Painter() : fonts_(std::make_unique<Fonts>()) {
  fonts_->config = FcConfigCreate();
  if (!fonts_->config || !FcConfigParseAndLoadFromMemory(fonts_->config, reinterpret_cast<const FcChar8*>(kFontConfig), FcTrue))
    throw std::runtime_error("cannot set up the screen's fonts");
  std::string files = FERNLOOP_FONT_FILES;
  for (size_t start = 0; start <= files.size();) {
    size_t end = std::min(files.find(':', start), files.size());
    std::string file = files.substr(start, end - start);
    start = end + 1;
    if (file.empty()) continue;
    if (!FcConfigAppFontAddFile(fonts_->config, reinterpret_cast<const FcChar8*>(file.c_str())))
      throw std::runtime_error("the screen's font " + file + " is missing or unreadable (scripts/install-deps.sh installs it)");
  }
  fonts_->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!fonts_->map) throw std::runtime_error("cairo has no FreeType fonts");
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts_->map), fonts_->config);
  fonts_->context = pango_font_map_create_context(fonts_->map);
  prepare(fonts_->context);
}

Painter::~Painter() = default;

double Painter::width(const std::string& text, double size, bool bold) const {
  PangoLayout* l = textLayout(fonts_->context, text, size, bold, 0, false, Align::Left);
  double w = logical(l).width / double(PANGO_SCALE);
  g_object_unref(l);
  return w;
}

double Painter::height(const std::string& text, double size, bool bold, double wrapWidth) const {
  PangoLayout* l = textLayout(fonts_->context, text, size, bold, wrapWidth, true, Align::Left);
  double h = std::ceil(logical(l).height / double(PANGO_SCALE));
  g_object_unref(l);
  return h;
}

Painter::Fit Painter::fit(const std::string& text, double size, bool bold, double boxWidth) const {
  PangoLayout* l = textLayout(fonts_->context, text, size, bold, boxWidth, false, Align::Left);
  // The width the ink and advance of the line take, not the box it is set in.
  PangoRectangle ink, log;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(l, 0), &ink, &log);
  Fit f{log.width / double(PANGO_SCALE), bool(pango_layout_is_ellipsized(l)), pango_layout_get_unknown_glyphs_count(l)};
  g_object_unref(l);
  return f;
}

std::string Painter::png(const Layout& layout, double scale) const {
  scale = std::clamp(scale, 1.0, 4.0);
  const int w = int(std::ceil(layout.width * scale)), h = int(std::ceil(layout.height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  PangoContext* context = pango_font_map_create_context(fonts_->map);
  prepare(context);
  pango_cairo_update_context(cr, context);
  for (const Element& e : layout.elements) {
    cairo_save(cr);
    if (e.clip) {
      cairo_rectangle(cr, e.clip->x, e.clip->y, e.clip->w, e.clip->h);
      cairo_clip(cr);
    }
    switch (e.shape) {
      case Shape::Fill:
        roundedRect(cr, e.box, e.radius);
        source(cr, e);
        cairo_fill(cr);
        break;
      case Shape::Stroke:
        roundedRect(cr, {e.box.x + e.line / 2, e.box.y + e.line / 2, e.box.w - e.line, e.box.h - e.line}, e.radius);
        source(cr, e);
        cairo_set_line_width(cr, e.line);
        cairo_stroke(cr);
        break;
      case Shape::Image: {
        // The file for as many pixels to the point as the picture has, as UIImage picks one.
        std::string file = e.text;
        int factor = int(std::lround(scale));
        if (factor > 1 && file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0) {
          std::string variant = file.substr(0, file.size() - 4) + "@" + std::to_string(factor) + "x.png";
          if (std::FILE* f = std::fopen(variant.c_str(), "rb")) {
            std::fclose(f);
            file = variant;
          }
        }
        cairo_surface_t* picture = cairo_image_surface_create_from_png(file.c_str());
        int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
        if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS && pw > 0 && ph > 0) {
          roundedRect(cr, e.box, e.radius);
          cairo_clip(cr);
          cairo_translate(cr, e.box.x, e.box.y);
          cairo_scale(cr, e.box.w / pw, e.box.h / ph);
          cairo_set_source_surface(cr, picture, 0, 0);
          cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
          cairo_paint(cr);
        } else {
          // A picture that cannot be read is drawn as the box it would fill.
          roundedRect(cr, e.box, e.radius);
          source(cr, e);
          cairo_fill(cr);
        }
        cairo_surface_destroy(picture);
        break;
      }
      case Shape::Symbol:
        symbol(cr, e);
        break;
      case Shape::Text: {
        PangoLayout* l = textLayout(context, e.text, e.size, e.bold, e.box.w, e.wrap, e.align);
        double y = e.box.y;
        if (!e.wrap) y += (e.box.h - logical(l).height / double(PANGO_SCALE)) / 2;
        cairo_rectangle(cr, e.box.x, e.box.y, e.box.w, e.box.h);
        cairo_clip(cr);
        cairo_move_to(cr, e.box.x, y);
        cairo_set_source_rgba(cr, e.color.r, e.color.g, e.color.b, e.color.a);
        pango_cairo_show_layout(cr, l);
        g_object_unref(l);
        break;
      }
    }
    cairo_restore(cr);
  }
  g_object_unref(context);
  cairo_destroy(cr);
  std::string bytes;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &bytes);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cannot make the PNG: ") + cairo_status_to_string(status));
  return bytes;
}

}  // namespace screen
