#include "venues/venue.h"

#include <array>
#include <map>
#include <mutex>
#include <string>

namespace {

// Display names are the add-connection picker's exchange name and market
// label. Every row has a tag of its own, so a badge ("BN F", "BC F") tells
// two markets of one exchange apart even where their kinds agree (Binance
// USDT and COIN-M futures, Binance spot and margin). An exchange's USDT
// futures row, or its only row, keeps the exchange's picker tag.
constexpr std::array<VenueInfo, kVenueCount> kVenues = {{
    {"binance_usdm", "Binance USDT Futures", "BN", 'F', true},
    {"binance_coinm", "Binance COIN-M Futures", "BC", 'F', true},
    {"binance_spot", "Binance Spot", "BS", 'S', true},
    {"binance_margin", "Binance Margin", "BM", 'S', true},
    {"aster_usdm", "AsterDex Futures", "AS", 'F', true},
    {"aster_spot", "AsterDex Spot", "AT", 'S', true},
    {"bybit_linear", "Bybit USDT Perpetual", "BB", 'F', true},
    {"bybit_spot", "Bybit Spot", "BY", 'S', true},
    {"okx_swap", "OKX Futures", "OK", 'F', true},
    {"okx_spot", "OKX Spot", "OS", 'S', true},
    {"bitget_usdt", "Bitget Futures", "BG", 'F', true},
    {"bitget_spot", "Bitget Spot", "GB", 'S', true},
    {"gate_usdt", "Gate Futures", "GT", 'F', true},
    {"gate_spot", "Gate Spot", "GS", 'S', true},
    {"mexc_usdt", "MEXC Futures", "MX", 'F', true},
    {"mexc_spot", "MEXC Spot", "MS", 'S', true},
    {"kucoin_usdt", "KuCoin USDT Futures", "KC", 'F', true},
    {"kucoin_spot", "KuCoin Spot", "KS", 'S', true},
    {"bingx_swap", "BingX Futures", "BX", 'F', true},
    {"bingx_spot", "BingX Spot", "XB", 'S', true},
    {"kraken_perp", "Kraken Futures", "KR", 'F', true},
    {"kraken_spot", "Kraken Spot", "KP", 'S', true},
    {"cdc_perp", "Crypto.com Futures", "CC", 'F', true},
    {"cdc_spot", "Crypto.com Spot", "CS", 'S', true},
    {"htx_linear", "HTX Futures", "HT", 'F', true},
    {"htx_spot", "HTX Spot", "HX", 'S', true},
    {"bitfinex_perp", "Bitfinex Futures", "BI", 'F', true},
    {"bitfinex_spot", "Bitfinex Spot", "FS", 'S', true},
    {"whitebit_usdt", "Whitebit Futures", "WB", 'F', true},
    {"whitebit_spot", "Whitebit Spot", "WS", 'S', true},
    {"upbit_krw", "UpBit Spot KRW", "UP", 'S', true},
    {"bithumb_krw", "Bithumb Spot KRW", "BH", 'S', true},
    {"phemex_usdt", "Phemex Futures", "PH", 'F', true},
    {"phemex_spot", "Phemex Spot", "PS", 'S', true},
    {"blofin_usdt", "Blofin Futures", "BF", 'F', true},
    {"bitunix_usdt", "Bitunix Futures", "BU", 'F', true},
    {"bitunix_spot", "Bitunix Spot", "US", 'S', true},
    {"weex_usdt", "WEEX Futures", "WX", 'F', true},
    {"weex_spot", "WEEX Spot", "WE", 'S', true},
    {"xt_usdt", "XT Futures", "XT", 'F', true},
    {"xt_spot", "XT Spot", "XS", 'S', true},
    {"lbank_usdt", "LBank Futures", "LB", 'F', true},
    {"lbank_spot", "LBank Spot", "LS", 'S', true},
    // No trading client is built for Ourbit futures yet: view only until then.
    {"ourbit_usdt", "Ourbit Futures", "OB", 'F', false},
    {"ourbit_spot", "Ourbit Spot", "OU", 'S', true},
    {"coinw_usdt", "CoinW Futures", "CW", 'F', true},
    {"coinw_spot", "CoinW Spot", "CN", 'S', true},
    {"orangex_usdt", "OrangeX Futures", "OX", 'F', true},
    {"hyperliquid", "HyperLiquid Futures", "HL", 'F', true},
    {"hl_spot", "HyperLiquid Spot", "HS", 'S', true},
    {"lighter_perp", "Lighter Futures", "LT", 'F', true},
    {"edgex_perp", "EdgeX Futures", "EX", 'F', true},
    {"grvt_perp", "Grvt Futures", "GV", 'F', true},
    {"apex_usdt", "ApexOmni Futures", "AP", 'F', true},
    {"borvex", "Borvex Futures", "BV", 'F', true},
}};

static_assert(static_cast<std::size_t>(Venue::borvex) + 1 == kVenueCount);

// Row i must be Venue(i): venue_id and venue_info(Venue) index the table.
constexpr bool rows_match_enum() {
  return kVenues[static_cast<std::size_t>(Venue::binance_usdm)].id == "binance_usdm" &&
         kVenues[static_cast<std::size_t>(Venue::upbit_krw)].id == "upbit_krw" &&
         kVenues[static_cast<std::size_t>(Venue::orangex_usdt)].id == "orangex_usdt" &&
         kVenues[static_cast<std::size_t>(Venue::borvex)].id == "borvex";
}
static_assert(rows_match_enum());

// Look-ups stop at the first equal id, and the badge is all a user sees of a
// row: a repeated id or tag would silently hide a venue.
constexpr bool ids_and_tags_unique() {
  for (std::size_t i = 0; i < kVenues.size(); ++i) {
    const std::string_view tag = kVenues[i].tag;
    if (tag.size() != 2 || tag[0] < 'A' || tag[0] > 'Z' || tag[1] < 'A' || tag[1] > 'Z') return false;
    if (kVenues[i].kind != 'F' && kVenues[i].kind != 'S') return false;
    for (std::size_t j = i + 1; j < kVenues.size(); ++j) {
      if (kVenues[i].id == kVenues[j].id || tag == kVenues[j].tag) return false;
    }
  }
  return true;
}
static_assert(ids_and_tags_unique());

}  // namespace

