// png.cpp — a PNG file's size, read from its header.
#include "png.h"

namespace screen {

std::optional<std::pair<uint32_t, uint32_t>> pngSize(std::string_view bytes) {
  static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
  // The signature, then the IHDR chunk: its length (13), its type, width and height.
  if (bytes.size() < 8 + 8 + 13 + 4 || bytes.substr(0, 8) != kSignature) return std::nullopt;
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  if (word(8) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  uint32_t w = word(16), h = word(20);
  if (w == 0 || h == 0) return std::nullopt;
  return std::pair{w, h};
}

}  // namespace screen
