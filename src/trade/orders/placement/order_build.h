// The pure half of order placement: from the caller's inputs and what the
// earlier steps read (a mode, a lot size, a nonce) to the method, path,
// query and body of each request, without sending. The placement's
// coroutines run these between their awaits; the tests and the benchmark
// call them directly. Each reads the session only under its caches' own
// locks, for one look-up, and draws its ids from the session's atomics.
#pragma once

#include "shell/result.h"
#include "trade/sign/lighter/gfp5.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/orders/placement/placement.h"
#include "trade/sign/order_values.h"
#include "trade/session/session.h"
#include "trade/sign/venue_meta.h"
#include "trade/sign/wallet_key.h"
#include "trade/sign/zklink/zklink_sign.h"

#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The derived values of one placement, worked out once before the venue's
// branch. Views of the caller's texts, which outlive it.
struct OrderBasics {
  std::string_view symbol;
  std::string_view price;
  std::string_view quantity;
  std::uint32_t leverage = 0;
  bool is_buy = false;
  double quantity_number = 0;  // 0 when the text does not read
  double price_number = 0;     // 0 when the text does not read
  std::optional<ContractSpec> contract;  // the contract table's entry, none when missing
  std::string contracts;       // format_contract_qty's text
  std::int64_t whole = 0;      // the contracts text read back, rounded half away
};
OrderBasics order_basics(const FuturesSession& session, std::string_view symbol, std::string_view price,
                         std::string_view quantity, std::uint32_t leverage, bool is_buy);

// One request before signing, as send_venue_request takes it.
struct VenueCall {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
};

using BuildCall = Result<VenueCall> (*)(FuturesSession& session, const OrderBasics& order);

enum class Road { single, bitget, coinw, xt, apex, grvt, edgex, hyperliquid, lighter, unsupported };

// The road of a venue id, and for Road::single its one request.
struct OrderRoute {
  Road road = Road::unsupported;
  BuildCall build = nullptr;
};
OrderRoute order_route(Venue venue);

// "нет данных контракта {symbol} на {venue id}": the symbol has no entry in
// the contract table, so its coins cannot become contracts.
Error no_contract_data(const FuturesSession& session, std::string_view symbol);
// "{venue}: размер {quantity} меньше шага биржи".
Error size_below_step(const FuturesSession& session, std::string_view quantity);
// Whether a size text names more than 0 (contracts, coins).
bool is_positive_size(std::string_view text);
// A price a venue sent as a number or as a decimal text, when it is finite
// and above 0; none for a missing value, any other kind, a text that does
// not read whole ("abc", "inf", "1e400") and for 0 or less. The wallet
// venues' market orders are priced from it: a 0 would sign a giveaway.
std::optional<double> positive_number(const json::value* v);
// The order's contracts text is its size: the symbol needs its contract
// table entry, and the text more than 0.
Result<> contracts_ready(const FuturesSession& session, const OrderBasics& order);

// Bitget's order as a request.
VenueCall bitget_call(bool unified, bool hedge, const OrderBasics& order);
// One XT leg: `count` contracts on `position_side`, the order's own side.
VenueCall xt_leg_call(const OrderBasics& order, std::int64_t count, std::string_view position_side);
// CoinW's close of `units` of the opposite position, and its opening order.
VenueCall coinw_close_call(const OrderBasics& order, std::string_view position_id, std::int64_t units);
VenueCall coinw_open_call(const OrderBasics& order, std::int64_t units);

// ---- the readers of the builders' intermediate replies --------------------
// Each takes any JSON without failing; none (or the error) is the refusal.

// "last_trade_price" of the first "order_book_details" row, above 0.
std::optional<double> lighter_last_trade_price(const json::value& reply);
// "oraclePrice" of the first row of edgeX's ticker "data", above 0.
std::optional<double> edgex_oracle_price(const json::value& reply);
// ApexOmni's "worstPrice" text when it reads as a number above 0.
std::optional<std::string> apex_worst_price(const json::value& reply);
// The exchange endpoint's reply (status and body, already valid UTF-8) read
// as post_hl_exchange reads it.
Result<json::value> read_hl_exchange_reply(int status, std::string_view body);

// ---- Hyperliquid ----------------------------------------------------------

// The exchange body of the action signed at `nonce`: "action", "nonce",
// "signature", "vaultAddress" null, sorted, also inside the action.
std::string hl_exchange_request_body(const WalletKey& key, const HlValue& action, std::uint64_t nonce);

// ---- GRVT -----------------------------------------------------------------

