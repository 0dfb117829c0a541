// objc_values.cpp — C++ values and GNUstep's objects.
#include "objc_values.h"

#include <HostInterface.hpp>

#include <cmath>
#include <cstdint>
#include <string>

#include "devicekit/unicode.h"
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
  return unicode::utf8(units);  // a lone surrogate as U+FFFD
}

answers::Alert alertAnswer(id alert) {
  answers::Alert a{utf8(send<"title", id>(alert)), utf8(send<"message", id>(alert)), {}};
  StrongId actions = send<"actions", StrongId>(alert);
  for (NSUInteger i = 0, n = send<"count", NSUInteger>(actions); i < n; ++i) {
    id action = send<"objectAtIndex:", id>(actions, i);
    long style = send<"style", long>(action);
    a.buttons.push_back(utf8(send<"title", id>(action)));
    a.styles.push_back(style == 1 ? "cancel" : style == 2 ? "destructive" : "default");
  }
  return a;
}

namespace {

id classNamed(const char* name) { return classObject(objc_getClass(name)); }


// A string of exactly these code units, NULs, a leading U+FEFF and lone surrogates kept, as a
// phone's strings hold any UTF-16 (-initWithCharacters:length:, which the Foundation layer makes
// Apple's).
StrongId stringOf(const std::u16string& units) {
  return send<"initWithCharacters:length:", StrongId>(send<"alloc", StrongId>(classNamed("NSString")),
                                                       reinterpret_cast<const unsigned short*>(units.data()),
                                                       NSUInteger{units.size()});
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

std::optional<domain::Value> valueOf(id obj) {
  using domain::Value;
  if (!obj) return std::nullopt;
  if (isKind(obj, "NSString")) {
    NSUInteger n = send<"length", NSUInteger>(obj);
    std::u16string units(n, u'\0');
    for (NSUInteger i = 0; i < n; ++i) units[i] = char16_t(send<"characterAtIndex:", unsigned short>(obj, i));
    return Value::ofString(std::move(units));
  }
  if (isKind(obj, "NSNumber")) {
    // GNUstep's booleans are numbers of their own class whose type is a char, as Apple's are a
    // class of their own; a char number made otherwise is an integer.
    std::string type = send<"objCType", const char*>(obj);
    std::string cls = class_getName(object_getClass(obj));
    if (cls.find("Bool") != std::string::npos) return Value::ofBoolean(send<"boolValue", BOOL>(obj));
    if (type == "f" || type == "d") return Value::ofReal(send<"doubleValue", double>(obj));
    if (type == "Q" || type == "L") return Value::ofInteger(__int128(send<"unsignedLongLongValue", unsigned long long>(obj)));
    return Value::ofInteger(__int128(send<"longLongValue", long long>(obj)));
  }
  if (isKind(obj, "NSDate")) return Value::ofDate(send<"timeIntervalSinceReferenceDate", double>(obj));
  if (isKind(obj, "NSData")) {
    const char* bytes = send<"bytes", const char*>(obj);
    NSUInteger n = send<"length", NSUInteger>(obj);
    return Value::ofData(std::string(bytes ? bytes : "", bytes ? n : 0));
  }
  if (isKind(obj, "NSArray")) {
    Value list = Value::array();
    for (NSUInteger i = 0, n = send<"count", NSUInteger>(obj); i < n; ++i) {
      auto element = valueOf(send<"objectAtIndex:", id>(obj, i));
      if (!element) return std::nullopt;
      list.elements.push_back(std::move(*element));
    }
    return list;
  }
  if (isKind(obj, "NSDictionary")) {
    Value d = Value::dictionary();
    id keys = send<"allKeys", id>(obj);
    for (NSUInteger i = 0, n = send<"count", NSUInteger>(keys); i < n; ++i) {
      id key = send<"objectAtIndex:", id>(keys, i);
      auto k = valueOf(key);
      auto v = valueOf(send<"objectForKey:", id>(obj, key));
      if (!k || k->type != Value::Type::String || !v) return std::nullopt;
      d.set(k->string, std::move(*v));
    }
    return d;
  }
  return std::nullopt;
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