std::span<const VenueInfo> venue_table() { return kVenues; }

std::optional<Venue> venue_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kVenues.size(); ++i) {
    if (kVenues[i].id == id) return static_cast<Venue>(i);
  }
  return std::nullopt;
}

const VenueInfo* venue_info(std::string_view id) {
  std::optional<Venue> v = venue_from_id(id);
  return v ? &kVenues[static_cast<std::size_t>(*v)] : nullptr;
}

const VenueInfo& venue_info(Venue v) { return kVenues[static_cast<std::size_t>(v)]; }

std::string_view venue_id(Venue v) { return venue_info(v).id; }

bool is_listed_venue(std::string_view id) {
  std::optional<Venue> v = venue_from_id(id);
  // Borvex trades through the web session of its own site, not through keys.
  return v && *v != Venue::borvex;
}

std::string_view venue_short_name(Venue v) {
  switch (v) {
    case Venue::binance_usdm: return "Binance";
    case Venue::binance_coinm: return "Binance COIN-M";
    case Venue::binance_spot: return "Binance Spot";
    case Venue::binance_margin: return "Binance Margin";
    case Venue::aster_usdm: return "AsterDex";
    case Venue::aster_spot: return "AsterDex Spot";
    case Venue::bybit_linear: return "Bybit";
    case Venue::bybit_spot: return "Bybit Spot";
    case Venue::okx_swap: return "OKX";
    case Venue::okx_spot: return "OKX Spot";
    case Venue::bitget_usdt: return "Bitget";
    case Venue::bitget_spot: return "Bitget Spot";
    case Venue::gate_usdt: return "Gate";
    case Venue::gate_spot: return "Gate Spot";
    case Venue::mexc_usdt: return "MEXC";
    case Venue::mexc_spot: return "MEXC Spot";
    case Venue::kucoin_usdt: return "KuCoin";
    case Venue::kucoin_spot: return "KuCoin Spot";
    case Venue::bingx_swap: return "BingX";
    case Venue::bingx_spot: return "BingX Spot";
    // Kraken's futures platform is a product of its own name.
    case Venue::kraken_perp: return "Kraken Futures";
    case Venue::kraken_spot: return "Kraken Spot";
    case Venue::cdc_perp: return "Crypto.com";
    case Venue::cdc_spot: return "Crypto.com Spot";
    case Venue::htx_linear: return "HTX";
    case Venue::htx_spot: return "HTX Spot";
    case Venue::bitfinex_perp: return "Bitfinex";
    case Venue::bitfinex_spot: return "Bitfinex Spot";
    case Venue::whitebit_usdt: return "Whitebit";
    case Venue::whitebit_spot: return "Whitebit Spot";
    case Venue::upbit_krw: return "UpBit";
    case Venue::bithumb_krw: return "Bithumb";
    case Venue::phemex_usdt: return "Phemex";
    case Venue::phemex_spot: return "Phemex Spot";
    case Venue::blofin_usdt: return "Blofin";
    case Venue::bitunix_usdt: return "Bitunix";
    case Venue::bitunix_spot: return "Bitunix Spot";
    case Venue::weex_usdt: return "WEEX";
    case Venue::weex_spot: return "WEEX Spot";
    case Venue::xt_usdt: return "XT";
    case Venue::xt_spot: return "XT Spot";
    // The LBank futures client calls itself so in its own lines too.
    case Venue::lbank_usdt: return "LBank Futures";
    case Venue::lbank_spot: return "LBank Spot";
    case Venue::ourbit_usdt: return "Ourbit";
    case Venue::ourbit_spot: return "Ourbit Spot";
    case Venue::coinw_usdt: return "CoinW";
    case Venue::coinw_spot: return "CoinW Spot";
    case Venue::orangex_usdt: return "OrangeX";
    case Venue::hyperliquid: return "HyperLiquid";
    case Venue::hl_spot: return "HyperLiquid Spot";
    case Venue::lighter_perp: return "Lighter";
    case Venue::edgex_perp: return "EdgeX";
    case Venue::grvt_perp: return "Grvt";
    case Venue::apex_usdt: return "ApexOmni";
    case Venue::borvex: return "Borvex";
  }
  return "?";  // not reached: every Venue has its case
}

