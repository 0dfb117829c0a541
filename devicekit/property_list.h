// property_list.h — the device's property lists: one value model that holds what a phone's
// lists hold exactly (UTF-16 strings with their NULs and lone surrogates, 128-bit integers, dates
// over their whole range, dictionaries in the order of their files' keys), read from XML or binary
// lists within the bounds of property_list_bounds.h, and written as either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace propertylist {

struct Member;

// One property-list value and everything under it.
struct Value {
  enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
  Type type = Type::Dictionary;
  std::u16string string;        // String: its UTF-16 code units as stored
  __int128 integer = 0;         // Integer: signed or unsigned 64-bit, or 128-bit
  double real = 0;              // Real; Date: seconds since 2001-01-01 00:00:00 UTC
  bool single = false;          // Real: stored in four bytes
  bool boolean = false;         // Boolean
  std::string data;             // Data
  std::vector<Value> elements;  // Array
  std::vector<Member> members;  // Dictionary: in the file's order, each key once

  static Value ofString(std::u16string units);
  static Value ofUtf8(std::string_view utf8);  // each ill-formed sequence read as U+FFFD
  static Value ofInteger(__int128 n);
  static Value ofReal(double d);
  static Value ofBoolean(bool b);
  static Value ofDate(double secondsSince2001);
  static Value ofData(std::string bytes);
  static Value array();
  static Value dictionary();

  // A dictionary's value for `key`; nullptr when it has none or is no dictionary.
  const Value* find(std::u16string_view key) const;
  const Value* find(std::string_view utf8Key) const;
  // Sets `key` of a dictionary: its earlier value goes, the new one comes last.
  void set(std::u16string key, Value v);
  // Takes `key` out of a dictionary; whether it was there.
  bool remove(std::u16string_view key);

  // A string's UTF-8, NULs kept, a lone surrogate written as U+FFFD; "" for anything else.
  std::string text() const;

  // Same type and value, reals and dates bit for bit, members in the same order.
  bool operator==(const Value& o) const;
};

struct Member {
  std::u16string key;
  Value value;
};

// The value an XML or binary ("bplist00") property list holds; nothing when the bytes are no
// property list the device reads: XML that is not well-formed or whose root is no <plist>, one
// too deep, a binary list whose references are out of range or followed too often (the checks of
// property_list_bounds.h), or a value of a type a property list has not (UIDs, sets). A
// dictionary key given twice keeps its first place and its last value.
std::optional<Value> read(const std::string& bytes);

// `v` as a binary property list: each object once, integers in the fewest bytes that hold them
// (one, two or four unsigned, eight signed, sixteen for the rest), strings as ASCII when every
// unit is, else UTF-16, offsets and references in the fewest bytes.
std::string binary(const Value& v);

// `v` as an XML property list in Apple's layout (the declaration, the DOCTYPE, a tab a level).
// XML cannot carry every string: a lone surrogate, and a character XML 1.0 forbids (a control
// character other than tab, newline and carriage return, U+FFFE, U+FFFF), are written as U+FFFD;
// a date of no number of seconds as the reference date, and one more than 10^15 seconds from it
// as the nearest within.
std::string xml(const Value& v);

// `bytes` in base64 (RFC 4648, padded, one line): the text of a <data> element.
std::string base64(const std::string& bytes);

}  // namespace propertylist
