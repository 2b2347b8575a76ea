// The fills query of OKX, Bitget, Gate, BloFin, BingX, MEXC, WEEX, HTX, XT,
// CoinW, Phemex, Kraken, Bitfinex and KuCoin against the loopback venue:
// every request on the wire, the records of replies shaped as the venues
// send them, the pagers' stops, the encoded cursors, the frame's time filter
// and a failure on a late page. The row helpers the readers share are
// checked at the end.
#include "results/fill_rows.h"
#include "results/fills.h"
#include "results/results_support.h"
#include "shell/lang.h"
#include "trade/session/reply.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace results_test;

// The default start of a read. The OKX, classic Bitget and KuCoin row makers stamp row i with
// kSince + i, so row 0 lies exactly on the bound and has to survive the time filter.
constexpr std::int64_t kSince = kNow - 10 * kDayMs;

// One scenario of the table: the session is seeded, the scripted replies are installed, the fills
// are read from `since`, and the requests and the outcome are compared. The cases use designated
// initializers, which must follow the order the fields are declared in, so a new field has to be
// placed with that in mind.
struct Case {
  std::string name;
  const char* id;
  std::int64_t since = kSince;
  // Runs on the fresh session before the read, to set contract sizes, watched symbols or the
  // account mode. Left empty, it is skipped and the session stays as fills_session made it.
  std::function<void(FuturesSession&)> seed{};
  // The bodies of a script answer the requests on its path in turn. Several cases give fewer
  // bodies than they expect requests, such as Gate with one body for ten pages, and rely on the
  // last body being served again.
  std::vector<Script> scripts{};
  // The requests expected of this read, in order. Left empty, it means that the read must send
  // nothing.
  std::vector<Sent> sent{};
  std::vector<std::string> want{};  // describe() of each record
  std::string error{};            // when set: the read fails with exactly this text
};

// `n` rows made by `row(i)`, joined by commas.
std::string rows(std::size_t n, const std::function<std::string(std::size_t)>& row, std::size_t first = 0) {
  // `row` receives the running index and not the position in the page: with first = 100 and n = 37
  // it is called with 100 to 136, so a second page continues the ids and times of the first.
  std::string out;
  for (std::size_t i = first; i < first + n; ++i) {
    if (i > first) out += ',';
    out += row(i);
  }
  return out;
}

// The counterpart of rows() for the expected records. Called with the same n and first, it yields
// the text for exactly the rows that went into the page.
std::vector<std::string> wants(std::size_t n, const std::function<std::string(std::size_t)>& want,
                               std::size_t first = 0) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < first + n; ++i) out.push_back(want(i));
  return out;
}

// Flattens the expectations of several pages into one list, in page order, because the reader
// returns a single list.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string okx_page(const std::string& data) { return R"({"code":"0","msg":"","data":[)" + data + "]}"; }
// The bill id is what the OKX pager continues from, so a test can replace it through `bill`. By
// default it is 1000 + i, which makes 1099 the cursor after rows 0 to 99.
std::string okx_row(std::size_t i, const char* bill = nullptr) {
  return fmt::format(R"({{"instType":"SWAP","instId":"BTC-USDT-SWAP","tradeId":"{}","ordId":"9{}","billId":"{}",)"
                     R"("fillPx":"60000","fillSz":"1","side":"buy","posSide":"net","fee":"-0.3","feeCcy":"USDT",)"
                     R"("ts":"{}"}})",
                     i, i, bill ? bill : std::to_string(1000 + i), kSince + static_cast<std::int64_t>(i));
}
// The size of 1 contract becomes 0.01 coins only if the case seeds BTC-USDT-SWAP with 0.01, and
// the reply's fee of -0.3 turns into a cost of 0.3.
std::string okx_want(std::size_t i) { return fmt::format("BTC-USDT-SWAP|{}|0.01|60000|0.3|buy", kSince + i); }

std::string bitget_page(const std::string& list) {
  return R"({"code":"00000","msg":"success","requestTime":1,"data":{"fillList":[)" + list + R"(],"endId":"1"}})";
}
// The fee is split over two entries, the second without a coin: -0.02 and -0.01 add up to -0.03,
// which the record shows as a cost of 0.03. `trade` replaces the id that serves as this pager's
// cursor.
std::string bitget_row(std::size_t i, const char* trade = nullptr) {
  return fmt::format(R"({{"tradeId":"{}","symbol":"ETHUSDT","orderId":"1","price":"3000","baseVolume":"0.2",)"
                     R"("feeDetail":[{{"deduction":"no","feeCoin":"USDT","totalDeductionFee":"0","totalFee":"-0.02"}},)"
                     R"({{"totalFee":"-0.01"}}],"side":"sell","quoteVolume":"600","profit":"0","cTime":"{}"}})",
                     trade ? trade : std::to_string(2000 + i), kSince + static_cast<std::int64_t>(i));
}
std::string bitget_want(std::size_t i) { return fmt::format("ETHUSDT|{}|0.2|3000|0.03|sell", kSince + i); }

// `cursor` is pasted into the JSON as it stands, so it must not contain quotes or backslashes. An
// empty one says that the window has no further page.
std::string uta_page(const std::string& list, const char* cursor) {
  return fmt::format(R"({{"code":"00000","msg":"success","requestTime":1,"data":{{"list":[{}],"cursor":"{}"}}}})",
                     list, cursor);
}
// Times run backwards from a second before kNow, so a higher index is an older fill. The fee is
// positive here and stays 0.02 in the record, unlike the classic rows, whose sign is flipped.
std::string uta_row(std::size_t i) {
  return fmt::format(R"({{"execId":"{}","orderId":"1","category":"USDT-FUTURES","symbol":"BTCUSDT","side":"buy",)"
                     R"("execPrice":"61000","execQty":"0.01","feeDetail":[{{"feeCoin":"USDT","fee":"0.02"}}],)"
                     R"("createdTime":"{}"}})",
                     i, kNow - 1000 - static_cast<std::int64_t>(i));
}
std::string uta_want(std::size_t i) { return fmt::format("BTCUSDT|{}|0.01|61000|0.02|buy", kNow - 1000 - i); }

// The Gate pages start in this second.
constexpr std::int64_t kGateBaseS = 1699999000;
// The time is in seconds with a half, to show that the fraction survives the conversion to
// milliseconds. The direction lies only in the sign of size: -3 is a sell of 3 contracts.
std::string gate_row(std::size_t i) {
  return fmt::format(R"({{"id":{},"create_time":{}.5,"contract":"BTC_USDT","order_id":"1","size":-3,"price":"50000",)"
                     R"("role":"taker","fee":"0.75","point_fee":"0"}})",
                     i, kGateBaseS + 1 + static_cast<std::int64_t>(i));
}
// Row 0 is created at 1699999001.5 s, so the record must say 1699999001500. The size is written as
// the product 3 * 0.001 and not as a literal, so that any rounding of the double shows the same
// digits on both sides.
std::string gate_want(std::size_t i) {
  return fmt::format("BTC_USDT|{}|{}|50000|0.75|sell", (kGateBaseS + 1 + static_cast<std::int64_t>(i)) * 1000 + 500,
                     3 * 0.001);
}

