/*
 * Builds a connection's session and answers small questions from its caches. Creation resolves the
 * id text to a venue and the venue to its signing family, and gives nullptr if either step fails;
 * the fields are then filled before the pointer is returned. The look-ups run inside a slot's read
 * callback and return copies, so no result refers into a cache after the read ends. The name
 * look-ups never report a miss: they fall back to a text made from their argument.
 */
#include "trade/session/session.h"

#include "net/proxy.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/sign/sign.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

// Each family returned here maps to itself, so applying the function twice changes nothing. The
// family selects the MAC key state and the shared request stamp, so moving a venue to another
// family changes both.
std::optional<Venue> session_family(Venue venue) {
  switch (venue) {
    // Futures venues that are their own family.
    case Venue::bitget_usdt:
    case Venue::okx_swap:
    case Venue::gate_usdt:
    case Venue::bingx_swap:
    case Venue::kucoin_usdt:
    case Venue::blofin_usdt:
    case Venue::bitunix_usdt:
    case Venue::phemex_usdt:
    case Venue::xt_usdt:
    case Venue::htx_linear:
    case Venue::whitebit_usdt:
    case Venue::kraken_perp:
    case Venue::cdc_perp:
    case Venue::mexc_usdt:
    case Venue::orangex_usdt:
    case Venue::hyperliquid:
    case Venue::binance_coinm:
    case Venue::bitfinex_perp:
    case Venue::weex_usdt:
    case Venue::grvt_perp:
    case Venue::edgex_perp:
    case Venue::apex_usdt:
    case Venue::lighter_perp:
    case Venue::coinw_usdt:
    // Spot venues with signing rules of their own.
    case Venue::kraken_spot:
    case Venue::coinw_spot:
    case Venue::xt_spot:
    case Venue::upbit_krw:
    case Venue::lbank_spot: return venue;
    // Spot markets signed like their futures sibling.
    case Venue::okx_spot: return Venue::okx_swap;
    case Venue::bitget_spot: return Venue::bitget_usdt;
    case Venue::gate_spot: return Venue::gate_usdt;
    case Venue::kucoin_spot: return Venue::kucoin_usdt;
    case Venue::bingx_spot: return Venue::bingx_swap;
    case Venue::cdc_spot: return Venue::cdc_perp;
    case Venue::htx_spot: return Venue::htx_linear;
    case Venue::whitebit_spot: return Venue::whitebit_usdt;
    case Venue::bitfinex_spot: return Venue::bitfinex_perp;
    case Venue::hl_spot: return Venue::hyperliquid;
    case Venue::weex_spot: return Venue::weex_usdt;
    case Venue::phemex_spot: return Venue::phemex_usdt;
    case Venue::bitunix_spot: return Venue::bitunix_usdt;
    // Bithumb speaks Upbit's JWT dialect.
    case Venue::bithumb_krw: return Venue::upbit_krw;
    // Traded by the direct Binance-family, Bybit, LBank and Borvex clients.
    VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The wallet-signed venues keep their secp256k1 key in the api-secret
// (Hyperliquid, GRVT) or in the third api-pass field (edgeX). Read from the
// untrimmed texts: parse_wallet_key trims on its own.
std::optional<WalletKey> session_wallet_key(Venue venue, std::string_view api_secret,
                                            std::string_view api_pass) {
  // This tests the venue and not its family, which is why hl_spot is listed beside hyperliquid.
  if (venue == Venue::hyperliquid || venue == Venue::hl_spot || venue == Venue::grvt_perp)
    return parse_wallet_key(api_secret);
  // split_key_fields returns exactly 3 fields and splits from the right, so index 2 always exists:
  // "a|b|c" gives "c", and a text without a bar is itself the third field.
  if (venue == Venue::edgex_perp) return parse_wallet_key(split_key_fields(api_pass, 3)[2]);
  return std::nullopt;
}

}  // namespace

SessionPtr new_futures_session(std::string_view id, std::string_view api_key, std::string_view api_secret,
                               std::string_view api_pass) {
  std::optional<Venue> venue = venue_from_id(id);
  if (!venue) return nullptr;
  std::optional<Venue> family = session_family(*venue);
  if (!family) return nullptr;

  auto session = std::make_shared<FuturesSession>();
  session->venue = *venue;
  session->family = *family;
  // These views point at the table's text and not at the `id` argument, whose storage may be gone
  // once this call returns.
  session->venue_id = venue_id(*venue);
  session->family_id = venue_id(*family);
  session->display_name = venue_info(*venue).name;
  // The connection's own id chooses the proxy, not its family's.
  session->http = http_client(proxy_for(session->venue_id));
  // Trimming comes before the stamp look-up and the MAC set-up below, which use the stored texts:
  // a pasted trailing space would otherwise select another stamp or key the MAC differently.
  session->api_key = std::string(trim_unicode_space(api_key));
  session->api_secret = std::string(trim_unicode_space(api_secret));
  session->api_pass = std::string(trim_unicode_space(api_pass));
  switch (session->family) {
    // The venues that refuse a nonce not larger than the key's last.
    case Venue::kraken_perp:
    case Venue::kraken_spot:
    case Venue::bitfinex_perp:
    // The stamp goes by family and key text. bitfinex_perp and bitfinex_spot with one key share a
    // stamp, while kraken_perp and kraken_spot are separate families and have one each.
    case Venue::whitebit_usdt: session->key_last_request_ms = key_request_stamp(session->family, session->api_key); break;
    default: break;
  }
  // Keyed once here; each request copies the key state.
  session->mac = family_mac(*family, session->api_secret);
  session->wallet_key = session_wallet_key(*venue, api_secret, api_pass);
  session->clock = now_ms;
  return session;
}

// A plain write with no lock or atomic, so it would race with readers once other tasks hold the
// session.
void set_bitget_mode(FuturesSession& session, BitgetMode mode) { session.bitget_mode = mode; }

// Two calls in the same millisecond still differ, because the counter moves on and XOR with a
// constant keeps different counts different. Count 0 ends in 7c15 and count 1 in 7c14.
std::string unique_hex_id(FuturesSession& session) {
  const std::uint64_t ms = static_cast<std::uint64_t>(session.local_ms());
  const std::uint64_t n = session.id_counter.fetch_add(1, std::memory_order_relaxed);
  return fmt::format("{:016x}{:016x}", ms, n ^ 0x9e3779b97f4a7c15ULL);
}

// Shares its counter with unique_hex_id, so ids from here can skip numbers. The first call on a
// new session gives 1 if no hex id was made before it.
std::uint64_t next_request_id(FuturesSession& session) {
  return session.id_counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

ContractSpec symbol_contract_spec(const FuturesSession& session, std::string_view symbol) {
  return session.contract_specs.read([&](const TextMap<ContractSpec>& specs) {
    // TextMap compares with std::less<>, so the string_view is looked up without building a
    // std::string.
    auto it = specs.find(symbol);
    return it == specs.end() ? ContractSpec{} : it->second;
  });
}

std::optional<ContractSpec> find_contract(const FuturesSession& session, std::string_view symbol) {
  // The return type is spelled out because the two returns, nullopt and a ContractSpec, would not
  // deduce to one type.
  return session.contract_specs.read([&](const TextMap<ContractSpec>& specs) -> std::optional<ContractSpec> {
    auto it = specs.find(symbol);
    if (it == specs.end()) return std::nullopt;
    return it->second;
  });
}

// Before the metadata is loaded, or for an id it does not list, the id itself comes back, so the
// result may be a number and not a name.
std::string edgex_contract_name(const FuturesSession& session, std::string_view contract_id) {
  return session.edgex_meta.read([&](const std::optional<EdgexMetadata>& meta) {
    if (meta)
      for (const EdgexContract& c : meta->contracts)
        if (c.contract_id == contract_id) return c.contract_name;
    return std::string(contract_id);
  });
}

std::string lighter_market_symbol(const FuturesSession& session, std::uint64_t market_id) {
  return session.lighter_markets.read([&](const TextMap<LighterMarket>& markets) {
    // The map is keyed by symbol, so finding an id means scanning it. An unknown market 7 gives
    // "7".
    for (const auto& [symbol, market] : markets)
      if (market.market_id == market_id) return symbol;
    return std::to_string(market_id);
  });
}

// Prefers the configured cross_symbol of the exact venue symbol. Without a match the dashes are
// dropped, so "BTC-USDT" becomes "BTCUSDT".
std::string apex_symbol_name(const FuturesSession& session, std::string_view venue_symbol) {
  std::optional<std::string> known = session.apex_config.read([&](const std::optional<ApexConfig>& config) {
    std::optional<std::string> out;
    if (config)
      for (const ApexSymbol& s : config->symbols)
        if (s.symbol == venue_symbol) {
          out = s.cross_symbol;
          break;
        }
    return out;
  });
  if (known) return std::move(*known);
  std::string plain(venue_symbol);
  std::erase(plain, '-');
  return plain;
}

// Only the two exact texts change the mode. Any other text, or a value that is not a string,
// leaves the last known mode in place, so a session that has learned nothing stays at unknown.
void remember_position_mode(FuturesSession& session, const json::value& value) {
  const json::string* text = value.if_string();
  if (!text) return;
  if (*text == "hedge_mode") session.position_mode.set(PositionMode::hedge);
  else if (*text == "one_way_mode") session.position_mode.set(PositionMode::one_way);
}

// BitgetMode::Auto counts as not unified, and the mode is ignored for venues other than these two.
bool uses_bitget_unified(const FuturesSession& session) {
  return (session.venue == Venue::bitget_usdt || session.venue == Venue::bitget_spot) &&
         session.bitget_mode == BitgetMode::Unified;
}

bool has_user_stream(const FuturesSession& session) {
  // Calls the overload that takes the venue's id text and the unified flag; the id is the
  // connection's own, not its family's.
  return has_user_stream(session.venue_id, uses_bitget_unified(session));
}
