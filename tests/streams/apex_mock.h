// A loopback ApexOmni: the public quote stream answers the subscription with
// a book snapshot and a trade of its symbol, and every ping with a pong.
#pragma once

#include "support/mock_venue.h"

#include <boost/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kApexBases = {
    {"wss://quote.omni.apex.exchange", "ws"},
};

// Book 100 / 101 and a taker buy at 100.5, for the symbol the subscription names.
inline void script_apex(mock::MockVenue& m) {
  auto answer = [](const std::string& msg) -> std::vector<std::string> {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(msg, ec);
    if (ec || !v.is_object()) return {};
    const boost::json::value* op = v.as_object().if_contains("op");
    const boost::json::value* args = v.as_object().if_contains("args");
    if (!op || !op->is_string() || !args || !args->is_array()) return {};
    if (op->as_string() == "ping") return {R"({"op":"pong","args":)" + boost::json::serialize(*args) + "}"};
    if (op->as_string() != "subscribe" || args->as_array().empty() || !args->as_array()[0].is_string()) return {};
    const std::string topic(args->as_array()[0].as_string());
    const std::string prefix = "orderBook200.H.";
    if (topic.rfind(prefix, 0) != 0) return {};
    const std::string symbol = topic.substr(prefix.size());
    return {
        R"({"success":true,"ret_msg":"","conn_id":"c1","request":{"op":"subscribe","args":)" +
            boost::json::serialize(*args) + "}}",
        R"({"topic":"orderBook200.H.)" + symbol + R"(","type":"snapshot","data":{"s":")" + symbol +
            R"(","b":[["100","3"],["99.5","4"]],"a":[["101","2"],["101.5","1"]],"u":1},"cs":1,"ts":1700000000000})",
        R"({"topic":"recentlyTrade.H.)" + symbol + R"(","type":"snapshot","data":[{"T":1700000000100,"s":")" + symbol +
            R"(","S":"Buy","v":"0.25","p":"100.5","L":"PlusTick","i":"t1"}],"cs":2,"ts":1700000000100})",
    };
  };
  m.on_ws("/realtime_public", mock::WsScript{.on_message = answer});
}

}  // namespace streamtest
