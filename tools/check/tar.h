// tar.h — reading the members of a tar archive (ustar, with GNU long names and pax path records),
// as dpkg-deb hands out a package's control and data archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace fernloop::check {

struct TarEntry {
  std::string path;  // as stored, "./" and trailing "/" removed; "" is the archive's root
  char type = '0';   // '0' file, '5' directory, '2' symlink, '1' hard link, ...
  std::uint32_t mode = 0;
  std::uint64_t uid = 0, gid = 0;
  std::string uname, gname;
  std::string linkTarget;
  Bytes data;  // regular files only; points into the archive
};

// Throws Malformed for a bad header checksum, a size that overruns the archive or a missing end.
std::vector<TarEntry> readTar(Bytes archive);

}  // namespace fernloop::check
