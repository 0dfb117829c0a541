// foundation_test.cpp — what the Foundation stand-in adds to GNUstep Base: -[NSTask
// launchAndReturnError:] (a start answers YES, a refused one NO with the error iOS gives, never an
// exception), and the string operations answered as Apple's Foundation answers them, each asked
// here by its own message, with Apple's result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <FoundationAppleHost.h>

#include "gnustep_fixture.h"

namespace {

struct Launch {
  BOOL started = NO;
  std::string domain;
  long code = 0;
};

Launch launch(const std::string& path) {
  StrongId task = send<"new", StrongId>(objc_getClass("NSTask"));
  send<"setLaunchPath:">(task, test::str(path));
  id error = nil;
  Launch out;
  out.started = send<"launchAndReturnError:", BOOL>(task, &error);
  if (error) {
    out.domain = test::utf8(send<"domain", StrongId>(error));
    out.code = send<"code", long>(error);
  }
  if (out.started) send<"waitUntilExit">(task);
  return out;
}

TEST(Foundation, LaunchAndReturnErrorAnswersWhatTheStartDid) {
  test::DeviceRoot root;
  root.write("/runs", "#!/bin/sh\nexit 0\n", 0755);
  root.write("/cannot-run", "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    std::string path;
    BOOL started;
    std::string domain;
    long code;
  } cases[] = {
      {root.path() + "/runs", YES, "", 0},
      {root.path() + "/missing", NO, "NSCocoaErrorDomain", 4},     // NSFileNoSuchFileError
      {root.path() + "/cannot-run", NO, "NSPOSIXErrorDomain", 13},  // EACCES
  };
  for (const Case& c : cases) {
    Launch l = launch(c.path);
    EXPECT_EQ(l.started, c.started) << c.path;
    EXPECT_EQ(l.domain, c.domain) << c.path;
    EXPECT_EQ(l.code, c.code) << c.path;
  }
}

// ---- strings as Apple's Foundation makes them ------------------------------------------------

using test::units;
using test::unitsOf;

id characterSetClass() { return classObject(objc_getClass("NSCharacterSet")); }

TEST(FoundationAsApple, IsInPlaceBeforeAnyTweakLoads) {
  // The test process links the backend as a host does; nothing of the tweak has run.
  EXPECT_TRUE(FLFoundationAsAppleInstalled());
}

// -initWithCharacters:length: takes "a given number of characters from a given C array of UTF-16
// code units": every unit, a leading U+FEFF or U+FFFE and a lone surrogate included. GNUstep Base
// drops the first, swaps the bytes after the second and answers nil for the third.
TEST(FoundationAsApple, AStringOfCodeUnitsHoldsExactlyThem) {
  for (const std::u16string& u : {std::u16string(u"\uFEFFWIFI"), std::u16string(u"\uFFFEWI"), std::u16string(u"\uFEFF"),
                                  std::u16string(u"a\xD800" u"b"), std::u16string(u"\xDC00"), std::u16string(u"\U0001F600x"),
                                  std::u16string(u"plain")}) {
    for (const char* cls : {"NSString", "NSMutableString"}) {
      StrongId s = send<"initWithCharacters:length:", StrongId>(test::allocate(cls),
                                                                reinterpret_cast<const unsigned short*>(u.data()),
                                                                NSUInteger{u.size()});
      ASSERT_TRUE(s) << cls;
      EXPECT_EQ(unitsOf(obj_cast<NSString>(s.get())), u) << cls;
      // What is made from it keeps them too.
      Ref<NSString> joined = ns::stringByReplacingOccurrencesOfString(obj_cast<NSString>(s.get()), NSSTR("x"), NSSTR("y"));
      std::u16string expected = u;
      for (char16_t& c : expected) c = c == u'x' ? u'y' : c;
      EXPECT_EQ(unitsOf(joined), expected) << cls;
    }
  }
}

// -capitalizedString: a flag, off at the start; a character takes its title-case mapping while it
// is off and its lower-case mapping while it is on; a letter of category Lu, Lt or Ll sets it, a
// case-ignorable character leaves it, anything else clears it. GNUstep Base starts a word after
// white space alone and maps its first letter to upper case.
TEST(FoundationAsApple, CapitalizationStartsAWordAfterAnythingThatIsNoCasedLetter) {
  struct Case { std::u16string in, out; };
  for (const Case& c : {Case{u"3D TOUCH", u"3D Touch"}, {u"WI-FI", u"Wi-Fi"}, {u"A1B", u"A1B"}, {u"a1b", u"A1B"},
                        {u"\u01C4UNGLA", u"\u01C5ungla"},   // DŽ titles as Dž
                        {u"\u01C6a", u"\u01C5a"},           // dž too
                        {u"DON'T ASK", u"Don't Ask"}, {u"WI.FI", u"Wi.fi"},  // apostrophe, full stop: case-ignorable
                        {u"A\u4E2DB", u"A\u4E2DB"},          // a letter without case ends the word
                        {u"\u00DFA", u"Ssa"},                 // full title mapping
                        {u"E\u0301TE", u"E\u0301te"},        // a combining mark keeps the word going
                        {u"\u0130STANBUL", u"\u0130stanbul"}, {u"\u0130\u0130", u"\u0130i\u0307"},
                        {u"\U0001D400A", u"\U0001D400a"},    // a mathematical capital: Lu, with no mapping of its own
                        {u"\uFEFFWIFI", u"\uFEFFWifi"}, {u"A\uFEFFB C", u"A\uFEFFb C"}, {u"\uFFFEWI", u"\uFFFEWi"},
                        {u"\xD800" u"AB", u"\xD800" u"Ab"}, {u"", u""}})
    EXPECT_EQ(unitsOf(send<"capitalizedString", Ref<NSString>>(units(c.in))), c.out);
}

// +whitespaceAndNewlineCharacterSet: "Unicode General Category Z*, U+000A ~ U+000D, and U+0085",
// with the tab of the whitespace set. GNUstep Base's holds U+200B as well, a format character.
TEST(FoundationAsApple, TheWhitespaceSetIsTheSeparatorsAndTheLineEnds) {
  StrongId set = send<"whitespaceAndNewlineCharacterSet", StrongId>(characterSetClass());
  for (unsigned c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u,
                     0x202Fu, 0x205Fu, 0x3000u})
    EXPECT_TRUE((send<"characterIsMember:", BOOL>(set, static_cast<unsigned short>(c)))) << std::hex << c;
  for (unsigned c : {0x08u, 0x0Eu, 0x1Cu, 0x1Fu, 0x180Eu, 0x200Bu, 0x200Cu, 0x2060u, 0xFEFFu, 0x41u})
    EXPECT_FALSE((send<"characterIsMember:", BOOL>(set, static_cast<unsigned short>(c)))) << std::hex << c;
  EXPECT_EQ(unitsOf(send<"stringByTrimmingCharactersInSet:", Ref<NSString>>(units(u"\u2028ABOUT\u200B\u3000"), set)),
            u"ABOUT\u200B");
}

