// A loopback KuCoin: the bullet request of either market hands out one
// stream address and token; the stream welcomes, acknowledges each
// subscription, answers it with a top-50 depth push or a trade of its topic,
// and answers pings with pongs.
#pragma once

#include "support/mock_venue.h"

#include <boost/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kKucoinBases = {
    {"https://api-futures.kucoin.com", "http"},
    {"https://api.kucoin.com", "http"},
    {"wss://ws-api-spot.kucoin.com", "ws"},
    {"wss://ws-api-futures.kucoin.com", "ws"},
};

// The WebSocket path the mock's bullet reply points at.
inline constexpr const char* kKucoinMockWsPath = "/";
inline constexpr const char* kKucoinMockToken = "2neAiuYvAU61ZDXANAGAsiL4-iAExhsBXZxftpOeh_55i3Ysy2q2LEs.p_fhyjyTOcHcr2Lh8yqRNA==";

// A bullet reply as KuCoin writes it, with the given first instance server.
inline std::string kucoin_bullet_body(const std::string& server) {
  return R"({"code":"200000","data":{"token":")" + std::string(kKucoinMockToken) + R"(","instanceServers":[)" + server +
         "]}}";
}

inline std::string kucoin_mock_field(const std::string& msg, const char* key) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(msg, ec);
  if (ec || !v.is_object()) return {};
  const boost::json::value* field = v.as_object().if_contains(key);
  return field && field->is_string() ? std::string(field->as_string()) : std::string();
}

// Book 100 / 101 and a taker buy at 100.5 on either market.
inline void script_kucoin(mock::MockVenue& m) {
  m.on("POST", "/api/v1/bullet-public",
       mock::Reply{.body = kucoin_bullet_body(
                       R"({"endpoint":"wss://ws-api-spot.kucoin.com/","encrypt":true,"protocol":"websocket",)"
                       R"("pingInterval":18000,"pingTimeout":10000})")});
  mock::WsScript ws;
  ws.on_open = {R"({"id":"hQvf8jkno","type":"welcome"})"};
  ws.on_message = [](const std::string& msg) -> std::vector<std::string> {
    const std::string id = kucoin_mock_field(msg, "id");
    const std::string type = kucoin_mock_field(msg, "type");
    if (type == "ping") return {R"({"id":")" + id + R"(","type":"pong"})"};
    if (type != "subscribe") return {};
    const std::string topic = kucoin_mock_field(msg, "topic");
    std::vector<std::string> out{R"({"id":")" + id + R"(","type":"ack"})"};
    if (topic.find("level2Depth50") != std::string::npos) {
      out.push_back(R"({"type":"message","topic":")" + topic + R"(","subject":"level2","data":)"
                    R"({"asks":[["101","2"],["101.5","1"]],"bids":[["100","3"],["99.5","4"]],"timestamp":1700000000000}})");
    } else if (topic.find("/contractMarket/execution:") != std::string::npos) {
      out.push_back(R"({"type":"message","topic":")" + topic + R"(","subject":"match","data":{"sequence":36,)"
                    R"("side":"buy","size":25,"price":100.5,"tradeId":"5ce24c16","ts":1700000000100000000}})");
    } else if (topic.find("/market/match:") != std::string::npos) {
      out.push_back(R"({"type":"message","topic":")" + topic + R"(","subject":"trade.l3match","data":{"type":"match",)"
                    R"("side":"buy","price":"100.5","size":"0.25","tradeId":"5c24c5da","time":"1700000000100000000"}})");
    }
    return out;
  };
  m.on_ws(kKucoinMockWsPath, std::move(ws));
}

}  // namespace streamtest
