// forge.cpp — byte patches, re-hashing, fat files and hand-written packages for the tests.
#include "forge.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runner.h"
#include "sha256.h"

namespace forge {

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string tempDir() {
  static struct Dir {
    std::string path;
    Dir() {
      char t[] = "/tmp/fernloop-tools-test-XXXXXX";
      if (!mkdtemp(t)) throw std::runtime_error("mkdtemp failed");
      path = t;
    }
    ~Dir() { std::filesystem::remove_all(path); }
  } dir;
  return dir.path;
}

std::string writeTemp(const std::string& name, const Bytes& bytes) {
  std::string path = tempDir() + "/" + name;
  writeFile(path, bytes);
  return path;
}

std::uint32_t le32(const Bytes& b, std::size_t o) {
  return std::uint32_t(b.at(o)) | std::uint32_t(b.at(o + 1)) << 8 | std::uint32_t(b.at(o + 2)) << 16 |
         std::uint32_t(b.at(o + 3)) << 24;
}
void putLe32(Bytes& b, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(o + i) = std::uint8_t(v >> (8 * i));
}
std::uint32_t be32(const Bytes& b, std::size_t o) {
  return std::uint32_t(b.at(o)) << 24 | std::uint32_t(b.at(o + 1)) << 16 | std::uint32_t(b.at(o + 2)) << 8 | b.at(o + 3);
}
void putBe32(Bytes& b, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(o + i) = std::uint8_t(v >> (24 - 8 * i));
}

std::size_t command(const Bytes& image, std::uint32_t cmd) {
  std::size_t off = 32;
  for (std::uint32_t i = 0, n = le32(image, 16); i < n; ++i) {
    if (le32(image, off) == cmd) return off;
    off += le32(image, off + 4);
  }
  throw std::runtime_error("no load command " + std::to_string(cmd));
}

std::size_t find(const Bytes& image, const std::string& text) {
  auto it = std::search(image.begin(), image.end(), text.begin(), text.end());
  if (it == image.end()) throw std::runtime_error("no \"" + text + "\" in the image");
  return std::size_t(it - image.begin());
}

std::size_t codeDirectory(const Bytes& image) {
  std::size_t sig = le32(image, command(image, 0x1d) + 8);  // LC_CODE_SIGNATURE dataoff
  for (std::uint32_t i = 0, n = be32(image, sig + 8); i < n; ++i)
    if (be32(image, sig + 12 + 8 * i) == 0) return sig + be32(image, sig + 16 + 8 * i);
  throw std::runtime_error("no CodeDirectory");
}

std::size_t symbolEntry(const Bytes& image, const std::string& name) {
  std::size_t symtab = command(image, 0x2);
  std::uint32_t symoff = le32(image, symtab + 8), nsyms = le32(image, symtab + 12), stroff = le32(image, symtab + 16);
  for (std::uint32_t i = 0; i < nsyms; ++i) {
    std::size_t entry = symoff + 16 * i;
    const char* s = reinterpret_cast<const char*>(image.data() + stroff + le32(image, entry));
    if (name == s) return entry;
  }
  throw std::runtime_error("no symbol " + name);
}

void resign(Bytes& image) {
  std::size_t cd = codeDirectory(image);
  std::uint32_t hashOffset = be32(image, cd + 16), nCode = be32(image, cd + 28), codeLimit = be32(image, cd + 32);
  for (std::uint32_t i = 0; i < nCode; ++i) {
    std::size_t start = std::size_t(i) * 4096, len = std::min<std::size_t>(4096, codeLimit - start);
    auto d = fernloop::check::sha256({image.data() + start, len});
    std::memcpy(image.data() + cd + hashOffset + 32 * i, d.data(), d.size());
  }
}

Bytes fat(const std::vector<Bytes>& slices) {
  constexpr std::size_t align = 1 << 14;
  Bytes out(align, 0);
  putBe32(out, 0, 0xcafebabe);
  putBe32(out, 4, std::uint32_t(slices.size()));
  for (std::size_t i = 0; i < slices.size(); ++i) {
    std::size_t entry = 8 + 20 * i, offset = out.size();
    putBe32(out, entry, le32(slices[i], 4));
    putBe32(out, entry + 4, le32(slices[i], 8));
    putBe32(out, entry + 8, std::uint32_t(offset));
    putBe32(out, entry + 12, std::uint32_t(slices[i].size()));
    putBe32(out, entry + 16, 14);
    out.insert(out.end(), slices[i].begin(), slices[i].end());
    out.resize((out.size() + align - 1) / align * align, 0);
  }
  return out;
}

namespace {

// Zero-padded octal filling width - 1 characters, then NUL.
void octal(char* field, std::size_t width, unsigned long long v) {
  for (std::size_t i = width - 1; i-- > 0; v >>= 3) field[i] = char('0' + (v & 7));
  field[width - 1] = '\0';
}

}  // namespace

std::string tar(const std::vector<TarMember>& members) {
  std::string out;
  for (const TarMember& m : members) {
    char h[512] = {};
    std::string name = "./" + m.path;
    if (name.size() > 99) throw std::runtime_error("tar name too long for the test writer: " + name);
    std::memcpy(h, name.data(), name.size());
    octal(h + 100, 8, m.mode);
    octal(h + 108, 8, m.uid);
    octal(h + 116, 8, m.gid);
    std::size_t size = m.type == '0' ? m.data.size() : 0;
    octal(h + 124, 12, size);
    octal(h + 136, 12, 1700000000);
    h[156] = m.type;
    if (m.type == '2' || m.type == '1') std::memcpy(h + 157, m.data.data(), std::min<std::size_t>(m.data.size(), 99));
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memcpy(h + 265, m.uname.data(), std::min<std::size_t>(m.uname.size(), 31));
    std::memcpy(h + 297, m.gname.data(), std::min<std::size_t>(m.gname.size(), 31));
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (size) {
      out += m.data;
      out.append((512 - size % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

std::string deb(const std::string& control, const std::vector<TarMember>& data, const std::vector<TarMember>& scripts) {
  auto member = [](const std::string& name, const std::string& body) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "1700000000", "0", "0", "100644", body.size());
    std::string m(h, 60);
    m += body;
    if (body.size() % 2) m += '\n';
    return m;
  };
  std::vector<TarMember> members{directory(""), file("control", 0644, control)};
  members.insert(members.end(), scripts.begin(), scripts.end());
  std::string ctrl = tar(members);
  return "!<arch>\n" + member("debian-binary", "2.0\n") + member("control.tar", ctrl) + member("data.tar", tar(data));
}

std::string sha256sumOf(const Bytes& data) {
  char path[] = "/tmp/fernloop-forge-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  writeFile(path, data);
  test::Command sum;
  sum.program = "sha256sum";
  sum.args = {path};
  test::Result r = test::run(sum);
  std::remove(path);
  if (r.status != 0 || r.out.size() < 64) throw std::runtime_error("sha256sum failed: " + r.err);
  return r.out.substr(0, 64);
}

}  // namespace forge
