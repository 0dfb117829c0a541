// property_list.cpp — libplist nodes behind propertylist::Node.
#include "devicekit/property_list.h"

#include <property_list_bounds.h>

#include <plist/plist.h>

#include <cstdlib>

namespace propertylist {

namespace {
plist_t p(void* n) { return static_cast<plist_t>(n); }
}  // namespace

Node::~Node() {
  if (node_ && owned_) plist_free(p(node_));
}

Node& Node::operator=(Node&& o) noexcept {
  if (this != &o) {
    if (node_ && owned_) plist_free(p(node_));
    node_ = o.node_;
    owned_ = o.owned_;
    o.node_ = nullptr;
  }
  return *this;
}

Node Node::dictionary() { return Node(plist_new_dict(), true); }
Node Node::array() { return Node(plist_new_array(), true); }
Node Node::string(std::string_view utf8) { return Node(plist_new_string(std::string(utf8).c_str()), true); }
Node Node::boolean(bool b) { return Node(plist_new_bool(b ? 1 : 0), true); }
Node Node::integer(uint64_t n) { return Node(plist_new_uint(n), true); }

Node Node::parse(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return Node();
  // libplist follows a file as deep and as often as it says: what the device would not read
  // never reaches it.
  // A NUL in a binary list's text is refused too: libplist keeps text as C strings, and asserts
  // (ending the process) when it meets one in a key.
  if (bytes.compare(0, 6, "bplist") == 0) {
    BinaryShape shape(bytes);
    if (!shape.check() || shape.holdsNul()) return Node();
  } else if (!acceptableXml(bytes)) {
    return Node();
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
  return Node(root, true);
}

Type Node::type() const {
  if (!node_) return Type::None;
  switch (plist_get_node_type(p(node_))) {
    case PLIST_DICT: return Type::Dictionary;
    case PLIST_ARRAY: return Type::Array;
    case PLIST_STRING: return Type::String;
    case PLIST_BOOLEAN: return Type::Boolean;
    case PLIST_UINT: return Type::Integer;
    case PLIST_REAL: return Type::Real;
    case PLIST_DATA: return Type::Data;
    case PLIST_DATE: return Type::Date;
    default: return Type::Other;
  }
}

const char* Node::className() const {
  switch (type()) {
    case Type::Dictionary: return "NSDictionary";
    case Type::Array: return "NSArray";
    case Type::String: return "NSString";
    case Type::Boolean:
    case Type::Integer:
    case Type::Real: return "NSNumber";
    case Type::Data: return "NSData";
    case Type::Date: return "NSDate";
    default: return "NSObject";
  }
}

std::string Node::text() const {
  if (type() != Type::String) return "";
  // By pointer and length: the copying getter stops at a NUL, which a binary list can hold.
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(p(node_), &length);
  return s ? std::string(s, size_t(length)) : std::string();
}

bool Node::boolean() const {
  uint8_t b = 0;
  if (type() == Type::Boolean) plist_get_bool_val(p(node_), &b);
  return b != 0;
}

int64_t Node::integer() const {
  if (type() == Type::Integer) {
    uint64_t v = 0;
    plist_get_uint_val(p(node_), &v);
    return int64_t(v);
  }
  if (type() == Type::Real) return int64_t(real());
  return boolean() ? 1 : 0;
}

double Node::real() const {
  if (type() == Type::Real) {
    double v = 0;
    plist_get_real_val(p(node_), &v);
    return v;
  }
  return double(integer());
}

double Node::date() const {
  int32_t sec = 0, usec = 0;
  if (type() == Type::Date) plist_get_date_val(p(node_), &sec, &usec);
  return double(sec) + double(usec) / 1e6;
}

std::string Node::data() const {
  if (type() != Type::Data) return "";
  char* bytes = nullptr;
  uint64_t length = 0;
  plist_get_data_val(p(node_), &bytes, &length);
  std::string s(bytes ? bytes : "", bytes ? size_t(length) : 0);
  std::free(bytes);
  return s;
}

std::vector<std::pair<std::string, Node>> Node::entries() const {
  std::vector<std::pair<std::string, Node>> out;
  if (type() != Type::Dictionary) return out;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(p(node_), &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(p(node_), it, &key, &value);
    if (!value) {
      std::free(key);
      break;
    }
    out.emplace_back(key ? key : "", Node(value, false));
    std::free(key);
  }
  std::free(it);
  return out;
}

std::vector<Node> Node::elements() const {
  std::vector<Node> out;
  if (type() != Type::Array) return out;
  for (uint32_t i = 0, n = plist_array_get_size(p(node_)); i < n; ++i)
    out.push_back(Node(plist_array_get_item(p(node_), i), false));
  return out;
}

void Node::set(const std::string& key, Node value) {
  if (type() != Type::Dictionary || !value) return;
  plist_dict_remove_item(p(node_), key.c_str());
  plist_t v = p(value.node_);
  if (!value.owned_) v = plist_copy(v);
  value.node_ = nullptr;
  plist_dict_set_item(p(node_), key.c_str(), v);
}

void Node::remove(const std::string& key) {
  if (type() == Type::Dictionary) plist_dict_remove_item(p(node_), key.c_str());
}

void Node::append(Node value) {
  if (type() != Type::Array || !value) return;
  plist_t v = p(value.node_);
  if (!value.owned_) v = plist_copy(v);
  value.node_ = nullptr;
  plist_array_append_item(p(node_), v);
}

std::string Node::xml() const {
  if (!node_) return "";
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_xml(p(node_), &out, &length);
  std::string s(out ? out : "", out ? length : 0);
  std::free(out);
  return s;
}

std::string Node::binary() const {
  if (!node_) return "";
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(p(node_), &out, &length);
  std::string s(out ? out : "", out ? length : 0);
  std::free(out);
  return s;
}

}  // namespace propertylist
