// A loopback Bitunix for the feed tests: the pair lists, the futures
// public stream and the spot web batch stream, each answering its
// subscription with a book of 100 / 101 and a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

inline const std::vector<std::pair<std::string, std::string>> kBitunixBases = {
    {"wss://fapi.bitunix.com", "ws"},
    {"wss://api.bitunix.com", "ws"},
    {"https://openapi.bitunix.com", "http"},
    {"https://fapi.bitunix.com", "http"},
};

// The spot pair list as the venue sends it, trimmed: BTCUSDT with a price
// step of 0.01 (two quote decimals).
inline constexpr const char* kBitunixSpotPairs =
    R"({"code":"0","msg":"Success","data":[)"
    R"({"id":1,"symbol":"ETHUSDT","base":"ETH","quote":"USDT","basePrecision":4,"quotePrecision":2,"minVolume":"0.001","isOpen":1},)"
    R"({"id":2,"symbol":"BTCUSDT","base":"BTC","quote":"USDT","basePrecision":6,"quotePrecision":2,"minVolume":"0.0001","isOpen":1}]})";

// The futures pair list, trimmed; the futures stream needs none, the
// terminal's instrument look-up reads it.
inline constexpr const char* kBitunixFuturesPairs =
    R"({"code":0,"msg":"Success","data":[{"symbol":"BTCUSDT","base":"BTC","quote":"USDT","minTradeVolume":"0.0001",)"
    R"("basePrecision":4,"quotePrecision":1,"maxLeverage":125,"symbolStatus":"OPEN"}]})";

inline void script_bitunix(mock::MockVenue& m) {
  m.on("GET", "/api/spot/v1/common/coin_pair/list", mock::Reply{.body = kBitunixSpotPairs});
  m.on("GET", "/api/v1/futures/market/trading_pairs", mock::Reply{.body = kBitunixFuturesPairs});
  mock::WsScript futures;
  futures.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("op":"subscribe")") == std::string::npos) return {};
    return {
        R"({"op":"subscribe","code":0,"msg":"success"})",
        R"({"ch":"depth_book15","symbol":"BTCUSDT","ts":1732178884994,"data":{"b":[["100","1.5"],["99.5","2"]],"a":[["101","1"],["101.5","3"]]}})",
        R"({"ch":"trade","symbol":"BTCUSDT","ts":1732178884994,"data":[{"t":"2024-11-21T08:48:04.994Z","p":"100.5","v":"0.25","s":"buy"}]})",
    };
  };
  m.on_ws("/public/", futures);
  mock::WsScript spot;
  spot.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("event":"sub")") == std::string::npos) return {};
    return {
        R"({"market_items":[{"symbol":"btcusdt","depth":{"asks":[["101","1"],["102","2"]],"bids":[["100","2"],["99","4"]]},)"
        R"("deals":{"data":[{"ts":1732178884994,"price":"100.5","vol":"0.1","side":"buy"}]}}]})",
    };
  };
  m.on_ws("/ws-tide-batch/", spot);
}

}  // namespace streamtest
