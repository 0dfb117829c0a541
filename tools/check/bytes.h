// bytes.h — bounds-checked reads from a file's bytes: little- and big-endian integers, ULEB128, C strings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fernloop::check {

using Bytes = std::span<const std::uint8_t>;

// Thrown by any read that would leave its range. Whoever parses a structure catches it once and
// turns it into one problem line; nothing past a malformed structure is trusted.
struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline bool fits(Bytes b, std::uint64_t off, std::uint64_t len) {
  return off <= b.size() && len <= b.size() - off;
}

inline std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

inline Bytes sub(Bytes b, std::uint64_t off, std::uint64_t len, const char* what) {
  if (!fits(b, off, len))
    throw Malformed(std::string(what) + " (" + hex(off) + ", " + std::to_string(len) + " bytes) lies outside the " +
                    std::to_string(b.size()) + " bytes available");
  return b.subspan(off, len);
}

template <typename T, bool Big>
T load(Bytes b, std::uint64_t off) {
  if (!fits(b, off, sizeof(T))) throw Malformed("read of " + std::to_string(sizeof(T)) + " bytes at " + hex(off) + " past the end");
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    std::size_t shift = Big ? (sizeof(T) - 1 - i) * 8 : i * 8;
    v |= static_cast<T>(static_cast<T>(b[off + i]) << shift);
  }
  return v;
}

inline std::uint8_t u8(Bytes b, std::uint64_t off) { return load<std::uint8_t, false>(b, off); }
inline std::uint16_t le16(Bytes b, std::uint64_t off) { return load<std::uint16_t, false>(b, off); }
inline std::uint32_t le32(Bytes b, std::uint64_t off) { return load<std::uint32_t, false>(b, off); }
inline std::uint64_t le64(Bytes b, std::uint64_t off) { return load<std::uint64_t, false>(b, off); }
inline std::uint32_t be32(Bytes b, std::uint64_t off) { return load<std::uint32_t, true>(b, off); }
inline std::uint64_t be64(Bytes b, std::uint64_t off) { return load<std::uint64_t, true>(b, off); }

// ULEB128 at off, which moves past it. More than 64 bits of value is malformed, not wrapped.
inline std::uint64_t uleb(Bytes b, std::uint64_t& off) {
  std::uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    std::uint8_t byte = u8(b, off++);
    if (shift >= 64 || (shift == 63 && (byte & 0x7e)))
      throw Malformed("ULEB128 at " + hex(off) + " does not fit in 64 bits");
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return v;
  }
}

// The NUL-terminated string at off, whose terminator must come before limit.
inline std::string_view cstring(Bytes b, std::uint64_t off, std::uint64_t limit) {
  if (limit > b.size()) limit = b.size();
  for (std::uint64_t i = off; i < limit; ++i)
    if (b[i] == 0) return {reinterpret_cast<const char*>(b.data() + off), static_cast<std::size_t>(i - off)};
  throw Malformed("string at " + hex(off) + " has no terminator before " + hex(limit));
}

}  // namespace fernloop::check
