// property_list.cpp — the Settings app's property lists: read by the device kit's one reader and
// made the Foundation objects the Settings app's classes take.
#include "property_list.h"

#include "devicekit/property_list.h"
#include "objc_values.h"

namespace settings {

StrongId readPropertyList(const std::string& bytes, std::vector<StrongId>* keys) {
  if (keys) keys->clear();
  std::optional<propertylist::Value> v = propertylist::read(bytes);
  if (!v) return nullptr;
  StrongId list;
  // A value GNUstep raises for is a list refused, never the end of the Settings app.
  try {
    list = device::objectOf(*v);
    if (keys && v->type == propertylist::Value::Type::Dictionary)
      for (const propertylist::Member& m : v->members) keys->push_back(device::objectOf(propertylist::Value::ofString(m.key)));
  } catch (...) {
    if (keys) keys->clear();
    return nullptr;
  }
  return list;
}

}  // namespace settings
