// unicode.h — the one place the device converts text between UTF-8 and UTF-16: well-formedness
// as the Unicode standard defines it, and each maximal ill-formed subpart replaced by one U+FFFD,
// the way it recommends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace unicode {

constexpr bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// The code point of a high and a low surrogate.
constexpr char32_t fromSurrogates(char32_t high, char32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

// What starts at s[at] (at < s.size()): a well-formed UTF-8 sequence of `length` bytes holding
// `codePoint`, or, with `length` 0, an ill-formed one whose maximal subpart is `bad` bytes (at
// least one): no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short.
struct Sequence {
  size_t length = 0;
  char32_t codePoint = 0;
  size_t bad = 0;
};
Sequence decode(std::string_view s, size_t at);

// Appends the UTF-8 of `c`; a surrogate code point is written as its three bytes, as a caller
// that holds one asked.
void appendUtf8(std::string& out, char32_t c);
// Appends `c` as UTF-16: one unit, or a surrogate pair above U+FFFF.
void appendUtf16(std::u16string& out, char32_t c);

// Whether `utf8` is well-formed UTF-8; whether `units` hold no lone surrogate.
bool isWellFormed(std::string_view utf8);
bool isWellFormed(std::u16string_view units);

// `utf8` with each maximal ill-formed subpart replaced by U+FFFD, NULs kept.
std::string wellFormed(std::string_view utf8);

// The UTF-16 of UTF-8 text, each maximal ill-formed subpart read as U+FFFD.
std::u16string utf16(std::string_view utf8);
// The UTF-8 of UTF-16 units, each lone surrogate written as U+FFFD.
std::string utf8(std::u16string_view units);

// The code points of UTF-16 units, a surrogate pair as one; a lone surrogate stands for itself.
std::vector<char32_t> codePoints(std::u16string_view units);

}  // namespace unicode
