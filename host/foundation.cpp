// foundation.cpp — strings, numbers, lists, dictionaries, process information and URLs.
#include "foundation.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "devicekit/sys.h"

namespace {

// Implements the host's Foundation value classes over standard containers, together with the ns
// functions that check for a nil receiver and forward to them. Strings are held as UTF-16 code
// units; UTF-8 is repaired on the way in, and case mapping walks code points through ICU. A class
// is defined once, on the first call of its cls(), so registerFoundationClasses has to run before
// classes are looked up by name. Lists keep a mask of their strings' lengths beside the elements,
// and code that adds elements must update it, because containsObject answers no from the mask
// alone.
Class defineFoundation(const char* name, Class super, ObjectFactory f) { return objc_defineClass(name, super, f); }

// Code point at i (a lone surrogate is returned as itself); advances i.
char32_t nextCodePoint(const std::u16string& s, size_t& i) {
  char16_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    char16_t lo = s[i++];
    // Each half carries ten bits above the 0x10000 offset: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = U+1F600.
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return c;
}

// Inverse of nextCodePoint. A lone surrogate is below 0x10000 and goes out as the single unit it
// came from, so damaged text survives a pass through both.
void appendCodePoint(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(char16_t(c));
  }
}

void appendUTF8(std::string& out, char32_t c) {
  // UTF-8 has no form for a surrogate, so a lone one becomes the replacement character and the
  // output stays well formed.
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Full case mapping of one code point through ICU. Title case uses the case map with the
// whole text as one word and no other adjustment, which for a single code point is its
// title-case mapping ("ß" gives "Ss").
std::u16string mapOne(char32_t c, bool title) {
  std::u16string src;
  appendCodePoint(src, c);
  UChar buf[16];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n;
  if (title) {
    // Opened on the first title-case call and kept for the life of the process, so later
    // characters don't pay for opening it again.
    static UCaseMap* map = [] {
      UErrorCode e = U_ZERO_ERROR;
      return ucasemap_open("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE, &e);
    }();
    n = ucasemap_toTitle(map, buf, 16, reinterpret_cast<const UChar*>(src.data()), int32_t(src.size()), &err);
  } else {
    n = u_strToLower(buf, 16, reinterpret_cast<const UChar*>(src.data()), int32_t(src.size()), "", &err);
  }
  // ICU reports a result longer than the buffer as an error, with n the length it needed. The
  // character is then returned unmapped rather than cut short.
  if (U_FAILURE(err) || n < 0 || n > 16) return src;
  return std::u16string(reinterpret_cast<const char16_t*>(buf), size_t(n));
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
  switch (c) {
    case 0x20: case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
    case 0x2028: case 0x2029: case 0x85:
      return true;
    default:
      // The first range stops at U+200A, so the zero-width space U+200B does not count; the second
      // is tab, line feed, vertical tab, form feed and carriage return.
      return (c >= 0x2000 && c <= 0x200A) || (c >= 0x09 && c <= 0x0D);
  }
}

// ---- NSString -------------------------------------------------------------------------------

namespace {
// Null until NSString::cls() first runs; until then containsObject takes the slower obj_cast route
// and gives the same answer.
Class stringClass = nullptr;  // NSString, for the exact-class test of the hot paths below
}  // namespace

Class NSString::cls() {
  static Class c = stringClass = defineFoundation("NSString", NSObjectClass(), makeObject<NSString>);
  return c;
}

Ref<NSString> NSString::withUnits(std::u16string u) {
  auto s = makeInstance<NSString>();
  s->units = std::move(u);
  return s;
}

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF. Each maximal ill-formed subsequence becomes one U+FFFD, so no byte sequence
// decodes to a character other than the one it spells ("C0 AF" is never "/").
Ref<NSString> NSString::withUTF8(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes, the longest being four
  // bytes for a surrogate pair.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // the range the second byte must fall in
    // C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF. Those bytes,
    // and stray continuation bytes, fall to the last branch and cost one U+FFFD each.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F;
      // E0 followed by 80 to 9F would spell something below U+0800, which belongs in two bytes.
      if (b == 0xE0) lo = 0xA0;
      // ED followed by A0 to BF would spell a surrogate, D800 to DFFF.
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07;
      // F0 followed by 80 to 8F would spell something below U+10000, which belongs in three bytes.
      if (b == 0xF0) lo = 0x90;
      // F4 followed by 90 or more would pass U+10FFFF.
      if (b == 0xF4) hi = 0x8F;
    } else {
      appendCodePoint(out, 0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    int k = 0;
    for (; k < extra && j < n; ++k, ++j) {
      unsigned char x = p[j];
      // Only the second byte has the narrowed range; later ones may be anything from 80 to BF. The
      // loop also ends at the end of the input, so a cut-off sequence leaves k short of extra.
      if (x < (k == 0 ? lo : 0x80) || x > (k == 0 ? hi : 0xBF)) break;
      c = (c << 6) | (x & 0x3F);
    }
    appendCodePoint(out, k == extra ? c : 0xFFFD);
    // The byte that broke the sequence is not consumed but decoded afresh: E2 82 41 gives one
    // U+FFFD and then "A". j is at least i + 1, so the loop always advances.
    i = j;
  }
  return withUnits(std::move(out));
}

// Compares code units without normalisation, so a precomposed "é" differs from "e" with a
// combining accent.
bool NSString::isEqual(const objc_object* other) const {
  if (!other) return false;
  auto* s = obj_cast<NSString>(const_cast<objc_object*>(other));
  return s && s->units == units;
}

// Does not round-trip for text with lone surrogates, which come out as U+FFFD; callers that must
// not lose them test isValidUTF16 first, as stringByAddingPercentEncoding does.
std::string NSString::utf8() const {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size();) appendUTF8(out, nextCodePoint(units, i));
  return out;
}

bool NSString::isValidUTF16() const {
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      // Steps over the low half just checked, which would otherwise be taken for a lone one on the
      // next turn.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

Ref<NSString> NSString::lastPathComponent() const {
  size_t end = units.size();
  while (end > 0 && units[end - 1] == u'/') --end;
  // Nothing but slashes gives "/", while the empty string gives the empty string.
  if (end == 0) return withUnits(units.empty() ? u"" : u"/");
  // The search starts before the trailing slashes: in "/a/b//" end is 4, the slash found is at 2,
  // and the result is "b".
  size_t slash = units.rfind(u'/', end - 1);
  size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  return withUnits(units.substr(start, end - start));
}

// Copies the longest decimal number at the start into a plain char buffer and lets strtof convert
// just that. Forms strtof would accept by itself, such as "inf" or hexadecimal, are therefore not
// read: "0x10" gives 0.
float NSString::floatValue() const {
  size_t i = 0;
  while (i < units.size() && isWhitespaceOrNewline(units[i])) ++i;
  std::string num;
  // Reads past the end as 0, which matches no digit, sign, point or exponent letter, so the scans
  // below need no bounds tests of their own.
  auto at = [&](size_t k) -> char16_t { return k < units.size() ? units[k] : 0; };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  size_t k = i;
  if (at(k) == u'+' || at(k) == u'-') num.push_back(char(at(k++)));
  size_t digits = 0;
  while (digit(at(k))) { num.push_back(char(at(k++))); ++digits; }
  if (at(k) == u'.') {
    num.push_back('.');
    ++k;
    while (digit(at(k))) { num.push_back(char(at(k++))); ++digits; }
  }
  // Digits on either side of the point will do, so ".5" and "5." are numbers, but "-", "." and
  // "abc" give 0.
  if (digits == 0) return 0.0f;
  if (at(k) == u'e' || at(k) == u'E') {
    // The exponent is collected apart and joined only if it has a digit: "2e+" is read as 2,
    // "2e+1" as 20.
    size_t e = k + 1;
    std::string exp = "e";
    if (at(e) == u'+' || at(e) == u'-') exp.push_back(char(at(e++)));
    if (digit(at(e))) {
      while (digit(at(e))) exp.push_back(char(at(e++)));
      num += exp;
    }
  }
  return std::strtof(num.c_str(), nullptr);
}

// Yes for a first letter t or y in either case, or for a number whose first digit after the sign
// and leading zeros is 1 to 9. So "007" and "-1" are yes, while "0", "0.5" and "on" are no.
BOOL NSString::boolValue() const {
  size_t i = 0;
  while (i < units.size() && isWhitespaceOrNewline(units[i])) ++i;
  if (i >= units.size()) return NO;
  char16_t c = units[i];
  if (c == u't' || c == u'T' || c == u'y' || c == u'Y') return YES;
  if (c == u'+' || c == u'-') ++i;
  while (i < units.size() && units[i] == u'0') ++i;
  return i < units.size() && units[i] >= u'1' && units[i] <= u'9' ? YES : NO;
}

Ref<NSString> NSString::stringByTrimmingWhitespaceAndNewlines() const {
  // Every character of the set lies in the Basic Multilingual Plane and none is a surrogate,
  // so trimming code units is trimming characters.
  size_t b = 0, e = units.size();
  while (b < e && isWhitespaceOrNewline(units[b])) ++b;
  while (e > b && isWhitespaceOrNewline(units[e - 1])) --e;
  // For text that is all whitespace b and e both equal the size, which substr accepts and answers
  // with an empty string.
  return withUnits(units.substr(b, e - b));
}

// An empty needle is not contained in anything, unlike in std::u16string::find, which would find
// it at 0.
bool NSString::containsString(const NSString* s) const {
  return s && !s->units.empty() && units.find(s->units) != std::u16string::npos;
}

Ref<NSArray> NSString::componentsSeparatedByString(const NSString* separator) const {
  std::vector<StrongId> parts;
  // An empty separator would be found at every position without moving start, so the loop would
  // never end; the whole text is returned as one part instead.
  if (!separator || separator->units.empty()) {
    parts.push_back(withUnits(units));
    return NSArray::withObjects(std::move(parts));
  }
  size_t start = 0;
  for (;;) {
    size_t hit = units.find(separator->units, start);
    if (hit == std::u16string::npos) break;
    parts.push_back(withUnits(units.substr(start, hit - start)));
    start = hit + separator->units.size();
  }
  // The rest after the last separator is always added, even when empty: n separators give n + 1
  // parts, so "a,,b" gives "a", "", "b" and an empty text gives one empty part.
  parts.push_back(withUnits(units.substr(start)));
  return NSArray::withObjects(std::move(parts));
}

Ref<NSString> NSString::stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement) const {
  if (!target || target->units.empty()) return withUnits(units);
  // A nil replacement deletes the target. The conditional yields a temporary string, which this
  // reference keeps alive to the end of the method.
  const std::u16string& with = replacement ? replacement->units : std::u16string();
  std::u16string out;
  size_t start = 0;
  for (;;) {
    size_t hit = units.find(target->units, start);
    if (hit == std::u16string::npos) break;
    out.append(units, start, hit - start);
    out += with;
    // Continues after the match in the source, so inserted text is not searched again: replacing
    // "a" by "aa" ends, and "aa" by "b" in "aaa" gives "ba".
    start = hit + target->units.size();
  }
  out.append(units, start);
  return withUnits(std::move(out));
}

bool NSString::containsLowercaseLetter() const {
  for (size_t i = 0; i < units.size();)
    if (u_charType(UChar32(nextCodePoint(units, i))) == U_LOWERCASE_LETTER) return true;
  return false;
}

// Title-cases the first letter of each word and lowercases the rest. Letters with case start or
// continue a word, case-ignorable characters such as the apostrophe leave the state alone, and
// others end it: "don't" gives "Don't", "a1b" gives "A1B".
Ref<NSString> NSString::capitalizedString() const {
  std::u16string out;
  out.reserve(units.size());
  bool inWord = false;
  for (size_t i = 0; i < units.size();) {
    char32_t c = nextCodePoint(units, i);
    if (c >= 0xD800 && c <= 0xDFFF) {  // a lone surrogate has no case and breaks the word
      out.push_back(char16_t(c));
      inWord = false;
      continue;
    }
    out += mapOne(c, !inWord);
    int8_t type = u_charType(UChar32(c));
    if (type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER || type == U_LOWERCASE_LETTER)
      inWord = true;
    else if (!u_hasBinaryProperty(UChar32(c), UCHAR_CASE_IGNORABLE))
      inWord = false;
  }
  return withUnits(std::move(out));
}

// Maps each code point without its neighbours, so a capital sigma becomes "σ" even at the end of a
// word.
Ref<NSString> NSString::lowercaseString() const {
  std::u16string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size();) {
    char32_t c = nextCodePoint(units, i);
    if (c >= 0xD800 && c <= 0xDFFF) out.push_back(char16_t(c));
    else out += mapOne(c, false);
  }
  return withUnits(std::move(out));
}

