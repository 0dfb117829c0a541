// json.h — a small JSON writer for the device's --json output.
#pragma once

#include <string>
#include <vector>

namespace json {

// Builds JSON text in one string and places the commas itself. Keys, values and openings pass
// through comma() first, and first_ keeps one flag per open object or array, so begin and end
// calls must balance.
std::string quote(const std::string& s);

class Writer {
 public:
  Writer& beginObject() { return open('{'); }
  Writer& endObject() { return close('}'); }
  Writer& beginArray() { return open('['); }
  Writer& endArray() { return close(']'); }
  Writer& key(const std::string& k) {
    comma();
    out_ += quote(k) + ":";
    afterKey_ = true;
    return *this;
  }
  Writer& value(const std::string& v) { return raw(quote(v)); }
  // Without this overload a string literal would convert to bool and print as true.
  Writer& value(const char* v) { return raw(quote(v)); }
  Writer& value(bool b) { return raw(b ? "true" : "false"); }
  Writer& value(double d);
  Writer& null() { return raw("null"); }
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
  Writer& raw(const std::string& s) {
    comma();
    out_ += s;
    return *this;
  }
  // For {"a":1,"b":2}, key a clears the first flag, value 1 uses up afterKey_ and adds nothing,
  // and key b finds the flag cleared and adds the comma.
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
