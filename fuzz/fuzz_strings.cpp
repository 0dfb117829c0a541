// fuzz_strings.cpp — the string operations the tweak uses (platform/foundation.h), through the
// one backend on GNUstep Base's strings, against properties that must hold. The input is read
// as UTF-16 code units, lone surrogates and all, and its bytes as UTF-8 text.

#include <foundation.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "devicekit/unicode.h"


namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

using unicode::codePoints;
using unicode::isHighSurrogate;
using unicode::isLowSurrogate;

std::u16string unitsOf(const NSString* s) {
  std::u16string out(ns::length(s), u'\0');
  if (!out.empty())
    send<"getCharacters:range:">(s, reinterpret_cast<unsigned short*>(out.data()), NSRange{0, out.size()});
  return out;
}

Ref<NSString> fromUnits(const char16_t* u, size_t n) {
  StrongId s = send<"alloc", StrongId>(classObject(objc_getClass("NSString")));
  return send<"initWithCharacters:length:", Ref<NSString>>(s, reinterpret_cast<const unsigned short*>(u), NSUInteger{n});
}

// A string of exactly these code units, put together from cuts of whole pieces, so that every
// way of making one the tweak may meet is taken (the Foundation layer makes -initWithCharacters:
// length: keep every unit, a lone surrogate and a leading U+FEFF included, as Apple's does).
Ref<NSString> make(const std::u16string& u) {
  StrongId text = send<"new", StrongId>(classObject(objc_getClass("NSMutableString")));
  auto append = [&](std::u16string piece, NSUInteger from, NSUInteger to) {
    Ref<NSString> whole = fromUnits(piece.data(), piece.size());
    send<"appendString:">(text, send<"substringWithRange:", StrongId>(whole, NSRange{from, to - from}));
  };
  size_t run = 0;
  auto flush = [&](size_t end) {
    if (end > run) append(u"x" + u.substr(run, end - run), 1, 1 + end - run);
  };
  for (size_t i = 0; i < u.size(); ++i) {
    if (isHighSurrogate(u[i]) && i + 1 < u.size() && isLowSurrogate(u[i + 1])) {
      ++i;
      continue;
    }
    if (!isHighSurrogate(u[i]) && !isLowSurrogate(u[i])) continue;
    flush(i);
    if (isHighSurrogate(u[i])) append(std::u16string{u[i], u'\xDC00'}, 0, 1);
    else append(std::u16string{u'\xD800', u[i]}, 1, 2);
    run = i + 1;
  }
  flush(u.size());
  return send<"copy", Ref<NSString>>(text);
}

// The platform's own character sets, asked of each code point (outside the BMP too).
struct CharacterSet {
  StrongId set;
  bool has(char32_t c) const {
    if (c < 0x10000) return send<"characterIsMember:", BOOL>(set, static_cast<unsigned short>(c));
    return send<"longCharacterIsMember:", BOOL>(set, static_cast<unsigned int>(c));
  }
};

id characterSetClass() { return classObject(objc_getClass("NSCharacterSet")); }
const CharacterSet& whitespace() {
  static const CharacterSet* set = new CharacterSet{send<"whitespaceAndNewlineCharacterSet", StrongId>(characterSetClass())};
  return *set;
}
const CharacterSet& lowercaseLetters() {
  static const CharacterSet* set = new CharacterSet{send<"lowercaseLetterCharacterSet", StrongId>(characterSetClass())};
  return *set;
}

// Trimming removes exactly the set's characters at both ends (the set has none outside the BMP).
void checkTrim(const NSString* s, const std::u16string& u) {
  size_t begin = 0, end = u.size();
  while (begin < end && whitespace().has(u[begin])) ++begin;
  while (end > begin && whitespace().has(u[end - 1])) --end;
  Ref<NSString> t = ns::stringByTrimmingWhitespaceAndNewlines(s);
  if (!t) fail("trimming answers a string");
  if (unitsOf(t) != u.substr(begin, end - begin)) fail("trimming removes the set's characters at both ends, and only those");
}

// The interface's contract: whether some character, outside the BMP too, is a lower-case letter.
void checkLowercaseTest(const NSString* s, const std::vector<char32_t>& cps) {
  bool expected = false;
  for (char32_t c : cps) expected = expected || lowercaseLetters().has(c);
  // The platform's own set, asked of each code point, is the answer: outside the BMP too.
  if (ns::containsLowercaseLetter(s) != expected) fail("the lower-case test asks the set of every character, surrogate pairs as one");
}

