// One pushed account event of the direct clients' private streams, from its
// bytes to the screen's lists: parsed with the stream's FrameParser and
// applied under the list's lock, with 200 open orders and 50 positions of
// five connections in the lists. The floor is a bare boost::json::parse of
// the same bytes; the event should stay within 2x of it.
//
// Messages: a Binance ORDER_TRADE_UPDATE (NEW LIMIT; the first pass
// replaces its "pending" placeholder, later passes the order of the same id:
// the same scan, removal and append), a Binance ACCOUNT_UPDATE of one
// position, a Bybit order message and a Bybit position message (with the
// position-mode update the stream makes before it).
#include "alloc_count.h"
#include "trade/streams/binance_user_stream.h"
#include "trade/session/direct/bybit_client.h"
#include "trade/streams/bybit_private_stream.h"
#include "book/frame_parser.h"
#include "trade/streams/account_stream.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kConnections = 5;
constexpr std::uint32_t kConn = 2;

const std::string kBinanceOrder =
    R"({"e":"ORDER_TRADE_UPDATE","T":1700000000099,"E":1700000000100,"o":{"s":"S3USDT","c":"web_x1",)"
    R"("S":"BUY","o":"LIMIT","f":"GTC","q":"0.500","p":"3003.5","ap":"0","sp":"0","x":"NEW","X":"NEW",)"
    R"("i":8389765519,"l":"0","z":"0","L":"0","n":"0","N":"USDT","T":1700000000099,"t":0,"b":"1501.75",)"
    R"("a":"0","m":false,"R":false,"wt":"CONTRACT_PRICE","ot":"LIMIT","ps":"BOTH","cp":false,"rp":"0",)"
    R"("pP":false,"si":0,"ss":0,"V":"NONE","pm":"NONE","gtd":0}})";
const std::string kBinanceAccount =
    R"({"e":"ACCOUNT_UPDATE","E":1700000000100,"T":1700000000099,"a":{"m":"ORDER","B":[{"a":"USDT",)"
    R"("wb":"1000.5","cw":"1000.5","bc":"0"}],"P":[{"s":"S3USDT","pa":"-0.010","ep":"3003.5","cr":"0",)"
    R"("up":"0.01","mt":"cross","iw":"0","ps":"BOTH","ma":"USDT","bep":"3003.6"}]}})";
const std::string kBybitOrder =
    R"({"id":"5923240c6880ab-c59f-420b-9adb-3639adc9dd90","topic":"order","creationTime":1700000000100,)"
    R"("data":[{"category":"linear","symbol":"S3USDT","orderId":"fd4300ae-7847-404e-b947-b46980a4d140",)"
    R"("orderLinkId":"","blockTradeId":"","side":"Buy","positionIdx":0,"orderStatus":"New",)"
    R"("cancelType":"UNKNOWN","rejectReason":"EC_NoError","timeInForce":"GTC","isLeverage":"",)"
    R"("price":"3003.5","qty":"0.500","avgPrice":"","leavesQty":"0.500","leavesValue":"1501.75",)"
    R"("cumExecQty":"0","cumExecValue":"0","cumExecFee":"0","orderType":"Limit","stopOrderType":"",)"
    R"("orderIv":"","triggerPrice":"","takeProfit":"","stopLoss":"","triggerBy":"","tpTriggerBy":"",)"
    R"("slTriggerBy":"","triggerDirection":0,"placeType":"","lastPriceOnCreated":"3003.4",)"
    R"("closeOnTrigger":false,"reduceOnly":false,"smpGroup":0,"smpType":"None","smpOrderId":"",)"
    R"("createdTime":"1700000000090","updatedTime":"1700000000100"}]})";
const std::string kBybitPosition =
    R"({"id":"1003076014fb7eedb-c7e6-45d6-a8c1-270f0169171a","topic":"position","creationTime":1700000000100,)"
    R"("data":[{"positionIdx":0,"tradeMode":0,"riskId":1,"riskLimitValue":"2000000","symbol":"S3USDT",)"
    R"("side":"Sell","size":"0.010","entryPrice":"3003.5","sessionAvgPrice":"","leverage":"10",)"
    R"("positionValue":"30.035","positionBalance":"0","markPrice":"3003.4","positionIM":"3.0035",)"
    R"("positionMM":"0.15","takeProfit":"0","stopLoss":"0","trailingStop":"0","unrealisedPnl":"0.001",)"
    R"("cumRealisedPnl":"-0.01","curRealisedPnl":"-0.01","createdTime":"1700000000000",)"
    R"("updatedTime":"1700000000100","tpslMode":"Full","liqPrice":"3300.1","bustPrice":"","category":"linear",)"
    R"("positionStatus":"Normal","adlRankIndicator":2,"autoAddMargin":0,"leverageSysUpdatedTime":"",)"
    R"("mmrSysUpdatedTime":"","seq":8172376,"isReduceOnly":false}]})";

