// sha256.h — SHA-256 (FIPS 180-4), the hash of each page of an iOS code signature.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fernloop::check {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  // Any number of calls, of any sizes; the result depends only on the concatenation.
  void update(std::span<const std::uint8_t> data);
  // Ends the message; the object must not be updated afterwards.
  Digest finish();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buf_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

Digest sha256(std::span<const std::uint8_t> data);
std::string toHex(std::span<const std::uint8_t> data);

}  // namespace fernloop::check
