// A loopback Borvex quote service: it answers each subscription with
// deflated binary frames, as the service sends them: the full depth, the
// merged depth, a trade and the mark price of the subscribed symbol.
#pragma once

#include "support/deflate.h"
#include "support/mock_venue.h"

#include <boost/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this feed uses, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kBorvexQuoteBases = {
    {"wss://quote.borvex.invalid", "ws"},
};

inline constexpr const char* kBorvexQuotePath = "/ws/quote/v1";

// With any step, the visible book ends at bid 100 / ask 101 (full depth over
// merged depth), a taker buy at 100.5 with id 11 and a mark price of 100.4.
inline void script_borvex_quote(mock::MockVenue& m) {
  auto answer = [](const std::string& msg) -> std::vector<std::string> {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(msg, ec);
    if (ec || !v.is_object()) return {};
    const boost::json::value* topic = v.as_object().if_contains("topic");
    const boost::json::value* symbol = v.as_object().if_contains("symbol");
    if (!topic || !topic->is_string() || !symbol || !symbol->is_string()) return {};
    const std::string t(topic->as_string());
    const std::string s = boost::json::serialize(*symbol);
    std::string frame;
    if (t == "depth") {
      frame = R"({"topic":"depth","symbol":)" + s +
              R"(,"sendTime":1700000000002,"data":[{"t":1700000000002,"b":[["100","1"],["99.5","2"]],)"
              R"("a":[["101","1.5"],["101.5","1"]]}]})";
    } else if (t == "diffMergedDepth") {
      frame = R"({"topic":"diffMergedDepth","symbol":)" + s +
              R"(,"f":true,"data":[{"t":1700000000001,"b":[["100","3"],["99","4"]],"a":[["101","2"],["102","5"]]}]})";
    } else if (t == "trade") {
      frame = R"({"topic":"trade","symbol":)" + s +
              R"(,"sendTime":1700000000100,"data":[{"v":"11","p":"100.5","q":"0.25","t":1700000000100,"m":true}]})";
    } else if (t == "markPrice") {
      frame = R"({"topic":"markPrice","symbol":)" + s + R"(,"data":[{"price":"100.4","t":1700000000050}]})";
    } else {
      return {};
    }
    // As the quote service sends it: the JSON text, zlib-deflated.
    return {test_support::deflate_with(frame, test_support::kZlibBits)};
  };
  m.on_ws(kBorvexQuotePath, mock::WsScript{.on_message = answer, .binary = true});
}

}  // namespace streamtest
