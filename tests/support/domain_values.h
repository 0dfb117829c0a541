// domain_values.h — a domain holding every kind of value the device keeps, for the tests of the
// domain module and of the device's writers.
#pragma once

#include <cstdint>
#include <string>

#include "devicekit/domain.h"

namespace domain_values {

using domain::Value;

inline __int128 pow2(int n) { return __int128(1) << n; }

// A dictionary of every kind of value, and of keys that differ only after a NUL or by a lone
// surrogate.
inline Value everyType() {
  Value d = Value::dictionary();
  d.set(u"string", Value::ofUtf8("plain"));
  d.set(u"nul", Value::ofString(std::u16string(u"A\0B", 3)));
  d.set(u"lone surrogate", Value::ofString(u"x\xD800y"));
  d.set(u"non-ASCII", Value::ofUtf8("\xF0\x9F\x8C\xBF f\xC3\xBCr"));
  d.set(u"long", Value::ofUtf8(std::string(70000, 'x')));
  d.set(std::u16string(u"k\0a", 3), Value::ofBoolean(true));
  d.set(std::u16string(u"k\0b", 3), Value::ofBoolean(false));
  d.set(u"\xD800", Value::ofInteger(1));
  d.set(u"\xDC00", Value::ofInteger(2));
  d.set(u"", Value::ofUtf8(""));
  Value ints = Value::array();
  for (__int128 n : {__int128(0), __int128(255), __int128(256), __int128(65535), __int128(65536), pow2(32) - 1, pow2(32),
                     __int128(-1), __int128(INT64_MIN), __int128(INT64_MAX), pow2(63), pow2(64) - 1, pow2(64), -pow2(64),
                     pow2(126) + 5})
    ints.elements.push_back(Value::ofInteger(n));
  d.set(u"integers", std::move(ints));
  Value reals = Value::array();
  for (double r : {1.5, -0.0, 1e300, -2.25e-300, 0.1}) reals.elements.push_back(Value::ofReal(r));
  Value single = Value::ofReal(0.25);
  single.single = true;
  reals.elements.push_back(single);
  d.set(u"reals", std::move(reals));
  Value dates = Value::array();
  // Before 1901, after 2038, fractions of a second, and the reference date itself.
  for (double s : {-3.2e10, -3.0e9 + 0.125, 0.0, 0.5, 1.2e9 + 0.000001, 4.1e9 + 0.75, 3.0e11})
    dates.elements.push_back(Value::ofDate(s));
  d.set(u"dates", std::move(dates));
  d.set(u"data", Value::ofData(std::string("\0\x01\xFF\0", 4)));
  d.set(u"empty data", Value::ofData(""));
  Value nested = Value::dictionary();
  nested.set(u"inner", Value::array());
  nested.members.back().value.elements.push_back(Value::ofUtf8("deep"));
  nested.set(std::u16string(u"\0", 1), Value::ofString(std::u16string(u"\0", 1)));
  d.set(u"nested", std::move(nested));
  Value many = Value::array();
  for (int i = 0; i < 300; ++i) many.elements.push_back(Value::ofInteger(i));
  d.set(u"many", std::move(many));
  return d;
}

}  // namespace domain_values
