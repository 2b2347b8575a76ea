// The results of the direct clients at the mock, the results task (both
// reads at once, the status texts) and the trades window's fills snapshot
// (the recording event, the rebuild, failed reads).
#include "accounts/results_tasks.h"

#include "accounts/account_reads.h"

#include "accounts/client_mock.h"
#include "feed/recorder.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace client_test;
using namespace std::chrono_literals;

// The English flag for one test, restored after it.
struct Language {
  // The old flag is read in the initializer, before the body overwrites it. The destructor puts it
  // back even when a failed ASSERT leaves the test early.
  explicit Language(bool english) : saved(is_english()) { set_english(english); }
  ~Language() { set_english(saved); }
  bool saved;
};

// The caller's part of a signed query, before the signing layer's own
// parameters.
std::string own_query(const mock::Request& r) {
  // Cuts at the first "&timestamp=", so "limit=100&timestamp=9" gives "limit=100". A query without
  // that parameter comes back whole.
  const std::size_t at = r.query.find("&timestamp=");
  return at == std::string::npos ? r.query : r.query.substr(0, at);
}

// Matches a name only at the start of the query or right after an '&', so a longer parameter name
// that merely ends in the same letters is not taken for it. A missing parameter and an empty value
// both give "".
std::string query_value(const std::string& query, std::string_view name) {
  const std::string key = std::string(name) + "=";
  std::size_t at = query.starts_with(key) ? 0 : query.find("&" + key);
  if (at == std::string::npos) return "";
  at += at == 0 ? key.size() : key.size() + 1;
  // For "a=1&b=23" and the name b, "&b=" is found at 3 and the value starts at 3 + 2 + 1 = 6. The
  // last parameter has no '&' after it: find then gives npos, and substr clamps the huge count to
  // the end of the text.
  return query.substr(at, query.find('&', at) - at);
}

// Returns copies of the requests for one path, in the order the venue lists them. The venue's list
// keeps growing through a test, so a later call also returns the requests of earlier steps.
std::vector<mock::Request> on_path(const mock::MockVenue& venue, std::string_view path) {
  std::vector<mock::Request> out;
  for (const mock::Request& r : venue.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

// Builds an LBank answer with n rows of the same profit and fee, both sent as JSON strings. The
// row number serves as OrderSysID, so no two rows of a page share an id. The texts are pasted in
// unescaped, and the doubled braces are fmt's way to print single ones.
std::string lbank_rows(std::size_t n, const char* profit, const char* fee) {
  std::string rows;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) rows += ",";
    rows += fmt::format(R"({{"CloseProfit":"{}","Fee":"{}","OrderSysID":"{}"}})", profit, fee, i);
  }
  return fmt::format(R"({{"code":200,"data":[{}]}})", rows);
}

