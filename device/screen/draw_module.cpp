// draw_module.cpp — the entry point of libFernScreenDraw.so (draw_module.h).
#include "draw_module.h"

#include <stdexcept>
#include <type_traits>

#include "draw.h"

namespace {

// The fonts, read once; a Painter that cannot read them throws, and so answers every call alike.
const screen::Painter& painter() {
  static const screen::Painter p;
  return p;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool fernScreenShot(const screen::State& state, double scale,
                                                                     screen::Layout* layout, std::string* png,
                                                                     std::string* error) {
  static_assert(std::is_same_v<decltype(&fernScreenShot), screen::ShotFunction>);
  try {
    *layout = screen::layOut(state, painter());
    *png = painter().png(*layout, scale);
    return true;
  } catch (const std::runtime_error& e) {
    *error = e.what();
    return false;
  }
}