// Capitalised, the text keeps the byte order marks it starts with (U+FEFF, U+FFFE), each of them,
// as on iOS (GNUstep Base's own -capitalizedString, which the Foundation layer replaces, drops a
// U+FEFF there and swaps the bytes of what follows a U+FFFE).
void checkCapitalization(const NSString* s, const std::u16string& u) {
  Ref<NSString> c = ns::capitalizedString(s);
  if (!c) return;  // GNUstep answers nil for some text; the tweak then keeps the title as it is
  auto marks = [](const std::u16string& t) { return t.substr(0, std::min(t.find_first_not_of(u"\xFEFF\xFFFE"), t.size())); };
  if (marks(unitsOf(c)) != marks(u)) fail("capitalising keeps the byte order marks the text starts with, each of them");
}

// UTF-8 bytes, each outside the URL-fragment set as %XX in upper-case hex; nil for text that
// is not valid UTF-16.
void checkPercentEncoding(const NSString* s, const std::u16string& u) {
  static constexpr std::string_view kFragment =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?";
  Ref<NSString> enc = ns::stringByAddingURLFragmentPercentEncoding(s);
  if (!unicode::isWellFormed(std::u16string_view(u))) {
    if (enc) fail("text that is not valid UTF-16 encodes to nil");
    return;
  }
  if (!enc) fail("valid text always encodes");
  std::u16string expected;
  for (char b : unicode::utf8(u)) {
    if (kFragment.find(b) != std::string_view::npos) {
      expected += char16_t(b);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(b));
      expected += std::u16string(hex, hex + 3);
    }
  }
  if (unitsOf(enc) != expected) fail("percent encoding escapes exactly the bytes outside the fragment set");
}

// Whether the code unit at `i` is a composed character sequence of its own: the searches of
// Foundation (Apple's and GNUstep Base's) match "/" or "_" there only, not before a
// combining mark.
bool standsAlone(const NSString* s, size_t i) {
  NSRange r = send<"rangeOfComposedCharacterSequenceAtIndex:", NSRange>(s, NSUInteger{i});
  return r.location == i && r.length == 1;
}

// The parts join back to the text; in valid text they are the text between the separators
// that stand alone. (GNUstep Base's search misses a separator in text holding a lone low
// surrogate.)
Ref<NSArray> checkSplitting(const NSString* s, const std::u16string& u, bool valid) {
  Ref<NSArray> parts = ns::componentsSeparatedByString(s, NSSTR("/"));
  if (!parts || ns::count(parts) == 0) fail("the text splits into at least one part");
  std::u16string joined;
  for (NSUInteger i = 0; i < ns::count(parts); ++i)
    joined += (i ? u"/" : u"") + unitsOf(obj_cast<NSString>(ns::objectAtIndex(parts, i)));
  if (joined != u) fail("the parts join back to the text");
  if (!valid) return parts;
  size_t separators = 0;
  for (size_t i = 0; i < u.size(); ++i) separators += u[i] == u'/' && standsAlone(s, i);
  if (ns::count(parts) != separators + 1) fail("valid text splits at every separator that stands alone");
  return parts;
}

// Every underscore that stands alone becomes a space, and nothing else changes. Valid text
// only: for text holding a lone surrogate GNUstep Base answers nil and loses its working copy.
void checkReplacing(const NSString* s, const std::u16string& u) {
  Ref<NSString> r = ns::stringByReplacingOccurrencesOfString(s, NSSTR("_"), NSSTR(" "));
  std::u16string expected = u;
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] == u'_' && standsAlone(s, i)) expected[i] = u' ';
  if (!r || unitsOf(r) != expected) fail("every underscore that stands alone is replaced, and nothing else");
}

// The same code units are equal, and only they: the interface compares code unit for code
// unit, as Apple's Foundation does (GNUstep Base's own -isEqualToString: compares canonically).
void checkEquality(const NSString* s, const std::u16string& u, bool valid, std::initializer_list<const NSString*> others) {
  if (ns::isEqualToString(s, nullptr)) fail("nothing equals nil");
  // GNUstep Base calls text holding a lone surrogate unequal to a mutable copy of itself.
  if (valid) {
    Ref<NSString> again = make(u);
    StrongId mutableCopy = send<"mutableCopy", StrongId>(s);
    if (!ns::isEqualToString(s, again) || !ns::isEqualToString(again, s)) fail("the same code units are equal");
    // No mutable copy of a string reaches the tweak: GNUstep Base's still drops a leading U+FEFF
    // (the Foundation layer mends only what the tweak uses), and is not held to its original.
    (void)mutableCopy;
  }
  for (const NSString* o : others) {
    if (!o || !ns::isEqualToString(s, o)) continue;
    if (!ns::isEqualToString(o, s)) fail("equality is symmetric");
    if (unitsOf(o) != u) fail("equal texts have the same code units");
  }
}

