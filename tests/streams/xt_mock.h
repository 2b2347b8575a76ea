// A loopback XT: the spot and futures market streams answer a subscription
// with a top-50 depth push and a trade of its symbol, and "ping" with "pong".
#pragma once

#include "support/mock_venue.h"

#include <boost/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kXtBases = {
    {"wss://stream.xt.com", "ws"},
    {"wss://fstream.xt.com", "ws"},
};

// The symbol of an XT subscription: "depth@btc_usdt,50" gives "btc_usdt".
inline std::string xt_mock_symbol(const std::string& msg) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(msg, ec);
  if (ec || !v.is_object()) return {};
  const boost::json::value* params = v.as_object().if_contains("params");
  if (!params || !params->is_array() || params->as_array().empty() || !params->as_array()[0].is_string()) return {};
  std::string first(params->as_array()[0].as_string());
  const std::size_t at = first.find('@');
  const std::size_t comma = first.find(',');
  if (at == std::string::npos) return {};
  return first.substr(at + 1, comma == std::string::npos ? std::string::npos : comma - at - 1);
}

// Book 100 / 101 and a taker buy at 100.5 on either market.
inline void script_xt(mock::MockVenue& m) {
  auto answer = [](bool spot) {
    return [spot](const std::string& msg) -> std::vector<std::string> {
      if (msg == "ping") return {"pong"};
      const std::string symbol = xt_mock_symbol(msg);
      if (symbol.empty()) return {};
      std::vector<std::string> out;
      out.push_back(R"({"id":"1","code":0,"msg":"success"})");
      out.push_back(R"({"topic":"depth","event":"depth@)" + symbol + R"(,50","data":{"s":")" + symbol +
                    R"(","i":7,"t":1700000000000,"a":[["101","2"],["101.5","1"]],"b":[["100","3"],["99.5","4"]]}})");
      const std::string trade = spot ? R"("p":"100.5","q":"0.25","b":false,"t":1700000000100)"
                                     : R"("p":"100.5","a":"25","m":"BID","t":1700000000100)";
      out.push_back(R"({"topic":"trade","event":"trade@)" + symbol + R"(","data":{"s":")" + symbol + R"(",)" + trade +
                    "}}");
      return out;
    };
  };
  m.on_ws("/public", mock::WsScript{.on_message = answer(true)});
  m.on_ws("/ws/market", mock::WsScript{.on_message = answer(false)});
}

}  // namespace streamtest