// The totals are fixed at 137 rows and 2 pages whatever the page holds. The cases that read on to
// page 3 or page 10 use them too, so they also show that the pager goes by the number of rows it
// got and not by totalPage.
std::string kucoin_page(const std::string& items) {
  return R"({"code":"200000","data":{"currentPage":1,"pageSize":100,"totalNum":137,"totalPage":2,"items":[)" + items +
         "]}}";
}
// Odd rows say "BUY" and even rows "buy". Only the lower-case spelling counts as a buy, so a page
// checks the exact comparison on every second row.
std::string kucoin_row(std::size_t i) {
  return fmt::format(R"({{"symbol":"XBTUSDTM","tradeId":"{}","orderId":"1","side":"{}","liquidity":"taker",)"
                     R"("price":"42000","size":3,"value":"126","feeRate":"0.0006","fee":"-0.5","feeCurrency":"USDT",)"
                     R"("createdAt":{}}})",
                     i, i % 2 ? "BUY" : "buy", kSince + static_cast<std::int64_t>(i));
}
// Expects a contract size of 0.001 to be seeded for XBTUSDTM. Without the seed the size stays 3
// and this text does not fit.
std::string kucoin_want(std::size_t i) {
  return fmt::format("XBTUSDTM|{}|{}|42000|0.5|{}", kSince + i, 3 * 0.001, i % 2 ? "sell" : "buy");
}

// The query of one unified-account window.
std::string uta_query(std::int64_t start, std::int64_t end) {
  // The order of the keys is part of the expectation: the pager test below compares the whole
  // query as text.
  return fmt::format("category=USDT-FUTURES&limit=100&startTime={}&endTime={}", start, end);
}

// The end comes before the start in the JSON text, so the arguments are passed to format in that
// order, the reverse of the parameters.
std::string htx_body(const char* symbol, std::int64_t start, std::int64_t end) {
  return fmt::format(R"({{"contract":"{}","direct":"next","end_time":{},"start_time":{},"trade_type":0}})", symbol,
                     end, start);
}

