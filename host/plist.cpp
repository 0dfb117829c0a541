// plist.cpp — conversion between libplist nodes and Foundation objects.
#include "plist.h"

#include "bplist.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <cstdlib>
#include <memory>

namespace plist {

namespace {

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 512;

StrongId toObject(plist_t node, int depth) {
  if (!node || depth > kMaxDepth) return nullptr;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return NSNumber::withBool(b != 0);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return NSNumber::withInteger(static_cast<long long>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return NSNumber::withDouble(v);
    }
    case PLIST_STRING: {
      // By pointer and length: libplist's copying getter asserts on a NUL inside the text,
      // which a binary list can hold.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return NSString::withUTF8(s ? std::string_view(s, size_t(length)) : std::string_view());
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t n = 0;
      plist_get_data_val(node, &d, &n);
      auto data = makeInstance<NSData>();
      if (d) data->bytes.assign(d, d + n);
      std::free(d);
      return data;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      auto date = makeInstance<NSDate>();
      date->secondsSince2001 = sec + usec / 1e6;
      return date;
    }
    case PLIST_ARRAY: {
      std::vector<StrongId> items;
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        StrongId item = toObject(plist_array_get_item(node, i), depth + 1);
        if (!item) return nullptr;
        items.push_back(std::move(item));
      }
      return NSArray::withObjects(std::move(items));
    }
    case PLIST_DICT: {
      auto dict = makeInstance<NSDictionary>();
      std::map<std::u16string, size_t> index;  // keys by code units: a key given twice in linear time
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return dict;
      for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        if (!val) {
          std::free(key);
          break;
        }
        StrongId v = toObject(val, depth + 1);
        if (!v) {
          std::free(key);
          std::free(it);
          return nullptr;
        }
        // A key given twice keeps its last value, as a dictionary does.
        Ref<NSString> k = NSString::withUTF8(key ? key : "");
        std::free(key);
        auto [at, fresh] = index.emplace(k->units, dict->entries.size());
        if (fresh)
          dict->entries.emplace_back(std::move(k), std::move(v));
        else
          dict->entries[at->second].second = std::move(v);
      }
      std::free(it);
      return dict;
    }
    default:
      return nullptr;  // UIDs and anything newer are not property-list values here
  }
}

plist_t toNode(id obj, int depth) {
  if (!obj || depth > kMaxDepth) return nullptr;
  if (auto* s = obj_cast<NSString>(obj)) return plist_new_string(s->utf8().c_str());
  if (auto* n = obj_cast<NSNumber>(obj)) {
    switch (n->kind) {
      case NSNumber::Kind::Boolean: return plist_new_bool(n->integer != 0);
      case NSNumber::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(n->integer));
      case NSNumber::Kind::Real: return plist_new_real(n->real);
    }
  }
  if (auto* d = obj_cast<NSData>(obj))
    return plist_new_data(reinterpret_cast<const char*>(d->bytes.data()), d->bytes.size());
  if (auto* d = obj_cast<NSDate>(obj)) {
    // libplist's XML dates hold 32-bit seconds: a date beyond them (or not a number) is written
    // at the nearest end of that range rather than converted out of range.
    double t = std::isnan(d->secondsSince2001) ? 0 : std::clamp(d->secondsSince2001, double(INT32_MIN), double(INT32_MAX));
    auto sec = static_cast<int32_t>(std::floor(t));
    return plist_new_date(sec, static_cast<int32_t>(std::min((t - sec) * 1e6, 999999.0)));
  }
  if (auto* a = obj_cast<NSArray>(obj)) {
    plist_t arr = plist_new_array();
    for (auto& item : a->items()) {
      plist_t child = toNode(item.get(), depth + 1);
      if (!child) {
        plist_free(arr);
        return nullptr;
      }
      plist_array_append_item(arr, child);
    }
    return arr;
  }
  if (auto* d = obj_cast<NSDictionary>(obj)) {
    plist_t dict = plist_new_dict();
    for (auto& [k, v] : d->entries) {
      plist_t child = toNode(v.get(), depth + 1);
      if (!child) {
        plist_free(dict);
        return nullptr;
      }
      plist_dict_set_item(dict, k->utf8().c_str(), child);
    }
    return dict;
  }
  return nullptr;
}

}  // namespace

namespace {

// Whether the XML nests its arrays and dictionaries no deeper than kMaxDepth; libplist's parser
// recurses once per level, so a deeper file would exhaust the stack before any check of ours.
bool shallowEnough(const std::string& xml) {
  int depth = 0;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    auto opens = [&](const char* tag) { return xml.compare(at + 1, std::strlen(tag), tag) == 0; };
    if (opens("array") || opens("dict")) {
      size_t end = xml.find('>', at);
      if (end == std::string::npos) return false;
      if (xml[end - 1] != '/' && ++depth > kMaxDepth) return false;
    } else if (opens("/array") || opens("/dict")) {
      --depth;
    }
  }
  return true;
}

}  // namespace

StrongId read(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
  if (bytes.compare(0, 6, "bplist") == 0) return readBinary(bytes);
  if (!shallowEnough(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return nullptr;
  StrongId obj = toObject(root, 0);
  plist_free(root);
  return obj;
}

std::string writeXML(id root) {
  plist_t node = toNode(root, 0);
  if (!node) return "";
  char* out = nullptr;
  uint32_t n = 0;
  plist_to_xml(node, &out, &n);
  std::string s(out ? out : "", n);
  plist_to_xml_free(out);
  plist_free(node);
  return s;
}

std::string writeBinary(id root) { return writeBinaryList(root); }

}  // namespace plist
