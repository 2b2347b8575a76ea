// A loopback Hyperliquid for the feed tests: the perpetual and spot
// universes (HYPE/USDC as the pair "@107") and the stream, which answers each subscription with
// a book of 100 / 101 or a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

inline const std::vector<std::pair<std::string, std::string>> kHyperliquidBases = {
    {"wss://api.hyperliquid.xyz", "ws"},
    {"https://api.hyperliquid.xyz", "http"},
};

// A spotMetaAndAssetCtxs reply, trimmed: PURR/USDC keeps its name as its
// id, HYPE/USDC is "@107".
inline constexpr const char* kHlSpotMeta =
    R"([{"universe":[{"tokens":[1,0],"name":"PURR/USDC","index":0,"isCanonical":true},)"
    R"({"tokens":[150,0],"name":"@107","index":107,"isCanonical":false}],)"
    R"("tokens":[{"name":"USDC","szDecimals":8,"weiDecimals":8,"index":0},{"name":"PURR","szDecimals":0,"weiDecimals":5,"index":1},)"
    R"({"name":"HYPE","szDecimals":2,"weiDecimals":8,"index":150}]},)"
    R"([{"coin":"PURR/USDC","midPx":"0.2","markPx":"0.2"},{"coin":"@107","midPx":"100.5","markPx":"100.5"}]])";

// A metaAndAssetCtxs reply, trimmed: the BTC perpetual.
inline constexpr const char* kHlPerpMeta =
    R"([{"universe":[{"szDecimals":5,"name":"BTC","maxLeverage":40,"marginTableId":56}]},)"
    R"([{"funding":"0.0000125","openInterest":"1","markPx":"100.5","midPx":"100.5","oraclePx":"100.5"}]])";

inline void script_hyperliquid(mock::MockVenue& m) {
  // The info endpoint answers by the request's "type".
  m.on("POST", "/info", [](const mock::Request& r) {
    if (r.body.find(R"("type":"spotMetaAndAssetCtxs")") != std::string::npos) return mock::Reply{.body = kHlSpotMeta};
    if (r.body.find(R"("type":"metaAndAssetCtxs")") != std::string::npos) return mock::Reply{.body = kHlPerpMeta};
    return mock::Reply{.status = 422, .body = "Failed to deserialize the JSON body", .content_type = "text/plain"};
  });
  mock::WsScript ws;
  ws.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("method":"ping")") != std::string::npos) return {R"({"channel":"pong"})"};
    if (msg.find(R"("type":"l2Book")") != std::string::npos) {
      return {
          R"({"channel":"subscriptionResponse","data":{"method":"subscribe","subscription":{"type":"l2Book","coin":"BTC"}}})",
          R"({"channel":"l2Book","data":{"coin":"BTC","time":1700000000000,"levels":[)"
          R"([{"px":"100","sz":"1.5","n":3},{"px":"99","sz":"2","n":1}],[{"px":"101","sz":"1","n":2},{"px":"102","sz":"4","n":1}]]}})",
      };
    }
    if (msg.find(R"("type":"trades")") != std::string::npos) {
      return {R"({"channel":"trades","data":[{"coin":"BTC","side":"B","px":"100.5","sz":"0.1","time":1700000000000,"hash":"0x00","tid":7}]})"};
    }
    return {};
  };
  m.on_ws("/ws", ws);
}

}  // namespace streamtest
