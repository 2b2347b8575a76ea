// The OrangeX stream on the loopback mock: what an orangex_usdt feed needs
// to show bid 100, ask 101 and a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kOrangexBases = {
    {"wss://api.orangex.com", "ws"},
};

// The subscription is answered with the raw book and a trade of the
// instrument its book channel names.
inline void script_orangex(mock::MockVenue& m) {
  m.on_ws("/ws/api/v1", {.on_message = [](const std::string& msg) -> std::vector<std::string> {
            if (msg.find(R"("method":"/public/ping")") != std::string::npos)
              return {R"({"id":9,"jsonrpc":"2.0","result":"pong","usIn":1,"usOut":2,"usDiff":1})"};
            if (msg.find(R"("method":"/public/subscribe")") == std::string::npos) return {};
            std::size_t at = msg.find("\"book.");
            std::size_t end = msg.find(".raw\"", at);
            if (at == std::string::npos || end == std::string::npos) return {};
            const std::string symbol = msg.substr(at + 6, end - at - 6);
            return {
                R"({"id":1,"jsonrpc":"2.0","result":["book.)" + symbol + R"(.raw","trades.)" + symbol + R"(.raw"]})",
                R"({"jsonrpc":"2.0","method":"subscription","params":{"channel":"book.)" + symbol +
                    R"(.raw","data":{"timestamp":1700000000000,"change_id":1,"instrument_name":")" + symbol +
                    R"(","type":"snapshot","bids":[["new","100","1.5"],["new","99.5","3"]],"asks":[["new","101","2"],["new","101.5","1"]]}}})",
                R"({"jsonrpc":"2.0","method":"subscription","params":{"channel":"trades.)" + symbol +
                    R"(.raw","data":[{"timestamp":1700000000100,"price":"100.5","amount":"0.25","direction":"buy","trade_id":"1","instrument_name":")" +
                    symbol + R"("}]}})",
            };
          }});
}

}  // namespace streamtest
