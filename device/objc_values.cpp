// objc_values.cpp — C++ values and GNUstep's objects.
#include "objc_values.h"

#include <cmath>
#include <cstdint>
#include <string>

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

namespace {

id classNamed(const char* name) { return classObject(objc_getClass(name)); }

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// GNUstep Base makes no string of code units that hold a lone surrogate (it answers nil), and
// -initWithCharacters:length: drops a U+FEFF that starts them; its UTF-16LE decoder keeps that
// one, as a phone's strings do.
StrongId stringOf(const std::u16string& units) {
  constexpr NSUInteger kUTF16LittleEndian = 0x94000100;  // NSUTF16LittleEndianStringEncoding
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if (isHigh(c) && i + 1 < units.size() && isLow(units[i + 1])) {
      bytes += {char(c & 0xFF), char(c >> 8)};
      c = units[++i];
    } else if (isHigh(c) || isLow(c)) {
      c = u'\xFFFD';
    }
    bytes += {char(c & 0xFF), char(c >> 8)};
  }
  return send<"initWithBytes:length:encoding:", StrongId>(send<"alloc", StrongId>(classNamed("NSString")),
                                                          static_cast<const void*>(bytes.data()), NSUInteger{bytes.size()},
                                                          kUTF16LittleEndian);
}

}  // namespace

StrongId objectOf(const domain::Value& v) {
  using T = domain::Value::Type;
  id number = classNamed("NSNumber");
  switch (v.type) {
    case T::String: return stringOf(v.string);
    case T::Boolean: return send<"numberWithBool:", StrongId>(number, BOOL(v.boolean));
    case T::Integer:
      if (v.integer > INT64_MAX) {
        unsigned long n = v.integer > __int128(UINT64_MAX) ? UINT64_MAX : (unsigned long)v.integer;
        return send<"numberWithUnsignedLong:", StrongId>(number, n);
      }
      return send<"numberWithLong:", StrongId>(number, long(v.integer < INT64_MIN ? INT64_MIN : v.integer));
    case T::Real:
      if (v.single) return send<"numberWithFloat:", StrongId>(number, float(v.real));
      return send<"numberWithDouble:", StrongId>(number, v.real);
    case T::Date:
      // GNUstep raises for a date of no number of seconds, which a phone's CFDate holds: it is
      // read as the most distant past, a date all the same.
      if (std::isnan(v.real)) return send<"distantPast", StrongId>(classNamed("NSDate"));
      return send<"dateWithTimeIntervalSinceReferenceDate:", StrongId>(classNamed("NSDate"), v.real);
    case T::Data:
      return send<"dataWithBytes:length:", StrongId>(classNamed("NSData"), static_cast<const void*>(v.data.data()),
                                                     NSUInteger{v.data.size()});
    case T::Array: {
      StrongId list = send<"new", StrongId>(classNamed("NSMutableArray"));
      for (const domain::Value& e : v.elements) send<"addObject:">(list, objectOf(e));
      return send<"copy", StrongId>(list);
    }
    case T::Dictionary: {
      StrongId d = send<"new", StrongId>(classNamed("NSMutableDictionary"));
      for (const domain::Member& m : v.members) send<"setObject:forKey:">(d, objectOf(m.value), stringOf(m.key));
      return send<"copy", StrongId>(d);
    }
  }
  return nullptr;
}

StrongId domainDictionary(const std::string& root, std::string_view name) {
  if (!domain::isName(name)) return nullptr;
  domain::Value d;
  if (!domain::load(domain::fileOf(root, name), d) || d.type != domain::Value::Type::Dictionary) return nullptr;
  // A value GNUstep raises for is a domain refused, never the end of the host reading it.
  try {
    return objectOf(d);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace device
