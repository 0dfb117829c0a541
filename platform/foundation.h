// foundation.h — the Foundation subset: strings of UTF-16 code units, numbers, lists,
// dictionaries, data, process information, URLs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objc.h"

class NSArray;
class NSString;

// The string class, for checks on hot paths; set when the host layer loads.
FL_API extern Class NSStringClassPtr;

class FL_API NSString : public objc_object {
 public:
  std::u16string units;

  static Ref<NSString> withUTF8(std::string_view utf8);
  static Ref<NSString> withUnits(std::u16string units);
  static Class cls();

  bool isEqual(const objc_object* other) const override;
  bool isEqualToString(const NSString* other) const { return other && units == other->units; }
  bool isEqualTo(std::u16string_view text) const { return units == text; }
  NSUInteger length() const { return units.size(); }

  // UTF-8; a lone surrogate becomes U+FFFD.
  std::string utf8() const;
  // Whether every surrogate is paired.
  bool isValidUTF16() const;

  // The text after the last "/", once trailing "/" are set aside; "/" stays "/".
  Ref<NSString> lastPathComponent() const;
  // Whether lastPathComponent() equals `name`, without making it.
  bool lastPathComponentIs(std::u16string_view name) const;
  // Leading whitespace skipped, then the longest decimal number prefix; 0 when none.
  float floatValue() const;
  // Leading whitespace skipped; YES for t, T, y, Y, or a sign and zeros followed by 1-9.
  BOOL boolValue() const;
  Ref<NSString> stringByTrimmingWhitespaceAndNewlines() const;
  bool containsString(const NSString* s) const;
  Ref<NSArray> componentsSeparatedByString(const NSString* separator) const;
  Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement) const;
  // Whether some character is of general category Ll (lowercaseLetterCharacterSet).
  bool containsLowercaseLetter() const;
  Ref<NSString> capitalizedString() const;
  Ref<NSString> lowercaseString() const;
  // UTF-8 bytes, every byte outside `allowed` as %XX in upper-case hex; nil for text that is
  // not valid UTF-16.
  Ref<NSString> stringByAddingPercentEncoding(std::string_view allowed) const;
  // The URL-fragment-allowed set: unreserved, sub-delimiters, ":", "@", "/", "?".
  static std::string_view fragmentAllowed();
  // Each "%@" replaced by the next argument; "%%" is "%".
  static Ref<NSString> stringWithFormat(std::u16string_view format, std::initializer_list<const NSString*> args);
};

// A string literal made once per call site and kept for the process.
template <SelectorLiteral S>
NSString* constantString() {
  static NSString* s = nullptr;  // constant-initialised, so no guard; main thread only
  if (!s) {
    Ref<NSString> r = NSString::withUTF8(S.text);
    r->immortal_ = true;
    s = r.release();
  }
  return s;
}
#define NSSTR(text) (constantString<text>())

FL_API bool isWhitespaceOrNewline(char32_t c);

class FL_API NSNumber : public objc_object {
 public:
  enum class Kind { Boolean, Integer, Real } kind = Kind::Integer;
  long long integer = 0;
  double real = 0;
  static Ref<NSNumber> withBool(bool b);
  static Ref<NSNumber> withInteger(long long v);
  static Ref<NSNumber> withDouble(double v);
  bool isEqual(const objc_object* other) const override;
  BOOL boolValue() const { return kind == Kind::Real ? (real != 0 ? YES : NO) : (integer != 0 ? YES : NO); }
};

class FL_API NSArray : public objc_object {
 public:
  std::vector<StrongId> items;
  static Ref<NSArray> withObjects(std::vector<StrongId> items);
  static Class cls();
  NSUInteger count() const { return items.size(); }
  id objectAtIndex(NSUInteger i) const { return i < items.size() ? items[i].get() : nullptr; }
  // YES when some element is equal (-isEqual:) to `obj`; NO for nil. Strings, the common
  // case, compare inline: length first, then code units.
  bool containsObject(const objc_object* obj) const {
    if (!obj) return false;
    if (obj->isa != NSStringClassPtr) return containsObjectByIsEqual(obj);
    return containsString(static_cast<const NSString*>(obj));
  }
  bool containsString(const NSString* s) const;
  bool containsObjectByIsEqual(const objc_object* obj) const;
  bool isEqual(const objc_object* other) const override;
  Ref<class NSMutableArray> mutableCopy() const;
};

inline bool NSArray::containsString(const NSString* s) const {
  const std::u16string& u = s->units;
  for (const StrongId& e : items) {
    const objc_object* x = e.get();
    if (x == s) return true;
    if (x && x->isa == NSStringClassPtr) {
      const std::u16string& v = static_cast<const NSString*>(x)->units;
      if (v.size() == u.size() && std::char_traits<char16_t>::compare(v.data(), u.data(), u.size()) == 0) return true;
    }
  }
  return false;
}

class FL_API NSMutableArray : public NSArray {
 public:
  static Ref<NSMutableArray> make();
  static Class cls();
  void addObject(id obj);
  void insertObjectAtIndex(id obj, NSUInteger index);
  void removeAllObjects() { items.clear(); }
};

class FL_API NSDictionary : public objc_object {
 public:
  std::vector<std::pair<Ref<NSString>, StrongId>> entries;
  id objectForKey(std::u16string_view key) const;
  bool isEqual(const objc_object* other) const override;
};

class FL_API NSData : public objc_object {
 public:
  std::vector<unsigned char> bytes;
  bool isEqual(const objc_object* other) const override;
};

class FL_API NSDate : public objc_object {
 public:
  double secondsSince2001 = 0;
  bool isEqual(const objc_object* other) const override;
};

class FL_API NSProcessInfo : public objc_object {
 public:
  static NSProcessInfo* processInfo();
  // The launch arguments, the executable's path first; read from the process itself.
  NSArray* arguments() const { return arguments_; }
  // For host programs that start under another argv[0] than the one they present.
  void setArguments(std::vector<std::string> args);

 private:
  Ref<NSArray> arguments_;
};

class FL_API NSURL : public objc_object {
 public:
  Ref<NSString> absoluteString;
  // nil for nil, and for text with characters a URL never carries unencoded.
  static Ref<NSURL> URLWithString(const NSString* text);
};

// A block: a closure handed to the platform as an object. It owns what it captured; the
// argument is whatever the caller passes (an alert action, say), possibly nil.
class FL_API NSBlock : public objc_object {
 public:
  static Ref<NSBlock> make(std::function<void(id)> body);
  void invoke(id argument) const {
    if (body) body(argument);
  }
  std::function<void(id)> body;
};

// Makes sure the Foundation classes are registered.
FL_API void registerFoundationClasses();