std::string_view NSString::fragmentAllowed() {
  return "!$&'()*+,-./0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
}

Ref<NSString> NSString::stringByAddingPercentEncoding(std::string_view allowed) const {
  // utf8() would turn a lone surrogate into U+FFFD and the result would encode a different
  // character, so such text gives nil.
  if (!isValidUTF16()) return nullptr;
  // Indexed by UTF-8 byte, so allowed should hold ASCII only; other characters are escaped byte by
  // byte, "é" as "%C3%A9". The percent sign is not in fragmentAllowed(), so encoding twice escapes
  // the escapes.
  bool ok[256] = {};
  for (unsigned char c : allowed) ok[c] = true;
  static const char hex[] = "0123456789ABCDEF";
  std::u16string out;
  for (unsigned char b : utf8()) {
    if (ok[b]) {
      out.push_back(char16_t(b));
    } else {
      out.push_back(u'%');
      out.push_back(char16_t(hex[b >> 4]));
      out.push_back(char16_t(hex[b & 15]));
    }
  }
  return withUnits(std::move(out));
}

// Understands only %@ and %%; any other percent sign is copied as it stands. Arguments are not
// scanned themselves, so a "%@" inside one stays literal.
Ref<NSString> NSString::stringWithFormat(std::u16string_view format, std::initializer_list<const NSString*> args) {
  std::u16string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u'@') {
        // A nil argument and a missing one both print as "(null)"; surplus arguments are ignored.
        const NSString* a = next != args.end() ? *next++ : nullptr;
        out += a ? a->units : u"(null)";
        ++i;
        continue;
      }
      if (format[i + 1] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return withUnits(std::move(out));
}

