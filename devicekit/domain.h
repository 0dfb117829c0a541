// domain.h — a preference domain as the phone keeps it: property-list values held exactly (UTF-16
// strings with their NULs and lone surrogates, 128-bit integers, dates over their whole range),
// read from XML or binary lists, written as the binary lists the phone's preference daemon writes,
// and the domain file changed by one writer at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace domain {

struct Member;

// One property-list value and everything under it.
struct Value {
  enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
  Type type = Type::Dictionary;
  std::u16string string;        // String: its UTF-16 code units as stored
  __int128 integer = 0;         // Integer: signed or unsigned 64-bit, or 128-bit
  double real = 0;              // Real; Date: seconds since 2001-01-01 00:00:00 UTC
  bool single = false;          // Real: stored in four bytes
  bool boolean = false;         // Boolean
  std::string data;             // Data
  std::vector<Value> elements;  // Array
  std::vector<Member> members;  // Dictionary: in the file's order, each key once

  static Value ofString(std::u16string units);
  static Value ofUtf8(std::string_view utf8);  // each ill-formed sequence read as U+FFFD
  static Value ofInteger(__int128 n);
  static Value ofReal(double d);
  static Value ofBoolean(bool b);
  static Value ofDate(double secondsSince2001);
  static Value ofData(std::string bytes);
  static Value array();
  static Value dictionary();

  // A dictionary's value for `key`; nullptr when it has none or is no dictionary.
  const Value* find(std::u16string_view key) const;
  // Sets `key` of a dictionary: its earlier value goes, the new one comes last.
  void set(std::u16string key, Value v);
  // Takes `key` out of a dictionary; whether it was there.
  bool remove(std::u16string_view key);

  // Same type and value, reals and dates bit for bit, members in the same order.
  bool operator==(const Value& o) const;
};

struct Member {
  std::u16string key;
  Value value;
};

// The value an XML or binary ("bplist00") property list holds; nothing when the bytes are no
// property list the device reads (too deep, references out of range or followed too often: the
// checks of property_list_bounds.h). XML is read by libplist (devicekit/property_list.h), with its
// limits: dates to the microsecond between 1901 and 2038, integers as signed 64-bit.
std::optional<Value> read(const std::string& bytes);

// `v` as a binary property list: each object once, integers in the fewest bytes that hold them
// (one, two or four unsigned, eight signed, sixteen for the rest), strings as ASCII when every
// unit is, else UTF-16, offsets and references in the fewest bytes.
std::string binary(const Value& v);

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