// Checks the sums, the row counts and the exact queries of each direct client. The hosts object is
// declared first and therefore destroyed last, after the runtime and the clients.
TEST(VenueIncome, DirectClientsSumTheirRows) {
  ClientHosts hosts;
  Runtime rt(2);
  constexpr std::int64_t since = kClock - 86'400'000;

  // Binance: three types in order; a commission of -1.5 is a fee of 1.5,
  // funding adds to the profit, an income sent as a JSON number counts 0.
  hosts.venue.on("GET", "/fapi/v1/income", [](const mock::Request& r) {
    // All three income types use the same path, so the handler has to pick its answer by the
    // query.
    const std::string type = query_value(r.query, "incomeType");
    if (type == "REALIZED_PNL")
      return mock::Reply{.body = R"([{"symbol":"BTCUSDT","income":"10.5","asset":"USDT"},)"
                                 R"({"symbol":"BTCUSDT","income":"-0.5"},{"symbol":"ETHUSDT","income":7}])"};
    if (type == "COMMISSION") return mock::Reply{.body = R"([{"income":"-1.0"},{"income":"-0.5"}])"};
    return mock::Reply{.body = R"([{"income":"0.25"}])"};
  });
  BinanceClientPtr binance = stopped(binance_client_for("binance_usdm", "k", "s"));
  Result<IncomeSummary> b = block_on(rt, fetch_binance_income(binance, since));
  ASSERT_TRUE(b.ok()) << b.error();
  // 10.5 - 0.5 + 0 + 0.25 = 10.25, where the 0 stands for ETHUSDT's unquoted 7. The count of 3
  // covers the realized rows only, including the one that adds 0; commission and funding rows are
  // not counted. These values are exact in binary, so plain equality holds.
  EXPECT_EQ(*b, (IncomeSummary{10.25, 1.5, 3}));
  std::vector<std::string> queries;
  for (const mock::Request& r : on_path(hosts.venue, "/fapi/v1/income")) queries.push_back(own_query(r));
  // Compares the whole list, so a missing type, an extra request or a changed order fails the
  // test.
  EXPECT_EQ(queries, (std::vector<std::string>{
                         fmt::format("incomeType=REALIZED_PNL&startTime={}&limit=1000", since),
                         fmt::format("incomeType=COMMISSION&startTime={}&limit=1000", since),
                         fmt::format("incomeType=FUNDING_FEE&startTime={}&limit=1000", since),
                     }));

  // Bybit: closed profit plus both fees; a start older than 7 days less a
  // minute is raised, a later one is kept.
  hosts.venue.on("GET", "/v5/position/closed-pnl",
                 mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{"list":[)"
                                     R"({"symbol":"BTCUSDT","closedPnl":"5","openFee":"0.1","closeFee":"0.2"},)"
                                     R"({"symbol":"ETHUSDT","closedPnl":"-1","openFee":"0.1","closeFee":"0.1"}]}})"});
  BybitClientPtr bybit = stopped(new_bybit_client("bybit_linear", "k", "s"));
  // The start 0 is far too old and gets raised, while the start one day back passes through
  // unchanged. Both reads get the same reply, so their sums must agree.
  for (std::int64_t start : {std::int64_t{0}, since}) {
    Result<IncomeSummary> y = block_on(rt, fetch_bybit_income(bybit, start));
    ASSERT_TRUE(y.ok()) << y.error();
    // Closed profit 5 - 1 = 4, plus the fees 0.3 + 0.2 = 0.5, gives 4.5. The realized figure is
    // thus the profit before fees, and subtracting the fees gives the venue's 4 again.
    EXPECT_NEAR(y->realized_pnl, 4.5, 1e-12);
    EXPECT_NEAR(y->fees, 0.5, 1e-12);
    EXPECT_EQ(y->closed_count, 2u);
  }
  const std::vector<mock::Request> closed = on_path(hosts.venue, "/v5/position/closed-pnl");
  ASSERT_EQ(closed.size(), 2u);
  // 7 days are 604'800'000 ms; less 60'000 ms that is 604'740'000.
  EXPECT_EQ(closed[0].query, fmt::format("category=linear&startTime={}&limit=100", kClock - 604'740'000));
  EXPECT_EQ(closed[1].query, fmt::format("category=linear&startTime={}&limit=100", since));

  // LBank: a page of 101 rows keeps 100 and asks for the next; one of 100
  // is the last.
  LBankSessionPtr lbank = stopped(lbank_session_from_paste("tok", "uid", "dev"));
  ASSERT_TRUE(lbank);
  // The two replies are served one per request: first a page with a row to spare, then one of
  // exactly 100 rows, which ends the paging.
  hosts.venue.on("GET", "/cfd/query/v1.0/Trade",
                 std::vector<mock::Reply>{mock::Reply{.body = lbank_rows(101, "1.5", "-0.1")},
                                          mock::Reply{.body = lbank_rows(100, " 0.5 ", "0.2")}});
  Result<IncomeSummary> l = block_on(rt, fetch_lbank_income(lbank, since));
  ASSERT_TRUE(l.ok()) << l.error();
  // The first page counts 100 rows and not 101, so its extra row only signals that more follow.
  // The spaces around " 0.5 " must not spoil the number.
  EXPECT_NEAR(l->realized_pnl, 100 * 1.5 + 100 * 0.5, 1e-9);
  // A fee counts by its size whatever its sign: -0.1 on the first page and 0.2 on the second give
  // 10 + 20 = 30.
  EXPECT_NEAR(l->fees, 100 * 0.1 + 100 * 0.2, 1e-9);
  EXPECT_EQ(l->closed_count, 200u);
  std::vector<mock::Request> pages = on_path(hosts.venue, "/cfd/query/v1.0/Trade");
  ASSERT_EQ(pages.size(), 2u);
  // The body's members in name order, upper case first, integers as such.
  for (int n : {1, 2}) {
    // Pages are numbered from 1, and both requests carry the same time window, so only pageNo
    // differs between them.
    EXPECT_EQ(pages[n - 1].query,
              fmt::format("ProductGroup=SwapU&endTime={}&fakeOnePage=1&orderType=price&pageNo={}&pageSize=100"
                          "&startTime={}",
                          kClock, n, since));
  }

  // Every page full: page 30 is the last one asked for.
  hosts.venue.on("GET", "/cfd/query/v1.0/Trade", mock::Reply{.body = lbank_rows(101, "1", "1")});
  Result<IncomeSummary> capped = block_on(rt, fetch_lbank_income(lbank, since));
  ASSERT_TRUE(capped.ok()) << capped.error();
  // 30 pages of 100 counted rows. Reaching the page limit is no error: the read succeeds with the
  // sum of what it has fetched.
  EXPECT_EQ(capped->closed_count, 3000u);
  pages = on_path(hosts.venue, "/cfd/query/v1.0/Trade");
  // The 2 requests of the previous read are still in the venue's list, ahead of these 30.
  ASSERT_EQ(pages.size(), 2u + 30u);
  EXPECT_EQ(query_value(pages.back().query, "pageNo"), "30");

  // A failing page fails the read with its text.
  hosts.venue.on("GET", "/cfd/query/v1.0/Trade",
                 std::vector<mock::Reply>{mock::Reply{.body = lbank_rows(101, "1", "1")},
                                          mock::Reply{.body = R"({"code":500,"message":"busy"})"}});
  // The first page is good and the second is refused. The rows already summed are dropped and the
  // caller gets the error, not a partial result.
  Result<IncomeSummary> failed = block_on(rt, fetch_lbank_income(lbank, since));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("busy"), std::string::npos) << failed.error();
}

