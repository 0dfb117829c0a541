// png.h — what the device reads of a PNG file without drawing one: its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace screen {

// The width and height in pixels a PNG file's header gives; nothing when `bytes` are no PNG
// (a wrong signature, no image header first, a header cut short or an empty image).
std::optional<std::pair<uint32_t, uint32_t>> pngSize(std::string_view bytes);

}  // namespace screen
