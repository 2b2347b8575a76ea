// The futures session: the per-connection state of every connection that
// trades through the generic venue rules (futures venues and the spot
// markets signed the same way). Built once when the connection's client is
// built, shared by every task of that connection, never persisted.
//
// Threads: immutable fields are read without locks. Each cache has its own
// lock, held only for the look-up or update, never across a network wait;
// the one nesting allowed is login_token, then login_account_id. The clock
// offset and the two counters are atomic.
#pragma once

#include "keys/connection.h"
#include "net/http_client.h"
#include "shell/keyed_mac.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/session/async_lock.h"
#include "trade/sign/venue_meta.h"
#include "trade/sign/wallet_key.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

enum class PositionMode : std::uint8_t { one_way = 0, hedge = 1, unknown = 2 };

// Per instrument: the contract size in coins and the decimals of the
// quantity step counted in contracts.
struct ContractSpec {
  std::int64_t size_decimals = 8;
  double contract_size = 1.0;
};

struct HlAsset {
  std::uint64_t index = 0;
  std::uint32_t size_decimals = 0;
};

// GRVT signs an order's asset by the instrument's hash, read as 64 bits.
struct GrvtInstrument {
  std::uint64_t hash = 0;  // 0 when the hash did not read
  std::int64_t base_decimals = 0;
};

struct LighterMarket {
  std::uint64_t market_id = 0;
  std::uint32_t price_decimals = 0;
  std::uint32_t size_decimals = 0;
};

struct SideHolding {
  double long_qty = 0;
  double short_qty = 0;
};

// The GRVT session cookie or the OrangeX access token, reused while the
// session's clock is before `expiry_ms`.
struct LoginToken {
  std::string token;
  std::int64_t expiry_ms = 0;
};

// The Lighter read token and its expiry in Unix seconds.
struct LighterToken {
  std::string token;
  std::int64_t expiry_s = 0;
};

template <class V>
using TextMap = std::map<std::string, V, std::less<>>;

struct FuturesSession {
  // Immutable once the session is shared.
  Venue venue{};
  Venue family{};
  std::string_view venue_id;      // the venue table's own text
  std::string_view family_id;     // the table's text of the family
  std::string_view display_name;  // the venue's display name
  std::string api_key;
  std::string api_secret;
  std::string api_pass;
  // The family's HMAC key state (family_mac of the secret), set up once;
  // wiped with the session.
  KeyedMac mac;
  std::shared_ptr<HttpClient> http;
  std::optional<WalletKey> wallet_key;
  BitgetMode bitget_mode = BitgetMode::Auto;  // set by the client builder before sharing
  // Local Unix ms; now_ms unless a test replaced it before sharing.
  std::function<std::int64_t()> clock;

  // Server time minus local time, ms; 0 until synchronised.
  std::atomic<std::int64_t> time_offset_ms{0};
  std::atomic<std::int64_t> last_request_ms{0};
  // The last request stamp of the API key, shared by every session of the
  // key in the process, for the venues that want a nonce larger than the
  // key's last (Bitfinex, Kraken, WhiteBIT; set at creation; null elsewhere:
  // last_request_ms above): a perpetual and a spot session of one
  // account-wide key must never send the same one.
  std::shared_ptr<std::atomic<std::int64_t>> key_last_request_ms;
  std::atomic<std::uint64_t> id_counter{0};

  SharedSlot<PositionMode> position_mode{PositionMode::unknown};
  SharedSlot<TextMap<ContractSpec>> contract_specs;
  SharedSlot<std::set<std::string, std::less<>>> watched_symbols;
  SharedSlot<TextMap<std::string>> coinw_position_ids;  // "cw:{symbol}:{long|short}" -> id
  SharedSlot<TextMap<SideHolding>> side_holdings;       // symbol, or "cw:{symbol}"
  SharedSlot<LoginToken> login_token;
  SharedSlot<std::string> login_account_id;
  SharedSlot<std::optional<EdgexMetadata>> edgex_meta;
  SharedSlot<std::optional<ApexConfig>> apex_config;
  SharedSlot<TextMap<HlAsset>> hl_assets;
  SharedSlot<TextMap<GrvtInstrument>> grvt_instruments;
  SharedSlot<TextMap<LighterMarket>> lighter_markets;
  SharedSlot<LighterToken> lighter_token;
  // Held from a Lighter transaction's nonce read to its submission's reply
  // (orders, cancels, leverage): two transactions in flight on one key would
  // read the same nonce, and the venue would refuse the second.
  AsyncLock lighter_tx_lock;
  SharedSlot<TextMap<double>> coinw_lot_sizes;

  std::int64_t local_ms() const { return clock ? clock() : 0; }
};

using SessionPtr = std::shared_ptr<FuturesSession>;

// The signing family of a venue, or none for the 12 ids without a session
// (binance_usdm, bybit_linear, mexc_spot, lbank_usdt, ...).
std::optional<Venue> session_family(Venue venue);

// A new session for the venue id (exact text), or nullptr for an id without
// one. Credentials are trimmed of Unicode white space; the wallet key is read
// for hyperliquid, hl_spot, grvt_perp (api-secret) and edgex_perp (third
// field of api-pass); its absence is reported later by whoever needs it.
SessionPtr new_futures_session(std::string_view venue_id, std::string_view api_key,
                               std::string_view api_secret, std::string_view api_pass);
// The client builder's setter, called before the session is shared.
void set_bitget_mode(FuturesSession& session, BitgetMode mode);

// 32 lower-case hex digits: local ms as 16, then the counter before its
// increment XOR 0x9e3779b97f4a7c15 as 16.
std::string unique_hex_id(FuturesSession& session);
// The id counter after its increment (Crypto.com and OrangeX request ids).
std::uint64_t next_request_id(FuturesSession& session);

ContractSpec symbol_contract_spec(const FuturesSession& session, std::string_view symbol);
// The contract table's entry of the symbol (exact text), or none when
// connecting did not load it: for a reader that must not show a count of
// contracts as coins, where symbol_contract_spec would give (8, 1.0).
std::optional<ContractSpec> find_contract(const FuturesSession& session, std::string_view symbol);
std::string edgex_contract_name(const FuturesSession& session, std::string_view contract_id);
std::string lighter_market_symbol(const FuturesSession& session, std::uint64_t market_id);
std::string apex_symbol_name(const FuturesSession& session, std::string_view venue_symbol);
void remember_position_mode(FuturesSession& session, const json::value& value);
bool uses_bitget_unified(const FuturesSession& session);
bool has_user_stream(const FuturesSession& session);

// The venue's clock: local ms plus the offset.
std::int64_t venue_now_ms(const FuturesSession& session);
// Strictly increasing over every call on every session of the session's
// API key, from any thread: the venue's clock, or one past the key's last
// stamp when the clock has not moved on.
std::int64_t next_request_ms(FuturesSession& session);

// The stamp every session of `api_key` at the venue of `family` shares (a
// perpetual and a spot id of one family are one account): one per family and
// key text for the life of the process. Thread-safe.
std::shared_ptr<std::atomic<std::int64_t>> key_request_stamp(Venue family, std::string_view api_key);
// Measures the server-time offset; never fails, never logs.
net::awaitable<void> sync_server_time(SessionPtr session);
net::awaitable<void> resync_server_time(SessionPtr session);