// One closing whose figure is no finite number adds 0; the other rows stand,
// on every sum of the direct clients' results.
TEST(VenueIncome, ARowThatIsNoFiniteNumberAddsZero) {
  ClientHosts hosts;
  Runtime rt(2);
  constexpr std::int64_t since = kClock - 86'400'000;
  // The texts cover not-a-number, both infinities and 1e400, which is written like a number but
  // exceeds the range of a double. Added as they are, any of them would make the whole total
  // non-finite.
  for (const char* bad : {"NaN", "inf", "1e400", "-Infinity"}) {
    SCOPED_TRACE(bad);
    // The handler stays installed after this lambda expression ends, so it copies the pointer. The
    // pointer stays valid because it points to a string literal.
    hosts.venue.on("GET", "/fapi/v1/income", [bad](const mock::Request& r) {
      const std::string type = query_value(r.query, "incomeType");
      if (type == "REALIZED_PNL")
        return mock::Reply{.body = fmt::format(R"([{{"income":"40"}},{{"income":"{}"}},{{"income":"4.5"}}])", bad)};
      if (type == "COMMISSION") return mock::Reply{.body = R"([{"income":"-1.0"},{"income":"-0.051"}])"};
      return mock::Reply{.body = "[]"};
    });
    Result<IncomeSummary> b = block_on(rt, fetch_binance_income(stopped(binance_client_for("binance_usdm", "k", "s")), since));
    ASSERT_TRUE(b.ok()) << b.error();
    // 40 + 0 + 4.5: the rows before and after the bad one both count.
    EXPECT_NEAR(b->realized_pnl, 44.5, 1e-9);
    EXPECT_NEAR(b->fees, 1.051, 1e-9);

    hosts.venue.on("GET", "/v5/position/closed-pnl",
                   mock::Reply{.body = fmt::format(
                                   R"({{"retCode":0,"retMsg":"OK","result":{{"list":[)"
                                   R"({{"closedPnl":"45","openFee":"0.02","closeFee":"0.03"}},)"
                                   R"({{"closedPnl":"{}","openFee":"{}","closeFee":"0.1"}}]}}}})",
                                   bad, bad)});
    Result<IncomeSummary> y = block_on(rt, fetch_bybit_income(stopped(new_bybit_client("bybit_linear", "k", "s")), since));
    ASSERT_TRUE(y.ok()) << y.error();
    // The good row gives 45 after fees. In the bad row the profit and the open fee count 0 but its
    // close fee of 0.1 still counts, so the fees are 0.02 + 0.03 + 0.1 = 0.15. The zero replaces a
    // single figure, not the whole row.
    EXPECT_NEAR(y->realized_pnl - y->fees, 45, 1e-9);
    EXPECT_NEAR(y->fees, 0.15, 1e-9);

    LBankSessionPtr lbank = stopped(lbank_session_from_paste("tok", "uid", "dev"));
    hosts.venue.on("GET", "/cfd/query/v1.0/Trade",
                   mock::Reply{.body = fmt::format(R"({{"code":200,"data":[{{"CloseProfit":"2","Fee":"-0.1"}},)"
                                                   R"({{"CloseProfit":"{}","Fee":"{}"}}]}})",
                                                   bad, bad)});
    Result<IncomeSummary> l = block_on(rt, fetch_lbank_income(lbank, since));
    ASSERT_TRUE(l.ok()) << l.error();
    // Profit and fee are both bad in the second row, so only the first row's 2 and 0.1 remain.
    EXPECT_NEAR(l->realized_pnl, 2, 1e-9);
    EXPECT_NEAR(l->fees, 0.1, 1e-9);
  }
}

