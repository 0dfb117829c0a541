// forge.h — making broken inputs for the checker's tests: byte patches of a signed Mach-O with the
// page hashes recomputed afterwards, fat files, and packages written as ar and tar by hand.
// Deliberately independent of the checker's own readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
// A folder of this test process's own, removed when it exits; a file written into it.
std::string tempDir();
std::string writeTemp(const std::string& name, const Bytes& bytes);

std::uint32_t le32(const Bytes& b, std::size_t off);
void putLe32(Bytes& b, std::size_t off, std::uint32_t v);
std::uint32_t be32(const Bytes& b, std::size_t off);
void putBe32(Bytes& b, std::size_t off, std::uint32_t v);

// Offset of the first load command `cmd` in a thin 64-bit image; throws when there is none.
std::size_t command(const Bytes& image, std::uint32_t cmd);
// Offset of `text` (the first occurrence) in the image; throws when absent.
std::size_t find(const Bytes& image, const std::string& text);
// File offset of the CodeDirectory inside the embedded signature.
std::size_t codeDirectory(const Bytes& image);
// File offset of the nlist_64 entry named `name`.
std::size_t symbolEntry(const Bytes& image, const std::string& name);
// Recomputes every code page hash, as a signer would after the bytes changed.
void resign(Bytes& image);

// A fat file of the slices, each aligned to 2^14 and described by its own header's cpu fields.
Bytes fat(const std::vector<Bytes>& slices);

struct TarMember {
  std::string path;  // without "./"; a directory ends with '/'
  std::uint32_t mode = 0644;
  char type = '0';
  std::string data;  // file contents, or a link's target
  unsigned uid = 0, gid = 0;
  std::string uname = "root", gname = "root";
};

inline TarMember directory(std::string path) { return {std::move(path), 0755, '5', "", 0, 0, "root", "root"}; }
inline TarMember file(std::string path, std::uint32_t mode, std::string data, char type = '0') {
  return {std::move(path), mode, type, std::move(data), 0, 0, "root", "root"};
}

std::string tar(const std::vector<TarMember>& members);
// A binary package: debian-binary, control.tar holding `control` and `scripts` (maintainer
// scripts such as preinst), data.tar holding `data`.
std::string deb(const std::string& control, const std::vector<TarMember>& data, const std::vector<TarMember>& scripts = {});

std::string sha256sumOf(const Bytes& data);  // reference digest from coreutils' sha256sum

}  // namespace forge