// -isEqualToString: and -isEqual: compare code unit for code unit: a precomposed é is not e and a
// combining accent (GNUstep Base calls them equal), and so -containsObject: finds only the same
// units. A string is never equal to what is no string.
TEST(FoundationAsApple, StringEqualityIsLiteral) {
  Ref<NSString> composed = units(u"caf\u00E9"), decomposed = units(u"cafe\u0301");
  EXPECT_FALSE((send<"isEqualToString:", BOOL>(composed, decomposed)));
  EXPECT_FALSE((send<"isEqual:", BOOL>(composed, decomposed)));
  EXPECT_FALSE((send<"isEqual:", BOOL>(NSSTR("\xC3\x85"), units(u"\u212B"))));  // Å and the ångström sign
  EXPECT_TRUE((send<"isEqual:", BOOL>(units(u"caf\u00E9"), test::str("caf\xC3\xA9"))));
  EXPECT_TRUE((send<"isEqualToString:", BOOL>(NSSTR("SpringBoard"), test::str("SpringBoard"))));
  EXPECT_FALSE((send<"isEqual:", BOOL>(NSSTR("1"), test::number(1))));
  Ref<NSArray> list = ns::arrayOfStrings({composed});
  EXPECT_FALSE(ns::containsObject(list, asId(decomposed)));
  EXPECT_TRUE(ns::containsObject(list, asId(units(u"caf\u00E9"))));
}

// -lowercaseString: the full mappings, with no language: U+0130 gives i and U+0307, a capital
// sigma that ends a word the final sigma. GNUstep Base maps each unit to one unit.
TEST(FoundationAsApple, LowerCaseTakesTheFullMappings) {
  struct Case { std::u16string in, out; };
  for (const Case& c : {Case{u"\u0130", u"i\u0307"}, {u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2"},
                        {u"ReSpRiNg", u"respring"}, {u"\U0001041C", u"\U00010444"}, {u"\uFEFFSAFE", u"\uFEFFsafe"}})
    EXPECT_EQ(unitsOf(send<"lowercaseString", Ref<NSString>>(units(c.in))), c.out);
}

// -rangeOfCharacterFromSet: finds characters, a pair of surrogates as the one character it is, and
// answers the range of its units; GNUstep Base asks the set of each unit alone and finds no
// letter outside the BMP.
TEST(FoundationAsApple, ACharacterSetSearchTakesAPairAsOneCharacter) {
  StrongId lower = send<"lowercaseLetterCharacterSet", StrongId>(characterSetClass());
  struct Case { std::u16string in; NSUInteger location, length; };
  for (const Case& c : {Case{u"AB\U0001D41AC", 2, 2}, {u"\U0001D400B", NSUInteger(-1) >> 1, 0}, {u"ABc", 2, 1},
                        {u"\xD835" u"AB", NSUInteger(-1) >> 1, 0}, {u"", NSUInteger(-1) >> 1, 0}}) {
    NSRange r = send<"rangeOfCharacterFromSet:", NSRange>(units(c.in), lower);
    EXPECT_EQ(r.location, c.location);
    EXPECT_EQ(r.length, c.length);
  }
  constexpr NSUInteger kBackwards = 4, kAnchored = 8;
  NSRange last = send<"rangeOfCharacterFromSet:options:", NSRange>(units(u"a\U0001D41AB"), lower, kBackwards);
  EXPECT_EQ(last.location, 1u);
  EXPECT_EQ(last.length, 2u);
  NSRange anchored = send<"rangeOfCharacterFromSet:options:range:", NSRange>(units(u"Ab"), lower, kAnchored, NSRange{0, 2});
  EXPECT_EQ(anchored.length, 0u);
}

}  // namespace