// Only the venue's list is rows: a refusal inside a 2xx, an empty body or a
// page that is no JSON is the read's failure, never a result of 0.00; a
// read without rows starts from 0, not -0.0.
TEST(VenueIncome, BinanceRefusalsAreErrorsAndNoRowsAreZero) {
  ClientHosts hosts;
  Runtime rt(2);
  constexpr std::int64_t since = kClock - 86'400'000;
  BinanceClientPtr binance = stopped(binance_client_for("binance_usdm", "k", "s"));
  struct Case {
    const char* body;
    const char* error;  // the text begins so
  };
  // An empty body and an HTML page both show up as "null" in the message, since neither yields a
  // JSON value. Valid JSON of the wrong shape is quoted as it came, and an object with a code and
  // msg is reported as the venue's own error.
  const Case cases[] = {
      {R"({"code":-1021,"msg":"Timestamp for this request is outside of the recvWindow."})",
       "-1021: Timestamp for this request is outside of the recvWindow."},
      {"", "Binance: непонятный ответ: null"},
      {"<html>portal</html>", "Binance: непонятный ответ: null"},
      {R"({"rows":[]})", R"(Binance: непонятный ответ: {"rows":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    hosts.venue.on("GET", "/fapi/v1/income", mock::Reply{.body = c.body});
    Result<IncomeSummary> b = block_on(rt, fetch_binance_income(binance, since));
    ASSERT_FALSE(b.ok());
    EXPECT_TRUE(b.error().starts_with(c.error)) << b.error();
    // The fills read also depends on the income path, so the same bad answers must fail it with
    // the same text instead of passing for an account without fills.
    Result<AccountFills> fills = block_on(rt, fetch_account_fills(AccountClient(binance), since));
    ASSERT_FALSE(fills.ok());
    EXPECT_TRUE(fills.error().starts_with(c.error)) << fills.error();
  }
  hosts.venue.on("GET", "/fapi/v1/income", mock::Reply{.body = "[]"});
  Result<IncomeSummary> empty = block_on(rt, fetch_binance_income(binance, since));
  ASSERT_TRUE(empty.ok()) << empty.error();
  // -0.0 compares equal to 0, so an ordinary comparison would miss it, yet it prints as "-0.0000".
  // It can arise when an empty sum of commissions is negated to make a fee.
  EXPECT_FALSE(std::signbit(empty->realized_pnl));
  EXPECT_FALSE(std::signbit(empty->fees));
  EXPECT_EQ(fmt::format("{:.4f}", empty->realized_pnl), "0.0000");
}

TEST(ResultsTask, BalanceAndIncomeRunTogether) {
  ClientHosts hosts;
  Runtime rt(2);
  // The balance answers after 2 s; the three results requests arrive
  // meanwhile.
  hosts.venue.on("GET", "/fapi/v2/balance",
                 mock::Reply{.body = R"([{"asset":"USDT","balance":"100","crossUnPnl":"5","availableBalance":"80"}])",
                             .delay_ms = 2000});
  hosts.venue.on("GET", "/fapi/v1/income", mock::Reply{.body = R"([{"income":"2"}])"});
  BinanceClientPtr binance = stopped(binance_client_for("binance_usdm", "k", "s"));
  FinrezResults map = make_shared_slot<std::map<std::uint32_t, FinrezValue>>();
  const auto started = std::chrono::steady_clock::now();
  // block_on holds its thread until the task ends, so the task runs on another one while this
  // thread watches the venue. The lambda captures by reference; the locals it uses outlive it
  // because done.get() waits, and so does the destructor of a future from std::async.
  std::future<void> done = std::async(
      std::launch::async, [&] { block_on(rt, run_results_task(AccountClient(binance), map, kClock - 1000, 31)); });
  // The four requests are one balance read and three income types. If the income read waited for
  // the balance, only one request would arrive within the 1500 ms, as the balance takes 2000 ms.
  EXPECT_TRUE(hosts.venue.wait_for_requests(4, 1500ms));
  // Proves that the balance reply is still pending, so the check for an empty map below really
  // looks at the time before both reads end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms);
  EXPECT_EQ(on_path(hosts.venue, "/fapi/v1/income").size(), 3u);
  EXPECT_TRUE(map->get().empty());  // nothing stored before both reads end
  done.get();
  const FinrezResult entry = std::get<FinrezResult>(map->get().at(31));
  // Each income type gets the same row of 2: profit 2 plus funding 2 is 4, a commission of +2 is a
  // fee of -2, and one realized row is counted. The margin is 100 + 5 = 105 in total, 80 available
  // and the difference of 25. No status text means that both reads succeeded.
  EXPECT_EQ(entry, (FinrezResult{std::nullopt, IncomeSummary{4, -2, 1}, MarginSummary{105, 80, 25}, true}));
}

TEST(ResultsTask, FailuresAreNamedAndCut) {
  ClientHosts hosts;
  Runtime rt(2);
  BinanceClientPtr binance = stopped(binance_client_for("binance_usdm", "k", "s"));
  const std::string balance_ok = R"([{"asset":"USDT","balance":"10","crossUnPnl":"0","availableBalance":"10"}])";
  // The letter takes two bytes in UTF-8, so a cut made by bytes would keep a different number of
  // letters from one made by characters.
  std::string cyrillic;
  for (int i = 0; i < 200; ++i) cyrillic += "ж";
  std::string cut;  // "HTTP 400 Bad Request: " is 22 characters; 58 of the letters follow
  for (int i = 0; i < 58; ++i) cut += "ж";

  // One pair of replies with the entry expected from it. An empty margin or summary means that the
  // failed half is stored as zeros.
  struct Case {
    const char* name;
    bool english;
    mock::Reply balance;
    mock::Reply income;
    std::optional<std::string> status;
    MarginSummary margin;
    IncomeSummary summary;
  };
  // Each half stands alone: when one read fails, the other's figures are still stored. In the last
  // case the 80 characters cover the error text only; the prefix "доходы: " comes on top.
  const Case cases[] = {
      {"balance failed",
       true,
       mock::Reply{.status = 500, .body = "down"},
       mock::Reply{.body = R"([{"income":"3"}])"},
       "balance: HTTP 500 Internal Server Error: down",
       {},
       {6, -3, 1}},
      {"income failed",
       true,
       mock::Reply{.body = balance_ok},
       mock::Reply{.status = 500, .body = "later"},
       "income: HTTP 500 Internal Server Error: later",
       {10, 10, 0},
       {}},
      {"both failed, the balance first",
       true,
       mock::Reply{.status = 500, .body = "b"},
       mock::Reply{.status = 500, .body = "i"},
       "balance: HTTP 500 Internal Server Error: b; income: HTTP 500 Internal Server Error: i",
       {},
       {}},
      {"Russian prefixes",
       false,
       mock::Reply{.status = 500, .body = "b"},
       mock::Reply{.status = 500, .body = "i"},
       "баланс: HTTP 500 Internal Server Error: b; доходы: HTTP 500 Internal Server Error: i",
       {},
       {}},
      {"80 whole characters",
       false,
       mock::Reply{.body = balance_ok},
       mock::Reply{.status = 400, .body = cyrillic},
       "доходы: HTTP 400 Bad Request: " + cut,
       {10, 10, 0},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the task runs, since the status prefixes follow this flag, and restored at the
    // end of each pass.
    Language language(c.english);
    hosts.venue.on("GET", "/fapi/v2/balance", c.balance);
    hosts.venue.on("GET", "/fapi/v1/income", c.income);
    FinrezResults map = make_shared_slot<std::map<std::uint32_t, FinrezValue>>();
    // The old entry has a status and nonzero figures, so a failed half that kept its former values
    // would show up in the comparisons below.
    map->edit([](auto& m) { m[7] = FinrezResult{"old", {1, 1, 1}, {1, 1, 1}, true}; });
    block_on(rt, run_results_task(AccountClient(binance), map, kClock - 1000, 7));
    const FinrezResult entry = std::get<FinrezResult>(map->get().at(7));
    EXPECT_EQ(entry.status_text, c.status);
    EXPECT_EQ(entry.margin, c.margin);
    EXPECT_EQ(entry.summary, c.summary);
    // The entry counts as loaded even when both reads failed; the failure shows only in the status
    // text.
    EXPECT_TRUE(entry.loaded);
  }
}

// ---- The fills snapshot ----------------------------------------------------------

constexpr std::int64_t kSince = kClock - 3 * 86'400'000;
// 48 hours before the clock, and 12 hours before the recording starts.
constexpr std::int64_t kT1 = kClock - 2 * 86'400'000;
constexpr std::int64_t kT2 = kClock - 86'400'000;
// 36 hours back. Fills at kT1 are older than the recording and stay out of its event, while those
// at kT2 go in.
constexpr std::int64_t kRecordingStart = kClock - 36 * 3'600'000;  // between the two days

// Two symbols traded; BTCUSDT opened on day 1 and closed on day 2, ETHUSDT
// bought on day 2 and still held.
void script_binance_fills(mock::MockVenue& venue) {
  // The realized rows name both symbols. ETHUSDT is there with an income of 0, as its buy closed
  // nothing.
  venue.on("GET", "/fapi/v1/income", [](const mock::Request& r) {
    if (query_value(r.query, "incomeType") == "REALIZED_PNL")
      return mock::Reply{.body = R"([{"symbol":"BTCUSDT","income":"10"},{"symbol":"ETHUSDT","income":"0"}])"};
    return mock::Reply{.body = "[]"};
  });
  // The BTCUSDT buy has a commission of -0.1 and the sell one of 0.1, so the trade's fee of 0.2
  // expected later shows that the sign is ignored. Any symbol other than BTCUSDT gets the ETHUSDT
  // fill.
  venue.on("GET", "/fapi/v1/userTrades", [](const mock::Request& r) {
    if (query_value(r.query, "symbol") == "BTCUSDT")
      return mock::Reply{
          .body = fmt::format(
              R"([{{"symbol":"BTCUSDT","side":"BUY","price":"100","qty":"1","commission":"-0.1","time":{}}},)"
              R"({{"symbol":"BTCUSDT","side":"SELL","price":"110","qty":"1","commission":"0.1","time":{}}}])",
              kT1, kT2)};
    return mock::Reply{
        .body = fmt::format(
            R"([{{"symbol":"ETHUSDT","side":"BUY","price":"2000","qty":"0.5","commission":"0","time":{}}}])", kT2 + 5)};
  });
}

// The data of every "fills_history_snapshot" line, as the writer printed it.
std::vector<std::string> snapshot_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"event\":\"fills_history_snapshot\"") == std::string::npos) continue;
    const std::string head = "{\"data\":";
    EXPECT_TRUE(line.starts_with(head)) << line;
    // Takes the text between the leading "data" key and the "elapsed_us" key after it. Comparing
    // this raw text, not parsed JSON, also checks the member order and the number format, such as
    // 110.0.
    out.push_back(line.substr(head.size(), line.find(",\"elapsed_us\"") - head.size()));
  }
  return out;
}

