// unicode_test.cpp — the device's one UTF-8 and UTF-16 conversion: well-formedness, and what
// takes the place of text that is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicekit/unicode.h"

namespace {

// UTF-8 read as UTF-16: each maximal ill-formed subpart is one U+FFFD, and writing the units
// back gives the well-formed text.
TEST(Unicode, Utf8ReadsEachIllFormedSubpartAsOneReplacement) {
  struct Case {
    std::string in;
    std::u16string units;
    bool wellFormed;
  };
  const Case cases[] = {
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},  // NULs kept
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600", true},
      {"\xEF\xBB\xBFx", u"\uFEFFx", true},
      {"\x80", u"\uFFFD", false},                          // a lone continuation byte
      {"\xE2\x82", u"\uFFFD", false},                      // cut short at the end
      {"\xE2\x82" "A", u"\uFFFDA", false},                 // cut short before a character
      {"\xF0\x9F\x98", u"\uFFFD", false},                  // four bytes cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                // overlong
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},      // overlong in three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},      // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
      {"\xFF" "x\xF5", u"\uFFFDx\uFFFD", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode::utf16(c.in), c.units) << c.in;
    EXPECT_EQ(unicode::isWellFormed(c.in), c.wellFormed) << c.in;
    EXPECT_EQ(unicode::wellFormed(c.in), unicode::utf8(c.units)) << c.in;
    if (c.wellFormed) {
      EXPECT_EQ(unicode::utf8(c.units), c.in) << "and back";
    }
  }
}

// UTF-16 written as UTF-8: pairs become one character, a lone surrogate U+FFFD; the code points
// keep a lone surrogate as itself.
TEST(Unicode, Utf16WritesALoneSurrogateAsAReplacement) {
  struct Case {
    std::u16string in;
    std::string utf8;
    std::vector<char32_t> codePoints;
    bool wellFormed;
  };
  const Case cases[] = {
      {u"\U0001F600", "\xF0\x9F\x98\x80", {0x1F600}, true},
      {u"a\xD800", "a\xEF\xBF\xBD", {'a', 0xD800}, false},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", {0xDC00, 0xD800}, false},  // reversed: two lone ones
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", {0xD83D, 0x1F600}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode::utf8(c.in), c.utf8);
    EXPECT_EQ(unicode::codePoints(c.in), c.codePoints);
    EXPECT_EQ(unicode::isWellFormed(std::u16string_view(c.in)), c.wellFormed);
  }
}

}  // namespace
