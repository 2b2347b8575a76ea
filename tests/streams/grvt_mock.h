// A loopback GRVT: the market-data stream acknowledges each JSON-RPC
// subscription and answers the book one with a snapshot, the trade one with
// a trade of its instrument.
#pragma once

#include "support/mock_venue.h"

#include <boost/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kGrvtBases = {
    {"wss://market-data.grvt.io", "ws"},
};

// Book 100 / 101 and a taker buy at 100.5, for the instrument the selectors name.
inline void script_grvt(mock::MockVenue& m) {
  auto answer = [](const std::string& msg) -> std::vector<std::string> {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(msg, ec);
    if (ec || !v.is_object()) return {};
    const boost::json::value* params = v.as_object().if_contains("params");
    const boost::json::value* id = v.as_object().if_contains("id");
    if (!params || !params->is_object() || !id) return {};
    const boost::json::value* stream = params->as_object().if_contains("stream");
    const boost::json::value* selectors = params->as_object().if_contains("selectors");
    if (!stream || !stream->is_string() || !selectors || !selectors->is_array() || selectors->as_array().empty() ||
        !selectors->as_array()[0].is_string())
      return {};
    const std::string selector(selectors->as_array()[0].as_string());
    const std::string instrument = selector.substr(0, selector.find('@'));
    const std::string name(stream->as_string());
    std::vector<std::string> out = {R"({"jsonrpc":"2.0","result":{"stream":")" + name + R"(","subs":[")" + selector +
                                    R"("],"unsubs":[],"num_snapshots":[1],"first_sequence_number":["1"]},"id":)" +
                                    boost::json::serialize(*id) + "}"};
    if (name == "v1.book.s") {
      out.push_back(R"({"stream":"v1.book.s","selector":")" + selector +
                    R"(","sequence_number":"1","prev_sequence_number":"0","feed":{"event_time":"1700000000000000000",)"
                    R"("instrument":")" + instrument +
                    R"(","bids":[{"price":"100.0","size":"3","num_orders":2},{"price":"99.5","size":"4","num_orders":1}],)"
                    R"("asks":[{"price":"101.0","size":"2","num_orders":1},{"price":"101.5","size":"1","num_orders":1}]}})");
    } else if (name == "v1.trade") {
      out.push_back(R"({"stream":"v1.trade","selector":")" + selector +
                    R"(","sequence_number":"1","feed":{"event_time":"1700000000100000000","instrument":")" +
                    instrument +
                    R"(","is_taker_buyer":true,"size":"0.25","price":"100.5","mark_price":"100.4",)"
                    R"("index_price":"100.3","interest_rate":"0","forward_price":"100.5","trade_id":"7-1",)"
                    R"("venue":"ORDERBOOK","is_rpi":false}})");
    }
    return out;
  };
  m.on_ws("/ws/full", mock::WsScript{.on_message = answer});
}

}  // namespace streamtest