// Builds the whole table anew on each call. The expected error texts are fixed here, one of them
// as Russian text, so the caller has to set the language before it calls this and keep it set
// during the reads.
std::vector<Case> cases() {
  std::vector<Case> out;
  // The first request of every OKX case. Later pages repeat it unchanged and append only the
  // cursor, so begin and limit hold for the whole read.
  const std::string okx_q = fmt::format("instType=SWAP&begin={}&limit=100", kSince);
  // Only the BTC contract gets a size. A symbol that is not in the list keeps the quantity of the
  // reply, which is why the 10 DOGE contracts below stay 10.
  const auto okx_seed = [](FuturesSession& s) { set_contracts(s, {{"BTC-USDT-SWAP", 0.01}}); };

  // The third row is a millisecond before the start although the request asked from kSince: the
  // reader filters again by itself. A fee of -0.12 becomes a cost of 0.12 and a positive 0.05
  // becomes -0.05. Three rows are fewer than the limit of 100, so one request is enough.
  out.push_back(Case{
      .name = "OKX: contract sizes, fee signs, the bound kept and one before it dropped",
      .id = "okx_swap",
      .seed = okx_seed,
      .scripts = {{"GET", "/api/v5/trade/fills-history",
                   {okx_page(fmt::format(
                       R"({{"instId":"BTC-USDT-SWAP","billId":"1","fillPx":"60000.5","fillSz":"3","side":"buy",)"
                       R"("fee":"-0.12","ts":"{}"}},)"
                       R"({{"instId":"DOGE-USDT-SWAP","billId":"2","fillPx":"0.08","fillSz":"10","side":"sell",)"
                       R"("fee":"0.05","ts":"{}"}},)"
                       R"({{"instId":"BTC-USDT-SWAP","billId":"3","fillPx":"60000","fillSz":"1","side":"buy",)"
                       R"("fee":"-0.1","ts":"{}"}})",
                       kSince, kSince + 5, kSince - 1))}}},
      .sent = {{"GET", "/api/v5/trade/fills-history", okx_q}},
      .want = {fmt::format("BTC-USDT-SWAP|{}|{}|60000.5|0.12|buy", kSince, 3 * 0.01),
               fmt::format("DOGE-USDT-SWAP|{}|10|0.08|-0.05|sell", kSince + 5)},
  });
  // The first page holds exactly 100 rows, and the bill id of its last one contains & and =.
  // Unencoded, these would split the cursor into two query parameters, so the second request must
  // carry a%26b%3Dc.
  out.push_back(Case{
      .name = "OKX: a full page asks after its last bill id, encoded; 99 rows end",
      .id = "okx_swap",
      .seed = okx_seed,
      .scripts = {{"GET", "/api/v5/trade/fills-history",
                   {okx_page(rows(99, [](std::size_t i) { return okx_row(i); }) + "," + okx_row(99, "a&b=c")),
                    okx_page(rows(99, [](std::size_t i) { return okx_row(i); }, 100))}}},
      .sent = {{"GET", "/api/v5/trade/fills-history", okx_q},
               {"GET", "/api/v5/trade/fills-history", okx_q + "&after=a%26b%3Dc"}},
      .want = joined({wants(100, okx_want), wants(99, okx_want, 100)}),
  });
  {
    // Pages that keep moving on: twenty of them, and not one more.
    auto page = [](std::size_t p) { return okx_page(rows(100, [](std::size_t i) { return okx_row(i); }, 100 * p)); };
    // The script starts without bodies, and they are added below, one page at a time.
    Case c{.name = "OKX: the 20th request ends the read though its page is full",
           .id = "okx_swap",
           .seed = okx_seed,
           .scripts = {{"GET", "/api/v5/trade/fills-history", {}}}};
    // One page more than may be read: with a 21st body ready, a pager that goes on too far shows
    // up as an extra request rather than as a failed reply.
    for (std::size_t p = 0; p < 21; ++p) c.scripts[0].bodies.push_back(page(p));
    c.sent.push_back({"GET", "/api/v5/trade/fills-history", okx_q});
    // Page p asks after the last bill id of the page before it: for p = 1 that is 1099, for p = 19
    // it is 2899.
    for (std::size_t p = 1; p < 20; ++p)
      c.sent.push_back({"GET", "/api/v5/trade/fills-history", fmt::format("{}&after={}", okx_q, 1000 + 100 * p - 1)});
    // Twenty pages of 100 rows each. The rows of the 21st body must be absent.
    c.want = wants(2000, okx_want);
    out.push_back(std::move(c));
  }
  {
    // A venue whose last bill id never changes would hand the same page
    // twenty times: the read stops at the repeat and counts each fill once.
    const std::string full = okx_page(rows(100, [](std::size_t i) { return okx_row(i); }));
    // The second request is still sent, because the repeat shows only when the same last id, 1099,
    // comes back. The rows of that second page are then left out, so 100 records are expected and
    // not 200.
    out.push_back(Case{
        .name = "OKX: a last bill id that repeats ends the read, its fills counted once",
        .id = "okx_swap",
        .seed = okx_seed,
        .scripts = {{"GET", "/api/v5/trade/fills-history", {full}}},
        .sent = {{"GET", "/api/v5/trade/fills-history", okx_q},
                 {"GET", "/api/v5/trade/fills-history", okx_q + "&after=1099"}},
        .want = wants(100, okx_want),
    });
  }
  {
    // Two full pages succeed before the refusal, so 200 rows are already read when the error
    // arrives. The result must be the error and not a partial list, which a caller could take for
    // the whole history.
    const std::string full = okx_page(rows(100, [](std::size_t i) { return okx_row(i); }));
    const std::string next = okx_page(rows(100, [](std::size_t i) { return okx_row(i); }, 100));
    const std::string refusal = R"({"code":"50011","msg":"Too Many Requests","data":[]})";
    // The expected text comes from check_venue_reply with the same status and body. The case thus
    // fixes that the reader passes the error on unchanged, and leaves the wording itself free.
    out.push_back(Case{
        .name = "OKX: a failure on page 3 gives its text alone",
        .id = "okx_swap",
        .seed = okx_seed,
        .scripts = {{"GET", "/api/v5/trade/fills-history", {full, next, refusal}, 429}},
        .sent = {{"GET", "/api/v5/trade/fills-history", okx_q},
                 {"GET", "/api/v5/trade/fills-history", okx_q + "&after=1099"},
                 {"GET", "/api/v5/trade/fills-history", okx_q + "&after=1199"}},
        .error = check_venue_reply("okx_swap", Venue::okx_swap, 429, refusal).error(),
    });
  }

  // The fixed part of the classic query. The next page is asked for by appending idLessThan to it.
  const std::string bitget_q = fmt::format("productType=USDT-FUTURES&startTime={}&limit=100", kSince);
  // No mode is seeded, so the session keeps its initial one and the classic endpoint is used. The
  // single row of the second page has no feeDetail, which gives a fee of 0, and its volume of -0.5
  // is taken as a magnitude: the direction comes from side alone.
  out.push_back(Case{
      .name = "Bitget classic (mode Auto): fee details summed and negated, tradeId cursor encoded",
      .id = "bitget_usdt",
      .scripts = {{"GET", "/api/v2/mix/order/fill-history",
                   {bitget_page(rows(99, [](std::size_t i) { return bitget_row(i); }) + "," +
                                bitget_row(99, "a&b=c")),
                    bitget_page(
                        fmt::format(R"({{"tradeId":"7","symbol":"BTCUSDT","price":"61000","baseVolume":"-0.5",)"
                                    R"("side":"buy","cTime":"{}"}})",
                                    kNow))}}},
      .sent = {{"GET", "/api/v2/mix/order/fill-history", bitget_q},
               {"GET", "/api/v2/mix/order/fill-history", bitget_q + "&idLessThan=a%26b%3Dc"}},
      .want = joined({wants(100, bitget_want), {fmt::format("BTCUSDT|{}|0.5|61000|0|buy", kNow)}}),
  });
  {
    // 100 days back: three windows, the oldest from 90 days less a second.
    const std::int64_t since = kNow - 100 * kDayMs;
    // A window spans 30 days with both ends included: from w1 to kNow there are 2,592,000,000
    // milliseconds. The next window ends at w1 - 1, so no fill is asked for twice. The start, 100
    // days back, is raised to `low`, which is 90 days less 1000 ms.
    const std::int64_t w1 = kNow - 2'591'999'999, w2 = kNow - 5'183'999'999, low = kNow - 7'775'999'000;
    const std::string path = "/api/v3/trade/fills";
    // Windows are read from the newest to the oldest. The empty cursor ends the first, a null list
    // counts as an empty second window and not as an error, and the cursor "z" after two rows is
    // not followed, because a page that is not full ends its window.
    out.push_back(Case{
        .name = "Bitget unified: three windows for 100 days, the cursor percent-encoded",
        .id = "bitget_usdt",
        .since = since,
        .seed = [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Unified); },
        .scripts = {{"GET", path,
                     {uta_page(rows(100, uta_row), "a/b=c"), uta_page(uta_row(100), ""),
                      R"({"code":"00000","msg":"success","data":{"list":null,"cursor":""}})",
                      uta_page(uta_row(101) + "," + uta_row(102), "z")}}},
        .sent = {{"GET", path, uta_query(w1, kNow)},
                 {"GET", path, uta_query(w1, kNow) + "&cursor=a%2Fb%3Dc"},
                 {"GET", path, uta_query(w2, w1 - 1)},
                 {"GET", path, uta_query(low, w2 - 1)}},
        .want = wants(103, uta_want),
    });
  }

  {
    // The start ends in 999 ms and is cut down to the whole second 1699999000 for the request, so
    // the venue may return fills from before the start, which only the time filter can drop.
    Case c{.name = "Gate: seconds, signed sizes in contracts, offsets 0 to 9000 and no eleventh page",
           .id = "gate_usdt",
           .since = 1699999000999,
           .seed = [](FuturesSession& s) { set_contracts(s, {{"BTC_USDT", 0.001}}); },
           .scripts = {{"GET", "/api/v4/futures/usdt/my_trades_timerange", {"[" + rows(1000, gate_row) + "]"}}}};
    // The offset grows by the page size, so page 9 asks for offset=9000 and is the last one, even
    // though it is full.
    for (int page = 0; page < 10; ++page) {
      c.sent.push_back({"GET", "/api/v4/futures/usdt/my_trades_timerange",
                        fmt::format("from=1699999000&to={}&limit=1000&offset={}", kNow / 1000, 1000 * page)});
    }
    // The rows begin a second after the start's second: none is dropped.
    const std::vector<std::string> page = wants(1000, gate_want);
    // The same body answers all ten requests and each page is counted: this pager goes by offset
    // and does not compare pages, so 10,000 records are expected.
    for (int i = 0; i < 10; ++i) c.want.insert(c.want.end(), page.begin(), page.end());
    out.push_back(std::move(c));
  }
  // Only a size above 0 is a buy, so 0 falls to the sell side. The fee keeps its sign here: -0.01
  // stays -0.01. Sizes and fees are read from numbers and strings alike, and ETH_USDT without a
  // seeded contract size keeps its 2.
  out.push_back(Case{
      .name = "Gate: a size of 0 is a sell of nothing; a short page ends",
      .id = "gate_usdt",
      .seed = [](FuturesSession& s) { set_contracts(s, {{"BTC_USDT", 0.001}}); },
      .scripts = {{"GET", "/api/v4/futures/usdt/my_trades_timerange",
                   {fmt::format(R"([{{"contract":"BTC_USDT","size":0,"price":"1","fee":"-0.01","create_time":{}}},)"
                                R"({{"contract":"ETH_USDT","size":"2","price":"3000","fee":0.2,"create_time":{}}}])",
                                kSince / 1000 + 1, kSince / 1000 + 2)}}},
      .sent = {{"GET", "/api/v4/futures/usdt/my_trades_timerange",
                fmt::format("from={}&to={}&limit=1000&offset=0", kSince / 1000, kNow / 1000)}},
      .want = {fmt::format("BTC_USDT|{}|0|1|-0.01|sell", kSince + 1000),
               fmt::format("ETH_USDT|{}|2|3000|0.2|buy", kSince + 2000)},
  });
  // The 5 contracts of 0.001 each become 0.005 coins, and the fee of -0.3 becomes 0.3. The one row
  // is fewer than the limit.
  out.push_back(Case{
      .name = "BloFin: one page, sizes in contracts, the fee as a cost",
      .id = "blofin_usdt",
      .seed = [](FuturesSession& s) { set_contracts(s, {{"BTC-USDT", 0.001}}); },
      .scripts = {{"GET", "/api/v1/trade/fills-history",
                   {fmt::format(R"({{"code":"0","msg":"success","data":[{{"instId":"BTC-USDT","tradeId":"1",)"
                                R"("fillPrice":"60000","fillSize":"5","side":"sell","fee":"-0.3","fillPnl":"1.2",)"
                                R"("ts":"{}","brokerId":""}}]}})",
                                kSince + 7)}}},
      .sent = {{"GET", "/api/v1/trade/fills-history", fmt::format("begin={}&limit=100", kSince)}},
      .want = {fmt::format("BTC-USDT|{}|{}|60000|0.3|sell", kSince + 7, 5 * 0.001)},
  });

  // The contract size is seeded on purpose and must have no effect: the request asks for
  // tradingUnit=COIN, so a volume of 0.5 stays 0.5. BUY, Buy and buy all count as a buy, while "b"
  // and a missing side are sells. A missing commission reads as 0.
  out.push_back(Case{
      .name = "BingX: buy in any case, the commission negated, coins as they come",
      .id = "bingx_swap",
      .seed = [](FuturesSession& s) { set_contracts(s, {{"BTC-USDT", 0.001}}); },
      .scripts = {{"GET", "/openApi/swap/v2/trade/allFillOrders",
                   {fmt::format(R"({{"code":0,"msg":"","data":{{"fill_orders":[)"
                                R"({{"symbol":"BTC-USDT","side":"BUY","volume":"0.5","price":"60000",)"
                                R"("commission":"-0.02","filledTm":"{0}"}},)"
                                R"({{"symbol":"BTC-USDT","side":"Buy","volume":1,"price":"1","commission":"0.01",)"
                                R"("filledTm":"{0}"}},)"
                                R"({{"symbol":"BTC-USDT","side":"buy","volume":"1","price":"1","filledTm":"{0}"}},)"
                                R"({{"symbol":"BTC-USDT","side":"SELL","volume":"1","price":"1","filledTm":"{0}"}},)"
                                R"({{"symbol":"BTC-USDT","side":"b","volume":"1","price":"1","filledTm":"{0}"}},)"
                                R"({{"symbol":"BTC-USDT","volume":"1","price":"1","filledTm":"{0}"}}]}}}})",
                                kSince + 1)}}},
      .sent = {{"GET", "/openApi/swap/v2/trade/allFillOrders",
                fmt::format("startTs={}&endTs={}&tradingUnit=COIN", kSince, kNow), "", Check::prefix}},
      .want = {fmt::format("BTC-USDT|{}|0.5|60000|0.02|buy", kSince + 1),
               fmt::format("BTC-USDT|{}|1|1|-0.01|buy", kSince + 1), fmt::format("BTC-USDT|{}|1|1|0|buy", kSince + 1),
               fmt::format("BTC-USDT|{}|1|1|0|sell", kSince + 1), fmt::format("BTC-USDT|{}|1|1|0|sell", kSince + 1),
               fmt::format("BTC-USDT|{}|1|1|0|sell", kSince + 1)},
  });
  {
    // side: 1, 2, "2", 2.5, 3, 4, 0, missing, "x", 1e300
    const char* sides[] = {"1", "2", R"("2")", "2.5", "3", "4", "0", nullptr, R"("x")", "1e300"};
    std::string list;
    std::vector<std::string> want;
    // Each entry is pasted into the JSON raw, so "2" with its quotes arrives as a string, and
    // nullptr leaves the key out altogether. The fee alternates between -0.1 and 0.1, and both
    // must come out as 0.1.
    for (std::size_t i = 0; i < std::size(sides); ++i) {
      if (i) list += ',';
      list += fmt::format(R"({{"symbol":"BTC_USDT",{}"vol":3,"price":60000,"fee":{},"timestamp":{}}})",
                          sides[i] ? fmt::format(R"("side":{},)", sides[i]) : "", i % 2 ? "0.1" : "-0.1",
                          kSince + static_cast<std::int64_t>(i));
      // i < 4 relies on the order of `sides`: the first four entries are the buys. 2.5 is among
      // them because it is cut to 2, while 1e300 is cut to the largest integer, which is neither 1
      // nor 2.
      want.push_back(fmt::format("BTC_USDT|{}|{}|60000|0.1|{}", kSince + i, 3 * 0.0001, i < 4 ? "buy" : "sell"));
    }
    out.push_back(Case{
        .name = "MEXC: sides 1 and 2 buy after a saturating cut, contracts, the fee as a cost",
        .id = "mexc_usdt",
        .seed = [](FuturesSession& s) { set_contracts(s, {{"BTC_USDT", 0.0001}}); },
        .scripts = {{"GET", "/api/v1/private/order/list/order_deals",
                     {R"({"success":true,"code":0,"data":[)" + list + "]}"}}},
        .sent = {{"GET", "/api/v1/private/order/list/order_deals",
                  fmt::format("page_num=1&page_size=100&start_time={}&end_time={}", kSince, kNow), "", Check::items}},
        .want = want,
    });
  }
  // No contract size is seeded, because qty is already in coins. The commission counts by its
  // magnitude: -0.05 and 0.05 both give 0.05. The lower-case "buy" reads as a sell.
  out.push_back(Case{
      .name = "WEEX: BUY exactly, coins, the commission as a cost",
      .id = "weex_usdt",
      .scripts = {{"GET", "/capi/v3/userTrades",
                   {fmt::format(R"([{{"symbol":"cmt_btcusdt","side":"BUY","qty":"0.5","price":"60000",)"
                                R"("commission":"-0.05","realizedPnl":"0","time":{0}}},)"
                                R"({{"symbol":"cmt_btcusdt","side":"buy","qty":"0.5","price":"60000",)"
                                R"("commission":"0.05","time":{0}}}])",
                                kSince + 2)}}},
      .sent = {{"GET", "/capi/v3/userTrades", fmt::format("startTime={}&limit=100", kSince)}},
      .want = {fmt::format("cmt_btcusdt|{}|0.5|60000|0.05|buy", kSince + 2),
               fmt::format("cmt_btcusdt|{}|0.5|60000|0.05|sell", kSince + 2)},
  });
  {
    // 100 hours: [S, S + 48 h - 1], [S + 48 h, S + 96 h - 1], [S + 96 h, now].
    const std::int64_t since = kNow - 100 * kHourMs;
    // 48 hours in milliseconds. Of 100 hours, two full windows take 96 and the third covers the
    // last 4.
    const std::int64_t w = 172'800'000;
    const std::string path = "/linear-swap-api/v3/swap_cross_matchresults";
    // Every request gets this reply. The contract "OTHER" in the first row and the missing one in
    // the second must both give way to the symbol the request was made for. Only a lower-case
    // "buy" is a buy, so "Buy" becomes a sell, and -0.004 is taken as a cost of 0.004.
    const std::string reply =
        fmt::format(R"({{"code":200,"msg":"","data":[{{"contract":"OTHER","direction":"buy","trade_volume":2,)"
                    R"("trade_price":"35000","trade_fee":"-0.004","create_date":{0}}},)"
                    R"({{"direction":"Buy","trade_volume":"1","trade_price":35000,"trade_fee":0.1,)"
                    R"("create_date":{0}}}],"ts":1}})",
                    kNow - 1);
    // Two symbols times three windows make six requests, and all windows of one symbol come before
    // the next symbol.
    Case c{.name = "HTX: three 48-hour windows per watched symbol for 100 hours, the symbol that was sent",
           .id = "htx_linear",
           .since = since,
           .seed =
               [](FuturesSession& s) {
                 set_watched(s, {"BTC-USDT", "ETH-USDT"});
                 set_contracts(s, {{"BTC-USDT", 0.001}, {"ETH-USDT", 0.01}});
               },
           .scripts = {{"POST", path, {reply}}}};
    for (const char* symbol : {"BTC-USDT", "ETH-USDT"}) {
      // Both ends of a window are included, so it stops a millisecond before the next one starts.
      // Only the last window runs up to kNow itself.
      c.sent.push_back({"POST", path, "", htx_body(symbol, since, since + w - 1), Check::items});
      c.sent.push_back({"POST", path, "", htx_body(symbol, since + w, since + 2 * w - 1), Check::items});
      c.sent.push_back({"POST", path, "", htx_body(symbol, since + 2 * w, kNow), Check::items});
      // The comparison goes through string_view because `symbol` is a plain pointer: == on it
      // would compare addresses and not the text.
      const double size = std::string_view(symbol) == "BTC-USDT" ? 0.001 : 0.01;
      // The same two rows come back for each of the three windows and are counted each time, which
      // gives 6 records per symbol and 12 in all. Windows are not compared with each other.
      for (int i = 0; i < 3; ++i) {
        c.want.push_back(fmt::format("{}|{}|{}|35000|0.004|buy", symbol, kNow - 1, 2 * size));
        c.want.push_back(fmt::format("{}|{}|{}|35000|0.1|sell", symbol, kNow - 1, size));
      }
    }
    out.push_back(std::move(c));
  }
  // The first window covers start to start + 48 h - 1, which is kNow - 1. A second would have to
  // start at kNow, and a window is opened only while its start lies before now, so a single
  // request is sent.
  out.push_back(Case{
      .name = "HTX: 48 hours exactly is one window ending a millisecond before now",
      .id = "htx_linear",
      .since = kNow - 48 * kHourMs,
      .seed = [](FuturesSession& s) { set_watched(s, {"BTC-USDT"}); },
      .scripts = {{"POST", "/linear-swap-api/v3/swap_cross_matchresults", {R"({"status":"ok","data":[]})"}}},
      .sent = {{"POST", "/linear-swap-api/v3/swap_cross_matchresults", "",
                htx_body("BTC-USDT", kNow - 48 * kHourMs, kNow - 1), Check::items}},
  });
  // The request needs a contract, and the list of symbols comes from what the session watches.
  // With none watched, the read succeeds with an empty list.
  out.push_back(Case{
      .name = "HTX: no watched symbol sends nothing",
      .id = "htx_linear",
  });
  // A symbol is watched here, so the start alone is what keeps the request back. The outcome is an
  // empty list and not an error.
  out.push_back(Case{
      .name = "HTX: a start not before now sends nothing",
      .id = "htx_linear",
      .since = kNow,
      .seed = [](FuturesSession& s) { set_watched(s, {"BTC-USDT"}); },
  });
  // 12 contracts of 0.01 give 0.12 coins. Fees count by magnitude: -0.2 and 0.1 become 0.2 and
  // 0.1. The upper-case BUY is the only buy, so the second row is a sell.
  out.push_back(Case{
      .name = "XT: BUY exactly, quantities in contracts, rows under items",
      .id = "xt_usdt",
      .seed = [](FuturesSession& s) { set_contracts(s, {{"btc_usdt", 0.01}}); },
      .scripts = {{"GET", "/future/trade/v1/order/trade-list",
                   {fmt::format(R"({{"returnCode":0,"msgInfo":"success","error":null,"result":{{"page":1,"ps":100,)"
                                R"("total":2,"items":[{{"symbol":"btc_usdt","orderSide":"BUY","quantity":"12",)"
                                R"("price":"60000","fee":"-0.2","timestamp":{0}}},{{"symbol":"btc_usdt",)"
                                R"("orderSide":"buy","quantity":"1","price":"60000","fee":"0.1","timestamp":{0}}}]}}}})",
                                kSince + 3)}}},
      .sent = {{"GET", "/future/trade/v1/order/trade-list", fmt::format("size=100&startTime={}", kSince), "",
                Check::items}},
      .want = {fmt::format("btc_usdt|{}|{}|60000|0.2|buy", kSince + 3, 12 * 0.01),
               fmt::format("btc_usdt|{}|0.01|60000|0.1|sell", kSince + 3)},
  });
  // The start of 0 and the watched symbol rule out the other reasons for sending nothing. The read
  // must succeed with an empty list, unlike an id without a reader, which fails.
  out.push_back(Case{
      .name = "CoinW: no fills and no request, whatever the start",
      .id = "coinw_usdt",
      .since = 0,
      .seed = [](FuturesSession& s) { set_watched(s, {"BTC"}); },
  });
  // The digits 500000 appended to kSince + 4 make a time half a millisecond past it, in
  // nanoseconds. The record must show kSince + 4, so the rest is cut off and not rounded up. The
  // time may be a number or a string, and the fee is passed on with its sign.
  out.push_back(Case{
      .name = "Phemex: Buy exactly, the rebate's sign kept, nanoseconds",
      .id = "phemex_usdt",
      .scripts = {{"GET", "/exchange/order/v2/tradingList",
                   {fmt::format(R"({{"code":0,"msg":"OK","data":{{"total":2,"rows":[)"
                                R"({{"symbol":"BTCUSDT","side":"Buy","execQtyRq":"0.01","execPriceRp":"60000",)"
                                R"("execFeeRv":"-0.01","transactTimeNs":{}500000}},)"
                                R"({{"symbol":"BTCUSDT","side":"buy","execQtyRq":"0.02","execPriceRp":"60001",)"
                                R"("execFeeRv":"0.036","transactTimeNs":"{}000000"}}]}}}})",
                                kSince + 4, kSince + 5)}}},
      .sent = {{"GET", "/exchange/order/v2/tradingList",
                fmt::format("currency=USDT&start={}&offset=0&limit=200&withCount=true", kSince)}},
      .want = {fmt::format("BTCUSDT|{}|0.01|60000|-0.01|buy", kSince + 4),
               fmt::format("BTCUSDT|{}|0.02|60001|0.036|sell", kSince + 5)},
  });
  // The query is empty, so the venue chooses what it returns and the start is enforced only after
  // the reply. 12:00 UTC on 14 November 2023 is 1699963200000. The fill of 1 October lies before
  // kSince and is removed.
  out.push_back(Case{
      .name = "Kraken: no start sent, symbols upper-cased, fee 0, the older fill dropped by the frame",
      .id = "kraken_perp",
      .scripts = {{"GET", "/derivatives/api/v3/fills",
                   {R"({"result":"success","fills":[{"fill_id":"1","symbol":"pf_xbtusd","side":"buy",)"
                    R"("order_id":"o","size":2,"price":42000,"fillTime":"2023-11-14T12:00:00.000Z","fillType":"maker"},)"
                    R"({"symbol":"pf_ethusd","side":"sell","size":"1","price":"2000","fillTime":"2023-10-01T00:00:00Z"}],)"
                    R"("serverTime":"2023-11-14T22:13:20.000Z"})"}}},
      .sent = {{"GET", "/derivatives/api/v3/fills", ""}},
      .want = {"PF_XBTUSD|1699963200000|2|42000|0|buy"},
  });
  // Rows are arrays read by index: 1 is the pair, 2 the time, 4 the signed amount and 9 the fee.
  // -0.5 is thus a sell of 0.5, and the fee of -0.7 a cost of 0.7. The spot pair and the object
  // are skipped, while the derivative row that stops after the time is kept, with zeros for what
  // it lacks.
  out.push_back(Case{
      .name = "Bitfinex: derivative rows only, by position; the body of start and limit",
      .id = "bitfinex_perp",
      .scripts = {{"POST", "/v2/auth/r/trades/hist",
                   {fmt::format(R"([[1,"tBTCF0:USTF0",{0},7,-0.5,35000,"EXCHANGE LIMIT",35000,-1,-0.7,"USTF0"],)"
                                R"([2,"tBTCUSD",{0},8,1,35000,"LIMIT",35000,1,-0.1,"USD"],)"
                                R"({{"pair":"tETHF0:USTF0"}},)"
                                R"([3,"tETHF0:USTF0",{0}]])",
                                kSince + 6)}}},
      .sent = {{"POST", "/v2/auth/r/trades/hist", "", fmt::format(R"({{"limit":1000,"start":{}}})", kSince)}},
      .want = {fmt::format("tBTCF0:USTF0|{}|0.5|35000|0.7|sell", kSince + 6),
               fmt::format("tETHF0:USTF0|{}|0|0|0|sell", kSince + 6)},
  });

  // Ends in an open "currentPage=", so that each case only appends the page number. Pages are
  // counted from 1.
  const std::string kucoin_q = fmt::format("startAt={}&pageSize=100&currentPage=", kSince);
  // The first page is full and leads to a second request. Its 37 rows are fewer than 100 and end
  // the read.
  out.push_back(Case{
      .name = "KuCoin: 100 and 37 rows in two pages, contract sizes, buy exactly",
      .id = "kucoin_usdt",
      .seed = [](FuturesSession& s) { set_contracts(s, {{"XBTUSDTM", 0.001}}); },
      .scripts = {{"GET", "/api/v1/fills",
                   {kucoin_page(rows(100, kucoin_row)), kucoin_page(rows(37, kucoin_row, 100))}}},
      .sent = {{"GET", "/api/v1/fills", kucoin_q + "1"}, {"GET", "/api/v1/fills", kucoin_q + "2"}},
      .want = wants(137, kucoin_want),
  });
  {
    // The HTTP status is 200 here, so the failure can be recognised only by the code in the body.
    const std::string refusal = R"({"code":"429000","msg":"Too many requests"})";
    // Pages 1 and 2 are identical and the read still goes on to page 3: this pager counts pages
    // and does not stop at a repeat.
    out.push_back(Case{
        .name = "KuCoin: a failure on page 3 gives its text alone",
        .id = "kucoin_usdt",
        .scripts = {{"GET", "/api/v1/fills",
                     {kucoin_page(rows(100, kucoin_row)), kucoin_page(rows(100, kucoin_row)), refusal}}},
        .sent = {{"GET", "/api/v1/fills", kucoin_q + "1"},
                 {"GET", "/api/v1/fills", kucoin_q + "2"},
                 {"GET", "/api/v1/fills", kucoin_q + "3"}},
        .error = check_venue_reply("kucoin_usdt", Venue::kucoin_usdt, 200, refusal).error(),
    });
  }
  {
    // No contract size is seeded, so the quantity stays 3. That is why the expected texts are
    // written out below instead of coming from kucoin_want.
    Case c{.name = "KuCoin: ten full pages and no eleventh",
           .id = "kucoin_usdt",
           .scripts = {{"GET", "/api/v1/fills", {}}}};
    // Runs to 10 inclusive and so queues eleven full pages. The last must stay unread, and a
    // request for it would show up in the comparison.
    for (std::size_t page = 0; page <= 10; ++page)
      c.scripts[0].bodies.push_back(kucoin_page(rows(100, kucoin_row, 100 * page)));
    for (int page = 1; page <= 10; ++page) {
      c.sent.push_back({"GET", "/api/v1/fills", kucoin_q + std::to_string(page)});
      // Page numbers start at 1 and row indices at 0: page 1 covers rows 0 to 99 and page 10
      // covers rows 900 to 999.
      for (std::size_t i = 100 * (page - 1); i < 100 * static_cast<std::size_t>(page); ++i) {
        c.want.push_back(fmt::format("XBTUSDTM|{}|3|42000|0.5|{}", kSince + i, i % 2 ? "sell" : "buy"));
      }
    }
    out.push_back(std::move(c));
  }
  // The session for this id can be made, but the read is refused before anything goes out. The
  // text is Russian, which fits the language the test sets.
  out.push_back(Case{
      .name = "A venue without a fills reader sends nothing",
      .id = "okx_spot",
      .error = "OKX Spot: сделки этой площадки не читаются",
  });
  return out;
}