// Four runs of the task share one map under the ids 12 to 15. They differ only in the recorder and
// the column symbols, so the events may differ while the rebuilt trades must not.
TEST(FillsSnapshot, RecordsTheColumnSymbolsAfterTheStartAndRebuilds) {
  ClientHosts hosts;
  Runtime rt(2);
  script_binance_fills(hosts.venue);
  // The 0.5 held now equals the one ETHUSDT buy, so the position was flat before that fill.
  hosts.venue.on("GET", "/fapi/v2/positionRisk",
                 mock::Reply{.body = R"([{"symbol":"ETHUSDT","positionAmt":"0.5","entryPrice":"2000"}])"});
  BinanceClientPtr binance = stopped(binance_client_for("binance_usdm", "k", "s"));
  test_support::TempDir dir;
  RecordingState state;
  Result<std::filesystem::path> file = start_recording_file(state, dir.path() / "fills.jsonl");
  ASSERT_TRUE(file.ok()) << file.error();
  RecorderHandle recorder = current_recorder(*state.current);
  ASSERT_TRUE(recorder);
  // Overrides the recorder's start so that it falls between the two trading days of the scripted
  // fills.
  recorder->started_ms = kRecordingStart;

  ClosedTradesByConn map = make_shared_slot<std::map<std::uint32_t, Result<std::vector<ClosedTrade>>>>();
  block_on(rt, fills_snapshot_task(AccountClient(binance), 12, kSince, recorder, {"BTCUSDT", "ETHUSDT"}, map));
  // Only ETHUSDT shown: the BTC fills still count for the trades.
  block_on(rt, fills_snapshot_task(AccountClient(binance), 13, kSince, recorder, {"ETHUSDT"}, map));
  // No column symbols, or a recording begun after every fill: no event.
  block_on(rt, fills_snapshot_task(AccountClient(binance), 14, kSince, recorder, {}, map));
  // Without a recorder there is nothing to write to, but the rebuild still runs and fills entry
  // 15.
  block_on(rt, fills_snapshot_task(AccountClient(binance), 15, kSince, nullptr, {"BTCUSDT"}, map));
  ASSERT_TRUE(stop_recording(state).ok());

  const std::vector<std::string> lines = snapshot_lines(*file);
  // Four runs but two events: the ones for 14 and 15 write none.
  ASSERT_EQ(lines.size(), 2u);
  // The BTCUSDT buy at kT1 is missing because it came before the recording started; its sell and
  // the ETHUSDT buy came after.
  EXPECT_EQ(
      lines[0],
      fmt::format(
          R"({{"connection":12,"fills":[)"
          R"({{"buy":false,"exchange_ms":{},"fee":0.1,"price":110.0,"quantity_coins":1.0,"symbol":"BTCUSDT"}},)"
          R"({{"buy":true,"exchange_ms":{},"fee":0.0,"price":2000.0,"quantity_coins":0.5,"symbol":"ETHUSDT"}}]}})",
          kT2, kT2 + 5));
  EXPECT_EQ(
      lines[1],
      fmt::format(
          R"({{"connection":13,"fills":[)"
          R"({{"buy":true,"exchange_ms":{},"fee":0.0,"price":2000.0,"quantity_coins":0.5,"symbol":"ETHUSDT"}}]}})",
          kT2 + 5));

  const auto entries = map->get();
  for (std::uint32_t id : {12u, 13u, 14u, 15u}) {
    ASSERT_TRUE(entries.at(id).ok()) << id;
    const std::vector<ClosedTrade>& rows = *entries.at(id);
    ASSERT_EQ(rows.size(), 1u) << id;  // the ETH position held now opens no cycle
    // 1 coin bought at 100 and sold at 110 earns 10; less the fees 0.1 + 0.1 = 0.2 that leaves
    // 9.8. The row carries its connection's id, so the expected value changes with each pass.
    EXPECT_EQ(rows[0], (ClosedTrade{"BTCUSDT", 1, 100, 100, 110, 10, 9.8, 0.2, 2, kT1, kT2, id, true})) << id;
  }
}

