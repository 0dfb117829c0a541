// draw-icon.cpp — FernLoop's icon, drawn with cairo: a fern frond curled into a loop, white on a
// green rounded square. One PNG of SIZE x SIZE pixels per call; the pane's icon.png (29),
// icon@2x.png (58), icon@3x.png (87), the repository's CydiaIcon.png and the depiction's icon are
// all this one drawing at different sizes.
//   fernloop-draw-icon OUT.png SIZE
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Drawn on a 100 x 100 canvas, scaled to the requested size.
void draw(cairo_t* cr) {
  const double pi = std::acos(-1.0);
  // The rounded square, corners as on the Home Screen (about a fifth of the side).
  const double r = 22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, 100 - r, r, r, -pi / 2, 0);
  cairo_arc(cr, 100 - r, 100 - r, r, 0, pi / 2);
  cairo_arc(cr, r, 100 - r, r, pi / 2, pi);
  cairo_arc(cr, r, r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
  cairo_pattern_t* green = cairo_pattern_create_linear(0, 0, 0, 100);
  cairo_pattern_add_color_stop_rgb(green, 0, 0.36, 0.78, 0.38);
  cairo_pattern_add_color_stop_rgb(green, 1, 0.13, 0.55, 0.25);
  cairo_set_source(cr, green);
  cairo_fill(cr);
  cairo_pattern_destroy(green);

  // The stem: up from the bottom, then curling round into a loop at the top right.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 6);
  cairo_move_to(cr, 34, 86);
  cairo_curve_to(cr, 36, 60, 44, 36, 62, 26);
  cairo_curve_to(cr, 76, 18, 84, 34, 74, 42);
  cairo_curve_to(cr, 66, 48, 58, 40, 64, 34);
  cairo_stroke(cr);

  // The leaflets: pairs along the stem, shorter towards the tip.
  struct Leaf {
    double x, y, dx, dy;
  };
  const Leaf leaves[] = {{35.5, 74, -14, -6}, {36, 72, 13, -8},  {38, 62, -13, -8},
                         {39, 60, 12, -10},  {42.5, 50, -11, -9}, {44, 48, 10, -10}};
  cairo_set_line_width(cr, 5);
  for (const Leaf& l : leaves) {
    cairo_move_to(cr, l.x, l.y);
    cairo_curve_to(cr, l.x + l.dx * 0.3, l.y + l.dy * 0.9, l.x + l.dx * 0.8, l.y + l.dy, l.x + l.dx, l.y + l.dy);
    cairo_stroke(cr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: %s OUT.png SIZE (16 to 1024 pixels)\n", argv[0]);
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 100.0, size / 100.0);
  draw(cr);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