// The texts a record or an error must never carry.
void expect_no_credential(const std::string& text, std::string_view id) {
  // The secret and pass phrase belong to the id of the case, while the cookie and the token are
  // looked for in the texts of every venue.
  const placement_test::Credentials c = credentials_for(id);
  for (const std::string& secret : {c.secret, c.pass, std::string(kGrvtCookie), std::string(kOrangexToken)}) {
    // An empty string is found at position 0 of any text, so an id without a pass phrase would
    // always fail. The minimum of 8 also keeps a short value from matching by chance.
    if (secret.size() >= 8) {
      EXPECT_EQ(text.find(secret), std::string::npos) << "a credential in: " << text;
    }
  }
}

// Runs the whole table against one loopback venue, with a new session for each case so that seeds
// do not carry over. Requests are compared first, then either the error or the records.
TEST(VenueFills, EachVenueIdSendsItsRequestsAndReadsItsReply) {
  ResultsHosts hosts;
  Runtime rt(2);
  // Set before cases() is called in the loop header, because the table holds expected error texts.
  LanguageScope russian(false);
  std::set<std::string> ids;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ids.insert(c.id);
    SessionPtr session = fills_session(c.id);
    ASSERT_TRUE(session);
    if (c.seed) c.seed(*session);
    install(hosts.venue, c.scripts);
    // The venue's request log runs on through all cases, so its length is noted before the read
    // and only the later entries belong to this case.
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<Fill>> got = read_fills(rt, session, c.since);
    // Placed before the error branch, so that the requests of a failing read are checked as well.
    expect_sent(hosts.since(before), c.sent);
    if (!c.error.empty()) {
      // The streamed part is evaluated only when the assertion fails, that is, when `got` does
      // hold records. Dereferencing it is therefore valid there.
      ASSERT_FALSE(got.ok()) << describe(*got).size() << " records";
      EXPECT_EQ(got.error(), c.error);
      expect_no_credential(got.error(), c.id);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    // Compares the whole list at once, so the order, the count and every field of the records must
    // fit.
    EXPECT_EQ(describe(*got), c.want);
    for (const Fill& f : *got) {
      // Holds for every case, whatever its expected texts say: no record may be older than the
      // requested start.
      EXPECT_GE(f.time_ms, c.since);
      expect_no_credential(f.symbol, c.id);
    }
  }
  // Guards the table itself: fourteen ids with a reader of their own and okx_spot make 15. Adding
  // a case for a new id or removing the last one of an id changes the number.
  EXPECT_EQ(ids.size(), 15u) << "the fourteen venues, KuCoin's id and one without a reader";
}

