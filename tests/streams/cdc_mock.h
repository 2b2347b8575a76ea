// The Crypto.com market stream on the loopback mock: what a cdc_perp or
// cdc_spot feed needs to show bid 100, ask 101 and a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kCdcBases = {
    {"wss://stream.crypto.com", "ws"},
};

// The market stream answers the subscription with the book and a trade of
// the symbol it names, then sends a heartbeat the feed must answer.
inline void script_cdc(mock::MockVenue& m) {
  m.on_ws("/exchange/v1/market",
          {.on_message = [](const std::string& msg) -> std::vector<std::string> {
            if (msg.find(R"("method":"subscribe")") == std::string::npos) return {};
            std::size_t at = msg.find("book.");
            std::size_t end = msg.find(".50\"", at);
            if (at == std::string::npos || end == std::string::npos) return {};
            const std::string symbol = msg.substr(at + 5, end - at - 5);
            return {
                R"({"id":1,"method":"subscribe","code":0})",
                R"({"id":-1,"method":"subscribe","code":0,"result":{"instrument_name":")" + symbol +
                    R"(","subscription":"book.)" + symbol +
                    R"(.50","channel":"book","depth":50,"data":[{"bids":[["100","1.5","2"],["99.5","3","1"]],"asks":[["101","2","1"],["101.5","1","1"]],"t":1700000000000,"tt":1700000000000,"u":1}]}})",
                R"({"id":-1,"method":"subscribe","code":0,"result":{"instrument_name":")" + symbol +
                    R"(","subscription":"trade.)" + symbol +
                    R"(","channel":"trade","data":[{"d":"1","t":1700000000100,"p":"100.5","q":"0.25","s":"BUY","i":")" +
                    symbol + R"("}]}})",
                R"({"id":1700000000200,"method":"public/heartbeat","code":0})",
            };
          }});
}

}  // namespace streamtest
