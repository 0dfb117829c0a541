// objc_values.cpp — C++ values and GNUstep's objects.
#include "objc_values.h"

#include <vector>

namespace device {

Ref<NSString> str(std::string_view utf8) { return ns::string(utf8); }

bool isKind(id obj, const char* className) {
  Class cls = objc_getClass(className);
  return obj && cls && send<"isKindOfClass:", BOOL>(obj, cls);
}

std::string utf8(id obj) {
  if (!isKind(obj, "NSString")) return "";
  NSUInteger n = send<"length", NSUInteger>(obj);
  std::vector<unsigned short> units(n);
  for (NSUInteger i = 0; i < n; ++i) units[i] = send<"characterAtIndex:", unsigned short>(obj, i);
  std::string out;
  out.reserve(n);
  auto put = [&out](char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  };
  for (size_t i = 0; i < n;) {
    char32_t c = units[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    put(c);
  }
  return out;
}

}  // namespace device
