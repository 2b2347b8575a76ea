// The WhiteBIT stream on the loopback mock: what a whitebit_usdt or
// whitebit_spot feed needs to show bid 100, ask 101 and a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kWhitebitBases = {
    {"wss://api.whitebit.com", "ws"},
};

// The market named in "params" is read back from each subscription, as the
// venue pushes it in the third parameter.
inline void script_whitebit(mock::MockVenue& m) {
  m.on_ws("/ws", {.on_message = [](const std::string& msg) -> std::vector<std::string> {
            auto market = [&] {
              std::size_t at = msg.find(R"("params":[")");
              if (at == std::string::npos) return std::string();
              at += 11;
              return msg.substr(at, msg.find('"', at) - at);
            };
            if (msg.find(R"("method":"depth_subscribe")") != std::string::npos) {
              return {R"({"id":1,"result":{"status":"success"},"error":null})",
                      R"({"id":null,"method":"depth_update","params":[true,{"timestamp":1700000000.1,"update_id":1,"asks":[["101","2"],["101.5","1"]],"bids":[["100","1.5"],["99.5","3"]]},")" +
                          market() + R"("]})"};
            }
            if (msg.find(R"("method":"trades_subscribe")") != std::string::npos) {
              return {R"({"id":2,"result":{"status":"success"},"error":null})",
                      R"({"id":null,"method":"trades_update","params":[")" + market() +
                          R"(",[{"id":1,"time":1700000000.25,"price":"100.5","amount":"0.25","type":"buy"}]]})"};
            }
            if (msg.find(R"("method":"ping")") != std::string::npos)
              return {R"({"id":0,"result":"pong","error":null})"};
            return {};
          }});
}

}  // namespace streamtest
