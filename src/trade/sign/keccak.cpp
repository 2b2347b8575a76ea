#include "trade/sign/keccak.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kRate = 136;  // 1600 - 2*256 bits of capacity

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// The rho rotation of lane x + 5y, and where pi moves it: to (y, 2x + 3y).
constexpr int kRho[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};
constexpr std::array<int, 25> kPiTo = [] {
  std::array<int, 25> to{};
  for (int x = 0; x < 5; ++x) {
    for (int y = 0; y < 5; ++y) to[x + 5 * y] = y + 5 * ((2 * x + 3 * y) % 5);
  }
  return to;
}();

inline std::uint64_t rotl(std::uint64_t x, int n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

// The loops have constant trip counts: unrolled, every lane index is a
// constant and the state stays in registers, several times faster than the
// rolled loops (signing is on the click's road).
void keccak_f1600(std::uint64_t a[25]) {
  for (int round = 0; round < 24; ++round) {
    std::uint64_t c[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    // theta, then rho and pi into b
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      const int x = i % 5;
      const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      b[kPiTo[i]] = rotl(a[i] ^ d, kRho[i]);
    }
    // chi
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      const int row = i - i % 5, x = i % 5;
      a[i] = b[i] ^ (~b[row + (x + 1) % 5] & b[row + (x + 2) % 5]);
    }
    // iota
    a[0] ^= kRoundConstants[round];
  }
}

// Lanes are little-endian: byte i of the block goes to lane i/8, bits 8*(i%8).
inline void xor_byte(std::uint64_t* state, std::size_t i, unsigned char b) {
  state[i / 8] ^= static_cast<std::uint64_t>(b) << (8 * (i % 8));
}

}  // namespace

void Keccak256::update(const unsigned char* bytes, std::size_t size) {
  std::uint64_t* state = state_;
  while (size > 0) {
    if (fill_ == 0 && size >= kRate) {
      // Whole blocks straight from the input.
      for (std::size_t lane = 0; lane < kRate / 8; ++lane) {
        std::uint64_t v = 0;
        for (int b = 7; b >= 0; --b) v = (v << 8) | bytes[lane * 8 + b];
        state[lane] ^= v;
      }
      keccak_f1600(state);
      bytes += kRate;
      size -= kRate;
      continue;
    }
    xor_byte(state, fill_++, *bytes++);
    --size;
    if (fill_ == kRate) {
      keccak_f1600(state);
      fill_ = 0;
    }
  }
}

void Keccak256::update(std::string_view bytes) {
  update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Digest32 Keccak256::finish() {
  std::uint64_t* state = state_;
  // Keccak's own padding 0x01 ... 0x80; SHA3-256 would put 0x06 here.
  xor_byte(state, fill_, 0x01);
  xor_byte(state, kRate - 1, 0x80);
  keccak_f1600(state);
  Digest32 out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(state[i / 8] >> (8 * (i % 8)));
  return out;
}

Digest32 keccak256(const unsigned char* bytes, std::size_t size) {
  Keccak256 h;
  h.update(bytes, size);
  return h.finish();
}

Digest32 keccak256(std::string_view bytes) {
  return keccak256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