std::string_view venue_short_name(std::string_view id) {
  std::optional<Venue> v = venue_from_id(id);
  return v ? venue_short_name(*v) : id;
}

bool has_user_stream(std::string_view id, bool bitget_unified) {
  std::optional<Venue> v = venue_from_id(id);
  if (!v) return true;
  switch (*v) {
    // A unified Bitget account is polled instead.
    case Venue::bitget_usdt:
    case Venue::bitget_spot:
      return !bitget_unified;
    // Polled by the 3-second refresh.
    case Venue::binance_coinm:
    case Venue::kraken_perp:
    case Venue::cdc_perp:
    case Venue::htx_linear:
    case Venue::bitfinex_perp:
    case Venue::whitebit_usdt:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::phemex_usdt:
    case Venue::bitunix_spot:
    case Venue::weex_usdt:
    case Venue::xt_usdt:
    case Venue::lbank_spot:
    case Venue::coinw_usdt:
    case Venue::mexc_usdt:
    case Venue::orangex_usdt:
    case Venue::hyperliquid:
    case Venue::lighter_perp:
    case Venue::edgex_perp:
    case Venue::grvt_perp:
    case Venue::apex_usdt:
      return false;
    case Venue::binance_usdm:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::aster_usdm:
    case Venue::aster_spot:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    case Venue::okx_swap:
    case Venue::okx_spot:
    case Venue::gate_usdt:
    case Venue::gate_spot:
    case Venue::mexc_spot:
    case Venue::kucoin_usdt:
    case Venue::kucoin_spot:
    case Venue::bingx_swap:
    case Venue::bingx_spot:
    case Venue::kraken_spot:
    case Venue::cdc_spot:
    case Venue::htx_spot:
    case Venue::bitfinex_spot:
    case Venue::whitebit_spot:
    case Venue::phemex_spot:
    case Venue::blofin_usdt:
    case Venue::bitunix_usdt:
    case Venue::weex_spot:
    case Venue::xt_spot:
    case Venue::lbank_usdt:
    case Venue::ourbit_usdt:
    case Venue::ourbit_spot:
    case Venue::coinw_spot:
    case Venue::hl_spot:
    case Venue::borvex:
      return true;
  }
  return true;
}