// Covers both public reads, fills and income, since each has a refusal text of its own. Three ids
// in two languages make six rounds.
TEST(VenueFills, AnIdWithoutAReaderIsRefusedInEitherLanguage) {
  ResultsHosts hosts;
  Runtime rt(2);
  for (const char* id : {"okx_spot", "bitget_spot", "kucoin_spot"}) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", id, english ? "en" : "ru"));
      LanguageScope language(english);
      SessionPtr session = fills_session(id);
      ASSERT_TRUE(session);
      // The name is taken from the venue and not written out, because the texts differ between ids
      // only in this prefix.
      const std::string name(venue_short_name(session->venue));
      Result<std::vector<Fill>> fills = read_fills(rt, session, 0);
      Result<IncomeSummary> income = read_income(rt, session, 0);
      ASSERT_FALSE(fills.ok());
      ASSERT_FALSE(income.ok());
      EXPECT_EQ(fills.error(), english ? name + ": fills are not read for this venue"
                                       : name + ": сделки этой площадки не читаются");
      EXPECT_EQ(income.error(), english ? name + ": results are not read for this venue"
                                        : name + ": финрез этой площадки не читается");
    }
  }
  // Checked once after all the rounds: the log is never reset, so a single stray request from any
  // of them fails here.
  EXPECT_TRUE(hosts.venue.requests().empty()) << describe_requests(hosts.venue.requests());
}