// ---- numbers, lists, dictionaries --------------------------------------------------------------

Class NSNumber::cls() {
  static Class c = defineFoundation("NSNumber", NSObjectClass(), makeObject<NSNumber>);
  return c;
}
Class NSDictionary::cls() {
  static Class c = defineFoundation("NSDictionary", NSObjectClass(), makeObject<NSDictionary>);
  return c;
}
Class NSData::cls() {
  static Class c = defineFoundation("NSData", NSObjectClass(), makeObject<NSData>);
  return c;
}
Class NSDate::cls() {
  static Class c = defineFoundation("NSDate", NSObjectClass(), makeObject<NSDate>);
  return c;
}

Ref<NSNumber> NSNumber::withBool(bool b) {
  auto n = makeInstance<NSNumber>();
  n->kind = Kind::Boolean;
  n->integer = b;
  return n;
}
Ref<NSNumber> NSNumber::withInteger(long long v) {
  auto n = makeInstance<NSNumber>();
  // Sets no kind, so it relies on the member's default meaning an integer.
  n->integer = v;
  return n;
}
Ref<NSNumber> NSNumber::withDouble(double v) {
  auto n = makeInstance<NSNumber>();
  n->kind = Kind::Real;
  n->real = v;
  return n;
}
// Compares by value across kinds, so true, 1 and 1.0 are equal to one another.
bool NSNumber::isEqual(const objc_object* other) const {
  auto* n = obj_cast<NSNumber>(const_cast<objc_object*>(other));
  if (!n) return false;
  double a = kind == Kind::Real ? real : double(integer);
  double b = n->kind == Kind::Real ? n->real : double(n->integer);
  return a == b;
}

