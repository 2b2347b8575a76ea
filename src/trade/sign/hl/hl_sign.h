// Hyperliquid's action signature: an EIP-712 signature of the type
// Agent(string source,bytes32 connectionId) with source "a" under the domain
// "Exchange", version "1", chainId 1337, zero verifying contract. The
// connectionId is the Keccak-256 of the action's MessagePack bytes, the nonce
// as 8 bytes big-endian and 0x00 (no vault address).
//
// All of it is pure and callable from any thread. The type hash and the
// domain separator are computed once; the action bytes go into a per-thread
// buffer that keeps its capacity, so a signature allocates only its output.
#pragma once

#include "trade/sign/hl/hl_value.h"
#include "trade/sign/keccak.h"
#include "trade/sign/wallet_key.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

// Appends the hashed bytes of `action` at `nonce` to `out`.
void hl_action_bytes(const HlValue& action, std::uint64_t nonce, std::string& out);

// Keccak-256 of hl_action_bytes.
Digest32 hl_connection_id(const HlValue& action, std::uint64_t nonce);

// The separator of the "Exchange" domain.
const Digest32& hl_domain_separator();

// The Agent struct hash: type hash, Keccak-256 of "a", the connectionId.
Digest32 hl_agent_struct_hash(const Digest32& connection_id);

// The typed-data digest that hl_sign_agent signs.
Digest32 hl_agent_digest(const HlValue& action, std::uint64_t nonce);

// {"r": "0x" + 64 hex, "s": "0x" + 64 hex, "v": 27 + recovery id}, low s,
// RFC 6979 nonce: the same inputs give the same object. Never fails.
json::object hl_sign_agent(const WalletKey& key, const HlValue& action, std::uint64_t nonce);

// The body the exchange endpoint takes: {"action", "nonce", "signature",
// "vaultAddress": null}. Sorted by write_json, the members come out in
// exactly that order, which is the order the venue's own clients send.
json::object hl_exchange_body(const HlValue& action, std::uint64_t nonce, json::object signature);
