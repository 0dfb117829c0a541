// property_list.h — property lists as the device's files hold them (XML or binary), in the
// order of their keys, through libplist: read, changed and written without any object runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace propertylist {

enum class Type { None, Dictionary, Array, String, Boolean, Integer, Real, Data, Date, Other };

// One value and everything under it; owns its libplist nodes. A Node made by `parse` or a
// maker owns a whole tree; one answered by `at` or `entries` is a view into its parent's tree,
// valid while the parent lives and is not changed.
class Node {
 public:
  Node() = default;
  ~Node();
  Node(Node&& o) noexcept : node_(o.node_), owned_(o.owned_) { o.node_ = nullptr; }
  Node& operator=(Node&& o) noexcept;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  static Node dictionary();
  static Node array();
  static Node string(std::string_view utf8);
  static Node boolean(bool b);
  static Node integer(uint64_t n);
  // The value an XML or binary property list holds; an empty Node when the bytes are none, or
  // a list the device does not read (property_list_shape.h: too deep, references out of range
  // or followed too often).
  static Node parse(const std::string& bytes);

  explicit operator bool() const { return node_ != nullptr; }
  Type type() const;
  // The class a Foundation reader would make of this value ("NSString", "NSArray", ...).
  const char* className() const;
  std::string text() const;  // a string's UTF-8, NULs kept; "" for anything else
  bool boolean() const;
  int64_t integer() const;
  double real() const;
  // A date's seconds since 2001-01-01 (libplist keeps them to the microsecond, between 1901 and
  // 2038); 0 for anything else.
  double date() const;
  // A data value's bytes; "" for anything else.
  std::string data() const;

  // A dictionary's entries in the file's order.
  std::vector<std::pair<std::string, Node>> entries() const;
  // An array's elements.
  std::vector<Node> elements() const;
  // Sets `key` of a dictionary: any earlier value of the key goes, the new one comes last.
  void set(const std::string& key, Node value);
  void remove(const std::string& key);
  // Appends to an array.
  void append(Node value);

  std::string xml() const;
  std::string binary() const;

 private:
  Node(void* node, bool owned) : node_(node), owned_(owned) {}
  void* node_ = nullptr;
  bool owned_ = true;
};

}  // namespace propertylist
