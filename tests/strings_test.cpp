// strings_test.cpp — the string operations of the host layer.
#include <gtest/gtest.h>

#include "host/foundation.h"
#include "support.h"

namespace {

using test::str;

std::u16string units(std::initializer_list<char16_t> u) { return std::u16string(u); }

TEST(Strings, EqualityIsCodeUnitEquality) {
  EXPECT_TRUE(str("SpringBoard")->isEqualToString(str("SpringBoard")));
  EXPECT_FALSE(str("springboard")->isEqualToString(str("SpringBoard")));
  // "é" precomposed and decomposed are different strings.
  EXPECT_FALSE(str("\xC3\xA9")->isEqualToString(str("e\xCC\x81")));
  EXPECT_FALSE(str("a")->isEqualToString(nullptr));
}

TEST(Strings, LastPathComponent) {
  struct Case { const char* in; const char* out; };
  for (Case c : {Case{"/System/Library/CoreServices/SpringBoard.app/SpringBoard", "SpringBoard"},
                 {"/Applications/Preferences.app/Preferences/", "Preferences"},
                 {"Preferences", "Preferences"}, {"/", "/"}, {"///", "/"}, {"", ""}, {"a//b//", "b"}})
    EXPECT_EQ(str(c.in)->lastPathComponent()->utf8(), c.out) << c.in;
}

TEST(Strings, FloatValue) {
  struct Case { const char* in; float out; };
  for (Case c : {Case{"13", 13}, {"13.0", 13}, {"13.4.1", 13.4f}, {"14.2", 14.2f}, {"12.5.1", 12.5f},
                 {"9.3", 9.3f}, {"  14", 14}, {"1.5abc", 1.5f}, {"1e", 1}, {"1e2", 100}, {"abc", 0},
                 {"", 0}, {"v13", 0}, {"-2", -2}, {".5", 0.5f}, {"0x1A", 0}, {"inf", 0}})
    EXPECT_FLOAT_EQ(str(c.in)->floatValue(), c.out) << c.in;
}

TEST(Strings, BoolValue) {
  for (const char* yes : {"YES", "yes", "true", "T", "y", "1", "  2", "+0007", "-1"})
    EXPECT_EQ(str(yes)->boolValue(), YES) << yes;
  for (const char* no : {"NO", "no", "false", "0", "000", "", "  ", "maybe", "+", "-0"})
    EXPECT_EQ(str(no)->boolValue(), NO) << no;
}

TEST(Strings, TrimmingRemovesTheWhitespaceAndNewlineSetAtBothEnds) {
  struct Case { std::u16string in, out; };
  for (const Case& c : {Case{u" \tGeneral/About\n", u"General/About"},
                        {u"\u00A0WIFI\u3000", u"WIFI"},
                        {u"\u2028\u2029\u0085\u000B\u000C\rX\u1680\u200A\u202F\u205F", u"X"},
                        {u"a b\nc", u"a b\nc"},
                        {u" \t\n ", u""},
                        {u"\u200BX\u200B", u"\u200BX\u200B"}}) {
    auto trimmed = NSString::withUnits(c.in)->stringByTrimmingWhitespaceAndNewlines();
    EXPECT_EQ(trimmed->units, c.out);
  }
}

TEST(Strings, Utf8RoundTripAndInvalidText) {
  auto s = str("R\xC3\xA9seau \xF0\x9F\x98\x80");
  EXPECT_EQ(s->units, u"Réseau \U0001F600");
  EXPECT_EQ(s->utf8(), "R\xC3\xA9seau \xF0\x9F\x98\x80");
  EXPECT_TRUE(s->isValidUTF16());
  auto lone = NSString::withUnits(units({u'a', 0xD800, u'b'}));
  EXPECT_FALSE(lone->isValidUTF16());
  EXPECT_EQ(lone->utf8(), "a\xEF\xBF\xBD" "b");
  // Ill-formed UTF-8 is replaced, one U+FFFD per maximal ill-formed part, never reinterpreted.
  struct Case {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"\xC3", u"\uFFFD"},                        // truncated
      {"\xE2\x82", u"\uFFFD"},                    // truncated after a valid start
      {"\xE2\x82x", u"\uFFFDx"},                  // ... and the next character kept
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong "/"
      {"\xC0\x80", u"\uFFFD\uFFFD"},              // overlong NUL
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},   // overlong in three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF5\xFF", u"\uFFFD\uFFFD"},              // bytes that never start a character
      {"a\x80" "b", u"a\uFFFDb"},                   // a lone continuation byte
      {"\xF0\x9F\x98\x80", u"\U0001F600"},        // and a well-formed one stays itself
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.bytes)->units, c.units) << c.bytes;
}

