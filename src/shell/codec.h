// Byte codecs and the HMAC that venue signatures are made of.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Each byte as two lower-case hex digits, in order.
std::string to_hex(std::string_view bytes);
// Appends to `out` without allocating when it has the capacity (signing path).
void to_hex_to(std::string& out, const unsigned char* bytes, std::size_t n);

// Standard base64 (A-Z a-z 0-9 + /) with "=" padding.
std::string base64_encode(std::string_view bytes);

// Standard base64 with or without padding; none when a character is outside
// the alphabet or the length cannot be base64.
std::optional<std::string> base64_decode(std::string_view text);

using Digest32 = std::array<unsigned char, 32>;

Digest32 hmac_sha256(std::string_view key, std::string_view message);
Digest32 sha256(std::string_view bytes);

inline std::string_view digest_bytes(const Digest32& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}
