// One OKX swap orders push on the venue private stream: the frame through
// the stream's FrameParser, the venue's reading, and the applier under the
// open-orders lock, with 200 open orders and 50 positions of five
// connections in the lists. The push is a live limit order; its first
// arrival replaces a "pending" placeholder and every later one replaces the
// copy the previous one listed, so each pass walks the whole list, removes
// one entry and appends one. The floor is a bare boost::json::parse of the
// same bytes; the push should stay within 2x of it.
#include "alloc_count.h"
#include "book/frame_parser.h"
#include "shell/shared_slot.h"
#include "trade/streams/account_stream.h"
#include "trade/streams/venue_stream.h"
#include "trade/session/session.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

constexpr std::string_view kPush =
    R"({"arg":{"channel":"orders","instType":"SWAP","uid":"77"},"data":[{"accFillSz":"0","algoClOrdId":"",)"
    R"("algoId":"","amendResult":"","amendSource":"","avgPx":"0","cancelSource":"","category":"normal","ccy":"",)"
    R"("clOrdId":"","code":"0","cTime":"1700000000000","execType":"","fee":"0","feeCcy":"USDT","fillFee":"0",)"
    R"("fillFeeCcy":"","fillNotionalUsd":"","fillPx":"","fillSz":"0","fillTime":"","instId":"C007-USDT-SWAP",)"
    R"("instType":"SWAP","lever":"10","msg":"","notionalUsd":"600.1","ordId":"680800019749912345",)"
    R"("ordType":"limit","pnl":"0","posSide":"net","px":"60010.5","rebate":"0","rebateCcy":"USDT",)"
    R"("reduceOnly":"false","side":"buy","slOrdPx":"","slTriggerPx":"","source":"","state":"live","sz":"7",)"
    R"("tag":"","tdMode":"cross","tgtCcy":"","tpOrdPx":"","tpTriggerPx":"","tradeId":"","uTime":"1700000000000"}]})";

struct Lists {
  Shared<std::vector<OpenOrder>> orders = make_shared_slot<std::vector<OpenOrder>>();
  Shared<std::vector<Position>> positions = make_shared_slot<std::vector<Position>>();
  AccountStreamContext ctx;

  Lists() {
    std::vector<OpenOrder> o;
    for (int i = 0; i < 200; ++i)
      o.push_back({fmt::format("6808000197499{:05}", i), fmt::format("C{:03}-USDT-SWAP", i % 40),
                   i % 2 ? "SELL" : "BUY", "0.07", 60000.0 + i, static_cast<std::uint32_t>(i % 5)});
    o.push_back({"pending-1700000000000", "C007-USDT-SWAP", "BUY", "0.07", 60010.5, 1});
    orders->set(std::move(o));
    std::vector<Position> p(50);
    for (int i = 0; i < 50; ++i) {
      p[i].symbol = fmt::format("C{:03}-USDT-SWAP", i % 10);
      p[i].quantity_coins = p[i].available_coins = 1;
      p[i].connection = static_cast<std::uint32_t>(i % 5);
      p[i].is_long = i % 2 == 0;
    }
    positions->set(std::move(p));
    ctx.connection = 1;
    ctx.open_orders = orders;
    ctx.positions = positions;
    ctx.refresh_requested = std::make_shared<std::atomic<bool>>(false);
  }
};

SessionPtr okx_session() {
  SessionPtr s = new_futures_session("okx_swap", "k", "s", "p");
  s->contract_specs.edit([](auto& m) {
    for (int i = 0; i < 300; ++i) m[fmt::format("C{:03}-USDT-SWAP", i)] = ContractSpec{0, 0.01};
  });
  return s;
}

void BM_BareParse(benchmark::State& state) {
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = t_allocs;
    json::value v = json::parse(kPush);
    benchmark::DoNotOptimize(v);
    allocs += t_allocs - before;
  }
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(allocs) / state.iterations());
}
BENCHMARK(BM_BareParse);

void BM_OkxOrdersPush(benchmark::State& state) {
  SessionPtr session = okx_session();
  Lists lists;
  FrameParser parser;
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = t_allocs;
    Result<const json::value*> parsed = parser.parse(kPush);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      break;
    }
    if (read_user_stream_message(*session, **parsed).account_event)
      apply_okx_style_private_message(*session, **parsed, lists.ctx);
    allocs += t_allocs - before;
  }
  if (lists.orders->get().size() != 201) state.SkipWithError("the push did not replace its order");
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(allocs) / state.iterations());
}
BENCHMARK(BM_OkxOrdersPush);

}  // namespace
