// The BingX venue on the loopback mock: the swap socket at "/swap-market"
// and the spot socket at "/market", every frame gzip-compressed as BingX
// sends them.
#pragma once

#include "support/deflate.h"
#include "support/mock_venue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kBingxBases = {
    {"wss://open-api-swap.bingx.com", "ws"},
    {"wss://open-api-ws.bingx.com", "ws"},
};

// Scripts `m` so that a feed of either id ends with best bid 100, best ask
// 101 and a taker buy at 100.5. Both sockets send the heartbeat "Ping" once,
// which the feed answers "Pong". The swap socket sends trades as a list, the
// spot socket one trade a message.
inline void script_bingx(mock::MockVenue& m) {
  auto gzip = [](std::string_view text) { return test_support::deflate_with(text, test_support::kGzipBits); };
  m.on_ws("/swap-market",
          {.on_open = {
               gzip("Ping"),
               gzip(R"({"code":0,"dataType":"BTC-USDT@depth100@500ms","data":{"bids":[["100","1.5"],["99.5","2"]],"asks":[["101","1"],["101.5","3"]]}})"),
               gzip(R"({"code":0,"dataType":"BTC-USDT@trade","data":[{"q":"0.2","p":"100.5","T":1700000000000,"m":false,"s":"BTC-USDT"}]})"),
           },
           .binary = true});
  m.on_ws("/market",
          {.on_open = {
               gzip("Ping"),
               gzip(R"({"code":0,"dataType":"BTC-USDT@depth100","data":{"bids":[["100","1.5"],["99.5","2"]],"asks":[["101","1"],["101.5","3"]]},"timestamp":1700000000000})"),
               gzip(R"({"code":0,"dataType":"BTC-USDT@trade","data":{"e":"trade","E":1700000000001,"s":"BTC-USDT","t":"7","p":"100.5","q":"0.2","T":1700000000000,"m":false},"timestamp":1700000000001})"),
           },
           .binary = true});
}

}  // namespace streamtest
