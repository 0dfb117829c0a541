// objc_values.h — the device programs' conversions between C++ values and GNUstep's objects.
#pragma once

#include <foundation.h>

#include <optional>
#include <string>
#include <string_view>

#include "answers.h"
#include "devicekit/domain.h"

namespace device {

// A string of UTF-8 text; nil when the bytes are no UTF-8.
Ref<NSString> str(std::string_view utf8);
// The UTF-8 of a string, NULs kept, a lone surrogate written as U+FFFD; "" for nil or for an
// object that is no string.
std::string utf8(id s);
// Whether `obj` is an instance of the class named `className` or of a subclass.
bool isKind(id obj, const char* className);

// What a UIAlertController shows: its title, message and buttons in order, with their styles.
answers::Alert alertAnswer(id alert);

// A domain's value as the Foundation objects the phone's preference library hands out: strings
// unit for unit (a leading U+FEFF, NULs and lone surrogates kept), booleans, integers and reals as
// numbers, dates, data, arrays and dictionaries (in the file's order; of two keys that become one,
// the later value). What Foundation cannot hold becomes the nearest it can: an integer beyond 64
// bits the nearest 64-bit one (signed, or unsigned above INT64_MAX).
StrongId objectOf(const domain::Value& v);
// The domain value of a Foundation object of a property-list type (string, number, date, data,
// array, dictionary with string keys), strings unit for unit; nothing for any other object or nil.
// A number is a boolean when it is one of NSNumber's booleans, a real when it holds a float or a
// double, else an integer.
std::optional<domain::Value> valueOf(id obj);

// The preference domain `name` of the device at `root` as an NSDictionary, read by the domain
// module as every writer writes it: a domain without a file is empty; nil when `name` is no
// domain name or the file cannot be read, holds no dictionary, or holds a value GNUstep raises for.
StrongId domainDictionary(const std::string& root, std::string_view name);

}  // namespace device
