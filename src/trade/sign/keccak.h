// Keccak-256 as Ethereum uses it: the Keccak-f[1600] sponge with rate 136 and
// the original padding byte 0x01, not the 0x06 of SHA3-256. OpenSSL 3.0 ships
// only SHA-3, so the permutation is our own. Pure, callable from any thread,
// allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using Digest32 = std::array<unsigned char, 32>;

Digest32 keccak256(std::string_view bytes);
Digest32 keccak256(const unsigned char* bytes, std::size_t size);

// Absorbs byte runs one after another, as one message, without a joined copy
// (a struct hash is the type hash followed by its member words).
class Keccak256 {
 public:
  Keccak256() = default;
  void update(const unsigned char* bytes, std::size_t size);
  void update(std::string_view bytes);
  void update(const Digest32& word) { update(word.data(), word.size()); }
  Digest32 finish();  // the hasher is spent afterwards

 private:
  std::uint64_t state_[25]{};
  std::size_t fill_ = 0;  // bytes absorbed into the current block
};
