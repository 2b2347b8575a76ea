#include "trade/sign/hl/hl_sign.h"

#include "trade/sign/eip712.h"
#include "trade/sign/keccak.h"

#include <boost/json.hpp>

#include <array>

namespace {

// Hyperliquid's L1 actions are signed for this fixed chain id, whatever
// network the account trades on; the verifying contract is left zero.
constexpr std::uint64_t kAgentChainId = 1337;

const Digest32& agent_type_hash() {
  static const Digest32 h = keccak256("Agent(string source,bytes32 connectionId)");
  return h;
}

// Keccak-256 of "a": the mainnet source. The testnet would be "b".
const Digest32& source_word() {
  static const Digest32 h = string_word("a");
  return h;
}

// "0x" and 64 lower-case hex digits, built on the stack: the JSON text is the
// only allocation.
json::string word_text(const std::array<unsigned char, 32>& word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[66] = {'0', 'x'};
  for (std::size_t i = 0; i < word.size(); ++i) {
    text[2 + 2 * i] = kDigits[word[i] >> 4];
    text[3 + 2 * i] = kDigits[word[i] & 0x0f];
  }
  return json::string(std::string_view(text, sizeof text));
}

}  // namespace

void hl_action_bytes(const HlValue& action, std::uint64_t nonce, std::string& out) {
  msgpack_encode(action, out);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((nonce >> shift) & 0xff));
  out.push_back('\0');  // no vault address
}

Digest32 hl_connection_id(const HlValue& action, std::uint64_t nonce) {
  // One buffer a thread, kept at the largest action's size: the click's path
  // does not allocate for it once warm. It holds only public action bytes.
  thread_local std::string bytes;
  bytes.clear();
  hl_action_bytes(action, nonce, bytes);
  return keccak256(bytes);
}

const Digest32& hl_domain_separator() {
  static const Digest32 d = domain_separator("Exchange", "1", kAgentChainId, std::array<unsigned char, 20>{});
  return d;
}

Digest32 hl_agent_struct_hash(const Digest32& connection_id) {
  return hash_words({&agent_type_hash(), &source_word(), &connection_id});
}

Digest32 hl_agent_digest(const HlValue& action, std::uint64_t nonce) {
  return typed_data_digest(hl_domain_separator(), hl_agent_struct_hash(hl_connection_id(action, nonce)));
}

json::object hl_sign_agent(const WalletKey& key, const HlValue& action, std::uint64_t nonce) {
  const RecoverableSignature sig = sign_digest(key, hl_agent_digest(action, nonce));
  json::object out;
  out.reserve(3);
  out.emplace("r", word_text(sig.r));
  out.emplace("s", word_text(sig.s));
  out.emplace("v", 27 + sig.recovery_id);
  return out;
}

json::object hl_exchange_body(const HlValue& action, std::uint64_t nonce, json::object signature) {
  json::object body;
  body.reserve(4);
  body.emplace("action", hl_value_to_json(action));
  body.emplace("nonce", nonce);
  body.emplace("signature", std::move(signature));
  body.emplace("vaultAddress", nullptr);
  return body;
}