Class NSArray::cls() {
  static Class c = defineFoundation("NSArray", NSObjectClass(), makeObject<NSArray>);
  return c;
}
Class NSMutableArray::cls() {
  static Class c = defineFoundation("NSMutableArray", NSArray::cls(), makeObject<NSMutableArray>);
  return c;
}

namespace {
// Lengths share a bit modulo 64, so 5 and 69 both set bit 5. A set bit means a string of that
// length may be present, a clear one that none is.
uint64_t lengthBit(const NSString* s) { return uint64_t{1} << (s->units.size() % 64); }
}  // namespace

void NSArray::noteElement(const objc_object* obj) {
  if (auto* s = obj_cast<NSString>(const_cast<objc_object*>(obj))) stringLengths_ |= lengthBit(s);
}

void NSArray::assign(std::vector<StrongId> items) {
  items_ = std::move(items);
  // The old elements are gone, so the mask is rebuilt from nothing; stale bits would do no harm
  // beyond needless scans.
  stringLengths_ = 0;
  for (const StrongId& e : items_) noteElement(e.get());
}

Ref<NSArray> NSArray::withObjects(std::vector<StrongId> items) {
  auto a = makeInstance<NSArray>();
  a->assign(std::move(items));
  return a;
}

bool NSArray::containsObject(const objc_object* obj) const {
  if (!obj) return false;
  // Every title a menu draws comes here: a string is settled by its class and the length mask
  // without a call out of this function.
  auto* s = obj->isa == stringClass ? static_cast<const NSString*>(obj) : obj_cast<NSString>(const_cast<objc_object*>(obj));
  if (!s) {
    for (const StrongId& e : items_)
      if (e.get() == obj || obj->isEqual(e.get())) return true;
    return false;
  }
  // Most misses can end here without touching an element. A missing bit would make a string that
  // is present look absent, which is why additions call noteElement.
  if (!(stringLengths_ & lengthBit(s))) return false;
  const std::u16string& u = s->units;
  for (const StrongId& e : items_) {
    if (e.get() == obj) return true;
    auto* x = obj_cast<NSString>(e.get());
    if (x && x->units.size() == u.size() && std::char_traits<char16_t>::compare(x->units.data(), u.data(), u.size()) == 0)
      return true;
  }
  return false;
}

