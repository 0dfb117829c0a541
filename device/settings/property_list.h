// property_list.h — the Settings app's property lists on GNUstep (its page tree and the panes'
// entry files), read by the device kit's reader (devicekit/property_list.h) as the device reads
// every property list, as Foundation objects. The domains are the domain module's
// (devicekit/domain.h).
#pragma once

#include <runtime.h>

#include <string>
#include <vector>

namespace settings {

// The object a property list holds (device::objectOf), or nil when `bytes` are no property list
// as the device reads one: XML (with or without its declaration) or a "bplist00" binary list,
// nested at most 512 levels deep; a binary list has every reference in range and its references,
// followed, reach at most eight objects for each object the file holds. The other formats GNUstep
// reads (OpenStep's, GNUstep's own) are no property lists here. When the list is a dictionary and
// `keys` is given, `keys` receives its keys in the order of the file, each once.
StrongId readPropertyList(const std::string& bytes, std::vector<StrongId>* keys = nullptr);

}  // namespace settings
