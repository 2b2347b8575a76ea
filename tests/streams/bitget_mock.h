// A loopback Bitget for the stream tests: the public WebSocket, answering
// each subscription with what the venue sends for it, and the REST order
// book that bitget_spot polls.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use.
inline const std::vector<std::pair<std::string, std::string>> kBitgetBases = {
    {"wss://ws.bitget.com", "ws"},
    {"https://api.bitget.com", "http"},
};

// A v3 REST order book with best bid `bid` and best ask `ask`.
inline std::string bitget_rest_book(std::string_view bid, std::string_view ask) {
  return R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":{"a":[[")" + std::string(ask) +
         R"(","0.5"],["101.5","2"]],"b":[[")" + std::string(bid) + R"(","1.2"],["99.5","3"]],"ts":"1700000000000"}})";
}

// Either id ends with best bid 100, best ask 101 and a buy at 100.5, from the
// stream's depth; the REST book says the same, so a bitget_spot column shows
// it before its stream does too.
inline void script_bitget(mock::MockVenue& m) {
  mock::WsScript ws;
  ws.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg == "ping") return {"pong"};
    if (msg.find(R"("op":"subscribe")") == std::string::npos) return {};
    const std::string type = msg.find(R"("instType":"SPOT")") != std::string::npos ? "SPOT" : "USDT-FUTURES";
    auto arg = [&](std::string_view channel) {
      return R"({"instType":")" + type + R"(","channel":")" + std::string(channel) + R"(","instId":"BTCUSDT"})";
    };
    std::vector<std::string> out = {
        R"({"event":"subscribe","arg":)" + arg("books") + "}",
        R"({"event":"subscribe","arg":)" + arg("trade") + "}",
        R"({"action":"snapshot","arg":)" + arg("books") +
            R"(,"data":[{"asks":[["101","0.5"],["101.5","2"]],"bids":[["100","1.2"],["99.5","3"]],"checksum":0,"seq":123,"ts":"1700000000000"}],"ts":1700000000001})",
        R"({"action":"update","arg":)" + arg("books") +
            R"(,"data":[{"asks":[["101.5","0"]],"bids":[["99.5","4"]],"checksum":0,"seq":124,"ts":"1700000000100"}],"ts":1700000000101})",
        R"({"action":"snapshot","arg":)" + arg("trade") +
            R"(,"data":[{"ts":"1700000000200","price":"100.5","size":"0.12","side":"buy","tradeId":"1111"}],"ts":1700000000201})",
    };
    if (type == "SPOT")
      out.push_back(R"({"action":"snapshot","arg":)" + arg("ticker") +
                    R"(,"data":[{"instId":"BTCUSDT","lastPr":"100.5","open24h":"99","high24h":"102","low24h":"98","change24h":"0.01","bidPr":"100","askPr":"101","bidSz":"1.2","askSz":"0.5","baseVolume":"10","quoteVolume":"1005","openUtc":"99","changeUtc24h":"0.01","ts":"1700000000300"}],"ts":1700000000301})");
    return out;
  };
  m.on_ws("/v2/ws/public", ws);
  m.on("GET", "/api/v3/market/orderbook", mock::Reply{.body = bitget_rest_book("100", "101")});
}

}  // namespace streamtest