bool NSArray::isEqual(const objc_object* other) const {
  auto* a = obj_cast<NSArray>(const_cast<objc_object*>(other));
  if (!a || a->items_.size() != items_.size()) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    id x = items_[i].get(), y = a->items_[i].get();
    // The same object, or nil on both sides, counts as equal without a call; otherwise order
    // matters and each pair must match.
    if (x != y && !(x && x->isEqual(y))) return false;
  }
  return true;
}

// Copies the references, not the objects, so both lists share their elements. The mask goes along
// because it describes the same contents.
Ref<NSMutableArray> NSArray::mutableCopy() const {
  Ref<NSMutableArray> m = NSMutableArray::make();
  m->items_ = items_;
  m->stringLengths_ = stringLengths_;
  return m;
}

Ref<NSMutableArray> NSMutableArray::make() { return makeInstance<NSMutableArray>(); }

void NSMutableArray::addObject(id obj) {
  if (!obj) throw NSException{"NSInvalidArgumentException", "-[NSMutableArray addObject:]: object cannot be nil"};
  items_.emplace_back(obj);
  noteElement(obj);
}

void NSMutableArray::insertObjectAtIndex(id obj, NSUInteger index) {
  if (!obj) throw NSException{"NSInvalidArgumentException", "-[NSMutableArray insertObject:atIndex:]: object cannot be nil"};
  // An index equal to the size is allowed and appends. Both checks come before any change, so a
  // throw leaves the list as it was.
  if (index > items_.size()) throw NSException{"NSRangeException", "-[NSMutableArray insertObject:atIndex:]: index beyond bounds"};
  items_.emplace(items_.begin() + long(index), obj);
  noteElement(obj);
}

bool NSData::isEqual(const objc_object* other) const {
  auto* d = obj_cast<NSData>(const_cast<objc_object*>(other));
  return d && d->bytes == bytes;
}

bool NSDate::isEqual(const objc_object* other) const {
  auto* d = obj_cast<NSDate>(const_cast<objc_object*>(other));
  return d && d->secondsSince2001 == secondsSince2001;
}

Ref<NSDictionary> NSDictionary::make() { return makeInstance<NSDictionary>(); }

// Scans in insertion order and returns the first match; the cost grows with the number of entries.
id NSDictionary::objectForKey(std::u16string_view key) const {
  for (auto& [k, v] : entries)
    if (k->units == key) return v.get();
  return nullptr;
}

bool NSDictionary::isEqual(const objc_object* other) const {
  auto* d = obj_cast<NSDictionary>(const_cast<objc_object*>(other));
  if (!d || d->entries.size() != entries.size()) return false;
  // The other's keys indexed once, so that large dictionaries compare in linear time.
  std::unordered_map<std::u16string_view, id> theirs;
  theirs.reserve(d->entries.size());
  for (auto& [k, v] : d->entries) theirs.emplace(k->units, v.get());
  for (auto& [k, v] : entries) {
    auto it = theirs.find(k->units);
    if (it == theirs.end() || !v->isEqual(it->second)) return false;
  }
  return true;
}

// ---- process information --------------------------------------------------------------------