bool has_user_stream_extra(std::string_view id) {
  std::optional<Venue> v = venue_from_id(id);
  if (!v) return false;
  switch (*v) {
    case Venue::binance_coinm:
    case Venue::okx_spot:
    case Venue::bitget_spot:
    case Venue::gate_spot:
    case Venue::mexc_usdt:
    case Venue::kucoin_spot:
    case Venue::bingx_spot:
    case Venue::kraken_perp:
    case Venue::kraken_spot:
    case Venue::cdc_perp:
    case Venue::cdc_spot:
    case Venue::htx_linear:
    case Venue::htx_spot:
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot:
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot:
    case Venue::phemex_usdt:
    case Venue::phemex_spot:
    case Venue::weex_usdt:
    case Venue::weex_spot:
    case Venue::xt_usdt:
    case Venue::xt_spot:
    case Venue::coinw_usdt:
    case Venue::coinw_spot:
    case Venue::orangex_usdt:
    case Venue::hyperliquid:
    case Venue::hl_spot:
    case Venue::lighter_perp:
    case Venue::edgex_perp:
    case Venue::grvt_perp:
    case Venue::apex_usdt:
      return true;
    case Venue::binance_usdm:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::aster_usdm:
    case Venue::aster_spot:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    case Venue::okx_swap:
    case Venue::bitget_usdt:
    case Venue::gate_usdt:
    case Venue::mexc_spot:
    case Venue::kucoin_usdt:
    case Venue::bingx_swap:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::blofin_usdt:
    case Venue::bitunix_usdt:
    case Venue::bitunix_spot:
    case Venue::lbank_usdt:
    case Venue::lbank_spot:
    case Venue::ourbit_usdt:
    case Venue::ourbit_spot:
    case Venue::borvex:
      return false;
  }
  return false;
}

double coinm_contract_value(std::string_view symbol, double count, double price) {
  // BTC contracts are 100 USD, every other COIN-M contract 10 USD.
  const double usd = symbol.starts_with("BTCUSD") ? 100.0 : 10.0;
  if (!(price > 0)) return 0.0;
  return count * usd / price;
}

namespace {

struct SymbolTable {
  std::mutex mu;
  std::map<std::string, double, std::less<>> values;
};

SymbolTable& symbol_table() {
  static SymbolTable table;
  return table;
}

}  // namespace

double symbol_table_value(std::string_view symbol) {
  SymbolTable& t = symbol_table();
  std::lock_guard lock(t.mu);
  auto it = t.values.find(symbol);
  // Phemex scales spot quantities by 1e8 unless the instrument says otherwise.
  return it == t.values.end() ? 1e8 : it->second;
}

void set_symbol_table_value(std::string_view symbol, double value) {
  SymbolTable& t = symbol_table();
  std::lock_guard lock(t.mu);
  t.values.insert_or_assign(std::string(symbol), value);
}
