// draw_module.h — the screen's drawing as a library of its own (libFernScreenDraw.so), which
// fernloop-device loads only for a screenshot: cairo, pango and their fonts are no cost to any
// other command. One C entry point, looked up by name.
#pragma once

#include <string>

#include "layout.h"
#include "state.h"

namespace screen {

// Lays out `state` as the screen's fonts measure it and paints it `scale` pixels to the point.
// NO, with the cause in `error`, when a font file is missing or cannot be read.
using ShotFunction = bool (*)(const State& state, double scale, Layout* layout, std::string* png, std::string* error);
inline constexpr const char* kShotFunctionName = "fernScreenShot";

}  // namespace screen
