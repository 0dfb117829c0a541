// text.cpp — visible escapes for text output.
#include "devicekit/text.h"

#include <cstdio>

#include "devicekit/unicode.h"

namespace devicekit {

namespace {

bool shownEscaped(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void hex(std::string& out, const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string shortened(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(s.substr(0, cut)) + "\u2026 (" + std::to_string(s.size()) + " bytes in all)";
}

std::string visible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      ++i;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (c < 0x80) {
      hex(out, "\\x%02x", c);
      ++i;
    } else if (unicode::Sequence q = unicode::decode(s, i); q.length) {
      if (shownEscaped(q.codePoint)) hex(out, "\\u%04x", unsigned(q.codePoint));
      else out.append(s.substr(i, q.length));
      i += q.length;
    } else {
      hex(out, "\\x%02x", c);
      ++i;
    }
  }
  return out;
}

}  // namespace devicekit
