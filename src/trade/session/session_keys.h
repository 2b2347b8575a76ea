// The credentials of a futures session as the wallet-signed venues pack them:
// account numbers, private keys and passphrases inside the three texts
// "api-key", "api-secret" and "api-pass". Each reader runs where its value is
// needed and caches nothing; its error text is shown to the user as it is.
// All pure, callable from any thread.
#pragma once

#include "shell/result.h"
#include "trade/sign/wallet_key.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FuturesSession;

// Exactly n fields: `text` split at "|" from the right, so only the last n-1
// separators count and the first field keeps any further "|"; missing
// leading fields are empty. The fields are not trimmed.
std::vector<std::string> split_key_fields(std::string_view text, std::size_t n);

// Whether the keys form asks for "api-pass" for this venue id.
bool venue_uses_pass(std::string_view venue_id);

// The secp256k1 key of 64 hex digits after trimming and removing every
// leading "0x"; none for another length, a non-hex digit or a value that is
// not a valid private key (0, or not below the group order).
std::optional<WalletKey> parse_wallet_key(std::string_view text);

// Lighter's three fields: the account index, the API key index and the API
// private key, 40 bytes read little-endian and reduced modulo the ECgFp5
// group order, kept little-endian and zero-padded to 40 bytes.
struct LighterKeys {
  std::int64_t account_index = 0;
  std::uint8_t api_key_index = 0;
  std::array<unsigned char, 40> private_key{};
};
Result<LighterKeys> lighter_keys(const FuturesSession& session);

// The edgeX account id: the second api-pass field, untrimmed, a decimal.
Result<std::uint64_t> edgex_account_id(const FuturesSession& session);
// The GRVT trading account id: api-pass, trimmed, a decimal.
Result<std::uint64_t> grvt_account_id(const FuturesSession& session);

// The ApexOmni zkLink key of the Omni key seeds (hex, at least 32 bytes):
// SHA-256 of SHA-256 of the seed bytes, hashed again while it is not below
// the Baby JubJub subgroup order. None when the seeds do not decode or are
// too short.
std::optional<std::array<unsigned char, 32>> zklink_key_from_seeds(std::string_view text);
