// fuzz_plist.cpp — property lists in both formats: reading anything without harm, and what
// was read writing out and reading back the same.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/plist.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// Reals that are not numbers never compare equal; such lists are only read and written.
bool comparable(id o) {
  if (auto* n = obj_cast<NSNumber>(o)) return n->kind != NSNumber::Kind::Real || !std::isnan(n->real);
  if (auto* a = obj_cast<NSArray>(o)) {
    for (auto& e : a->items())
      if (!comparable(e.get())) return false;
  }
  if (auto* d = obj_cast<NSDictionary>(o)) {
    for (auto& [k, v] : d->entries)
      if (!comparable(v.get()) || !comparable(k.get())) return false;
  }
  if (auto* s = obj_cast<NSString>(o)) return s->isValidUTF16() && s->units.find(u'\0') == std::u16string::npos;
  return !obj_cast<NSDate>(o);  // dates keep seconds and microseconds only
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StrongId first = plist::read(std::string(reinterpret_cast<const char*>(data), size));
  if (!first) return 0;
  for (bool binary : {false, true}) {
    std::string bytes = binary ? plist::writeBinary(first) : plist::writeXML(first);
    if (bytes.empty()) continue;  // nothing a property list can hold (a key repeated, say)
    StrongId again = plist::read(bytes);
    if (!again) fail("what was written reads back");
    if (comparable(first) && binary && !again->isEqual(first))
      fail("a binary round trip keeps the values");
  }
  return 0;
}
