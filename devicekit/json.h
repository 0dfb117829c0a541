// json.h — the one JSON writer of the host programs (every --json output of the device), and a
// strict reader for JSON texts that come from elsewhere (a peer's answer, a test's output).
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// `s` as a JSON string. Quotes and backslashes are escaped, and every control character:
// \b \f \n \r \t by name, the others as \u00XX. Everything else is kept as it is, except bytes
// that are not UTF-8: each maximal ill-formed sequence becomes one U+FFFD.
std::string quote(std::string_view s);

struct Member;

// A value read by parse().
struct Value {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;                                  // UTF-8
  std::vector<Value> items;                            // of an array
  std::vector<Member> members;                         // of an object, in their order
  // The member named `key` of an object; nullptr if there is none (or this is no object).
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Value value;
};

// Reads one JSON text (RFC 8259): one value with nothing but whitespace around it, in UTF-8,
// strings without raw control characters or lone surrogates, nesting at most 256 deep. Nothing
// when `text` is not such a text.
std::optional<Value> parse(std::string_view text);

// Writes one value: objects and arrays by begin/end, members by key() then the value.
class Writer {
 public:
  Writer& beginObject() { return open('{'); }
  Writer& endObject() { return close('}'); }
  Writer& beginArray() { return open('['); }
  Writer& endArray() { return close(']'); }
  Writer& key(std::string_view k) {
    comma();
    out_ += quote(k) + ":";
    afterKey_ = true;
    return *this;
  }
  Writer& value(std::string_view v) { return raw(quote(v)); }
  Writer& value(const std::string& v) { return raw(quote(v)); }
  Writer& value(const char* v) { return raw(quote(v)); }
  Writer& value(bool b) { return raw(b ? "true" : "false"); }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Writer& value(T n) {
    return raw(std::to_string(n));
  }
  // Integral values as integers, others in the fewest digits that read back the same; null
  // for infinities and NaN, which JSON cannot hold.
  Writer& value(double d);
  Writer& null() { return raw("null"); }
  // A JSON text made elsewhere, as it is, without the whitespace around it. Throws
  // std::invalid_argument, writing nothing, when `text` is not one JSON value (see parse()).
  Writer& fragment(std::string_view text);
  const std::string& str() const { return out_; }

 private:
  Writer& open(char c) {
    comma();
    out_ += c;
    first_.push_back(true);
    return *this;
  }
  Writer& close(char c) {
    out_ += c;
    first_.pop_back();
    return *this;
  }
  Writer& raw(std::string_view s) {
    comma();
    out_ += s;
    return *this;
  }
  void comma() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ",";
      first_.back() = false;
    }
  }
  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

}  // namespace json
