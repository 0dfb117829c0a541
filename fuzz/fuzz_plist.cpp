// fuzz_plist.cpp — property lists in both formats, through the device kit's one reader and
// writers (devicekit/property_list): reading anything without harm, what was read writing out
// and reading back, exactly through the binary format and, once written, unchanged through XML;
// and what was read becoming the Foundation objects the Settings app makes of it, without harm.
#include <foundation.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devicekit/property_list.h"
#include "devicekit/property_list_bounds.h"
#include "objc_values.h"

namespace {

using propertylist::Value;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

void throughTheDeviceKit(const std::string& bytes) {
  std::optional<Value> first = propertylist::read(bytes);
  if (!first) return;
  if (!propertylist::withinBounds(bytes)) fail("what was read is within the bounds");
  // The binary format holds every value the reader takes, bit for bit, and is written the same
  // way again.
  std::string binary = propertylist::binary(*first);
  std::optional<Value> again = propertylist::read(binary);
  if (!again) fail("the binary list written reads back");
  if (!(*again == *first)) fail("the binary list written reads back the same");
  if (propertylist::binary(*again) != binary) fail("the binary list is written the same again");
  // XML replaces what it cannot carry (a lone surrogate, a control character) and writes reals
  // and dates as text: what it wrote once reads back and is written the same again.
  std::string xml = propertylist::xml(*first);
  std::optional<Value> fromXml = propertylist::read(xml);
  if (!fromXml) fail("the XML written reads back");
  if (propertylist::xml(*fromXml) != xml) fail("the XML written is written the same again");
  if (fromXml->type != first->type) fail("the XML written holds the same type");
}

// As the Settings app makes objects of its files: a value GNUstep refuses may raise, nothing else.
void throughFoundation(const std::string& bytes) {
  std::optional<Value> v = propertylist::read(bytes);
  if (!v) return;
  AutoreleasePool pool;
  try {
    (void)device::objectOf(*v);
  } catch (...) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  throughTheDeviceKit(bytes);
  throughFoundation(bytes);
  return 0;
}
