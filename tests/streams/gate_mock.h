// A loopback Gate for the stream tests: the futures and spot WebSockets,
// answering each subscription and ping as the venue does.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kGateBases = {
    {"wss://fx-ws.gateio.ws", "ws"},
    {"wss://api.gateio.ws", "ws"},
};

// Either id ends with best bid 100, best ask 101 and a buy at 100.5.
inline void script_gate(mock::MockVenue& m) {
  mock::WsScript futures;
  futures.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("channel":"futures.order_book")") != std::string::npos)
      return {
          R"({"time":1700000000,"time_ms":1700000000001,"channel":"futures.order_book","event":"subscribe","error":null,"result":{"status":"success"}})",
          R"({"channel":"futures.order_book","event":"all","time":1700000000,"time_ms":1700000000123,"result":{"t":1700000000123,"contract":"BTC_USDT","id":93973511,"asks":[{"p":"101","s":2245},{"p":"101.5","s":10}],"bids":[{"p":"100","s":1200},{"p":"99.5","s":7}]}})",
          R"({"channel":"futures.order_book","event":"update","time":1700000001,"time_ms":1700000001123,"result":[{"p":"99.5","s":0,"contract":"BTC_USDT","id":93973512},{"p":"101.5","s":-30,"contract":"BTC_USDT","id":93973513}]})",
      };
    if (msg.find(R"("channel":"futures.trades")") != std::string::npos)
      return {
          R"({"time":1700000000,"channel":"futures.trades","event":"subscribe","error":null,"result":{"status":"success"}})",
          R"({"channel":"futures.trades","event":"update","time":1700000002,"time_ms":1700000002456,"result":[{"size":3,"id":27753479,"create_time":1700000002,"create_time_ms":1700000002450,"price":"100.5","contract":"BTC_USDT"}]})",
      };
    if (msg.find(R"("channel":"futures.ping")") != std::string::npos)
      return {R"({"time":1700000003,"time_ms":1700000003000,"channel":"futures.pong","event":"","result":null})"};
    return {};
  };
  m.on_ws("/v4/ws/usdt", futures);

  mock::WsScript spot;
  spot.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("channel":"spot.order_book")") != std::string::npos)
      return {
          R"({"time":1700000000,"time_ms":1700000000001,"channel":"spot.order_book","event":"subscribe","result":{"status":"success"}})",
          R"({"time":1700000000,"time_ms":1700000000200,"channel":"spot.order_book","event":"update","result":{"t":1700000000199,"lastUpdateId":48791820,"s":"BTC_USDT","bids":[["100","0.5"],["99.5","1.25"]],"asks":[["101","0.75"],["101.5","2"]]}})",
      };
    if (msg.find(R"("channel":"spot.trades")") != std::string::npos)
      return {
          R"({"time":1700000000,"time_ms":1700000000002,"channel":"spot.trades","event":"subscribe","result":{"status":"success"}})",
          R"({"time":1700000002,"time_ms":1700000002460,"channel":"spot.trades","event":"update","result":{"id":309143071,"create_time":1700000002,"create_time_ms":"1700000002450.4578","side":"buy","currency_pair":"BTC_USDT","amount":"0.25","price":"100.5","range":"2390902-2390902"}})",
      };
    if (msg.find(R"("channel":"spot.ping")") != std::string::npos)
      return {R"({"time":1700000003,"time_ms":1700000003000,"channel":"spot.pong","event":"","result":null})"};
    return {};
  };
  m.on_ws("/ws/v4/", spot);
}

}  // namespace streamtest
