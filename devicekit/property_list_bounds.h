// property_list_bounds.h — the checks that keep a property-list reader to what the device reads:
// XML nested no deeper than kMaxDepth, and a binary list whose trailer, offsets, references,
// types, nesting and number of objects reached are in bounds, checked without making its objects.
// A reader that follows a file as deep and as often as it says (libplist and GNUstep both do)
// gives a deep file its stack and a reference bomb its time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct _xmlDoc;  // libxml2's document

namespace propertylist {

constexpr int kMaxDepth = 512;

// Whether `bytes` are a property list within the bounds below: acceptable XML (acceptableXml), or
// a "bplist00" list whose shape passes (BinaryShape::check).
bool withinBounds(const std::string& bytes);

// Whether the XML nests its arrays and dictionaries no deeper than kMaxDepth.
bool shallowEnough(std::string_view xml);

// Whether the text is a well-formed XML document (libxml2's parser, no network, no entity of its
// own declaring) whose root element is <plist>, nested no deeper than kMaxDepth: what a reader
// may take as an XML property list. A NUL or another character XML forbids, a broken tag or an
// unknown entity is refused here, before a reader that would take it as something else.
bool acceptableXml(std::string_view xml);
// The same text's document, parsed once, for a reader that goes on to read it (libxml2's; free it
// with libxml.h's freeDoc); nullptr when the text is no such document.
::_xmlDoc* acceptableXmlDocument(std::string_view xml);

// A "bplist00" list checked as the device's reader checks one: every offset and reference in
// range, the types of a property list (dictionary keys are strings), nesting at most kMaxDepth,
// and at most a budget of objects reached (one for each reference followed, so that shared
// references cannot multiply without end).
class BinaryShape {
 public:
  explicit BinaryShape(const std::string& b) : b_(b) {}
  // Whether the list passes.
  bool check();

 private:
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(b_.data()); }
  static uint64_t be(const unsigned char* p, size_t n);
  bool has(uint64_t at, uint64_t n) const { return at <= table_ && n <= table_ - at; }
  uint64_t ref(uint64_t at, uint64_t i) const { return be(bytes() + at + i * refSize_, refSize_); }
  uint64_t offsetOf(uint64_t r) const;
  bool length(uint64_t& at, unsigned nibble, uint64_t& out) const;
  bool object(uint64_t r, int depth, bool mustBeString = false);

  const std::string& b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0, top_ = 0, budget_ = 0;
};

}  // namespace propertylist
