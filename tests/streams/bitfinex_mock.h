// A loopback Bitfinex for the stream tests: the public WebSocket, answering
// each subscription with its event and what the channel then sends.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kBitfinexBases = {
    {"wss://api-pub.bitfinex.com", "ws"},
};

// Either id ends with best bid 100, best ask 101 and a buy at 100.5. The
// trades snapshot (entries of four fields) is sent as the venue does and is
// not read; the trade arrives as a "te".
inline void script_bitfinex(mock::MockVenue& m) {
  mock::WsScript ws;
  ws.on_open = {R"({"event":"info","version":2,"serverId":"cd4cf3c6-1f8a-4f6e-9e49-3b3c5f3e5b1d","platform":{"status":1}})"};
  ws.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg == R"({"event":"ping"})") return {R"({"event":"pong","ts":1700000000000})"};
    if (msg.find(R"("channel":"book")") != std::string::npos)
      return {
          R"({"event":"subscribed","channel":"book","chanId":17082,"symbol":"tBTCUSD","prec":"P0","freq":"F0","len":"100","pair":"BTCUSD"})",
          R"([17082,[[100,2,1.5],[99.5,1,2],[101,1,-0.75],[101.5,3,-3]]])",
          R"([17082,[99.5,0,1]])",
          R"([17082,"hb"])",
      };
    if (msg.find(R"("channel":"trades")") != std::string::npos)
      return {
          R"({"event":"subscribed","channel":"trades","chanId":17083,"symbol":"tBTCUSD","pair":"BTCUSD"})",
          R"([17083,[[401597393,1700000000000,0.005,99.9]]])",
          R"([17083,"te",[401597395,1700000000100,0.25,100.5]])",
          R"([17083,"tu",[401597395,1700000000100,0.25,100.5]])",
      };
    return {};
  };
  m.on_ws("/ws/2", ws);
}

}  // namespace streamtest
