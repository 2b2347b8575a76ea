// The HTX venue on the loopback mock: the spot socket at "/ws" and the
// linear-swap socket at "/linear-swap-ws", every frame gzip-compressed as
// HTX sends them.
#pragma once

#include "support/deflate.h"
#include "support/mock_venue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kHtxBases = {
    {"wss://api.huobi.pro", "ws"},
    {"wss://api.hbdm.com", "ws"},
};

// Scripts `m` so that a feed of either id ends with best bid 100, best ask
// 101 and a taker buy at 100.5. Both sockets ping once ({"ping":1700000000000}),
// which the feed must answer.
inline void script_htx(mock::MockVenue& m) {
  auto gzip = [](std::string_view text) { return test_support::deflate_with(text, test_support::kGzipBits); };
  for (const char* path : {"/ws", "/linear-swap-ws"}) {
    m.on_ws(path,
            {.on_open = {
                 gzip(R"({"ping":1700000000000})"),
                 gzip(R"({"id":"d","status":"ok","subbed":"market.btcusdt.depth.step0","ts":1700000000000})"),
                 gzip(R"({"ch":"market.btcusdt.depth.step0","ts":1700000000000,"tick":{"bids":[[100,1.5],[99.5,2]],"asks":[[101,1],[101.5,3]],"version":1,"ts":1700000000000}})"),
                 gzip(R"({"ch":"market.btcusdt.trade.detail","ts":1700000000000,"tick":{"id":1,"ts":1700000000000,"data":[{"id":11,"ts":1700000000000,"tradeId":101,"amount":0.2,"price":100.5,"direction":"buy"}]}})"),
             },
             .binary = true});
  }
}

}  // namespace streamtest
