// utf8_text.cpp — UTF-8 text made well-formed before GNUstep reads it: GNUstep makes no string of
// text that is not UTF-8, and what a user types or a file holds is kept as far as it goes.
#include "utf8_text.h"

#include "devicekit/unicode.h"
#include "objc_values.h"

namespace settings {

Ref<NSString> string(std::string_view utf8) {
  Ref<NSString> s = device::str(utf8);
  return s ? s : device::str(unicode::wellFormed(utf8));
}

}  // namespace settings