// Lower case leaves no ASCII capital, and ASCII text becomes exactly its ASCII lower case.
Ref<NSString> checkLowercase(const NSString* s, const std::u16string& u) {
  Ref<NSString> l = ns::lowercaseString(s);
  if (!l) fail("lower case answers a string");
  std::u16string out = unitsOf(l), ascii = u;
  bool isASCII = true;
  for (char16_t& c : ascii) {
    isASCII = isASCII && c < 0x80;
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  for (char16_t c : out)
    if (c >= u'A' && c <= u'Z') fail("lower case leaves no capital A to Z");
  if (isASCII && out != ascii) fail("ASCII text lowers to its ASCII lower case");
  return l;
}

// Each "%@" takes the next argument ("(null)" past the last), "%%" is "%", anything else stays.
void checkFormat(const NSString* format, const std::u16string& u, const NSString* a, const NSString* b) {
  std::u16string expected;
  std::u16string args[] = {a ? unitsOf(a) : u"(null)", b ? unitsOf(b) : u"(null)", u"(null)"};
  size_t next = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] == u'%' && i + 1 < u.size() && (u[i + 1] == u'@' || u[i + 1] == u'%')) {
      expected += u[i + 1] == u'%' ? std::u16string(u"%") : args[std::min<size_t>(next++, 2)];
      ++i;
    } else {
      expected += u[i];
    }
  }
  Ref<NSString> out = b ? ns::stringWithFormat(format, a, b) : ns::stringWithFormat(format, a);
  if (!out || unitsOf(out) != expected) fail("the format takes each argument in turn");
}

// The text after the last "/", once trailing "/" are set aside; "/" for a text of "/" only.
// GNUstep Base takes paths for Windows paths too (a drive letter, "\\" between components, a
// "//host/share/" root): a text holding ":" or "\\", or starting "//", is left out.
void checkLastPathComponent(const NSString* s, std::u16string u) {
  if (u.find_first_of(u":\\") != std::u16string::npos || u.starts_with(u"//")) return;
  bool slashes = !u.empty();
  while (u.size() > 1 && u.back() == u'/') u.pop_back();
  for (char16_t c : u) slashes = slashes && c == u'/';
  std::u16string expected = slashes ? u"/" : u.substr(u.rfind(u'/') == std::u16string::npos ? 0 : u.rfind(u'/') + 1);
  Ref<NSString> last = ns::lastPathComponent(s);
  if (!last || unitsOf(last) != expected) fail("the last path component is the text after the last separator");
}

void checkText(const NSString* s, const std::u16string& u) {
  if (!s || unitsOf(s) != u) fail("the string holds the input's code units");
  if (ns::length(s) != u.size()) fail("the length counts code units");
  const bool valid = unicode::isWellFormed(std::u16string_view(u));
  std::vector<char32_t> cps = codePoints(u);
  checkTrim(s, u);
  checkLowercaseTest(s, cps);
  checkCapitalization(s, u);
  checkPercentEncoding(s, u);
  Ref<NSArray> parts = checkSplitting(s, u, valid);
  if (valid) checkReplacing(s, u);
  Ref<NSString> lower = checkLowercase(s, u);
  auto* first = obj_cast<NSString>(ns::objectAtIndex(parts, 0));
  auto* last = obj_cast<NSString>(ns::objectAtIndex(parts, ns::count(parts) - 1));
  checkEquality(s, u, valid, {lower, first, ns::capitalizedString(s), ns::stringByTrimmingWhitespaceAndNewlines(s)});
  checkFormat(s, u, first, nullptr);
  checkFormat(s, u, first, last);
  checkFormat(NSSTR("prefs:root=%@"), u"prefs:root=%@", s, nullptr);
  checkLastPathComponent(s, u);
  (void)ns::floatValue(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AutoreleasePool pool;
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  checkText(make(units), units);

  // The same bytes as UTF-8: well-formed text makes a string of its UTF-16 (GNUstep Base drops
  // a byte order mark at the start).
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Ref<NSString> fromUTF8 = ns::string(bytes);
  std::u16string decoded = unicode::utf16(bytes);
  if (unicode::isWellFormed(bytes) && (decoded.empty() || decoded[0] != u'\xFEFF')) {
    if (!fromUTF8) fail("well-formed UTF-8 makes a string");
    checkText(fromUTF8, decoded);
  } else if (fromUTF8) {
    checkPercentEncoding(fromUTF8, unitsOf(fromUTF8));
  }
  return 0;
}
