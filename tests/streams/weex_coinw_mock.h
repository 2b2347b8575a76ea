// The WEEX and CoinW venues on the loopback mock: WEEX's two public sockets
// (one path, "/v3/ws/public") and its futures REST book; CoinW's spot socket
// at the root and futures socket at "/perpum", its ticker list and REST book.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kWeexCoinwBases = {
    {"wss://ws-spot.weex.com", "ws"}, {"wss://ws-contract.weex.com", "ws"}, {"https://api-contract.weex.com", "http"},
    {"wss://ws.futurescw.com", "ws"}, {"https://api.coinw.com", "http"},
};

inline constexpr std::string_view kWeexBook =
    R"({"asks":[["101","1"],["101.5","2"]],"bids":[["100","1"],["99.5","2"]],"lastUpdateId":2})";
inline constexpr std::string_view kCoinwTickers =
    R"({"code":"200","data":{"BTC_USDT":{"id":78,"last":"100.5","isFrozen":0},"ETH_USDT":{"id":79,"last":"5"}},"msg":"SUCCESS"})";
inline constexpr std::string_view kCoinwBook =
    R"({"code":"200","data":{"asks":[["101","1"],["101.5","2"]],"bids":[["100","1"],["99.5","2"]]},"msg":"SUCCESS"})";

// Scripts `m` so that a feed of any id of this family ends with best bid 100,
// best ask 101 and a taker buy at 100.5. WEEX also pings once, which the
// feed must answer.
inline void script_weex_coinw(mock::MockVenue& m) {
  m.on("GET", "/capi/v3/market/depth", mock::Reply{.body = std::string(kWeexBook)});
  // One path, two commands: the ticker list and the order book.
  m.on("GET", "/api/v1/public", [](const mock::Request& r) {
    if (r.query.find("command=returnTicker") != std::string::npos)
      return mock::Reply{.body = std::string(kCoinwTickers)};
    if (r.query.find("command=returnOrderBook") != std::string::npos)
      return mock::Reply{.body = std::string(kCoinwBook)};
    return mock::Reply{.status = 400, .body = R"({"code":"400","msg":"unknown command"})"};
  });
  // The spot feed rebuilds from the snapshot push; the futures feed keeps
  // its REST book and takes only the delta.
  m.on_ws("/v3/ws/public",
          {.on_open = {
               R"({"e":"depthSnapshot","E":1700000000000,"s":"BTCUSDT","U":1,"u":2,"l":200,"d":"SNAPSHOT","b":[["100","1"],["99.5","2"]],"a":[["101","1"],["101.5","2"]]})",
               R"({"event":"ping","time":"1700000000000"})",
               R"({"e":"depth","E":1700000000500,"s":"BTCUSDT","U":2,"u":3,"l":200,"d":"CHANGED","b":[["99.5","0"]],"a":[["102","3"]]})",
               R"({"e":"trade","E":1700000000600,"s":"BTCUSDT","d":[{"T":1700000000600,"t":"9","p":"100.5","q":"0.2","m":false}]})",
           }});
  m.on_ws("/",
          {.on_open = {
               R"({"biz":"exchange","pairCode":"78","data":{"result":true},"channel":"subscribe","type":"depth"})",
               R"({"biz":"exchange","pairCode":"78","time":65069397089101600,"data":"{\"asks\":[[\"102\",\"3\"]],\"bids\":[[\"99.5\",\"0\"]],\"time\":1700000000000}","type":"depth"})",
               R"({"biz":"exchange","pairCode":"78","data":"[{\"price\":\"100.5\",\"amount\":\"0.2\",\"time\":1700000000000,\"type\":\"buy\"}]","type":"fills"})",
           }});
  m.on_ws("/perpum",
          {.on_open = {
               R"({"biz":"futures","pairCode":"BTC","type":"depth","data":{"asks":[{"p":"101","m":"5"},{"p":"101.5","m":"3"}],"bids":[{"p":"100","m":"4"},{"p":"99.5","m":"2"}]}})",
               R"({"biz":"futures","pairCode":"BTC","type":"fills","data":[{"createdDate":1700000000000,"price":"100.5","quantity":"7","direction":"long"}]})",
           }});
}

}  // namespace streamtest
