// A loopback Lighter for the feed tests: the market list (BTC is market 1)
// and the stream, which answers the book subscription with 100 / 101 and
// the trade subscription with a trade at 100.5.
#pragma once

#include "support/mock_venue.h"

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

inline const std::vector<std::pair<std::string, std::string>> kLighterBases = {
    {"wss://mainnet.zklighter.elliot.ai", "ws"},
    {"https://mainnet.zklighter.elliot.ai", "http"},
};

inline constexpr const char* kLighterMarkets =
    R"({"code":200,"order_books":[{"symbol":"ETH","market_id":0,"market_type":"perp","status":"active","taker_fee":"0.0000",)"
    R"("min_base_amount":"0.0050","supported_size_decimals":4,"supported_price_decimals":2},)"
    R"({"symbol":"BTC","market_id":1,"market_type":"perp","status":"active","taker_fee":"0.0000",)"
    R"("min_base_amount":"0.00020","supported_size_decimals":5,"supported_price_decimals":1}]})";

inline void script_lighter(mock::MockVenue& m) {
  m.on("GET", "/api/v1/orderBooks", mock::Reply{.body = kLighterMarkets});
  mock::WsScript ws;
  ws.on_open = {R"({"session_id":"e3f1","type":"connected"})"};
  ws.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg.find(R"("channel":"order_book/)") != std::string::npos) {
      return {R"({"channel":"order_book:1","offset":41,"order_book":{"code":0,"asks":[{"price":"101","size":"1"},{"price":"102","size":"2"}],)"
              R"("bids":[{"price":"100","size":"2"},{"price":"99","size":"3"}],"offset":41},"type":"subscribed/order_book"})"};
    }
    if (msg.find(R"("channel":"trade/)") != std::string::npos) {
      return {R"({"channel":"trade:1","trades":[{"trade_id":9,"market_id":1,"size":"0.1","price":"100.5","usd_amount":"10.05",)"
              R"("is_maker_ask":true,"block_height":5,"timestamp":1700000000000}],"type":"subscribed/trade"})"};
    }
    return {};
  };
  m.on_ws("/stream", ws);
}

}  // namespace streamtest
