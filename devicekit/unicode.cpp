// unicode.cpp — UTF-8 and UTF-16 conversions.
#include "devicekit/unicode.h"

namespace unicode {

Sequence decode(std::string_view s, size_t at) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
  unsigned char lead = b(0);
  if (lead < 0x80) return {1, lead, 0};
  size_t length;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;  // the range the second byte must fall in
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07;
  else return {0, 0, 1};
  // These second bytes rule out the overlong forms, the surrogates and what lies past U+10FFFF.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  for (size_t k = 1; k < length; ++k) {
    bool inRange = at + k < s.size() && b(k) >= (k == 1 ? low : 0x80) && b(k) <= (k == 1 ? high : 0xBF);
    if (!inRange) return {0, 0, k};
    c = (c << 6) | (b(k) & 0x3F);
  }
  return {length, c, 0};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += char16_t(c);
    return;
  }
  c -= 0x10000;
  out += char16_t(0xD800 + (c >> 10));
  out += char16_t(0xDC00 + (c & 0x3FF));
}

bool isWellFormed(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Sequence q = decode(s, i);
    if (!q.length) return false;
    i += q.length;
  }
  return true;
}

bool isWellFormed(std::u16string_view u) {
  for (char32_t c : codePoints(u))
    if (isSurrogate(c)) return false;
  return true;
}

std::string wellFormed(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    Sequence q = decode(s, i);
    if (q.length) out.append(s.substr(i, q.length));
    else out.append("\xEF\xBF\xBD");
    i += q.length ? q.length : q.bad;
  }
  return out;
}

std::u16string utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Sequence q = decode(s, i);
    appendUtf16(out, q.length ? q.codePoint : U'\uFFFD');
    i += q.length ? q.length : q.bad;
  }
  return out;
}

std::string utf8(std::u16string_view u) {
  std::string out;
  out.reserve(u.size());
  for (char32_t c : codePoints(u)) appendUtf8(out, isSurrogate(c) ? U'\uFFFD' : c);
  return out;
}

std::vector<char32_t> codePoints(std::u16string_view u) {
  std::vector<char32_t> out;
  out.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    if (isHighSurrogate(u[i]) && i + 1 < u.size() && isLowSurrogate(u[i + 1])) {
      out.push_back(fromSurrogates(u[i], u[i + 1]));
      ++i;
    } else {
      out.push_back(u[i]);
    }
  }
  return out;
}

}  // namespace unicode
