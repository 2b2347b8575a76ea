// The six Binance-protocol venue ids, their static descriptors, and the two
// instrument lists the feeds and the console read as SymbolRules: Binance
// family exchangeInfo and Bybit instruments-info.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

struct BinanceFamilyVenue {
  std::string_view id;                 // "binance_usdm"
  std::string_view rest_base;          // "https://fapi.binance.com"
  std::string_view depth_path;         // REST snapshot path, "/fapi/v1/depth"
  std::string_view exchange_info_path; // empty for the futures ids
  std::string_view depth_stream_base;  // ends in "/stream?streams="
  std::string_view trade_stream_base;  // ends in "/stream?streams="
  bool spot = false;                   // binance_spot, binance_margin, aster_spot
  bool coin_margined = false;          // binance_coinm
  bool uses_prev_update_id = false;    // depth events chain by "pu"
};

// The descriptor of one of the six ids, none for every other id.
const BinanceFamilyVenue* binance_family_venue(std::string_view venue_id);

// One market of an exchangeInfo or instruments-info reply.
struct SymbolRules {
  std::string symbol;
  std::string base;
  std::string tick;  // decimal text, trailing zeros and point removed
  std::string step;
  double min_qty = 0;
  std::uint32_t max_leverage = 1;
  bool operator==(const SymbolRules&) const = default;
};

// Pure readers of the replies (the fetches below call them). Markets the
// feeds cannot use are left out, the rest kept in reply order. Failures:
// "exchangeInfo: no symbols" when "symbols" is no array, "instruments-info:
// no list" when "result"."list" is none. A missing filter gives an empty
// step text and a minimum of 0.
Result<std::vector<SymbolRules>> read_binance_exchange_info(const BinanceFamilyVenue& venue, const json::value& reply);
Result<std::vector<SymbolRules>> read_bybit_instruments(std::string_view category, const json::value& reply);

// Bybit's public REST host (a default that endpoints.json may replace).
inline constexpr std::string_view kBybitRestBase = "https://api.bybit.com";

// The exchangeInfo path of the venue: its own, else "/dapi/v1/exchangeInfo"
// for COIN-M and "/fapi/v1/exchangeInfo" for the other futures ids.
std::string_view binance_exchange_info_path(const BinanceFamilyVenue& venue);

// GET rest_base + exchange_info_path ("/dapi/v1/exchangeInfo" for COIN-M,
// "/fapi/v1/exchangeInfo" when the path is empty) through the venue's proxy.
// Takes the descriptor by value: the coroutine starts only when awaited.
net::awaitable<Result<std::vector<SymbolRules>>> fetch_binance_exchange_info(BinanceFamilyVenue venue);
// GET Bybit's public host "/v5/market/instruments-info?category={category}&limit=1000"
// through the proxy of bybit_spot ("spot") or bybit_linear. `category` must
// stay valid until the returned task is awaited (literals always do).
net::awaitable<Result<std::vector<SymbolRules>>> fetch_bybit_instruments(std::string_view category);
