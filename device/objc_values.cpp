// objc_values.cpp — C++ values and GNUstep's objects.
#include "objc_values.h"

#include <string>

#include "devicekit/domain.h"

namespace device {

Ref<NSString> str(std::string_view utf8) { return ns::string(utf8); }

bool isKind(id obj, const char* className) {
  Class cls = objc_getClass(className);
  return obj && cls && send<"isKindOfClass:", BOOL>(obj, cls);
}

std::string utf8(id obj) {
  if (!isKind(obj, "NSString")) return "";
  NSUInteger n = send<"length", NSUInteger>(obj);
  std::u16string units(n, u'\0');
  for (NSUInteger i = 0; i < n; ++i) units[i] = char16_t(send<"characterAtIndex:", unsigned short>(obj, i));
  return domain::utf8(units);  // a lone surrogate as U+FFFD
}

}  // namespace device
