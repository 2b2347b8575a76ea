// A loopback Upbit and Bithumb for the stream tests: Upbit's WebSocket (its
// pushes come as binary frames of plain JSON), Bithumb's public WebSocket
// and the REST order book its plan fetches.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use.
inline const std::vector<std::pair<std::string, std::string>> kUpbitBithumbBases = {
    {"wss://api.upbit.com", "ws"},
    {"wss://pubwss.bithumb.com", "ws"},
    {"https://api.bithumb.com", "http"},
};

// Either id, with its probe symbol, ends with best bid 100, best ask 101 and
// a buy at 100.5.
inline void script_upbit_bithumb(mock::MockVenue& m) {
  mock::WsScript upbit;
  upbit.binary = true;
  upbit.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg == "PING") return {R"({"status":"UP"})"};
    if (msg.empty() || msg.front() != '[') return {};
    return {
        R"({"type":"orderbook","code":"KRW-BTC","timestamp":1700000000100,"total_ask_size":3.5,"total_bid_size":4.5,"orderbook_units":[{"ask_price":101.0,"bid_price":100.0,"ask_size":1.5,"bid_size":2.5},{"ask_price":102.0,"bid_price":99.0,"ask_size":2.0,"bid_size":2.0}],"stream_type":"SNAPSHOT","level":0})",
        R"({"type":"trade","code":"KRW-BTC","timestamp":1700000000300,"trade_date":"2023-11-14","trade_time":"22:13:20","trade_timestamp":1700000000250,"trade_price":100.5,"trade_volume":0.01,"ask_bid":"BID","prev_closing_price":99.0,"change":"RISE","change_price":1.5,"sequential_id":1700000000250000,"stream_type":"REALTIME"})",
    };
  };
  m.on_ws("/websocket/v1", upbit);

  mock::WsScript bithumb;
  bithumb.on_open = {R"({"status":"0000","resmsg":"Connected Successfully"})"};
  bithumb.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("type":"orderbookdepth")") != std::string::npos)
      return {
          R"({"status":"0000","resmsg":"Filter Registered Successfully"})",
          R"({"type":"orderbookdepth","content":{"list":[{"symbol":"BTC_KRW","orderType":"bid","price":"99.5","quantity":"0","total":"0"},{"symbol":"BTC_KRW","orderType":"ask","price":"102","quantity":"3.5","total":"2"}],"datetime":"1700000000200000"}})",
      };
    if (msg.find(R"("type":"transaction")") != std::string::npos)
      return {
          R"({"status":"0000","resmsg":"Filter Registered Successfully"})",
          R"({"type":"transaction","content":{"list":[{"symbol":"BTC_KRW","buySellGb":"2","contPrice":"100.5","contQty":"0.01","contAmt":"1.005","contDtm":"2023-11-15 07:13:20.250000","updn":"up"}]}})",
      };
    return {};
  };
  m.on_ws("/pub/ws", bithumb);
  m.on("GET", "/public/orderbook/BTC_KRW",
       mock::Reply{.body = R"({"status":"0000","data":{"timestamp":"1700000000000","order_currency":"BTC","payment_currency":"KRW","bids":[{"quantity":"2.5","price":"100"},{"quantity":"1","price":"99.5"}],"asks":[{"quantity":"1.5","price":"101"},{"quantity":"4","price":"102"}]}})"});
}

}  // namespace streamtest
