// The open-orders read without its request: the screen's refresh reads every
// polled connection every 3 seconds, and each read is a reply's bytes through
// the reply checker and the venue's row walk to the records. The floor is a
// bare boost::json::parse of the same bytes; the read should stay within 2x.
//
// OKX: 200 orders with every number a text, the sizes in contracts, one
// contract-table look-up per row in a table of 300 symbols. Lighter: 200
// orders whose market indexes are named by a table of 100 markets.
#include "alloc_count.h"
#include "read_bench.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/session/session.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace {

using read_bench::kOkxSymbols;
using read_bench::okx_session;
using read_bench::okx_symbol;

constexpr int kOrders = 200;
constexpr int kLighterMarkets = 100;

std::string okx_reply() {
  std::string body = R"({"code":"0","msg":"","data":[)";
  for (int i = 0; i < kOrders; ++i) {
    if (i) body += ',';
    body += fmt::format(
        R"({{"accFillSz":"{}","algoClOrdId":"","algoId":"","attachAlgoClOrdId":"","avgPx":"","cTime":"1700000000{:03}",)"
        R"("category":"normal","ccy":"","clOrdId":"","fee":"0","feeCcy":"USDT","fillPx":"","fillSz":"0",)"
        R"("fillTime":"","instId":"{}","instType":"SWAP","lever":"10","ordId":"6808000197499{:05}",)"
        R"("ordType":"limit","pnl":"0","posSide":"net","px":"{}.{}","rebate":"0","rebateCcy":"USDT",)"
        R"("reduceOnly":"false","side":"{}","slOrdPx":"","slTriggerPx":"","state":"live","sz":"{}",)"
        R"("tag":"","tdMode":"cross","tgtCcy":"","tpOrdPx":"","tpTriggerPx":"","tradeId":"","uTime":"1700000000{:03}"}})",
        i % 3, i, okx_symbol((i * 7) % kOkxSymbols), i, 60000 + i, i % 10, i % 2 ? "sell" : "buy", 5 + i % 4, i);
  }
  return body + "]}";
}

std::string lighter_reply() {
  std::string body = R"({"code":200,"next_cursor":"","orders":[)";
  for (int i = 0; i < kOrders; ++i) {
    if (i) body += ',';
    body += fmt::format(
        R"({{"order_index":2814749767{:05},"client_order_index":0,"order_id":"2814749767{:05}",)"
        R"("client_order_id":"0","market_index":{},"owner_account_index":7,"initial_base_amount":"0.0{}",)"
        R"("price":"{}.{}","nonce":1234,"remaining_base_amount":"0.0{}","is_ask":{},"base_size":1,)"
        R"("base_price":1,"filled_base_amount":"0","filled_quote_amount":"0","side":"","type":"limit",)"
        R"("time_in_force":"good-till-time","reduce_only":false,"trigger_price":"0","order_expiry":1700000600000,)"
        R"("status":"open","trigger_status":"na","trigger_time":0,"parent_order_index":0,"parent_order_id":"0",)"
        R"("to_trigger_order_id_0":"0","to_trigger_order_id_1":"0","to_cancel_order_id_0":"0","block_height":1,)"
        R"("timestamp":1700000000,"updated_at":1700000000}})",
        i, i, (i * 13) % kLighterMarkets, 5 + i % 4, 3000 + i, i % 10, 1 + i % 4, i % 2 ? "true" : "false");
  }
  return body + "]}";
}

SessionPtr lighter_session() {
  SessionPtr s = new_futures_session("lighter_perp", "7", std::string(80, '1'), "3");
  s->lighter_markets.edit([](TextMap<LighterMarket>& m) {
    for (int i = 0; i < kLighterMarkets; ++i)
      m[fmt::format("M{}", i)] = LighterMarket{static_cast<std::uint64_t>(i), 2, 4};
  });
  return s;
}

void bare_parse(benchmark::State& state, const std::string& body) { read_bench::bare_parse(state, body, kOrders); }

void read_orders(benchmark::State& state, FuturesSession& session, const std::string& body) {
  const auto read = [](FuturesSession& s, const boost::json::value& payload, std::vector<OpenOrder>& out) {
    return read_open_orders(s, payload, OrderPage{3}, out);
  };
  read_bench::read_records<OpenOrder>(state, session, body, kOrders, read);
}

void BM_OkxBareParse(benchmark::State& state) {
  static const std::string body = okx_reply();
  bare_parse(state, body);
}
BENCHMARK(BM_OkxBareParse);

void BM_OkxReplyToRecords(benchmark::State& state) {
  static const std::string body = okx_reply();
  static const SessionPtr session = okx_session();
  read_orders(state, *session, body);
}
BENCHMARK(BM_OkxReplyToRecords);

void BM_LighterBareParse(benchmark::State& state) {
  static const std::string body = lighter_reply();
  bare_parse(state, body);
}
BENCHMARK(BM_LighterBareParse);

void BM_LighterReplyToRecords(benchmark::State& state) {
  static const std::string body = lighter_reply();
  static const SessionPtr session = lighter_session();
  read_orders(state, *session, body);
}
BENCHMARK(BM_LighterReplyToRecords);

}  // namespace