// Calls the pager directly and not through read_fills, so it sees the raw rows before they become
// records, and it can leave out the start, which read_fills always receives in this file.
TEST(VenueFills, BitgetUnifiedPagerStopsAndFailsAsItsRepliesSay) {
  ResultsHosts hosts;
  Runtime rt(2);
  const std::string path = "/api/v3/trade/fills";
  // The newest 30-day window. Only the row for the request budget uses it; the others, with a
  // start one day back, have a single window that begins at their own start.
  const std::string w1 = uta_query(kNow - 2'591'999'999, kNow);
  const std::string full = uta_page(rows(100, uta_row), "c1");
  // One row of the table. Empty `bodies` select the generated replies of the budget check, in
  // which case `queries` is not looked at. `error` left null means that the read succeeds with
  // `rows` rows.
  struct Pager {
    const char* name;
    // Without a value the request carries no time keys at all. That is a different case from a
    // start of 0.
    std::optional<std::int64_t> since;
    std::vector<std::string> bodies;
    std::vector<std::string> queries;
    std::size_t rows;
    bool english = false;
    const char* error = nullptr;
  };
  // The first entry sends one request even though its page is full and has a cursor: without a
  // start the pager does not go on. A start after now is an empty success. A missing list and a
  // list of the wrong type are errors, unlike the null list in the table above.
  const Pager pagers[] = {
      {"no start: one request without time keys", std::nullopt, {full}, {"category=USDT-FUTURES&limit=100"}, 100},
      {"a start in the future sends nothing", kNow + 1, {full}, {}, 0},
      // The repeated page's fills count once.
      {"a full page repeating its cursor ends the window",
       kNow - kDayMs,
       {full, full},
       {uta_query(kNow - kDayMs, kNow), uta_query(kNow - kDayMs, kNow) + "&cursor=c1"},
       100},
      {"no list", kNow - kDayMs, {R"({"code":"00000","data":{"cursor":""}})"}, {uta_query(kNow - kDayMs, kNow)}, 0,
       false, "Bitget UTA: некорректный ответ истории"},
      {"a list that is an object, in English",
       kNow - kDayMs,
       {R"({"code":"00000","data":{"list":{}}})"},
       {uta_query(kNow - kDayMs, kNow)},
       0,
       true,
       "Bitget UTA: invalid history response"},
      {"twenty requests at most", kNow - 89 * kDayMs, {}, {}, 2000},
  };
  for (const Pager& p : pagers) {
    SCOPED_TRACE(p.name);
    LanguageScope language(p.english);
    SessionPtr session = fills_session("bitget_usdt");
    std::vector<mock::Reply> queue;
    // The expected queries, compared in full and in order below, which also fixes the number of
    // requests.
    std::vector<std::string> queries = p.queries;
    if (p.bodies.empty()) {
      // Every page full with a new cursor: the budget alone stops the read.
      for (std::size_t i = 0; i < 21; ++i)
        queue.push_back(json_reply(uta_page(rows(100, uta_row, 100 * i), fmt::format("k{}", i).c_str())));
    } else {
      for (const std::string& b : p.bodies) queue.push_back(json_reply(b));
    }
    // The queue is handed over anew for each row of the table, because the rows share one path but
    // need different replies.
    hosts.venue.on("GET", path, std::move(queue));
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<json::value>> got =
        block_on(rt, fetch_bitget_uta_fills(session, path, "USDT-FUTURES", p.since));
    const std::vector<mock::Request> sent = hosts.since(before);
    // The count is asserted first, because the lines after it index up to 19 and would otherwise
    // read past the end.
    if (p.bodies.empty()) {
      ASSERT_EQ(sent.size(), 20u);
      EXPECT_EQ(sent[0].query, w1);
      // Request 0 has no cursor and request i carries the one from reply i - 1, so the twentieth
      // has k18. It still asks for the newest window: the budget of 20 covers the whole read, and
      // the older windows of the 89 days are not reached.
      EXPECT_EQ(sent[19].query, w1 + "&cursor=k18");
    } else {
      std::vector<std::string> got_queries;
      for (const mock::Request& r : sent) got_queries.push_back(r.query);
      EXPECT_EQ(got_queries, queries);
    }
    if (p.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), p.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->size(), p.rows);
    }
  }
}