TEST(FillsSnapshot, FailedReadsReplaceTheRowsWithTheirText) {
  ClientHosts hosts;
  Runtime rt(2);
  BinanceClientPtr binance = stopped(binance_client_for("binance_usdm", "k", "s"));
  ClosedTradesByConn map = make_shared_slot<std::map<std::uint32_t, Result<std::vector<ClosedTrade>>>>();
  // Three rows stand in the map beforehand, so the test sees them replaced by the error.
  // insert_or_assign works without a default constructor for Result, which m[4] would need.
  map->edit([](auto& m) { m.insert_or_assign(4u, Result<std::vector<ClosedTrade>>(std::vector<ClosedTrade>(3))); });

  // The fills read fails: its text replaces the rows; no positions asked.
  hosts.venue.on("GET", "/fapi/v1/income", mock::Reply{.status = 500, .body = "no fills"});
  block_on(rt, fills_snapshot_task(AccountClient(binance), 4, kSince, nullptr, {}, map));
  ASSERT_FALSE(map->get().at(4).ok());
  // The error text is stored as it is, without a prefix such as the results task's "balance: ".
  EXPECT_EQ(map->get().at(4).error(), "HTTP 500 Internal Server Error: no fills");
  // The fills are read first, and a failure there ends the task before it asks for positions.
  EXPECT_TRUE(on_path(hosts.venue, "/fapi/v2/positionRisk").empty());

  // The positions read fails: rebuilt from "all flat" the ETH buy would be
  // wrong as well as the BTC cycle, so the load fails with the text; the
  // event already recorded stays.
  script_binance_fills(hosts.venue);
  // Now the fills read succeeds and only the positions read fails, so the task gets past the point
  // where it records the event.
  hosts.venue.on("GET", "/fapi/v2/positionRisk", mock::Reply{.status = 503, .body = "later"});
  test_support::TempDir dir;
  RecordingState state;
  Result<std::filesystem::path> file = start_recording_file(state, dir.path() / "fills.jsonl");
  ASSERT_TRUE(file.ok()) << file.error();
  RecorderHandle recorder = current_recorder(*state.current);
  recorder->started_ms = kRecordingStart;
  block_on(rt, fills_snapshot_task(AccountClient(binance), 4, kSince, recorder, {"BTCUSDT"}, map));
  ASSERT_TRUE(stop_recording(state).ok());
  ASSERT_FALSE(map->get().at(4).ok());
  EXPECT_EQ(map->get().at(4).error(), "HTTP 503 Service Unavailable: later");
  // The event is written before the positions are read, so it stays in the file although the load
  // failed. It holds the BTCUSDT sell at kT2.
  EXPECT_EQ(snapshot_lines(*file).size(), 1u);
}

