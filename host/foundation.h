// foundation.h — the Foundation subset: strings of UTF-16 code units, numbers, lists,
// dictionaries, data, process information, URLs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foundation.h>

#include "objc.h"

class FL_API NSString : public objc_object {
 public:
  std::u16string units;

  static Ref<NSString> withUTF8(std::string_view utf8);
  static Ref<NSString> withUnits(std::u16string units);
  static Class cls();

  bool isEqual(const objc_object* other) const override;
  bool isEqualToString(const NSString* other) const { return other && units == other->units; }
  NSUInteger length() const { return units.size(); }

  // UTF-8; a lone surrogate becomes U+FFFD.
  std::string utf8() const;
  // Whether every surrogate is paired.
  bool isValidUTF16() const;

  // The text after the last "/", once trailing "/" are set aside; "/" stays "/".
  Ref<NSString> lastPathComponent() const;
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

FL_API bool isWhitespaceOrNewline(char32_t c);

class FL_API NSNumber : public objc_object {
 public:
  static Class cls();
  enum class Kind { Boolean, Integer, Real } kind = Kind::Integer;
  long long integer = 0;
  double real = 0;
  static Ref<NSNumber> withBool(bool b);
  static Ref<NSNumber> withInteger(long long v);
  static Ref<NSNumber> withDouble(double v);
  bool isEqual(const objc_object* other) const override;
  BOOL boolValue() const { return kind == Kind::Real ? (real != 0 ? YES : NO) : (integer != 0 ? YES : NO); }
};

// A list. Its elements change only through the mutable subclass's operations, which keep, beside
// them, a mask of the lengths of the strings among them: bit (n % 64) is set when some string
// element is n code units long. Membership tests of strings read it first, so most strings that
// are no element are settled without a look at the elements.
class FL_API NSArray : public objc_object {
 public:
  static Class cls();
  static Ref<NSArray> withObjects(std::vector<StrongId> items);
  const std::vector<StrongId>& items() const { return items_; }
  NSUInteger count() const { return items_.size(); }
  id objectAtIndex(NSUInteger i) const { return i < items_.size() ? items_[i].get() : nullptr; }
  // YES when some element is equal (-isEqual:) to `obj`; NO for nil. Strings compare by code
  // units.
  bool containsObject(const objc_object* obj) const;
  bool isEqual(const objc_object* other) const override;
  Ref<class NSMutableArray> mutableCopy() const;

 protected:
  void assign(std::vector<StrongId> items);
  void noteElement(const objc_object* obj);
  std::vector<StrongId> items_;
  uint64_t stringLengths_ = 0;
};

class FL_API NSMutableArray : public NSArray {
 public:
  static Ref<NSMutableArray> make();
  static Class cls();
  void addObject(id obj);
  void insertObjectAtIndex(id obj, NSUInteger index);
  friend class NSArray;
};

class FL_API NSDictionary : public objc_object {
 public:
  static Class cls();
  static Ref<NSDictionary> make();
  std::vector<std::pair<Ref<NSString>, StrongId>> entries;
  id objectForKey(std::u16string_view key) const;
  bool isEqual(const objc_object* other) const override;
};

class FL_API NSData : public objc_object {
 public:
  static Class cls();
  std::vector<unsigned char> bytes;
  bool isEqual(const objc_object* other) const override;
};

class FL_API NSDate : public objc_object {
 public:
  static Class cls();
  double secondsSince2001 = 0;
  bool isEqual(const objc_object* other) const override;
};

class FL_API NSProcessInfo : public objc_object {
 public:
  static Class cls();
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
  static Class cls();
  Ref<NSString> absoluteString;
  // nil for nil, and for text with characters a URL never carries unencoded.
  static Ref<NSURL> URLWithString(const NSString* text);
};

// A block: a closure handed to the platform as an object. It owns what it captured; the
// argument is whatever the caller passes (an alert action, say), possibly nil.
class FL_API NSBlock : public objc_object {
 public:
  static Class cls();
  static Ref<NSBlock> make(std::function<void(id)> body);
  void invoke(id argument) const {
    if (body) body(argument);
  }
  std::function<void(id)> body;
};

// Makes sure the Foundation classes are registered.
FL_API void registerFoundationClasses();
