// strings_test.cpp — the interface's string and list operations, through the backend, on
// GNUstep Base's strings and lists.
#include <gtest/gtest.h>

#include "gnustep_fixture.h"

namespace {

using test::str;
using test::units;
using test::unitsOf;
using test::utf8;

TEST(Strings, EqualityIsCodeUnitEquality) {
  EXPECT_TRUE(ns::isEqualToString(str("SpringBoard"), str("SpringBoard")));
  EXPECT_FALSE(ns::isEqualToString(str("springboard"), str("SpringBoard")));
  // Code unit for code unit: a precomposed é is not e and a combining accent.
  EXPECT_FALSE(ns::isEqualToString(str("caf\xC3\xA9"), str("cafe\xCC\x81")));
  EXPECT_FALSE(ns::isEqualToString(str("a"), nullptr));
  EXPECT_FALSE(ns::isEqualToString(nullptr, nullptr));
}

TEST(Strings, LastPathComponent) {
  struct Case { const char* in; const char* out; };
  for (Case c : {Case{"/System/Library/CoreServices/SpringBoard.app/SpringBoard", "SpringBoard"},
                 {"/Applications/Preferences.app/Preferences/", "Preferences"},
                 {"Preferences", "Preferences"}, {"/", "/"}, {"", ""}})
    EXPECT_EQ(utf8(ns::lastPathComponent(str(c.in))), c.out) << c.in;
}

TEST(Strings, FloatValueOfVersions) {
  struct Case { const char* in; float out; };
  for (Case c : {Case{"13", 13}, {"13.0", 13}, {"13.4.1", 13.4f}, {"14.2", 14.2f}, {"12.5.1", 12.5f},
                 {"9.3", 9.3f}, {"  14", 14}, {"1.5abc", 1.5f}, {"abc", 0}, {"", 0}, {"v13", 0}, {"-2", -2}})
    EXPECT_FLOAT_EQ(ns::floatValue(str(c.in)), c.out) << c.in;
  EXPECT_EQ(ns::floatValue(nullptr), 0);
}

TEST(Strings, TrimmingRemovesWhitespaceAndNewlinesAtBothEnds) {
  struct Case { std::u16string in, out; };
  for (const Case& c : {Case{u" \tGeneral/About\n", u"General/About"},
                        {u"\u00A0WIFI\u3000", u"WIFI"},
                        {u"\u2028\u2029\u0085\u000B\u000C\rX", u"X"},
                        {u"ABOUT\u200B", u"ABOUT\u200B"},  // a zero-width space is a format character, not white space
                        {u"a b\nc", u"a b\nc"},
                        {u" \t\n ", u""}})
    EXPECT_EQ(unitsOf(ns::stringByTrimmingWhitespaceAndNewlines(units(c.in))), c.out);
  EXPECT_FALSE(ns::stringByTrimmingWhitespaceAndNewlines(nullptr));
}

TEST(Strings, Utf8RoundTrip) {
  auto s = str("R\xC3\xA9seau \xF0\x9F\x98\x80");
  EXPECT_EQ(unitsOf(s), u"Réseau \U0001F600");
  EXPECT_EQ(ns::length(s), 9u);
  EXPECT_EQ(utf8(s), "R\xC3\xA9seau \xF0\x9F\x98\x80");
}

TEST(Strings, CapitalizationAndLowerCase) {
  struct Case { const char* in; const char* out; };
  for (Case c : {Case{"SOFTWARE UPDATE", "Software Update"}, {"hello world", "Hello World"}, {"GENERAL", "General"},
                 {"WI-FI", "Wi-Fi"}, {"3D TOUCH", "3D Touch"}, {"A1B", "A1B"}, {"", ""}})
    EXPECT_EQ(utf8(ns::capitalizedString(str(c.in))), c.out) << c.in;
  // A leading byte order mark is kept, and the text after it capitalised as a word's start.
  struct UnitCase { std::u16string in, out; };
  for (const UnitCase& c : {UnitCase{u"\uFEFFWIFI", u"\uFEFFWifi"}, {u"\uFEFF\uFEFFab cd", u"\uFEFF\uFEFFAb Cd"},
                            {u"\uFFFEWI", u"\uFFFEWi"}, {u"\uFFFE\uFFFE", u"\uFFFE\uFFFE"}, {u"\uFEFF\uFFFEab", u"\uFEFF\uFFFEAb"},
                            {u"\uFEFF", u"\uFEFF"}, {u"A\uFEFFB C", u"A\uFEFFb C"}})
    EXPECT_EQ(unitsOf(ns::capitalizedString(units(c.in))), c.out);
  EXPECT_FALSE(ns::capitalizedString(nullptr));
  EXPECT_EQ(utf8(ns::lowercaseString(str("ReSpRiNg"))), "respring");
  EXPECT_EQ(utf8(ns::lowercaseString(str("SAFE MODE"))), "safe mode");
}

TEST(Strings, SplittingReplacingSearching) {
  EXPECT_EQ(test::strings(ns::componentsSeparatedByString(str("a//b/"), str("/"))),
            (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(test::strings(ns::componentsSeparatedByString(str(""), str("/"))), (std::vector<std::string>{""}));
  EXPECT_FALSE(ns::componentsSeparatedByString(str("a"), nullptr));
  EXPECT_EQ(utf8(ns::stringByReplacingOccurrencesOfString(str("a__b_"), str("_"), str(" "))), "a  b ");
  EXPECT_EQ(utf8(ns::stringByReplacingOccurrencesOfString(str("aaa"), str("aa"), str("b"))), "ba");
  EXPECT_FALSE(ns::stringByReplacingOccurrencesOfString(str("a"), nullptr, str("b")));
  EXPECT_EQ(unitsOf(ns::stringByReplacingOccurrencesOfString(units(u"\uFEFFA_B"), str("_"), str(" "))), u"\uFEFFA B");
  EXPECT_TRUE(ns::containsString(str("General/About"), str("/")));
  EXPECT_FALSE(ns::containsString(str("General"), str("/")));
  EXPECT_FALSE(ns::containsString(str("General"), nullptr));
  EXPECT_TRUE(ns::containsLowercaseLetter(str("ABc")));
  EXPECT_FALSE(ns::containsLowercaseLetter(str("AB 3-")));
  EXPECT_FALSE(ns::containsLowercaseLetter(nullptr));
  // Outside the BMP a surrogate pair is one character: a mathematical small a is lower case, its
  // halves alone are no letters.
  EXPECT_TRUE(ns::containsLowercaseLetter(str("\xF0\x9D\x90\x9A" "B")));
  EXPECT_FALSE(ns::containsLowercaseLetter(str("\xF0\x9D\x90\x80" "B")));  // a mathematical capital A
  // A lone high surrogate, the half of a small a, is no letter.
  EXPECT_FALSE(ns::containsLowercaseLetter(units(u"\xD835" u"AB")));
}

TEST(Strings, FormatReplacesEachObjectInTurn) {
  struct Case { const char* format; const char* a; const char* b; const char* out; };
  for (Case c : {Case{"prefs:root=%@", "WIFI", nullptr, "prefs:root=WIFI"},
                 {"%@&path=%@", "prefs:root=General", "About", "prefs:root=General&path=About"},
                 {"%@/%@", "x", "y", "x/y"},
                 {"100%% %@", "sure", nullptr, "100% sure"},
                 {"%d %@ %", "a", nullptr, "%d a %"},
                 {"\xC3\xA9%@\xF0\x9F\x98\x80", "\xC3\xA9", nullptr, "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"}}) {
    Ref<NSString> out = c.b ? ns::stringWithFormat(str(c.format), str(c.a), str(c.b))
                            : ns::stringWithFormat(str(c.format), str(c.a));
    EXPECT_EQ(utf8(out), c.out) << c.format;
  }
  // A missing argument writes what the platform writes for nil.
  EXPECT_EQ(utf8(ns::stringWithFormat(str("[%@]"), nullptr)), "[(null)]");
  EXPECT_FALSE(ns::stringWithFormat(nullptr, str("a")));
}

TEST(Strings, UrlFragmentEncoding) {
  EXPECT_EQ(utf8(ns::stringByAddingURLFragmentPercentEncoding(str("prefs:root=General&path=About"))),
            "prefs:root=General&path=About");
  EXPECT_EQ(utf8(ns::stringByAddingURLFragmentPercentEncoding(str("a b%\xC3\xA9#"))), "a%20b%25%C3%A9%23");
  EXPECT_FALSE(ns::stringByAddingURLFragmentPercentEncoding(nullptr));
}

// A line of the system log is its message as it reads: escapes of a format stay text (a "%n"
// read as one would write through a pointer nobody gave), and nil writes nothing.
TEST(SystemLog, TheMessageIsNoFormat) {
  static std::vector<std::string> lines;
  lines.clear();
  _NSLog_printf_handler = [](id message) { lines.push_back(utf8(message)); };
  ns::log(str("FernLoop: 100% %@ %n %s %d"));
  ns::log(nullptr);
  ns::log(str("caf\xC3\xA9"));
  _NSLog_printf_handler = nullptr;
  ASSERT_EQ(lines.size(), 2u);
  // GNUstep's printer gets the date and process first, then the message and a newline.
  EXPECT_EQ(test::loggedMessage(lines[0]), "FernLoop: 100% %@ %n %s %d\n");
  EXPECT_EQ(test::loggedMessage(lines[1]), "caf\xC3\xA9\n");
}

TEST(Lists, MutableListOperations) {
  Ref<NSMutableArray> list = ns::mutableArray();
  ns::addObject(list, asId(str("b")));
  ns::insertObjectAtIndex(list, asId(str("a")), 0);
  ns::addObject(list, asId(str("c")));
  EXPECT_EQ(test::strings(list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ns::containsObject(list, asId(str("b"))));
  EXPECT_FALSE(ns::containsObject(list, asId(str("B"))));
  EXPECT_FALSE(ns::containsObject(list, nullptr));
  EXPECT_FALSE(ns::containsObject(nullptr, asId(str("b"))));
  Ref<NSMutableArray> copy = ns::mutableCopy(list);
  ns::addObject(copy, asId(str("d")));
  EXPECT_EQ(ns::count(list), 3u);
  EXPECT_EQ(ns::objectAtIndex(copy, 0), ns::objectAtIndex(list, 0));  // the same element objects
  EXPECT_EQ(ns::objectAtIndex(list, 7), nullptr);
  EXPECT_EQ(test::strings(ns::reversedCopy(list)), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(test::strings(ns::arrayOfStrings({str("x"), nullptr, str("y")})), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ns::count(nullptr), 0u);
}

TEST(Blocks, ABlockOwnsWhatItCapturedUntilTheLastReferenceGoes) {
  auto alive = std::make_shared<int>(7);
  std::weak_ptr<int> watch = alive;
  int ran = 0;
  id seen = nullptr;
  {
    StrongId block = ns::block([alive, &ran, &seen](id argument) {
      ran += *alive;
      seen = argument;
    });
    alive.reset();
    StrongId second = block;  // a second reference to the same block
    EXPECT_EQ(asId(second), asId(block));
    EXPECT_FALSE(watch.expired());
    // Called as the platform calls a block: through its invoke pointer.
    struct Layout {
      void* isa;
      int flags, reserved;
      void (*invoke)(void*, id);
    };
    auto* layout = reinterpret_cast<Layout*>(asId(block));
    Ref<NSString> argument = str("x");
    layout->invoke(layout, asId(argument));
    EXPECT_EQ(ran, 7);
    EXPECT_EQ(seen, asId(argument));
  }
  EXPECT_TRUE(watch.expired());
}

// The two kinds of block differ in what their invoke pointer takes; each says so in its signature,
// which a caller on a phone may read before it calls.
TEST(Blocks, ABlockTakingNothingIsCalledWithTheBlockAloneAndSaysSo) {
  struct Descriptor {
    unsigned long reserved, size;
    void *copy, *dispose;
    const char* signature;
  };
  struct Layout {
    void* isa;
    int flags, reserved;
    void (*invoke)(void*);
    const Descriptor* descriptor;
  };
  auto alive = std::make_shared<int>(3);
  std::weak_ptr<int> watch = alive;
  int ran = 0;
  {
    StrongId block = ns::block([alive, &ran] { ran += *alive; });
    alive.reset();
    auto* layout = reinterpret_cast<Layout*>(asId(block));
    layout->invoke(layout);
    EXPECT_EQ(ran, 3);
    EXPECT_STREQ(layout->descriptor->signature, "v8@?0");
    EXPECT_FALSE(watch.expired());
    StrongId handler = ns::block([](id) {});
    EXPECT_STREQ(reinterpret_cast<Layout*>(asId(handler))->descriptor->signature, "v16@?0@8");
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
