// Lighter's Schnorr signatures on ECgFp5: the transactions' signatures and
// the read token's. A signature is s then e, 40 little-endian bytes each.
// The nonce takes the time in, so every call gives another valid signature.
// Reentrant: each thread keeps its own big-integer scratch, wiped after use.
#pragma once

#include "shell/codec.h"
#include "trade/sign/lighter/ecgfp5.h"
#include "trade/sign/lighter/gfp5.h"

#include <array>
#include <cstdint>

using LighterSignature = std::array<unsigned char, 80>;

// Nanoseconds since 1970-01-01 UTC; tests put a fixed clock in its place.
using NanosClock = std::int64_t (*)();
std::int64_t unix_nanos();

// SHA-256 of the 97 bytes: the tag (1 or 2), the key as 40 little-endian
// bytes, the five message words as 8 bytes little-endian each, and the time
// read from `clock` as a 128-bit little-endian count of nanoseconds at 100 ns
// resolution (a time before 1970 counts as 0).
Digest32 lighter_nonce_block(const Scalar40& key, const Quintic& message, std::uint8_t tag, NanosClock clock);

// The signature of the five message elements with the private key (40 bytes
// little-endian, as LighterKeys holds it). k is the 64 bytes of the tag-1
// block then the tag-2 block read as one little-endian integer modulo n: a
// single 32-byte block would leave 63 known zero bits in every nonce of a
// 319-bit group, enough for a lattice to find the key from a few signatures.
// R = k G, e = hash_to_quintic(encode(R), message) mod n, s = k - e key mod n.
// Cannot fail.
LighterSignature lighter_schnorr_sign(const Scalar40& key, const Quintic& message, NanosClock clock = unix_nanos);
