// A loopback Kraken for the stream tests: the spot v2 and futures v1
// WebSockets, answering each subscription with what the venue sends for it.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kKrakenBases = {
    {"wss://ws.kraken.com", "ws"},
    {"wss://futures.kraken.com", "ws"},
};

// Either id ends with best bid 100, best ask 101 and a buy at 100.5.
inline void script_kraken(mock::MockVenue& m) {
  mock::WsScript spot;
  spot.on_open = {
      R"({"channel":"status","type":"update","data":[{"version":"2.0.0","system":"online","api_version":"v2","connection_id":1}]})"};
  spot.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("channel":"book")") != std::string::npos)
      return {
          R"({"method":"subscribe","result":{"channel":"book","depth":100,"snapshot":true,"symbol":"BTC/USD"},"success":true,"time_in":"2023-09-25T09:04:31.742599Z","time_out":"2023-09-25T09:04:31.742648Z"})",
          R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[{"price":100.0,"qty":1.5},{"price":99.5,"qty":2.0}],"asks":[{"price":101.0,"qty":0.75},{"price":101.5,"qty":3.0}],"checksum":2439117997}]})",
          R"({"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":99.5,"qty":0}],"asks":[{"price":101.5,"qty":4.0}],"checksum":1,"timestamp":"2023-10-06T17:35:55.440295Z"}]})",
      };
    if (msg.find(R"("channel":"trade")") != std::string::npos)
      return {
          R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":100.5,"qty":0.25,"ord_type":"market","trade_id":4665906,"timestamp":"2023-09-25T07:49:37.708706Z"}]})",
      };
    if (msg == R"({"method":"ping"})") return {R"({"method":"pong","time_in":"2023-09-24T14:10:23.799685Z","time_out":"2023-09-24T14:10:23.799703Z"})"};
    return {};
  };
  m.on_ws("/v2", spot);

  mock::WsScript futures;
  futures.on_open = {R"({"event":"info","version":1})"};
  futures.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("feed":"book")") != std::string::npos)
      return {
          R"({"event":"subscribed","feed":"book","product_ids":["PF_XBTUSD"]})",
          R"({"feed":"book_snapshot","product_id":"PF_XBTUSD","timestamp":1612269825817,"seq":326072249,"tickSize":null,"bids":[{"price":100.0,"qty":5000},{"price":99.5,"qty":2000}],"asks":[{"price":101.0,"qty":3000},{"price":101.5,"qty":100}]})",
          R"({"feed":"book","product_id":"PF_XBTUSD","side":"sell","seq":326094134,"price":101.5,"qty":0.0,"timestamp":1612269953629})",
      };
    if (msg.find(R"("feed":"trade")") != std::string::npos)
      return {
          R"({"event":"subscribed","feed":"trade","product_ids":["PF_XBTUSD"]})",
          R"({"feed":"trade","product_id":"PF_XBTUSD","uid":"05af78ac-a774-478c-a50c-8b9c234e071e","side":"buy","type":"fill","seq":653355,"time":1612266317519,"qty":15000,"price":100.5})",
      };
    if (msg.find(R"("feed":"heartbeat")") != std::string::npos)
      return {R"({"event":"subscribed","feed":"heartbeat"})", R"({"feed":"heartbeat","time":1612269825817})"};
    return {};
  };
  m.on_ws("/ws/v1", futures);
}

}  // namespace streamtest
