// A loopback edgeX for the feed tests: the metadata (BTCUSDC is contract
// 10000001) and the quote stream, which pings once on open and answers the
// depth subscription with 100 / 101 and the trades subscription with a
// trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

inline const std::vector<std::pair<std::string, std::string>> kEdgexBases = {
    {"wss://quote.edgex.exchange", "ws"},
    {"https://pro.edgex.exchange", "http"},
};

inline constexpr const char* kEdgexMeta =
    R"({"code":"SUCCESS","data":{"global":{"appName":"edgeX"},"contractList":[)"
    R"({"contractId":"10000001","contractName":"BTCUSDC","tickSize":"0.1","stepSize":"0.001","minOrderSize":"0.001",)"
    R"("displayMaxLeverage":"100","enableTrade":true,"enableDisplay":true},)"
    R"({"contractId":"10000002","contractName":"ETHUSDC","tickSize":"0.01","stepSize":"0.01","minOrderSize":"0.01",)"
    R"("displayMaxLeverage":"100","enableTrade":true,"enableDisplay":true}]}})";

// The venue's own ping, which the feed must answer.
inline constexpr const char* kEdgexPing = R"({"type":"ping","time":"1693208170000"})";

inline void script_edgex(mock::MockVenue& m) {
  m.on("GET", "/api/v2/public/meta/getMetaData", mock::Reply{.body = kEdgexMeta});
  mock::WsScript ws;
  ws.on_open = {R"({"type":"connected","sid":"a1"})", kEdgexPing};
  ws.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("channel":"depth.)") != std::string::npos) {
      return {R"({"type":"quote-event","channel":"depth.10000001.200","content":{"dataType":"Snapshot","channel":"depth.10000001.200",)"
              R"("data":[{"startVersion":"1","endVersion":"2","level":200,"contractId":"10000001","contractName":"BTCUSDC",)"
              R"("asks":[{"price":"101","size":"1"},{"price":"102","size":"2"}],"bids":[{"price":"100","size":"2"},{"price":"99","size":"3"}],)"
              R"("depthType":"SNAPSHOT"}]}})"};
    }
    if (msg.find(R"("channel":"trades.)") != std::string::npos) {
      return {R"({"type":"quote-event","channel":"trades.10000001","content":{"dataType":"Snapshot","channel":"trades.10000001",)"
              R"("data":[{"ticketId":"55","time":"1700000000000","price":"100.5","size":"0.1","value":"10.05","contractId":"10000001",)"
              R"("isBestMatch":true,"isBuyerMaker":false}]}})"};
    }
    return {};
  };
  m.on_ws("/api/v1/public/ws", ws);
}

}  // namespace streamtest
