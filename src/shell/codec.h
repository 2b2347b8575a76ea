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
// Appends to `out` without allocating when it has the capacity (signing path).
void base64_encode_to(std::string& out, std::string_view bytes);

// Standard base64 with or without padding; none when a character is outside
// the alphabet or the length cannot be base64.
std::optional<std::string> base64_decode(std::string_view text);

using Digest32 = std::array<unsigned char, 32>;

Digest32 hmac_sha256(std::string_view key, std::string_view message);
Digest32 sha256(std::string_view bytes);

using Digest16 = std::array<unsigned char, 16>;
using Digest48 = std::array<unsigned char, 48>;
using Digest64 = std::array<unsigned char, 64>;

template <std::size_t N>
std::string_view digest_bytes(const std::array<unsigned char, N>& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

Digest64 sha512(std::string_view bytes);
Digest16 md5(std::string_view bytes);

// The MACs of the request signers. None when the library refuses the key or
// fails; the signer then sends nothing and reports kInvalidLength.
inline constexpr std::string_view kInvalidLength = "Invalid Length";
std::optional<Digest32> hmac_sha256_checked(std::string_view key, std::string_view message);
std::optional<Digest48> hmac_sha384(std::string_view key, std::string_view message);
std::optional<Digest64> hmac_sha512(std::string_view key, std::string_view message);

// Two hex digits a byte, either case; one leading "0x" or "0X" is skipped
// when `allow_0x`. None for an odd length or a character that is not hex.
std::optional<std::string> decode_hex(std::string_view text, bool allow_0x = true);

// Base64 in the URL-safe alphabet ("-" and "_") without "=" padding (JWT).
std::string to_base64url(std::string_view bytes);
