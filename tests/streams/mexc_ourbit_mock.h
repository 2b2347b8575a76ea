// The MEXC and Ourbit venues on the loopback mock: the contract sockets at
// "/edge", the spot sockets at "/ws" (MEXC's protobuf pushes, Ourbit's JSON)
// and the spot REST books.
#pragma once

#include "support/mock_venue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace streamtest {

// The real bases this family's plans and REST calls use, each with "ws" or "http".
inline const std::vector<std::pair<std::string, std::string>> kMexcOurbitBases = {
    {"wss://contract.mexc.com", "ws"}, {"wss://wbs-api.mexc.com", "ws"}, {"https://api.mexc.com", "http"},
    {"wss://futures.ourbit.com", "ws"}, {"wss://wbs.ourbit.com", "ws"}, {"https://api.ourbit.com", "http"},
};

// Protobuf as MEXC frames it: a tag and a length before each text or message.
inline void pb_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
inline std::string pb_bytes(std::uint64_t number, std::string_view bytes) {
  std::string out;
  pb_varint(out, number << 3 | 2);
  pb_varint(out, bytes.size());
  out.append(bytes);
  return out;
}
inline std::string pb_number(std::uint64_t number, std::uint64_t value) {
  std::string out;
  pb_varint(out, number << 3);
  pb_varint(out, value);
  return out;
}
// One [price, quantity] record of a depth push.
inline std::string pb_level(std::string_view price, std::string_view qty) {
  return pb_bytes(1, price) + pb_bytes(2, qty);
}
// A whole push frame: channel (1), symbol (3), then the body under 313
// (depth: asks as field 1, bids as field 2) or 314 (deals as field 1).
inline std::string pb_push(std::string_view channel, std::uint64_t body_field, std::string_view body) {
  return pb_bytes(1, channel) + pb_bytes(3, "BTCUSDT") + pb_bytes(body_field, body);
}
inline std::string pb_deal(std::string_view price, std::string_view qty, std::uint64_t side, std::uint64_t ms) {
  return pb_bytes(1, pb_bytes(1, price) + pb_bytes(2, qty) + pb_number(3, side) + pb_number(4, ms));
}

// The spot REST book both spot ids start from.
inline constexpr std::string_view kMexcOurbitSpotBook =
    R"({"lastUpdateId":7,"bids":[["100","1"],["99.5","2"]],"asks":[["101","1"],["101.5","2"]]})";

// Scripts `m` so that a feed of any id of this family ends with best bid 100,
// best ask 101 and a taker buy at 100.5. The spot deltas add an ask at 102
// and remove the bid at 99.5.
inline void script_mexc_ourbit(mock::MockVenue& m) {
  m.on("GET", "/api/v3/depth", mock::Reply{.body = std::string(kMexcOurbitSpotBook)});
  m.on_ws("/edge",
          {.on_open = {
               R"({"channel":"push.depth.full","data":{"asks":[[101,5,1],[101.5,3,2]],"bids":[[100,4,1],[99.5,2,1]],"version":11},"symbol":"BTC_USDT","ts":1700000000000})",
               R"({"channel":"push.deal","data":[{"M":1,"O":1,"T":1,"p":100.5,"t":1700000000000,"v":7}],"symbol":"BTC_USDT","ts":1700000000001})",
           }});
  // One path for both spot venues: the answer follows the channels asked for.
  // Every frame goes out binary, as MEXC's do; Ourbit's JSON reads as text.
  m.on_ws("/ws", {.on_message =
                      [](const std::string& msg) -> std::vector<std::string> {
                        if (msg.find("spot@public.aggre.depth.v3.api.pb@100ms@") != std::string::npos) {
                          return {pb_push("spot@public.aggre.depth.v3.api.pb@100ms@BTCUSDT", 313,
                                          pb_bytes(1, pb_level("102", "3")) + pb_bytes(2, pb_level("99.5", "0"))),
                                  pb_push("spot@public.aggre.deals.v3.api.pb@100ms@BTCUSDT", 314,
                                          pb_deal("100.5", "0.2", 1, 1700000000000))};
                        }
                        if (msg.find("spot@public.increase.depth.v3.api@") != std::string::npos) {
                          return {
                              R"({"c":"spot@public.increase.depth.v3.api@BTCUSDT","d":{"asks":[{"p":"102","v":"3"}],"bids":[{"p":"99.5","v":"0"}],"e":"spot@public.increase.depth.v3.api","r":"8"},"s":"BTCUSDT","t":1700000000000})",
                              R"({"c":"spot@public.deals.v3.api@BTCUSDT","d":{"deals":[{"S":1,"p":"100.5","t":1700000000000,"v":"0.2"}],"e":"spot@public.deals.v3.api"},"s":"BTCUSDT","t":1700000000000})",
                          };
                        }
                        return {};
                      },
                  .binary = true});
}

}  // namespace streamtest
