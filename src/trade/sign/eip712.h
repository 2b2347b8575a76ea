// Typed-data (EIP-712) signatures over secp256k1, shared by the GRVT,
// Hyperliquid and edgeX signers: the 32-byte member words, struct hashes,
// domain separators, the digest, the recoverable signature and the signer's
// address. Every function is pure and callable from any thread. Only
// reading a key can fail; the rest cannot, since a WalletKey is valid by
// construction and every input is a fixed-width number. sign_digest and the
// words allocate nothing.
#pragma once

#include "trade/sign/keccak.h"
#include "trade/sign/wallet_key.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// ---- member words -------------------------------------------------------
// uint8, uint32, uint64 (and a uint256 filled from a 64-bit value): the value
// big-endian in the last 8 bytes.
Digest32 uint_word(std::uint64_t value);
// 0 or 1 in the last byte.
Digest32 bool_word(bool value);
// A signed value sign-extended to 256 bits, two's complement, big-endian
// (an int64 converts exactly).
Digest32 int256_word(__int128 value);
// The GRVT int64 expiration: big-endian in the last 8 bytes, below 1 as 0.
Digest32 expiration_word(std::int64_t value);
// The 20 address bytes in bytes 12..31.
Digest32 address_word(const std::array<unsigned char, 20>& address);
// A string member: Keccak-256 of its UTF-8 bytes.
inline Digest32 string_word(std::string_view text) { return keccak256(text); }

// Keccak-256 of the words one after another: a struct hash is
// hash_words({type_hash, member words...}), an array of structs the hash of
// its elements' struct hashes.
Digest32 hash_words(std::initializer_list<const Digest32*> words);

// ---- domain and digest --------------------------------------------------
// The separator of EIP712Domain(string name,string version,uint256 chainId)
// and, when a verifying contract is given, of
// EIP712Domain(string name,string version,uint256 chainId,address verifyingContract).
Digest32 domain_separator(std::string_view name, std::string_view version, std::uint64_t chain_id);
Digest32 domain_separator(std::string_view name, std::string_view version, std::uint64_t chain_id,
                          const std::array<unsigned char, 20>& verifying_contract);

// Keccak-256 of 0x19 0x01 ‖ domain separator ‖ struct hash (66 bytes).
Digest32 typed_data_digest(const Digest32& domain_separator, const Digest32& struct_hash);

// ---- signing ------------------------------------------------------------
// The key of 32 bytes with its public point and address, or none when the
// bytes are not a valid private key (0, or not below the group order).
std::optional<WalletKey> wallet_key_from_bytes(const std::array<unsigned char, 32>& bytes);

struct RecoverableSignature {
  std::array<unsigned char, 32> r;  // big-endian
  std::array<unsigned char, 32> s;  // big-endian, s <= n/2
  int recovery_id;                  // 0..3; callers write v = 27 + recovery_id
};

// ECDSA over the digest itself (no further hashing), RFC 6979 nonce with no
// extra data, low s, through one process-wide libsecp256k1 context.
RecoverableSignature sign_digest(const WalletKey& key, const Digest32& digest);

// "0x" + 40 lower-case hex digits: the last 20 bytes of Keccak-256 of the
// uncompressed public point without its 0x04 byte. Computed once when the
// key is parsed; this only writes it out.
std::string signer_address(const WalletKey& key);

// "0x" + the 64 lower-case hex digits of a 32-byte word, leading zeros kept;
// the _to form writes the 66 characters into `out` without allocating.
std::string word_hex(const std::array<unsigned char, 32>& word);
void word_hex_to(const std::array<unsigned char, 32>& word, char* out);