Class NSProcessInfo::cls() {
  static Class c = [] {
    Class k = defineFoundation("NSProcessInfo", NSObjectClass(), makeObject<NSProcessInfo>);
    // Added to the class's own class, which makes it a class method; "arguments" below goes to the
    // class itself and is an instance method.
    addMethod(object_getClass(classObject(k)), "processInfo", +[](id, SEL) -> StrongId { return StrongId(processInfo()); });
    addMethod(k, "arguments", +[](id self, SEL) -> StrongId { return StrongId(static_cast<NSProcessInfo*>(self)->arguments()); });
    return k;
  }();
  return c;
}

NSProcessInfo* NSProcessInfo::processInfo() {
  static NSProcessInfo* info = [] {
    // release() gives up the Ref's hold, so the static pointer keeps the one instance for the life
    // of the process.
    NSProcessInfo* p = makeInstance<NSProcessInfo>().release();
    p->immortal_ = true;
    // The real launch arguments, as the kernel holds them.
    std::vector<std::string> args;
    // If the file can't be read the text is empty and so is the argument list.
    std::string all = sys::readFile("/proc/self/cmdline").value_or("");
    size_t start = 0;
    while (start < all.size()) {
      size_t nul = all.find('\0', start);
      if (nul == std::string::npos) nul = all.size();
      args.push_back(all.substr(start, nul - start));
      // Each argument ends with a NUL, so "a\0\0b\0" gives "a", "" and "b": the empty one is kept,
      // and nothing is added after the last NUL.
      start = nul + 1;
    }
    p->setArguments(std::move(args));
    return p;
  }();
  return info;
}

// Replaces the whole list. Bytes that are not valid UTF-8 become U+FFFD, so such arguments no
// longer match the original bytes.
void NSProcessInfo::setArguments(std::vector<std::string> args) {
  std::vector<StrongId> items;
  for (auto& a : args) items.push_back(NSString::withUTF8(a));
  arguments_ = NSArray::withObjects(std::move(items));
}

// ---- URLs -----------------------------------------------------------------------------------

Class NSURL::cls() {
  static Class c = [] {
    Class k = defineFoundation("NSURL", NSObjectClass(), makeObject<NSURL>);
    addMethod(object_getClass(classObject(k)), "URLWithString:",
              +[](id, SEL, id text) -> StrongId { return URLWithString(obj_cast<NSString>(text)); });
    addMethod(k, "absoluteString", +[](id self, SEL) -> StrongId { return static_cast<NSURL*>(self)->absoluteString; });
    return k;
  }();
  return c;
}

// Nothing is escaped on the caller's behalf: "a b" gives nil, as does any non-ASCII text. An empty
// text passes and gives a URL with an empty string.
Ref<NSURL> NSURL::URLWithString(const NSString* text) {
  if (!text) return nullptr;
  // Only the characters a URL may carry, the escape sign and the delimiters among them.
  for (char16_t c : text->units) {
    if (c > 0x7E || c <= 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'^' || c == u'`' ||
        c == u'{' || c == u'|' || c == u'}')
      return nullptr;
  }
  auto url = makeInstance<NSURL>();
  url->absoluteString = NSString::withUnits(text->units);
  return url;
}

Class NSBlock::cls() {
  static Class c = defineFoundation("NSBlock", NSObjectClass(), makeObject<NSBlock>);
  return c;
}

Ref<NSBlock> NSBlock::make(std::function<void(id)> body) {
  auto block = makeInstance<NSBlock>();
  block->body = std::move(body);
  return block;
}

// Calling cls() is what defines a class, so this makes them all known by name. The order is free,
// as NSMutableArray::cls() asks for its superclass itself; processInfo() also reads the launch
// arguments now.
void registerFoundationClasses() {
  NSString::cls();
  NSArray::cls();
  NSMutableArray::cls();
  NSNumber::cls();
  NSDictionary::cls();
  NSData::cls();
  NSDate::cls();
  NSProcessInfo::processInfo();
  NSURL::cls();
  NSBlock::cls();
}

// ---- the interface's operations -----------------------------------------------------------------
// Receivers arrive as the interface's opaque pointers; here they are the classes above.


extern "C" Class NSClassFromString(const NSString* name) {
  // The temporary UTF-8 string lives until the call returns. A name with a NUL in it is looked up
  // only as far as the NUL.
  return name ? objc_getClass(name->utf8().c_str()) : nullptr;
}