// 40 orders and 10 positions for each of the five connections.
struct Lists {
  Lists() {
    orders->edit([](std::vector<OpenOrder>& v) {
      for (std::uint32_t c = 0; c < kConnections; ++c)
        for (int i = 0; i < 40; ++i)
          v.push_back({fmt::format("{}", 8389700000 + c * 100 + i), fmt::format("S{}USDT", i % 10),
                       i % 2 ? "SELL" : "BUY", "0.5", 3000.0 + i, c});
      v.push_back({"pending-1700000000000", "S3USDT", "BUY", "0.5", 3003.5, kConn});
    });
    positions->edit([](std::vector<Position>& v) {
      for (std::uint32_t c = 0; c < kConnections; ++c)
        for (int i = 0; i < 10; ++i)
          v.push_back({fmt::format("S{}USDT", i), "10", 0.5, 0.5, 3000.0 + i, 2700.0 + i, c, i % 2 == 0});
    });
    ctx.connection = kConn;
    ctx.open_orders = orders;
    ctx.positions = positions;
    ctx.refresh_requested = refresh;
    ctx.live = live;
  }
  Shared<std::vector<OpenOrder>> orders = make_shared_slot<std::vector<OpenOrder>>();
  Shared<std::vector<Position>> positions = make_shared_slot<std::vector<Position>>();
  std::shared_ptr<std::atomic<bool>> refresh = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(false);
  AccountStreamContext ctx;
};

void floor_parse(benchmark::State& state, const std::string& bytes) {
  std::uint64_t before = t_allocs;
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(bytes);
    benchmark::DoNotOptimize(v);
  }
  state.counters["allocs_per_msg"] =
      static_cast<double>(t_allocs - before) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void parse_and_apply(benchmark::State& state, const std::string& bytes,
                     const std::function<void(const boost::json::value&, Lists&)>& apply) {
  Lists lists;
  FrameParser parser;
  // Warm: the arena and the lists reach their size once.
  for (int i = 0; i < 4; ++i) apply(**parser.parse(bytes), lists);
  std::uint64_t before = t_allocs;
  for (auto _ : state) {
    Result<const boost::json::value*> v = parser.parse(bytes);
    apply(**v, lists);
  }
  state.counters["allocs_per_msg"] =
      static_cast<double>(t_allocs - before) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void binance_event(const boost::json::value& v, Lists& l) { apply_binance_user_event(v, l.ctx); }

BybitClientPtr bybit_client() {
  static BybitClientPtr client = new_bybit_client("bybit_linear", "k", "s");
  return client;
}

void bybit_message(const boost::json::value& v, Lists& l) {
  const boost::json::value* topic = v.as_object().if_contains("topic");
  const boost::json::value& data = v.as_object().at("data");
  if (topic->get_string() == "order") {
    apply_bybit_order_rows(data, l.ctx);
  } else {
    update_bybit_position_modes(*bybit_client(), data);
    apply_bybit_position_rows(data, l.ctx);
  }
}

void BM_Floor_BinanceOrder(benchmark::State& s) { floor_parse(s, kBinanceOrder); }
void BM_Event_BinanceOrder(benchmark::State& s) { parse_and_apply(s, kBinanceOrder, binance_event); }
void BM_Floor_BinanceAccount(benchmark::State& s) { floor_parse(s, kBinanceAccount); }
void BM_Event_BinanceAccount(benchmark::State& s) { parse_and_apply(s, kBinanceAccount, binance_event); }
void BM_Floor_BybitOrder(benchmark::State& s) { floor_parse(s, kBybitOrder); }
void BM_Event_BybitOrder(benchmark::State& s) { parse_and_apply(s, kBybitOrder, bybit_message); }
void BM_Floor_BybitPosition(benchmark::State& s) { floor_parse(s, kBybitPosition); }
void BM_Event_BybitPosition(benchmark::State& s) { parse_and_apply(s, kBybitPosition, bybit_message); }

BENCHMARK(BM_Floor_BinanceOrder);
BENCHMARK(BM_Event_BinanceOrder);
BENCHMARK(BM_Floor_BinanceAccount);
BENCHMARK(BM_Event_BinanceAccount);
BENCHMARK(BM_Floor_BybitOrder);
BENCHMARK(BM_Event_BybitOrder);
BENCHMARK(BM_Floor_BybitPosition);
BENCHMARK(BM_Event_BybitPosition);

}  // namespace
