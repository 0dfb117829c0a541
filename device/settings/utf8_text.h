// utf8_text.h — text the Settings app is given (a request's words, a file's bytes) as strings.
#pragma once

#include <runtime.h>

#include <string_view>

namespace settings {

// A string of the UTF-8 text `utf8`, NULs kept, each maximal ill-formed sequence read as one
// U+FFFD; never nil.
Ref<NSString> string(std::string_view utf8);

}  // namespace settings
