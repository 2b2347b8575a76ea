#include "trade/session/session_keys.h"

#include "shell/codec.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/sign/eip712.h"
#include "trade/session/session.h"

#include <gmp.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace {

// The message in the user's language.
Error message(std::string_view ru) { return Error{std::string(is_english() ? english_text(ru) : ru)}; }

// Pasted keys often come as "0x0x…" from tools that add their own prefix.
std::string_view strip_0x(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

// A decimal with an optional "+" (and "-" when signed); every other
// character, a lone sign or an overflow refuses the text.
template <class Int>
std::optional<Int> parse_decimal_int(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // from_chars reads a "-" of its own: refuse it after a "+" and for unsigned.
  if (text.front() == '-' ? plus || !std::is_signed_v<Int> : !(text.front() >= '0' && text.front() <= '9'))
    return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// mpz values that held key material are wiped before GMP frees them.
struct WipedMpz {
  mpz_t z;
  WipedMpz() { mpz_init(z); }
  ~WipedMpz() {
    if (std::size_t n = mpz_size(z)) OPENSSL_cleanse(mpz_limbs_modify(z, n), n * sizeof(mp_limb_t));
    mpz_clear(z);
  }
  WipedMpz(const WipedMpz&) = delete;
  WipedMpz& operator=(const WipedMpz&) = delete;
};

// The prime order of the ECgFp5 group that Lighter signs in.
constexpr const char* kLighterOrder =
    "1067993516717146951041484916571792702745057740581727230159139685185762082554198619328292418486241";

// The Baby JubJub subgroup order l, big-endian.
constexpr std::array<unsigned char, 32> kBabyJubjubOrder = {
    0x06, 0x0c, 0x89, 0xce, 0x5c, 0x26, 0x34, 0x05, 0x37, 0x0a, 0x08, 0xb6, 0xd0, 0x30, 0x2b, 0x0b,
    0xab, 0x3e, 0xed, 0xb8, 0x39, 0x20, 0xee, 0x0a, 0x67, 0x72, 0x97, 0xdc, 0x39, 0x21, 0x26, 0xf1};

struct WipedText {
  std::string text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

std::vector<std::string> split_key_fields(std::string_view text, std::size_t n) {
  std::vector<std::string> fields;
  if (n == 0) return fields;
  fields.reserve(n);
  std::string_view rest = text;
  while (fields.size() + 1 < n) {
    std::size_t bar = rest.rfind('|');
    if (bar == std::string_view::npos) break;
    fields.emplace_back(rest.substr(bar + 1));
    rest = rest.substr(0, bar);
  }
  fields.emplace_back(rest);
  fields.resize(n);  // the missing leading fields, empty, go in front after the reversal
  std::reverse(fields.begin(), fields.end());
  return fields;
}

bool venue_uses_pass(std::string_view id) {
  constexpr std::string_view kWithPass[] = {
      "okx_swap",   "okx_spot",    "weex_usdt",   "weex_spot",   "grvt_perp",   "apex_usdt",   "lbank_usdt",
      "edgex_perp", "bitget_usdt", "bitget_spot", "kucoin_usdt", "kucoin_spot", "blofin_usdt", "lighter_perp",
  };
  return std::find(std::begin(kWithPass), std::end(kWithPass), id) != std::end(kWithPass);
}

std::optional<WalletKey> parse_wallet_key(std::string_view text) {
  std::string_view hex = strip_0x(trim_unicode_space(text));
  if (hex.size() != 64) return std::nullopt;
  std::optional<std::string> bytes = decode_hex(hex, false);
  if (!bytes) return std::nullopt;
  WipedText wiped{std::move(*bytes)};
  std::array<unsigned char, 32> key{};
  std::memcpy(key.data(), wiped.text.data(), key.size());
  // Checks the scalar and works out the public point and address once.
  std::optional<WalletKey> out = wallet_key_from_bytes(key);
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

Result<LighterKeys> lighter_keys(const FuturesSession& session) {
  LighterKeys keys;
  std::optional<std::int64_t> account = parse_decimal_int<std::int64_t>(trim_unicode_space(session.api_key));
  if (!account) return message("Account index должен быть числом (Lighter → API keys)");
  keys.account_index = *account;

  std::optional<std::uint64_t> index = parse_decimal_int<std::uint64_t>(trim_unicode_space(session.api_pass));
  if (!index || *index > 254) return message("API key index — число от 0 до 254");
  keys.api_key_index = static_cast<std::uint8_t>(*index);

  std::string_view hex = strip_0x(trim_unicode_space(session.api_secret));
  std::optional<std::string> bytes;
  if (hex.size() == 80) bytes = decode_hex(hex, false);
  if (!bytes) return message("приватный ключ API Lighter — 80 hex-символов");
  WipedText raw{std::move(*bytes)};

  WipedMpz key, order;
  mpz_import(key.z, raw.text.size(), -1, 1, 0, 0, raw.text.data());  // little-endian bytes
  mpz_set_str(order.z, kLighterOrder, 10);
  mpz_mod(key.z, key.z, order.z);
  std::size_t written = 0;
  mpz_export(keys.private_key.data(), &written, -1, 1, 0, 0, key.z);  // below 2^320: at most 40 bytes
  return keys;
}

Result<std::uint64_t> edgex_account_id(const FuturesSession& session) {
  const std::vector<std::string> fields = split_key_fields(session.api_pass, 3);
  std::optional<std::uint64_t> id = parse_decimal_int<std::uint64_t>(fields[1]);
  if (!id) return message("Account ID должен быть числом (EdgeX → API)");
  return *id;
}

Result<std::uint64_t> grvt_account_id(const FuturesSession& session) {
  std::optional<std::uint64_t> id = parse_decimal_int<std::uint64_t>(trim_unicode_space(session.api_pass));
  if (!id) return message("Trading account ID должен быть числом (Grvt → API keys)");
  return *id;
}

std::optional<std::array<unsigned char, 32>> zklink_key_from_seeds(std::string_view text) {
  std::optional<std::string> bytes = decode_hex(strip_0x(trim_unicode_space(text)), false);
  if (!bytes || bytes->size() < 32) return std::nullopt;
  WipedText seeds{std::move(*bytes)};
  // zkLink's own derivation, which ApexOmni's client runs on these bytes:
  // the seeds are hashed and the result hashed again before the first range
  // check, so the key is at least the second hash. One hash fewer is another
  // key, and the venue refuses every order it signs.
  Digest32 first = sha256(seeds.text);
  Digest32 h = sha256(digest_bytes(first));
  OPENSSL_cleanse(first.data(), first.size());
  // Big-endian order is the byte order of the arrays.
  while (!std::lexicographical_compare(h.begin(), h.end(), kBabyJubjubOrder.begin(), kBabyJubjubOrder.end()))
    h = sha256(digest_bytes(h));
  return h;
}
