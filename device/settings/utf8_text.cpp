// utf8_text.cpp — UTF-8 text made well-formed before GNUstep reads it: GNUstep makes no string of
// text that is not UTF-8, and what a user types or a file holds is kept as far as it goes.
#include "utf8_text.h"

#include <string>

#include "objc_values.h"

namespace settings {

std::string wellFormed(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    size_t extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range the second byte must fall in
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    // The lead and the continuation bytes that fit it: a whole character, or one U+FFFD.
    size_t j = i + 1, k = 0;
    for (; k < extra && j < n; ++k, ++j)
      if (p[j] < (k == 0 ? lo : 0x80) || p[j] > (k == 0 ? hi : 0xBF)) break;
    if (k == extra) out.append(utf8.substr(i, j - i));
    else out.append("\xEF\xBF\xBD");
    i = j;
  }
  return out;
}

Ref<NSString> string(std::string_view utf8) {
  Ref<NSString> s = device::str(utf8);
  return s ? s : device::str(wellFormed(utf8));
}

}  // namespace settings
