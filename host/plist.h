// plist.h — property lists (XML through libplist, binary on our own) to and from objects.
#pragma once

#include <string>

#include "foundation.h"

namespace plist {

// The object a property list holds (NSDictionary, NSArray, NSString, NSNumber, NSData, NSDate),
// or nil when the bytes are not a property list.
FL_API StrongId read(const std::string& bytes);
// Serialises an object graph of those classes; "" when it holds anything else.
FL_API std::string writeXML(id root);
FL_API std::string writeBinary(id root);

}  // namespace plist
