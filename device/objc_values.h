// objc_values.h — the device programs' conversions between C++ values and GNUstep's objects.
#pragma once

#include <foundation.h>

#include <string>
#include <string_view>

namespace device {

// A string of UTF-8 text; nil when the bytes are no UTF-8.
Ref<NSString> str(std::string_view utf8);
// The UTF-8 of a string, NULs kept, a lone surrogate written as U+FFFD; "" for nil or for an
// object that is no string.
std::string utf8(id s);
// Whether `obj` is an instance of the class named `className` or of a subclass.
bool isKind(id obj, const char* className);

}  // namespace device
