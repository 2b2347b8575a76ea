// The venue catalogue: the 55 venue ids the terminal knows, each with its
// display name, badge tag and market kind, and the small per-venue facts that
// several modules share. Everything here is static data or pure, and may be
// called from any thread; the symbol table alone has state (behind a mutex).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// One value per venue id, in the order of the venue table. The text id
// becomes a Venue once, at the edge; operations then switch over every value
// (no default:), so -Wswitch names each place a new venue must fill in.
enum class Venue : std::uint8_t {
  binance_usdm,
  binance_coinm,
  binance_spot,
  binance_margin,
  aster_usdm,
  aster_spot,
  bybit_linear,
  bybit_spot,
  okx_swap,
  okx_spot,
  bitget_usdt,
  bitget_spot,
  gate_usdt,
  gate_spot,
  mexc_usdt,
  mexc_spot,
  kucoin_usdt,
  kucoin_spot,
  bingx_swap,
  bingx_spot,
  kraken_perp,
  kraken_spot,
  cdc_perp,
  cdc_spot,
  htx_linear,
  htx_spot,
  bitfinex_perp,
  bitfinex_spot,
  whitebit_usdt,
  whitebit_spot,
  upbit_krw,
  bithumb_krw,
  phemex_usdt,
  phemex_spot,
  blofin_usdt,
  bitunix_usdt,
  bitunix_spot,
  weex_usdt,
  weex_spot,
  xt_usdt,
  xt_spot,
  lbank_usdt,
  lbank_spot,
  ourbit_usdt,
  ourbit_spot,
  coinw_usdt,
  coinw_spot,
  orangex_usdt,
  hyperliquid,
  hl_spot,
  lighter_perp,
  edgex_perp,
  grvt_perp,
  apex_usdt,
  borvex,
};

inline constexpr std::size_t kVenueCount = 55;

// One row of the venue table. The texts are static: a row lives as long as
// the program, so callers may keep its id ("the table's own text of the id").
struct VenueInfo {
  std::string_view id;    // "okx_swap"
  std::string_view name;  // display name: a new connection's name, log lines
  std::string_view tag;   // two letters of the badge, unique per row
  char kind;              // 'F' futures, 'S' spot
  bool tradable;          // false: connections of this venue are view-only
};

// The 55 rows in table order; row i describes Venue(i).
std::span<const VenueInfo> venue_table();

// The row whose id equals `id` byte for byte, or nullptr.
const VenueInfo* venue_info(std::string_view id);
const VenueInfo& venue_info(Venue v);

// The Venue of a text id (exact bytes), or none.
std::optional<Venue> venue_from_id(std::string_view id);
// The table's own text of the id.
std::string_view venue_id(Venue v);

// True for every venue traded through a user connection with API keys: all
// ids of the table but "borvex". False for ids not in the table.
bool is_listed_venue(std::string_view id);

// The short name that begins the venue's status lines and messages ("OKX",
// "OKX Spot", "HyperLiquid Spot", "Binance COIN-M"). For an id not in the
// table, the id itself (a view of the argument).
std::string_view venue_short_name(Venue v);
std::string_view venue_short_name(std::string_view id);

// Whether the venue's private account events arrive on a stream of our own.
// The venues without one are polled by the 3-second refresh instead; Bitget
// in its unified-account mode (`bitget_unified`) is one of them. Ids not in
// the table count as streamed.
bool has_user_stream(std::string_view id, bool bitget_unified);

// Whether the venue runs a private stream even where has_user_stream says it
// is polled (and for spot ids, which are always polled): a session's stream
// is started when either is true. False for ids not in the table.
bool has_user_stream_extra(std::string_view id);

// Coins of `count` Binance COIN-M contracts at `price`: each contract is worth
// 100 USD when the symbol begins with "BTCUSD" and 10 USD otherwise. 0 when
// the price is not above 0.
double coinm_contract_value(std::string_view symbol, double count, double price);

// The process-wide table of one number per symbol text: the Phemex spot
// quantity scale, filled by the Phemex spot instrument load. 1e8 for a
// symbol without an entry. Both lock the table only for the look-up.
double symbol_table_value(std::string_view symbol);
void set_symbol_table_value(std::string_view symbol, double value);