struct GrvtOrderParts {
  std::string_view symbol;
  std::string_view size;   // the text that is signed and sent
  std::string_view price;  // "0" for a market order
  std::uint64_t sub_account_id = 0;
  std::uint64_t asset_id = 0;
  std::uint32_t base_decimals = 0;
  bool is_buy = false;
  bool reduce_only = false;
  bool is_market = false;
  std::uint32_t nonce = 0;
  std::int64_t expiration_ns = 0;
  std::uint64_t client_order_id = 0;
};
// The size text cut, not rounded, to `decimals` fraction digits: the text the
// venue's integer size stands for.
std::string cut_decimal_text(std::string_view text, std::uint32_t decimals);
// {"order": {...}} with its signature, sorted.
std::string grvt_order_body(const WalletKey& key, const GrvtOrderParts& parts);
// place_grvt_order's body: the checks, the texts, the nonce and client id
// drawn from the session, the signature.
Result<std::string> grvt_order_request(FuturesSession& session, std::string_view symbol, std::string_view price,
                                       double quantity, bool is_buy, bool reduce_only, bool is_market);

// ---- edgeX ----------------------------------------------------------------

struct EdgexOrderParts {
  std::uint64_t account_id = 0;
  const EdgexOrderMeta* meta = nullptr;
  std::string_view size;
  std::string_view working_price;  // the price signed in the L2 fields
  std::string_view sent_price;     // "price": "0" for a market order
  std::string_view client_order_id;
  std::int64_t l2_expiry_ms = 0;
  bool is_buy = false;
  bool reduce_only = false;
  bool is_market = false;
};
// The order body, every member a string but "reduceOnly"; the signer's
// refusal as it is.
Result<std::string> edgex_order_body(const WalletKey& key, const EdgexOrderParts& parts);
// The body after the working price: the client order id drawn from the
// session and the L2 expiry of its local clock.
Result<std::string> edgex_order_request(FuturesSession& session, const EdgexOrderMeta& meta, std::uint64_t account_id,
                                        std::string_view size, std::string_view working_price,
                                        std::string_view price, bool is_buy, bool reduce_only, bool is_market);
// ceil(10 oracle / t) t with the tick text's decimals, t the tick (0.1 when
// it does not read as a positive number).
std::string edgex_market_buy_price(double oracle, std::string_view tick_size);

// ---- ApexOmni -------------------------------------------------------------

struct ApexOrderParts {
  std::string_view market_symbol;  // the venue's own name ("BTC-USDT")
  bool is_buy = false;
  bool is_market = false;
  std::string_view size;
  std::string_view price;
  std::string_view limit_fee;
  std::int64_t expiration_ms = 0;
  std::string_view client_id;
  std::string_view signature;
  bool reduce_only = false;
};
// The order form in the venue's field order, values as they are.
std::string apex_order_form(const ApexOrderParts& parts);
// The form after the configuration and the price: the client id drawn from
// the session, the zkLink signature, the fee ceiling and the expiration of
// the local second.
Result<std::string> apex_order_request(FuturesSession& session, const ZklinkKey& key, const ApexConfig& config,
                                       const ApexSymbol& market, std::string_view size, std::string_view price,
                                       bool is_buy, bool reduce_only, bool is_market);
// ceil(size x price x taker x 10^6) / 10^6 with 6 decimals.
std::string apex_limit_fee(std::string_view size, std::string_view price, double taker_fee_rate);

// ---- Lighter --------------------------------------------------------------

inline constexpr std::uint64_t kLighterCreateOrder = 14;

// One create-order transaction; every member but the signature an integer.
struct LighterOrderTx {
  std::int64_t account_index = 0;
  std::uint8_t api_key_index = 0;
  std::int64_t market_index = 0;
  std::int64_t client_order_index = 0;
  std::int64_t base_amount = 0;
  std::int64_t price = 0;
  bool is_ask = false;
  bool is_market = false;  // "Type" 1, "TimeInForce" 0
  bool reduce_only = false;
  std::int64_t trigger_price = 0;
  std::int64_t order_expiry = 0;
  std::int64_t expired_at = 0;
  std::int64_t nonce = 0;
};
// The twelve values in hash order: account, key index, market, client index,
// base amount, price, is ask, type, time in force, reduce only, trigger
// price, order expiry.
std::array<std::uint64_t, 12> lighter_hash_fields(const LighterOrderTx& tx);
Quintic lighter_order_digest(const LighterOrderTx& tx);
// The fifteen members as compact sorted JSON, flags as 0 and 1, "Sig" the
// base64 text of the signature.
std::string lighter_tx_info(const LighterOrderTx& tx, const LighterSignature& sig);
// "tx_type=14&tx_info=" and the percent-encoded text.
std::string lighter_tx_body(std::string_view tx_info);
// The submission's body once the nonce is in `tx`: the expiry of the local
// clock, the digest, the signature and the form.
std::string lighter_signed_body(const FuturesSession& session, LighterOrderTx& tx, const Scalar40& private_key);