namespace ns {

Ref<NSString> string(std::string_view utf8) { return NSString::withUTF8(utf8); }
// Takes a non-null, NUL-terminated text. The string is marked immortal before the Ref lets go, and
// the caller gets a bare pointer with no reference to give back.
NSString* makeConstantString(const char* utf8) {
  Ref<NSString> r = NSString::withUTF8(utf8);
  r->immortal_ = true;
  return r.release();
}
NSUInteger length(const NSString* s) { return s ? s->length() : 0; }
// Nil is equal to nothing here, not even to another nil.
bool isEqualToString(const NSString* a, const NSString* b) { return a && a->isEqualToString(b); }
Ref<NSString> lastPathComponent(const NSString* s) { return s ? s->lastPathComponent() : nullptr; }
float floatValue(const NSString* s) { return s ? s->floatValue() : 0.0f; }
Ref<NSString> stringByTrimmingWhitespaceAndNewlines(const NSString* s) {
  return s ? s->stringByTrimmingWhitespaceAndNewlines() : nullptr;
}
bool containsString(const NSString* s, const NSString* part) { return s && part && s->containsString(part); }
Ref<NSArray> componentsSeparatedByString(const NSString* s, const NSString* separator) {
  return s && separator ? s->componentsSeparatedByString(separator) : nullptr;
}
Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* s, const NSString* target,
                                                   const NSString* replacement) {
  // Stricter than the method it calls: a nil target or replacement gives nil instead of a copy or
  // a deletion.
  return s && target && replacement ? s->stringByReplacingOccurrencesOfString(target, replacement) : nullptr;
}
bool containsLowercaseLetter(const NSString* s) { return s && s->containsLowercaseLetter(); }
Ref<NSString> capitalizedString(const NSString* s) { return s ? s->capitalizedString() : nullptr; }
Ref<NSString> lowercaseString(const NSString* s) { return s ? s->lowercaseString() : nullptr; }
Ref<NSString> stringByAddingURLFragmentPercentEncoding(const NSString* s) {
  return s ? s->stringByAddingPercentEncoding(NSString::fragmentAllowed()) : nullptr;
}
Ref<NSString> stringWithFormat(const NSString* format, const NSString* a) {
  return format ? NSString::stringWithFormat(format->units, {a}) : nullptr;
}
Ref<NSString> stringWithFormat(const NSString* format, const NSString* a, const NSString* b) {
  return format ? NSString::stringWithFormat(format->units, {a, b}) : nullptr;
}

NSUInteger count(ListArg list) { return list.get() ? list.get()->count() : 0; }
id objectAtIndex(ListArg list, NSUInteger index) { return list.get() ? list.get()->objectAtIndex(index) : nullptr; }
Ref<NSMutableArray> mutableArray() { return NSMutableArray::make(); }
Ref<NSMutableArray> mutableCopy(ListArg list) { return list.get() ? list.get()->mutableCopy() : nullptr; }
Ref<NSMutableArray> reversedCopy(ListArg list) {
  if (!list.get()) return nullptr;
  Ref<NSMutableArray> out = NSMutableArray::make();
  const std::vector<StrongId>& items = list.get()->items();
  // Goes through addObject so that the new list's length mask is filled as well.
  for (auto it = items.rbegin(); it != items.rend(); ++it) out->addObject(it->get());
  return out;
}
Ref<NSArray> arrayOfStrings(std::initializer_list<const NSString*> strings) {
  std::vector<StrongId> items;
  for (const NSString* s : strings)
    if (s) items.emplace_back(const_cast<NSString*>(s));
  return NSArray::withObjects(std::move(items));
}
void addObject(NSMutableArray* list, id obj) {
  // A nil list makes this a no-op, but a nil object for a real list still throws.
  if (list) list->addObject(obj);
}
void insertObjectAtIndex(NSMutableArray* list, id obj, NSUInteger index) {
  if (list) list->insertObjectAtIndex(obj, index);
}
bool containsObject(ListArg list, id obj) { return list.get() && list.get()->containsObject(obj); }
// The host's lists keep no mutation counter: callers ask the list itself.
const unsigned long* mutationCounter(ListArg) { return nullptr; }

StrongId block(std::function<void(id)> body) { return NSBlock::make(std::move(body)); }

}  // namespace ns