TEST(FillsSnapshot, DataKeepsTheReadOrderAndWritesNonFiniteAsNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The times are deliberately out of order, 20 before 10, so that sorting by time would change
  // the output.
  const std::vector<Fill> fills = {
      {"BTCUSDT", 20, 1, 100, nan, true},
      {"BTCUSDT", 9, 1, 100, 0.1, true},  // before the start
      {"XRPUSDT", 30, 1, 1, 0, false},    // no column shows it
      {"ETHUSDT", 10, 2, std::numeric_limits<double>::infinity(), 0.5, false},
  };
  // The start of 10 is inclusive: the fill at 10 stays and the one at 9 goes.
  const std::optional<json::value> data = fills_snapshot_data(3, fills, 10, {"BTCUSDT", "ETHUSDT"});
  ASSERT_TRUE(data);
  // JSON has no form for NaN or infinity, so the unknown fee and the infinite price become null
  // while the rest of each fill is kept.
  EXPECT_EQ(
      write_json(*data),
      R"({"connection":3,"fills":[{"buy":true,"exchange_ms":20,"fee":null,"price":100.0,"quantity_coins":1.0,"symbol":"BTCUSDT"},)"
      R"({"buy":false,"exchange_ms":10,"fee":0.5,"price":null,"quantity_coins":2.0,"symbol":"ETHUSDT"}]})");
  // The newest fill is at 30, so a start of 31 leaves none, and the result is no value at all
  // instead of an event with an empty list.
  EXPECT_FALSE(fills_snapshot_data(3, fills, 31, {"BTCUSDT", "ETHUSDT", "XRPUSDT"}));
  // Every fill is late enough here, but with no column symbols none is selected.
  EXPECT_FALSE(fills_snapshot_data(3, fills, 0, {}));
  // The rebuild counts the NaN fee as 0.
  const std::vector<Fill> cycle = {{"BTCUSDT", 1, 1, 100, nan, true}, {"BTCUSDT", 2, 1, 110, 0.1, false}};
  const std::vector<ClosedTrade> rows = rebuild_closed_trades(3, cycle, {}, false);
  ASSERT_EQ(rows.size(), 1u);
  // 0 for the NaN fee plus 0.1 for the sell. The net result is then 110 - 100 - 0.1 = 9.9, where
  // an unchecked NaN would have spoiled both figures.
  EXPECT_DOUBLE_EQ(rows[0].fee, 0.1);
  EXPECT_DOUBLE_EQ(rows[0].net_pnl, 9.9);
}

}  // namespace
