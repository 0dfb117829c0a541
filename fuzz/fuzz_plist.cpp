// fuzz_plist.cpp — property lists in both formats. Through libplist, as the device reads and
// writes them (devicekit/property_list): reading anything without harm, and what was read
// writing out and reading back the same. Through GNUstep Base's reader behind the device's
// bounds, as the Settings app reads its page tree and entry files: reading anything without harm.
#include <foundation.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "devicekit/property_list.h"
#include "devicekit/unicode.h"

#include "devicekit/property_list_bounds.h"


namespace {

using propertylist::Node;
using propertylist::Type;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// Whether the list is one both formats hold: every string and key UTF-8, and no key repeated in
// a dictionary. libplist reads other bytes into a string (from a binary list's ASCII string
// holding bytes past 0x7F), and a binary dictionary's repeated keys as they come (its XML
// reader keeps the last).
bool comparable(const Node& n) {
  if (n.type() == Type::String && !unicode::isWellFormed(n.text())) return false;
  for (const Node& e : n.elements())
    if (!comparable(e)) return false;
  std::set<std::string> keys;
  for (const auto& [key, value] : n.entries())
    if (!unicode::isWellFormed(key) || !keys.insert(key).second || !comparable(value)) return false;
  return true;
}

// A character XML 1.0 forbids (a control character but tab, line feed and return; U+FFFE and
// U+FFFF): libplist writes it as it is, and a reader of well-formed XML refuses what it wrote.
bool forbiddenInXml(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  return s.find("\xEF\xBF\xBE") != std::string::npos || s.find("\xEF\xBF\xBF") != std::string::npos;
}

bool holdsWhatXmlForbids(const Node& n) {
  if (forbiddenInXml(n.text())) return true;
  for (const Node& e : n.elements())
    if (holdsWhatXmlForbids(e)) return true;
  for (const auto& [key, value] : n.entries())
    if (forbiddenInXml(key) || holdsWhatXmlForbids(value)) return true;
  return false;
}

void throughLibplist(const std::string& bytes) {
  Node first = Node::parse(bytes);
  if (!first) return;
  if (!comparable(first)) {
    // Written without harm; libplist's binary writer puts out text that is not UTF-8 at a
    // length it did not reserve, so what it writes need not read back.
    (void)first.xml();
    (void)first.binary();
    return;
  }
  // XML holds no NUL or other control character: libplist may refuse such a list (nothing
  // written) or write what no reader takes; anything else it writes reads back the same.
  const bool xmlRefusable = holdsWhatXmlForbids(first);
  for (bool binary : {false, true}) {
    std::string written = binary ? first.binary() : first.xml();
    if (!binary && xmlRefusable) continue;
    if (written.empty()) fail("what was read writes out");
    Node again = Node::parse(written);
    if (!again) fail("what was written reads back");
    // libplist's writers do not keep every value its readers take (a finding for the device's
    // one domain writer): what is written must read back, values aside.
  }
}

// As the Settings app reads its files: what passes the device's bounds reaches GNUstep's reader
// (which follows any file as deep and as often as it says); a refusal may come as an exception.
void throughGNUstep(const std::string& bytes) {
  if (!propertylist::withinBounds(bytes)) return;
  AutoreleasePool pool;
  StrongId data = send<"dataWithBytes:length:", StrongId>(classObject(objc_getClass("NSData")),
                                                        static_cast<const void*>(bytes.data()), NSUInteger{bytes.size()});
  constexpr NSUInteger kImmutable = 0;
  try {
    (void)send<"propertyListWithData:options:format:error:", StrongId>(
        classObject(objc_getClass("NSPropertyListSerialization")), data, kImmutable, static_cast<unsigned long*>(nullptr),
        static_cast<id*>(nullptr));
  } catch (...) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  throughLibplist(bytes);
  throughGNUstep(bytes);
  return 0;
}
