#include "trade/session/lighter_auth_token.h"

#include "shell/codec.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/session/session.h"
#include "trade/session/session_keys.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <optional>
#include <vector>

Result<std::string> lighter_auth_token(FuturesSession& session) {
  const std::int64_t now_s = session.local_ms() / 1000;
  std::optional<std::string> cached = session.lighter_token.read([&](const LighterToken& slot) {
    std::optional<std::string> token;
    if (!slot.token.empty() && now_s < slot.expiry_s - kLighterTokenMarginS) token = slot.token;
    return token;
  });
  if (cached) return std::move(*cached);

  Result<LighterKeys> keys = lighter_keys(session);
  if (!keys) return Error{keys.error()};

  const std::int64_t expiry = now_s + kLighterTokenLifeS;
  std::string token = fmt::format("{}:{}:{}", expiry, keys->account_index, unsigned{keys->api_key_index});
  const std::vector<std::uint64_t> words = bytes_to_words(token);
  LighterSignature sig = lighter_schnorr_sign(keys->private_key, hash_to_quintic(words));
  OPENSSL_cleanse(keys->private_key.data(), keys->private_key.size());
  token.reserve(token.size() + 1 + 2 * sig.size());
  token += ':';
  to_hex_to(token, sig.data(), sig.size());

  session.lighter_token.set(LighterToken{token, expiry});
  return token;
}