// ---- Row helpers -----------------------------------------------------------------

TEST(FillRows, FiltersTellTheirRowsApart) {
  // Three predicates run on the same value, so each also meets the rows meant for the others: an
  // array without uTime and an object without a pair have to be answered, not only the matching
  // shapes.
  struct Row {
    const char* json;
    bool perp, bitfinex, since_100;
  };
  // "-PERP" must stand at the very end, and nothing need precede it. A uTime of "99.9" is below
  // the bound of 100, 1e300 is above it, and "abc" counts as 0. The derivative test wants an array
  // whose second element contains "F0:", so an object with the key "1" does not pass.
  const Row rows[] = {
      {R"({"instrument_name":"BTCUSD-PERP","uTime":"100"})", true, false, true},
      {R"({"instrument_name":"-PERP","uTime":99})", true, false, false},
      {R"({"instrument_name":"BTCUSD-PERP-X","uTime":"99.9"})", false, false, false},
      {R"({"instrument_name":"PERP"})", false, false, false},
      {R"({"uTime":1e300})", false, false, true},
      {R"({"uTime":"abc"})", false, false, false},
      {R"([1,"tBTCF0:USTF0"])", false, true, false},
      {R"([1,"xF0:"])", false, true, false},
      {R"([1])", false, false, false},
      {R"([1,"tBTCUSD"])", false, false, false},
      {R"({"1":"tBTCF0:USTF0"})", false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    const json::value v = json::parse(r.json);
    EXPECT_EQ(is_perp_instrument(v), r.perp);
    EXPECT_EQ(is_bitfinex_deriv_row(v), r.bitfinex);
    EXPECT_EQ(row_since(v, 100), r.since_100);
  }
  EXPECT_TRUE(row_since(json::parse(R"({"x":1})"), 0)) << "a row without uTime counts as time 0";
  // Empty symbols, rows that are no objects and rows without the key are left out, while the
  // number 7 is taken as the text "7". A reply that is no array gives an empty list.
  EXPECT_EQ(read_symbol_fill_row(json::parse(R"([{"symbol":"BTCUSD_PERP"},{"symbol":""},[1],{"s":"x"},{"symbol":7}])")),
            (std::vector<std::string>{"BTCUSD_PERP", "7"}));
  EXPECT_TRUE(read_symbol_fill_row(json::parse(R"({"symbol":"BTCUSD_PERP"})")).empty());
}

TEST(FillRows, TimeKeysSortNewestFirstAndKeepEqualKeysInOrder) {
  json::array rows = json::parse(
                         R"([{"id":1,"time":100},{"id":2},{"id":3,"time":"101"},{"id":4,"time":100},)"
                         R"({"id":5,"time":"x"},{"id":6,"time":-5},{"id":7,"time":-0.0}])")
                         .as_array();
  // The comparator puts the greater key first. Rows 1 and 4 share the time 100, and only a stable
  // sort promises to keep them in their original order.
  std::stable_sort(rows.begin(), rows.end(), fill_time_key_time);
  std::vector<std::int64_t> order;
  // The order is read back through the ids, since the times alone cannot tell rows with equal keys
  // apart.
  for (const json::value& r : rows) order.push_back(r.at("id").as_int64());
  // 101, 100, 100, then the keys that read 0 in order, then -0.0, then -5.
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 1, 4, 2, 5, 7, 6}));
  // The two times rank the rows in opposite ways: `a` is newer by execTime, by one millisecond,
  // and `b` by createdTime. A comparator that read the wrong field would give the wrong answer.
  // One execTime is a string and the other a number.
  const json::value a = json::parse(R"({"execTime":"1700000000001","createdTime":1})");
  const json::value b = json::parse(R"({"execTime":1700000000000,"createdTime":2})");
  EXPECT_TRUE(fill_time_key_exec_time(a, b));
  EXPECT_FALSE(fill_time_key_exec_time(b, a));
  EXPECT_TRUE(fill_time_key_created_time(b, a));
  // A row must not sort before itself. The standard sorts require this of a comparator, and their
  // behaviour is undefined without it.
  EXPECT_FALSE(fill_time_key_created_time(a, a));
}

