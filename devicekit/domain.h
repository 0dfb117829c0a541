// domain.h — a preference domain as the phone keeps it: its file read as a property list
// (devicekit/property_list.h: values held exactly), written as the binary lists the phone's
// preference daemon writes, and changed by one writer at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "devicekit/property_list.h"

namespace domain {

// The domain's values are property-list values (devicekit/property_list.h).
using Value = propertylist::Value;
using Member = propertylist::Member;

// ---- the domain file ----------------------------------------------------------------------------

enum class Status {
  Done,
  Unreadable,      // the file is there but cannot be read (`why` says why)
  NoDictionary,    // the file holds no property list dictionary
  TooLarge,        // the list written would be larger than the device reads
  CannotWrite,     // the file, its folder or its lock cannot be written (`why` says why)
};

struct Outcome {
  Status status = Status::Done;
  std::string why;  // for anything but Done: what went wrong, without the file's name
  explicit operator bool() const { return status == Status::Done; }
};

// The domain file at `relative` ("var/mobile/Library/Preferences/NAME.plist") under the device
// root `root`, every folder on the way reached without following a link.
struct File {
  std::string root;
  std::string relative;
  std::string path() const { return root + "/" + relative; }
};

// Whether `name` names a domain: a reverse-DNS name (letters, digits, ".", "-", "_", starting
// with a letter or a digit, no "..") whose file NAME.plist lies beside the others in the
// preferences folder and is a name the file system takes; never a path.
bool isName(std::string_view name);
// The file of the domain `name` on the device at `root`: var/mobile/Library/Preferences/NAME.plist.
File fileOf(std::string root, std::string_view name);

// The domain as its file holds it now; a missing file is an empty dictionary.
Outcome load(const File& file, Value& out);

// Reads the domain, lets `change` alter its dictionary, and writes it back as a binary list: all
// under an exclusive lock (flock on NAME.plist.lock beside it) that every writer takes, so no
// other writer's change is lost between the read and the write; a lock another program holds is
// waited for five seconds at most, and a lock file that is a link or no regular file is refused
// (CannotWrite, `why` saying so). The file is replaced through a
// temporary file and a rename and keeps its permissions (a new one is 0644). Nothing is written,
// and the file is left as it is, when it cannot be read, holds no dictionary, or the list would be
// larger than sys::kMaxFileSize, which the device would then refuse to read.
Outcome update(const File& file, const std::function<void(Value& dictionary)>& change);

}  // namespace domain
