// json.cpp — string quoting, numbers and fragments for the JSON writer; the strict reader.
#include "devicekit/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "devicekit/unicode.h"

namespace json {

namespace {

// A recursive-descent reader of RFC 8259's grammar.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<Value> document() {
    Value v;
    space();
    if (!value(v, 0)) return std::nullopt;
    space();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  static constexpr int kMaxDepth = 256;

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool eat(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  void space() {
    while (at(' ') || at('\t') || at('\n') || at('\r')) ++i_;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{': return object(v, depth + 1);
      case '[': return array(v, depth + 1);
      case '"':
        v.kind = Value::Kind::String;
        return string(v.string);
      case 't':
      case 'f':
        v.kind = Value::Kind::Boolean;
        v.boolean = s_[i_] == 't';
        return word(v.boolean ? "true" : "false");
      case 'n': return word("null");
      default: return number(v);
    }
  }

  bool object(Value& v, int depth) {
    v.kind = Value::Kind::Object;
    ++i_;
    space();
    if (eat('}')) return true;
    do {
      space();
      Member member;
      if (!string(member.key)) return false;
      space();
      if (!eat(':')) return false;
      space();
      if (!value(member.value, depth)) return false;
      v.members.push_back(std::move(member));
      space();
    } while (eat(','));
    return eat('}');
  }

  bool array(Value& v, int depth) {
    v.kind = Value::Kind::Array;
    ++i_;
    space();
    if (eat(']')) return true;
    do {
      space();
      v.items.emplace_back();
      if (!value(v.items.back(), depth)) return false;
      space();
    } while (eat(','));
    return eat(']');
  }

  bool digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number(Value& v) {
    size_t start = i_;
    eat('-');
    if (eat('0')) {
      if (at('0') || (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9')) return false;  // no leading zeros
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    v.kind = Value::Kind::Number;
    v.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    return true;
  }

  bool hex4(uint32_t* out) {
    if (i_ + 4 > s_.size()) return false;
    uint32_t c = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_++];
      int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return false;
      c = c * 16 + uint32_t(d);
    }
    *out = c;
    return true;
  }

  bool string(std::string& out) {
    if (!eat('"')) return false;
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return ++i_, true;
      if (c < 0x20) return false;
      if (c != '\\') {
        size_t n = unicode::decode(s_, i_).length;
        if (n == 0) return false;
        out.append(s_.substr(i_, n));
        i_ += n;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit, low;
          if (!hex4(&unit)) return false;
          if (unicode::isLowSurrogate(unit)) return false;  // a low surrogate first
          if (unicode::isHighSurrogate(unit)) {
            if (!word("\\u") || !hex4(&low) || !unicode::isLowSurrogate(low)) return false;
            unit = unicode::fromSurrogates(unit, low);
          }
          unicode::appendUtf8(out, unit);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c >= 0x80) {
          unicode::Sequence q = unicode::decode(s, i);
          if (q.length == 0) {
            out += "\xEF\xBF\xBD";
            i += q.bad;
          } else {
            out.append(s.substr(i, q.length));
            i += q.length;
          }
          continue;
        } else {
          out += char(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

const Value* Value::find(std::string_view key) const {
  for (const Member& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

std::optional<Value> parse(std::string_view text) { return Reader(text).document(); }

Writer& Writer::value(double d) {
  if (!std::isfinite(d)) return null();
  char buf[32];
  if (std::floor(d) == d && std::fabs(d) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return raw(buf);
  }
  auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
  return raw(std::string_view(buf, size_t(end - buf)));
}

Writer& Writer::fragment(std::string_view text) {
  if (!parse(text)) throw std::invalid_argument("not a JSON value");
  size_t start = text.find_first_not_of(" \t\n\r"), end = text.find_last_not_of(" \t\n\r");
  return raw(text.substr(start, end - start + 1));
}

}  // namespace json
