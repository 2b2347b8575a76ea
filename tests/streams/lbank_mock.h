// A loopback LBank: the futures instrument list, the spot API stream (which
// pings the client once it opens) and the futures web stream, each answering
// a subscription with a whole-book depth push or a trade of its symbol.
#pragma once

#include "support/mock_venue.h"

#include <boost/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kLbankBases = {
    {"wss://www.lbkex.net", "ws"},
    {"wss://lbkperpws.lbank.com", "ws"},
    {"https://lbkperp.lbank.com", "http"},
};

inline constexpr const char* kLbankMockPing = R"({"action":"ping","ping":"0ca8f854-7ba7-4341-9d86-d3327e52804e"})";

// The futures list as LBank writes it: ticks as numbers, other fields kept.
inline constexpr const char* kLbankMockInstruments =
    R"({"data":[{"symbol":"ETHUSDT","priceTick":0.01,"volumeTick":0.001,"volumeMultiple":1},)"
    R"({"symbol":"BTCUSDT","defaultLeverage":20,"baseCurrency":"BTC","priceCurrency":"USDT","priceTick":0.1,)"
    R"("volumeTick":0.0001,"volumeMultiple":1,"minOrderVolume":0.0001,"maxLeverage":125}],)"
    R"("error_code":0,"msg":"Success","result":"true","success":true})";

inline boost::json::value lbank_mock_parse(const std::string& msg) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(msg, ec);
  return ec ? boost::json::value() : v;
}

inline std::string lbank_mock_text(const boost::json::value& v, const char* key) {
  const boost::json::value* field = v.is_object() ? v.as_object().if_contains(key) : nullptr;
  return field && field->is_string() ? std::string(field->as_string()) : std::string();
}

// Book 100 / 101 and a taker buy at 100.5 on either market.
inline void script_lbank(mock::MockVenue& m) {
  m.on("GET", "/cfd/openApi/v1/pub/instrument", mock::Reply{.body = kLbankMockInstruments});

  mock::WsScript spot;
  spot.on_open = {kLbankMockPing};
  spot.on_message = [](const std::string& msg) -> std::vector<std::string> {
    const boost::json::value v = lbank_mock_parse(msg);
    if (lbank_mock_text(v, "action") != "subscribe") return {};
    const std::string pair = lbank_mock_text(v, "pair");
    const std::string channel = lbank_mock_text(v, "subscribe");
    if (channel == "depth") {
      return {R"({"depth":{"asks":[[101,2],[101.5,1]],"bids":[[100,3],[99.5,4]]},"count":100,"type":"depth",)"
              R"("pair":")" + pair + R"(","SERVER":"V2","TS":"2023-11-14T22:13:20.000"})"};
    }
    if (channel == "trade") {
      return {R"({"trade":{"volume":0.25,"amount":25.125,"price":100.5,"direction":"buy","TS":"2023-11-14T22:13:20.100"},)"
              R"("type":"trade","pair":")" + pair + R"(","SERVER":"V2","TS":"2023-11-14T22:13:20.100"})"};
    }
    return {};
  };
  m.on_ws("/ws/V2/", std::move(spot));

  mock::WsScript futures;
  futures.on_message = [](const std::string& msg) -> std::vector<std::string> {
    if (msg == "ping") return {"pong"};
    const boost::json::value v = lbank_mock_parse(msg);
    const boost::json::value* x = v.is_object() ? v.as_object().if_contains("x") : nullptr;
    if (!x || !x->is_int64()) return {};
    if (x->as_int64() == 3) return {R"({"x":3,"b":[["100","3"],["99.5","4"]],"s":[["101","2"],["101.5","1"]]})"};
    if (x->as_int64() == 4) return {R"({"x":4,"w":1700000000100,"d":[{"c":"100.5","b":"0.25","d":"0"}]})"};
    return {};
  };
  m.on_ws("/ws/v3", std::move(futures));
}

}  // namespace streamtest
