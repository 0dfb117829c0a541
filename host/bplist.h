// bplist.h — binary property lists, read and written without libplist.
#pragma once

#include <string>

#include "foundation.h"

namespace plist {

// The object a "bplist00" file holds, or nil when the bytes are not one, nest deeper than 512
// levels, or reference their objects more often than eight times their number in all.
StrongId readBinary(const std::string& bytes);
// A "bplist00" file of an object graph of property-list classes; "" when it holds anything else.
std::string writeBinaryList(id root);

}  // namespace plist
