// fuzz_strings.cpp — the host layer's string operations against properties that must hold.
// The input is read as UTF-16 code units, lone surrogates and all.
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/foundation.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

char32_t at(const std::u16string& s, size_t& i) {
  char16_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i++] - 0xDC00);
  return c;
}

bool clearsWord(char32_t c) {
  int8_t t = u_charType(UChar32(c));
  bool cased = t == U_UPPERCASE_LETTER || t == U_TITLECASE_LETTER || t == U_LOWERCASE_LETTER;
  return !cased && !u_hasBinaryProperty(UChar32(c), UCHAR_CASE_IGNORABLE);
}

void checkTrim(const NSString* s) {
  Ref<NSString> t = s->stringByTrimmingWhitespaceAndNewlines();
  if (!t->stringByTrimmingWhitespaceAndNewlines()->isEqualToString(t)) fail("trimming is idempotent");
  if (!t->units.empty() && (isWhitespaceOrNewline(t->units.front()) || isWhitespaceOrNewline(t->units.back())))
    fail("trimming leaves no set character at either end");
}

// Without lower-case letters in the text, no word of the result starts with one: a word's
// first character takes its title-case form.
void checkCapitalization(const NSString* s) {
  if (s->containsLowercaseLetter()) return;
  std::u16string word;
  auto checkWord = [&] {
    if (word.empty()) return;
    Ref<NSString> out = NSString::withUnits(word)->capitalizedString();
    size_t i = 0;
    if (!out->units.empty() && u_charType(UChar32(at(out->units, i))) == U_LOWERCASE_LETTER)
      fail("a word of a text without lower-case letters starts in title case");
    word.clear();
  };
  std::u16string all;
  for (size_t i = 0; i < s->units.size();) {
    size_t start = i;
    char32_t c = at(s->units, i);
    if (clearsWord(c)) {
      checkWord();
      continue;
    }
    word.append(s->units, start, i - start);
  }
  checkWord();
}

void checkPercentEncoding(const NSString* s) {
  Ref<NSString> enc = s->stringByAddingPercentEncoding(NSString::fragmentAllowed());
  if (!s->isValidUTF16()) {
    if (enc) fail("text that is not valid UTF-16 encodes to nil");
    return;
  }
  if (!enc) fail("valid text always encodes");
  std::string allowed(NSString::fragmentAllowed()), decoded;
  const std::u16string& u = enc->units;
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] == u'%') {
      auto hex = [](char16_t h) { return (h >= u'0' && h <= u'9') || (h >= u'A' && h <= u'F'); };
      if (i + 2 >= u.size() + 0 || !hex(u[i + 1]) || !hex(u[i + 2])) fail("every escape is %XX in upper-case hex");
      decoded.push_back(char(std::stoi(std::string{char(u[i + 1]), char(u[i + 2])}, nullptr, 16)));
      i += 2;
    } else {
      if (u[i] > 0x7F || allowed.find(char(u[i])) == std::string::npos) fail("only allowed characters pass unescaped");
      decoded.push_back(char(u[i]));
    }
  }
  if (decoded != s->utf8()) fail("percent encoding decodes back to the UTF-8 of the text");
}

void checkSplitting(const NSString* s) {
  Ref<NSArray> parts = s->componentsSeparatedByString(NSSTR("/"));
  std::u16string joined;
  for (size_t i = 0; i < parts->count(); ++i) joined += (i ? u"/" : u"") + static_cast<NSString*>(parts->objectAtIndex(i))->units;
  if (joined != s->units) fail("the parts join back to the text");
  if (s->stringByReplacingOccurrencesOfString(NSSTR("_"), NSSTR(" "))->containsString(NSSTR("_")))
    fail("every underscore is replaced");
  (void)s->lastPathComponent();
  (void)s->floatValue();
  (void)s->lowercaseString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  Ref<NSString> s = NSString::withUnits(units);
  checkTrim(s);
  checkCapitalization(s);
  checkPercentEncoding(s);
  checkSplitting(s);
  Ref<NSString> fromUTF8 = NSString::withUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
  checkPercentEncoding(fromUTF8);
  return 0;
}
