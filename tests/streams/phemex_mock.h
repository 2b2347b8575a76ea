// The Phemex public data gateway and products list on the loopback mock:
// what a phemex_usdt or phemex_spot feed needs to show bid 100, ask 101 and
// a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use.
inline const std::vector<std::pair<std::string, std::string>> kPhemexBases = {
    {"wss://ws.phemex.com", "ws"},
    {"https://api.phemex.com", "http"},
};

// The spot products the first phemex_spot plan loads: sBTCUSDT quantities
// are scaled by 1e8 (a step of 0.000001 BTC is 100 Ev).
inline const std::string kPhemexProducts =
    R"({"code":0,"msg":"","data":{"currencies":[{"currency":"BTC","valueScale":8},{"currency":"USDT","valueScale":8}],"products":[{"symbol":"sBTCUSDT","type":"Spot","status":"Listed","baseCurrency":"BTC","quoteCurrency":"USDT","baseTickSize":"0.000001 BTC","baseTickSizeEv":100,"quoteTickSize":"0.01 USDT","quoteTickSizeEv":1000000}],"perpProductsV2":[{"symbol":"BTCUSDT","type":"PerpetualV2","baseCurrency":"BTC","quoteCurrency":"USDT","settleCurrency":"USDT","tickSize":"0.1","qtyStepSize":"0.001","maxLeverage":100,"status":"Listed"}]}})";

// Spot frames carry scaled integers (price × 1e8, quantity × 1e8), the
// perpetual ones plain texts. Each subscription is answered with the book
// or the trades of the symbol it names.
inline void script_phemex(mock::MockVenue& m) {
  m.on("GET", "/public/products", mock::Reply{.body = kPhemexProducts});
  m.on_ws("/", {.on_message = [](const std::string& msg) -> std::vector<std::string> {
            auto symbol = [&] {
              std::size_t at = msg.find(R"("params":[")");
              if (at == std::string::npos) return std::string();
              at += 11;
              return msg.substr(at, msg.find('"', at) - at);
            };
            auto has = [&](const char* method) { return msg.find(method) != std::string::npos; };
            if (has(R"("method":"orderbook.subscribe")")) {
              return {R"({"error":null,"id":1,"result":{"status":"success"}})",
                      R"({"book":{"asks":[[10100000000,200000000],[10150000000,100000000]],"bids":[[10000000000,150000000],[9950000000,300000000]]},"depth":30,"sequence":1,"symbol":")" +
                          symbol() + R"(","timestamp":1700000000000000000,"type":"snapshot"})"};
            }
            if (has(R"("method":"trade.subscribe")")) {
              return {R"({"error":null,"id":2,"result":{"status":"success"}})",
                      // The history sent with the subscription, then a live print.
                      R"({"sequence":1,"symbol":")" + symbol() +
                          R"(","trades":[[1699999999000000000,"Sell",9900000000,100000000]],"type":"snapshot"})",
                      R"({"sequence":2,"symbol":")" + symbol() +
                          R"(","trades":[[1700000000100000000,"Buy",10050000000,25000000]],"type":"incremental"})"};
            }
            if (has(R"("method":"orderbook_p.subscribe")")) {
              return {R"({"error":null,"id":1,"result":{"status":"success"}})",
                      R"({"depth":30,"orderbook_p":{"asks":[["101","2"],["101.5","1"]],"bids":[["100","1.5"],["99.5","3"]]},"sequence":1,"symbol":")" +
                          symbol() + R"(","timestamp":1700000000000000000,"type":"snapshot"})"};
            }
            if (has(R"("method":"trade_p.subscribe")")) {
              return {R"({"error":null,"id":2,"result":{"status":"success"}})",
                      R"({"sequence":1,"symbol":")" + symbol() +
                          R"(","trades_p":[[1700000000100000000,"Buy","100.5","0.25"]],"type":"snapshot"})"};
            }
            if (has(R"("method":"server.ping")")) return {R"({"error":null,"id":0,"result":"pong"})"};
            return {};
          }});
}

}  // namespace streamtest