TEST(FillRows, SumsStartFromNegativeZeroAndReadTheirFieldsOnly) {
  // The span only points into the parsed array, so the value is kept in a static vector that
  // outlives the call. Each span is used up within its own expression, before the next call adds
  // to the vector.
  const auto rows = [](const char* text) {
    static std::vector<json::value> keep;
    keep.push_back(json::parse(text));
    const json::array& a = keep.back().as_array();
    return std::span<const json::value>(a.data(), a.size());
  };
  // -0.0 == 0.0 is true, so a plain comparison could not tell the two apart: signbit looks at the
  // sign itself. An empty list and a null pointer both return the starting value.
  EXPECT_TRUE(std::signbit(sum_rows_income(rows("[]"))));
  EXPECT_TRUE(std::signbit(sum_rows_fee(nullptr)));
  // The same rows serve two sums: fee appears once and gives 0.02, totalFee twice, once as a
  // number and once as a string, and gives -0.03. The bare 7 is no object and adds nothing.
  const json::value details = json::parse(R"([{"fee":"0.02","totalFee":-0.02},{"totalFee":"-0.01"},7])");
  EXPECT_DOUBLE_EQ(sum_rows_fee(&details), 0.02);
  EXPECT_DOUBLE_EQ(sum_rows_total_fee(&details), -0.03);
  // Only strings count in this sum: "-1" and "-0.5" make -1.5, the number -7 is passed over and
  // "x" adds 0. The next two sums treat their numeric fields, 3 and 1, the same way.
  EXPECT_DOUBLE_EQ(sum_rows_income(rows(R"([{"income":"-1"},{"income":"-0.5"},{"income":-7},{"income":"x"}])")),
                   -1.5);
  EXPECT_DOUBLE_EQ(sum_rows_closed_pnl(rows(R"([{"closedPnl":"2.5"},{"closedPnl":3}])")), 2.5);
  EXPECT_DOUBLE_EQ(sum_rows_open_close_fee(rows(R"([{"openFee":"0.1","closeFee":"0.2"},{"openFee":1}])")), 0.3);
  // CloseProfit comes first, so the 9 in Profit is ignored; Profit and then RealizedPnl stand in
  // when it is missing. 2 + 3 - 1 + 0 gives 4. Blanks around the text are allowed and plain
  // numbers count.
  EXPECT_DOUBLE_EQ(
      sum_rows_close_profit(rows(R"([{"CloseProfit":" 2 ","Profit":"9"},{"Profit":3},{"RealizedPnl":"-1"},{}])")), 4);
  // Adds magnitudes and not signed values: -0.5 and 0.25 give 0.75 and not -0.25. The next sum
  // does the same and skips the row that is a bare string.
  EXPECT_DOUBLE_EQ(sum_rows_lbank_fee(rows(R"([{"Fee":" -0.5"},{"Fee":0.25}])")), 0.75);
  EXPECT_DOUBLE_EQ(sum_rows_abs_fee(rows(R"([{"fee":"-0.5"},{"fee":0.25},"x"])")), 0.75);
}

// One row that is no finite number adds 0 and the other rows stand, on every
// sum the results road makes (Binance income, Bybit closed profit, LBank's
// profit and fee, ApexOmni's fee total).
TEST(FillRows, ARowThatIsNoFiniteNumberAddsZeroToEverySum) {
  // The values are put in as quoted strings, since JSON has no literal for NaN or infinity. 1e400
  // looks like a normal number but exceeds the range of a double.
  for (const char* bad : {"NaN", "nan", "inf", "-Infinity", "1e400", "-1e400"}) {
    SCOPED_TRACE(bad);
    // The pattern arrives as an argument, so it needs fmt::runtime in place of the compile-time
    // check. It also goes through format, which is why the braces of the JSON are doubled and the
    // single {} marks the place of the bad value.
    const auto rows = [bad](const char* pattern) {
      static std::vector<json::value> keep;
      keep.push_back(json::parse(fmt::format(fmt::runtime(pattern), bad)));
      const json::array& a = keep.back().as_array();
      return std::span<const json::value>(a.data(), a.size());
    };
    // The bad row stands between two good ones: 40 + 0 + 4.5 shows that the sum neither stops
    // there nor turns into NaN.
    EXPECT_DOUBLE_EQ(sum_rows_income(rows(R"([{{"income":"40"}},{{"income":"{}"}},{{"income":"4.5"}}])")), 44.5);
    EXPECT_DOUBLE_EQ(sum_rows_closed_pnl(rows(R"([{{"closedPnl":"45"}},{{"closedPnl":"{}"}}])")), 45);
    // The last row has a bad openFee and no closeFee, so both of its parts count as 0 and 0.02 +
    // 0.03 remains.
    EXPECT_DOUBLE_EQ(sum_rows_open_close_fee(rows(R"([{{"openFee":"0.02","closeFee":"0.03"}},{{"openFee":"{}"}}])")),
                     0.05);
    EXPECT_DOUBLE_EQ(sum_rows_close_profit(rows(R"([{{"CloseProfit":"2"}},{{"CloseProfit":"{}"}}])")), 2);
    EXPECT_DOUBLE_EQ(sum_rows_lbank_fee(rows(R"([{{"Fee":"-0.1"}},{{"Fee":"{}"}}])")), 0.1);
    EXPECT_DOUBLE_EQ(sum_rows_abs_fee(rows(R"([{{"fee":"-0.5"}},{{"fee":"{}"}}])")), 0.5);
  }
}

}  // namespace
