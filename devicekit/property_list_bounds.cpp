// property_list_bounds.cpp — the bounds of what the device reads as a property list.
#include "devicekit/property_list_bounds.h"

#include <climits>
#include <cstring>

#include "devicekit/libxml.h"

namespace propertylist {

// Readers recurse once per level, and run out of stack long before a file of a few hundred
// kilobytes runs out of levels.
bool shallowEnough(std::string_view xml) {
  int depth = 0;
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    auto opens = [&](std::string_view tag) { return xml.substr(at + 1, tag.size()) == tag; };
    if (opens("array") || opens("dict")) {
      size_t end = xml.find('>', at);
      if (end == std::string_view::npos) return false;
      if (xml[end - 1] != '/' && ++depth > kMaxDepth) return false;
    } else if (opens("/array") || opens("/dict")) {
      --depth;
    }
  }
  return true;
}

bool withinBounds(const std::string& bytes) {
  if (bytes.compare(0, 6, "bplist") == 0) return BinaryShape(bytes).check();
  return acceptableXml(bytes);
}

bool acceptableXml(std::string_view xml) {
  xmlDocPtr doc = acceptableXmlDocument(xml);
  if (!doc) return false;
  devicekit::libxml::functions().freeDoc(doc);
  return true;
}

xmlDocPtr acceptableXmlDocument(std::string_view xml) {
  if (!shallowEnough(xml) || xml.size() > size_t(INT_MAX)) return nullptr;
  // What comes before the document, as property-list readers pass over it: a byte-order mark
  // and white space.
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
  while (!xml.empty() && (xml[0] == ' ' || xml[0] == '\t' || xml[0] == '\n' || xml[0] == '\r')) xml.remove_prefix(1);
  // XML holds no NUL anywhere; libxml2 stops reading at one, where a reader after it would not.
  if (xml.find('\0') != std::string_view::npos) return nullptr;
  // Entities of the document's own could expand without end in a reader that expands them.
  if (xml.find("<!ENTITY") != std::string_view::npos) return nullptr;
  // No processing instruction but the XML declaration at the start: GNUstep's reader takes any
  // "<?" for a declaration and miscounts ("<?xm ...?>" had it ask malloc for (size_t)-1).
  size_t pi = xml.find("<?");
  if (pi != std::string_view::npos && (pi != 0 || xml.substr(0, 6) != "<?xml " || xml.find("<?", 2) != std::string_view::npos))
    return nullptr;
  // Without libxml2's own limits on depth and text (kMaxDepth and the read limit are ours).
  const auto& library = devicekit::libxml::functions();
  xmlDocPtr doc = library.readMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (!doc) return nullptr;
  xmlNodePtr root = library.rootElement(doc);
  if (root && std::strcmp(reinterpret_cast<const char*>(root->name), "plist") == 0) return doc;
  library.freeDoc(doc);
  return nullptr;
}

bool BinaryShape::check() {
  const size_t n = b_.size();
  if (n < 8 + 32 || b_.compare(0, 8, "bplist00") != 0) return false;
  const unsigned char* t = bytes() + n - 32;
  offsetSize_ = t[6];
  refSize_ = t[7];
  count_ = be(t + 8, 8);
  top_ = be(t + 16, 8);
  table_ = be(t + 24, 8);
  if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || top_ >= count_) return false;
  if (table_ < 8 || table_ > n - 32 || count_ > (n - 32 - table_) / offsetSize_) return false;
  budget_ = count_ * 8 + 4096;
  return object(top_, 0);
}

uint64_t BinaryShape::be(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The offset of object `r`; 0 when it is out of range.
uint64_t BinaryShape::offsetOf(uint64_t r) const {
  if (r >= count_) return 0;
  uint64_t off = be(bytes() + table_ + r * offsetSize_, offsetSize_);
  return off >= 8 && off < table_ ? off : 0;
}

// The count of a container or string: the low nibble, or an integer object after it.
bool BinaryShape::length(uint64_t& at, unsigned nibble, uint64_t& out) const {
  if (nibble != 0xF) {
    out = nibble;
    return true;
  }
  if (!has(at, 1)) return false;
  unsigned char m = bytes()[at++];
  if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
  size_t w = size_t(1) << (m & 0x0F);
  if (!has(at, w)) return false;
  out = be(bytes() + at, w);
  at += w;
  return true;
}

bool BinaryShape::object(uint64_t r, int depth, bool mustBeString) {
  if (depth > kMaxDepth || budget_ == 0) return false;
  --budget_;
  uint64_t at = offsetOf(r);
  if (!at) return false;
  unsigned char marker = bytes()[at++];
  unsigned hi = marker >> 4, lo = marker & 0x0F;
  if (mustBeString && hi != 0x5 && hi != 0x6) return false;
  uint64_t n = 0;
  switch (hi) {
    case 0x0: return marker == 0x08 || marker == 0x09;
    case 0x1: return lo <= 4 && has(at, uint64_t(1) << lo);
    case 0x2: return (lo == 2 || lo == 3) && has(at, uint64_t(1) << lo);
    case 0x3: return marker == 0x33 && has(at, 8);
    case 0x4: return length(at, lo, n) && has(at, n);
    case 0x5: return length(at, lo, n) && has(at, n);
    case 0x6: return length(at, lo, n) && n <= table_ / 2 && has(at, n * 2);
    case 0xA:
      if (!length(at, lo, n) || n > table_ / refSize_ || !has(at, n * refSize_)) return false;
      for (uint64_t i = 0; i < n; ++i)
        if (!object(ref(at, i), depth + 1)) return false;
      return true;
    case 0xD:
      if (!length(at, lo, n) || n > table_ / (2 * refSize_) || !has(at, 2 * n * refSize_)) return false;
      for (uint64_t i = 0; i < n; ++i)
        if (!object(ref(at, i), depth + 1, true) || !object(ref(at, n + i), depth + 1)) return false;
      return true;
    default: return false;  // UIDs, sets and anything newer are not property-list values here
  }
}
}  // namespace propertylist