TEST(Lists, MutableListOperations) {
  auto list = NSMutableArray::make();
  list->addObject(str("b"));
  list->insertObjectAtIndex(str("a"), 0);
  list->addObject(str("c"));
  EXPECT_EQ(test::strings(list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(list->containsObject(str("b")));
  EXPECT_FALSE(list->containsObject(str("B")));
  EXPECT_FALSE(list->containsObject(nullptr));
  auto copy = list->mutableCopy();
  copy->addObject(str("d"));
  EXPECT_EQ(list->count(), 3u);
  EXPECT_EQ(copy->objectAtIndex(0), list->objectAtIndex(0));  // the same element objects
  EXPECT_EQ(list->objectAtIndex(7), nullptr);
  EXPECT_THROW(list->addObject(nullptr), NSException);
}

}  // namespace

namespace {

TEST(Strings, CapitalizationFollowsTheWordFlag) {
  struct Case { std::u16string in, out; };
  for (const Case& c : {Case{u"WI-FI", u"Wi-Fi"}, {u"DON'T ASK", u"Don't Ask"}, {u"3D TOUCH", u"3D Touch"},
                        {u"\u00DFA", u"Ssa"}, {u"hello world", u"Hello World"}, {u"x\ty\nz", u"X\tY\nZ"},
                        {u"\u01F1\u01F1", u"\u01F2\u01F3"}, {u"", u""}}) {
    EXPECT_EQ(NSString::withUnits(c.in)->capitalizedString()->units, c.out);
  }
  // A lone surrogate has no case and is kept.
  std::u16string lone{u'A', char16_t(0xD800), u'B'};
  EXPECT_EQ(NSString::withUnits(lone)->capitalizedString()->units, lone);
}

TEST(Strings, SplittingReplacingSearching) {
  using test::str;
  auto parts = str("a//b/")->componentsSeparatedByString(str("/"));
  EXPECT_EQ(test::strings(parts), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(test::strings(str("")->componentsSeparatedByString(str("/"))), (std::vector<std::string>{""}));
  EXPECT_EQ(str("a__b_")->stringByReplacingOccurrencesOfString(str("_"), str(" "))->utf8(), "a  b ");
  EXPECT_EQ(str("aaa")->stringByReplacingOccurrencesOfString(str("aa"), str("b"))->utf8(), "ba");
  EXPECT_TRUE(str("General/About")->containsString(str("/")));
  EXPECT_FALSE(str("General")->containsString(str("/")));
  EXPECT_TRUE(str("ABc")->containsLowercaseLetter());
  EXPECT_FALSE(str("AB 3-\u01C5")->containsLowercaseLetter());  // Lt is not Ll
  EXPECT_TRUE(NSString::withUnits(u"\U0001D41A")->containsLowercaseLetter());  // outside the BMP
  EXPECT_EQ(NSString::withUnits(u"\u0130")->lowercaseString()->units, u"i\u0307");
  EXPECT_EQ(str("ReSpRiNg")->lowercaseString()->utf8(), "respring");
}

}  // namespace
