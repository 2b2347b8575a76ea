// A loopback OKX and BloFin for the stream tests: the public WebSockets,
// answering each subscription with what the venues send for it.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans use.
inline const std::vector<std::pair<std::string, std::string>> kOkxBlofinBases = {
    {"wss://ws.okx.com:443", "ws"},
    {"wss://openapi.blofin.com", "ws"},
};

// Any id of the family ends with best bid 100, best ask 101 and a buy at
// 100.5. OKX keeps its levels in the first element of "data", BloFin in
// "data" itself; both answer the text ping with "pong".
inline void script_okx_blofin(mock::MockVenue& m) {
  mock::WsScript okx;
  okx.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg == "ping") return {"pong"};
    if (msg.find(R"("op":"subscribe")") == std::string::npos) return {};
    return {
        R"({"event":"subscribe","arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"connId":"a4d3ae55"})",
        R"({"event":"subscribe","arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"connId":"a4d3ae55"})",
        R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"snapshot","data":[{"asks":[["101","8.5","0","3"],["101.5","2","0","1"]],"bids":[["100","3","0","2"],["99.5","1","0","1"]],"ts":"1700000000000","checksum":-855196043,"prevSeqId":-1,"seqId":123456}]})",
        R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"update","data":[{"asks":[["101.5","0","0","0"]],"bids":[["99.5","4","0","2"]],"ts":"1700000000100","checksum":1,"prevSeqId":123456,"seqId":123457}]})",
        R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"instId":"BTC-USDT-SWAP","tradeId":"130639474","px":"100.5","sz":"0.12","side":"buy","ts":"1700000000200","count":"1"}]})",
    };
  };
  m.on_ws("/ws/v5/public", okx);

  mock::WsScript blofin;
  blofin.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg == "ping") return {"pong"};
    if (msg.find(R"("op":"subscribe")") == std::string::npos) return {};
    return {
        R"({"event":"subscribe","arg":{"channel":"books","instId":"BTC-USDT"}})",
        R"({"event":"subscribe","arg":{"channel":"trades","instId":"BTC-USDT"}})",
        R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":{"asks":[["101","8.5"],["101.5","2"]],"bids":[["100","3"],["99.5","1"]],"ts":"1700000000000","prevSeqId":"0","seqId":"3181"}})",
        R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":{"asks":[["101.5","0"]],"bids":[["99.5","4"]],"ts":"1700000000100","prevSeqId":"3181","seqId":"3182"}})",
        R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","tradeId":"88706398","price":"100.5","size":"0.12","side":"buy","ts":"1700000000200"}]})",
    };
  };
  m.on_ws("/ws/public", blofin);
}

}  // namespace streamtest
