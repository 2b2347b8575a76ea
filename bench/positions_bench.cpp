// The positions read without its request: the screen's refresh reads the
// positions of every polled connection every 3 seconds, and each read is a
// reply's bytes through the reply checker and the venue's row walk to the
// records. The floor is a bare boost::json::parse of the same bytes; the
// read should stay within 2x.
//
// OKX: 100 positions with every number a text, the sizes in contracts, one
// contract-table look-up per row in a table of 300 symbols. XT: 100
// positions of 50 symbols, both sides each, with the hedge holdings rebuilt
// and put in place.
#include "alloc_count.h"
#include "read_bench.h"
#include "trade/reads/positions/positions.h"
#include "trade/session/reply.h"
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

constexpr int kPositions = 100;

std::string okx_reply() {
  std::string body = R"({"code":"0","msg":"","data":[)";
  for (int i = 0; i < kPositions; ++i) {
    if (i) body += ',';
    body += fmt::format(
        R"({{"adl":"1","availPos":"","avgPx":"{}.{}","baseBal":"","baseBorrowed":"","baseInterest":"","bePx":"{}.5",)"
        R"("bizRefId":"","bizRefType":"","cTime":"1700000000{:03}","ccy":"USDT","clSpotInUseAmt":"","closeOrderAlgo":[],)"
        R"("deltaBS":"","deltaPA":"","fee":"-0.01","fundingFee":"0","gammaBS":"","gammaPA":"","idxPx":"{}.1",)"
        R"("imr":"12.5","instId":"{}","instType":"SWAP","interest":"","last":"{}.2","lever":"10","liab":"",)"
        R"("liabCcy":"","liqPenalty":"0","liqPx":"{}.7","margin":"","markPx":"{}.3","maxSpotInUseAmt":"",)"
        R"("mgnMode":"cross","mgnRatio":"120.5","mmr":"0.5","notionalUsd":"125.1","optVal":"","pendingCloseOrdLiabVal":"",)"
        R"("pnl":"0","pos":"{}","posCcy":"","posId":"6808000197{:05}","posSide":"{}","quoteBal":"","quoteBorrowed":"",)"
        R"("quoteInterest":"","realizedPnl":"-0.01","spotInUseAmt":"","spotInUseCcy":"","thetaBS":"","thetaPA":"",)"
        R"("tradeId":"12345","uTime":"1700000000{:03}","upl":"0.5","uplLastPx":"0.5","uplRatio":"0.01",)"
        R"("uplRatioLastPx":"0.01","usdPx":"","vegaBS":"","vegaPA":""}})",
        60000 + i, i % 10, 60000 + i, i, 60000 + i, okx_symbol((i * 7) % kOkxSymbols), 60000 + i, 40000 + i, 60000 + i,
        (i % 2 ? -1 : 1) * (5 + i % 4), i, i % 3 ? "net" : (i % 2 ? "short" : "long"), i);
  }
  return body + "]}";
}

std::string xt_reply() {
  std::string body = R"({"returnCode":0,"msgInfo":"success","error":null,"result":[)";
  for (int i = 0; i < kPositions; ++i) {
    if (i) body += ',';
    body += fmt::format(
        R"({{"symbol":"s{}_usdt","positionType":"CROSSED","positionSide":"{}","contractType":"PERPETUAL",)"
        R"("positionSize":"{}","closeOrderSize":"0","availableCloseSize":"{}","entryPrice":"{}.{}",)"
        R"("openOrderSize":"0","isolatedMargin":"0","openOrderMarginFrozen":"0","realizedProfit":"0.1",)"
        R"("autoMargin":false,"leverage":20,"liquidationPrice":"{}.5","profitRate":"0.01","unrealizedProfit":"0.2"}})",
        i / 2, i % 2 ? "SHORT" : "LONG", 5 + i % 7, 5 + i % 7, 3000 + i, i % 10, 2000 + i);
  }
  return body + "]}";
}

SessionPtr xt_session() {
  SessionPtr s = new_futures_session("xt_usdt", "k", "s", "p");
  s->contract_specs.edit([](TextMap<ContractSpec>& m) {
    for (int i = 0; i < kPositions / 2; ++i) m[fmt::format("s{}_usdt", i)] = ContractSpec{0, 0.0001};
  });
  return s;
}

void bare_parse(benchmark::State& state, const std::string& body) { read_bench::bare_parse(state, body, kPositions); }

void read_positions(benchmark::State& state, FuturesSession& session, const std::string& body) {
  const auto read = [](FuturesSession& s, const boost::json::value& payload, std::vector<Position>& out) {
    return read_venue_positions(s, payload, PositionPage{3}, out);
  };
  read_bench::read_records<Position>(state, session, body, kPositions, read);
}

void BM_OkxBareParse(benchmark::State& state) {
  static const std::string body = okx_reply();
  bare_parse(state, body);
}
BENCHMARK(BM_OkxBareParse);

void BM_OkxReplyToPositions(benchmark::State& state) {
  static const std::string body = okx_reply();
  static const SessionPtr session = okx_session();
  read_positions(state, *session, body);
}
BENCHMARK(BM_OkxReplyToPositions);

void BM_XtBareParse(benchmark::State& state) {
  static const std::string body = xt_reply();
  bare_parse(state, body);
}
BENCHMARK(BM_XtBareParse);

// The reply checker alone (its UTF-8 pass and parse): what the row walk adds
// is the difference to the read.
void BM_XtReplyCheckOnly(benchmark::State& state) {
  static const std::string body = xt_reply();
  static const SessionPtr session = xt_session();
  for (auto _ : state) {
    Result<boost::json::value> payload = check_venue_reply(session->venue_id, session->family, 200, body);
    benchmark::DoNotOptimize(payload);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_XtReplyCheckOnly);

void BM_XtReplyToPositionsAndHoldings(benchmark::State& state) {
  static const std::string body = xt_reply();
  static const SessionPtr session = xt_session();
  read_positions(state, *session, body);
  if (session->side_holdings.get().size() != static_cast<std::size_t>(kPositions / 2))
    state.SkipWithError("holdings not rebuilt");
}
BENCHMARK(BM_XtReplyToPositionsAndHoldings);

}  // namespace
