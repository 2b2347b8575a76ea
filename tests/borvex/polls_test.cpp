// The Borvex account polls: what each reader makes of the web API's rows,
// and what each task asks, stores and logs against the loopback mock.
#include "borvex/polls.h"

#include "poll_fixture.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "trade/placement_support.h"
#include "venues/instrument_cases.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace bvtest;
using placement_test::LanguageScope;
using testing::HasSubstr;

// BTC contracts of 0.001 coin; ETH is not in the list.
std::vector<BorvexSymbol> contracts() {
  BorvexSymbol btc;
  btc.symbol_id = "BTCUSDT";
  btc.symbol_name = "BTC";
  // Turns the venue's contract counts into coins: an origQty of 25 becomes 25 * 0.001 = 0.025.
  btc.contract_multiplier = 0.001;
  btc.step_text = "0.001";
  return {btc};
}

BorvexSymbolList contract_list() { return std::make_shared<const std::vector<BorvexSymbol>>(contracts()); }

json::value parse(std::string_view text) { return json::parse(text); }

std::vector<std::string> lines_of(const AppLog& log) { return log.lines(); }

// The text of a log line after its time stamp.
std::string text_of(const std::string& line) {
  // Cuts after the first "] ", so brackets later in the message survive. A line without that mark
  // is returned whole.
  const std::size_t at = line.find("] ");
  return at == std::string::npos ? line : line.substr(at + 2);
}

// A real open_orders reply, trimmed: the venue's side words, texts for the
// numbers, extra fields kept.
constexpr const char* kOrdersReply =
    R"([{"orderId":"7781","symbolId":"BTCUSDT","side":"BUY_OPEN","price":"63250.5","origQty":"25",)"
    R"("executedQty":"0","type":"LIMIT","timeInForce":"GTC"},)"
    R"({"orderId":7782,"symbolId":"ETHUSDT","side":"SELL_CLOSE","price":"3100","origQty":"2.5"}])";
constexpr const char* kPositionsReply =
    R"([{"symbolId":"BTCUSDT","isLong":"1","qty":"0.05","available":"30","total":"50","avgPrice":"63000",)"
    R"("liquidationPrice":"51000.5","leverage":"20"},)"
    R"({"symbolId":"ETHUSDT","isLong":"0","qty":"0","available":"0","total":"0","avgPrice":"3000","leverage":"5"}])";
// An opening and a closing fill of one position. Summed as income they give a pnl of 20, fees of
// 0.1 + 0.1 = 0.2 and a count of 2.
constexpr const char* kTradesReply =
    R"([{"symbolId":"BTCUSDT","side":"BUY_OPEN","time":1700000000100,"quantity":"2","price":"100","pnl":"0","fee":"0.1"},)"
    R"({"symbolId":"BTCUSDT","side":"SELL_CLOSE","time":1700000000200,"quantity":"2","price":"110","pnl":"20","fee":"0.1"}])";
// The two margins are added to one figure by the reader: 250.5 + 50 = 300.5.
constexpr const char* kBalanceReply =
    R"([{"tokenId":"USDT","total":"1500.5","availableMargin":"1200","positionMargin":"250.5","orderMargin":"50"}])";

// ---- Readers -------------------------------------------------------------------

TEST(BorvexReaders, OpenOrderRowsMapTheSideAndCountCoins) {
  // A side that isn't recognised drops the row, whereas an unreadable price or quantity keeps it
  // with 0. The last field of each wanted order is the connection id passed to the reader.
  struct Case {
    const char* name;
    const char* row;
    std::optional<OpenOrder> want;
  };
  // Quantities are texts without trailing zeros: 1000 contracts of 0.001 give "1", not "1.000".
  // ETHUSDT has no contract entry, so its origQty is kept as it is. Ids may arrive as text or as a
  // number and end up as text either way.
  const Case cases[] = {
      {"BUY_OPEN, contracts of 0.001 coin",
       R"({"orderId":"1","symbolId":"BTCUSDT","side":"BUY_OPEN","price":"63250.5","origQty":"25"})",
       OpenOrder{"1", "BTCUSDT", "BUY", "0.025", 63250.5, 4}},
      {"BUY_CLOSE is a buy", R"({"orderId":"2","symbolId":"BTCUSDT","side":"BUY_CLOSE","price":"1","origQty":"1"})",
       OpenOrder{"2", "BTCUSDT", "BUY", "0.001", 1, 4}},
      {"SELL_OPEN", R"({"orderId":"3","symbolId":"BTCUSDT","side":"SELL_OPEN","price":"1","origQty":"1000"})",
       OpenOrder{"3", "BTCUSDT", "SELL", "1", 1, 4}},
      {"SELL_CLOSE, unknown symbol keeps origQty",
       R"({"orderId":4,"symbolId":"ETHUSDT","side":"SELL_CLOSE","price":3100,"origQty":"2.5"})",
       OpenOrder{"4", "ETHUSDT", "SELL", "2.5", 3100, 4}},
      {"plain BUY and SELL kept", R"({"orderId":"5","symbolId":"ETHUSDT","side":"SELL","price":"2","origQty":"1"})",
       OpenOrder{"5", "ETHUSDT", "SELL", "1", 2, 4}},
      {"unreadable price and quantity read 0",
       R"({"orderId":"6","symbolId":"ETHUSDT","side":"BUY","price":"abc","origQty":null})",
       OpenOrder{"6", "ETHUSDT", "BUY", "0", 0, 4}},
      {"a 30000 price is a price", R"({"orderId":"30000","symbolId":"ETHUSDT","side":"BUY","price":"30000","origQty":"1"})",
       OpenOrder{"30000", "ETHUSDT", "BUY", "1", 30000, 4}},
      {"lower-case side left out", R"({"orderId":"7","symbolId":"BTCUSDT","side":"buy_open","price":"1","origQty":"1"})",
       std::nullopt},
      {"unknown side left out", R"({"orderId":"8","symbolId":"BTCUSDT","side":"CLOSE","price":"1","origQty":"1"})",
       std::nullopt},
      {"no side left out", R"({"orderId":"9","symbolId":"BTCUSDT","price":"1","origQty":"1"})", std::nullopt},
      {"a row that is no object", R"(["BUY_OPEN"])", std::nullopt},
  };
  const std::vector<BorvexSymbol> symbols = contracts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_borvex_open_order_row(parse(c.row), symbols, 4), c.want);
  }
  // Without a symbol list every quantity is origQty itself.
  EXPECT_EQ(read_borvex_open_order_row(parse(cases[0].row), {}, 4)->quantity, "25");
}

// A row counts as a position only with a qty above 0, so zero, negative and missing quantities
// give nothing.
TEST(BorvexReaders, PositionRowsKeepOnlyOpenOnes) {
  struct Case {
    const char* name;
    const char* row;
    std::optional<Position> want;
  };
  // With a total of 0 there is no ratio to take, and the available amount is 0 instead of a
  // division by zero. The direction is compared as text, so a numeric 1 for isLong reads as short.
  // Missing prices read 0 and a missing leverage stays an empty text.
  const Case cases[] = {
      {"long, available share of total in coins",
       R"({"symbolId":"BTCUSDT","isLong":"1","qty":"0.05","available":"30","total":"50","avgPrice":"63000",)"
       R"("liquidationPrice":"51000.5","leverage":"20"})",
       Position{"BTCUSDT", "20", 0.05, 0.03, 63000, 51000.5, 2, true}},
      {"short, no total: nothing available",
       R"({"symbolId":"ETHUSDT","isLong":"0","qty":"3","available":"3","total":"0","avgPrice":"3000","leverage":"5"})",
       Position{"ETHUSDT", "5", 3, 0, 3000, 0, 2, false}},
      {"isLong must be the text 1", R"({"symbolId":"ETHUSDT","isLong":1,"qty":"1","total":"1","available":"1"})",
       Position{"ETHUSDT", "", 1, 1, 0, 0, 2, false}},
      {"qty 0 is no position", R"({"symbolId":"BTCUSDT","isLong":"1","qty":"0","total":"1"})", std::nullopt},
      {"negative qty", R"({"symbolId":"BTCUSDT","isLong":"1","qty":"-1"})", std::nullopt},
      {"no qty", R"({"symbolId":"BTCUSDT","isLong":"1"})", std::nullopt},
      {"a row that is no object", R"("BTCUSDT")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_borvex_position_row(parse(c.row), 2), c.want);
  }
}

TEST(BorvexReaders, TradesBalanceAndIncomeNeedAnArray) {
  // The whole-body readers side by side: an array is rows, anything else none.
  const auto trades = parse_borvex_trades(kTradesReply);
  // Guards the dereference below, since an unreadable body gives an empty optional.
  ASSERT_TRUE(trades);
  EXPECT_EQ(*trades, (std::vector<BorvexTrade>{{"BTCUSDT", "BUY_OPEN", 1700000000100, 2, 100, 0, 0.1},
                                               {"BTCUSDT", "SELL_CLOSE", 1700000000200, 2, 110, 20, 0.1}}));
  EXPECT_EQ(parse_borvex_balance(kBalanceReply), (BorvexBalance{1500.5, 1200, 300.5}));
  EXPECT_EQ(sum_borvex_trade_income(kTradesReply), (BorvexIncome{20, 0.2, 2}));

  // An empty optional means that the body could not be used, which differs from a list without
  // trades. For "[]" the trades are an empty vector and the income is all zeros, but the balance
  // is absent because there is no row to take it from.
  struct Case {
    const char* name;
    const char* body;
    std::optional<std::vector<BorvexTrade>> trades;
    std::optional<BorvexBalance> balance;
    std::optional<BorvexIncome> income;
  };
  // In the mixed row each field fails by itself: the numeric quantity, the price beyond a double's
  // range and the time given as text read 0, while the fee still reads 0.5. A row that is the
  // number 5 still counts as one trade, but gives no balance. The oversized time is 2^64 - 1, past
  // the int64 range.
  const Case cases[] = {
      {"empty array", "[]", std::vector<BorvexTrade>{}, std::nullopt, BorvexIncome{0, 0, 0}},
      {"not JSON", "service busy", std::nullopt, std::nullopt, std::nullopt},
      {"an envelope is no array", R"({"code":0,"data":[]})", std::nullopt, std::nullopt, std::nullopt},
      {"HTML page", "  <html><body>login</body></html>", std::nullopt, std::nullopt, std::nullopt},
      {"numbers that are not texts read 0, a time that is a text too",
       R"([{"symbolId":"X","side":"BUY_OPEN","time":"1700000000100","quantity":2,"price":"1e400","pnl":"x","fee":"0.5",)"
       R"("total":7,"availableMargin":"3"}])",
       std::vector<BorvexTrade>{{"X", "BUY_OPEN", 0, 0, 0, 0, 0.5}}, BorvexBalance{0, 3, 0}, BorvexIncome{0, 0.5, 1}},
      {"a row that is no object counts, with nothing in it", R"([5])", std::vector<BorvexTrade>{BorvexTrade{}},
       std::nullopt, BorvexIncome{0, 0, 1}},
      {"a time past int64 reads 0", R"([{"time":18446744073709551615}])", std::vector<BorvexTrade>{BorvexTrade{}},
       BorvexBalance{}, BorvexIncome{0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_borvex_trades(c.body), c.trades);
    EXPECT_EQ(parse_borvex_balance(c.body), c.balance);
    EXPECT_EQ(sum_borvex_trade_income(c.body), c.income);
  }
}

TEST(BorvexReaders, UnreadableListRepliesSayWhy) {
  std::string long_body = R"({"code":0,"msg":")" + std::string(200, 'x') + R"("})";
  struct Case {
    const char* name;
    bool english;
    std::string body;
    std::string want;
  };
  // The page check skips leading white space and looks at how the body starts. A tag inside a JSON
  // string must not trigger it, which the last case shows: its array is accepted and the text row
  // in it is simply skipped.
  const Case cases[] = {
      {"HTML page", true, "\n  <!doctype html><html>",
       "Borvex returned an HTML page instead of data — the session may have expired"},
      {"HTML page, Russian", false, "<html>", "Borvex вернул HTML-страницу вместо данных — возможно, сессия истекла"},
      {"another shape, 80 characters", true, long_body, "invalid response: " + long_body.substr(0, 80)},
      {"another shape, Russian", false, "null", "непонятный ответ: null"},
      {"an array behind a blank and a tag-like text", true, R"( ["<b>"])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case reads its replies in its own language.
    LanguageScope language(c.english);
    Result<std::vector<OpenOrder>> orders = read_borvex_open_orders(c.body, contracts(), 1);
    Result<std::vector<Position>> positions = read_borvex_positions(c.body, 1);
    // An empty wanted text marks a body that both readers must accept; there is no error to
    // compare then.
    if (c.want.empty()) {
      EXPECT_TRUE(orders.ok());
      EXPECT_TRUE(positions.ok());
      continue;
    }
    ASSERT_FALSE(orders.ok());
    ASSERT_FALSE(positions.ok());
    EXPECT_EQ(orders.error(), c.want);
    EXPECT_EQ(positions.error(), c.want);
  }
}

// Each reply goes through all five readers, including those meant for another kind of reply, first
// cut at every length and then with its JSON changed piece by piece.
TEST(BorvexReaders, DamagedRepliesNeverCrash) {
  const std::vector<BorvexSymbol> symbols = contracts();
  for (const char* reply : {kOrdersReply, kPositionsReply, kTradesReply, kBalanceReply}) {
    SCOPED_TRACE(reply);
    auto every_reader = [&](std::string_view body) {
      (void)read_borvex_open_orders(body, symbols, 1);
      (void)read_borvex_positions(body, 1);
      (void)parse_borvex_trades(body);
      (void)parse_borvex_balance(body);
      (void)sum_borvex_trade_income(body);
    };
    const std::string whole(reply);
    // Starts at 0, so the empty body is covered, and stops one character short of the whole reply.
    for (std::size_t n = 0; n < whole.size(); ++n) every_reader(std::string_view(whole).substr(0, n));
    std::size_t tried = 0;
    instrument_cases::for_each_mutation(parse(reply), [&](const json::value& damaged) {
      every_reader(json::serialize(damaged));
      // Every number the readers give back is finite and every quantity text
      // is a number.
      if (auto orders = read_borvex_open_orders(json::serialize(damaged), symbols, 1); orders.ok()) {
        for (const OpenOrder& o : *orders) {
          EXPECT_TRUE(std::isfinite(o.price));
          double q = 0;
          // The quantity is a text, so it has to be parsed back to show that it is still a number.
          EXPECT_TRUE(parse_decimal(o.quantity, q)) << o.quantity;
        }
      }
      if (auto positions = read_borvex_positions(json::serialize(damaged), 1); positions.ok()) {
        // A quantity above 0 is the reader's own condition for keeping a position, so it must hold
        // for damaged rows too.
        for (const Position& p : *positions) EXPECT_TRUE(std::isfinite(p.available_coins) && p.quantity_coins > 0);
      }
      ++tried;
    });
    // Without a single mutation the checks above would not run and the test would pass for
    // nothing.
    EXPECT_GT(tried, 0u);
  }
}

TEST(BorvexPollPlan, PeriodsAndTheConnection) {
  using namespace std::chrono_literals;
  // An hour past the clock's zero, so that a real last start can't be mistaken for a zero time
  // point.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const BorvexPollPeriods periods;
  // No earlier start means due at once, whatever the period.
  EXPECT_TRUE(borvex_poll_due(std::nullopt, t0, periods.orders));
  EXPECT_FALSE(borvex_poll_due(t0, t0 + 1500ms, periods.orders));  // exactly the period is too early
  EXPECT_TRUE(borvex_poll_due(t0, t0 + 1501ms, periods.orders));
  EXPECT_FALSE(borvex_poll_due(t0, t0 + 15s, periods.trades));
  EXPECT_TRUE(borvex_poll_due(t0, t0 + 20001ms, periods.snapshot));

  auto connection = [](std::uint32_t id, const char* venue, bool enabled) {
    Connection c;
    c.id = id;
    c.exchange = venue;
    c.enabled = enabled;
    return c;
  };
  EXPECT_EQ(borvex_snapshot_connection({}), std::nullopt);
  // The first connection that is both Borvex and enabled wins: 1 is another venue, 2 is switched
  // off, so 3 is chosen and 4 is not looked at.
  EXPECT_EQ(borvex_snapshot_connection({connection(1, "binance_usdm", true), connection(2, "borvex", false),
                                        connection(3, "borvex", true), connection(4, "borvex", true)}),
            3u);
  EXPECT_EQ(borvex_snapshot_connection({connection(2, "borvex", false)}), std::nullopt);
}

// ---- Tasks at the mock ---------------------------------------------------------

class BorvexPolls : public testing::Test {
 protected:
  // Both lists start with an entry of connection 9 followed by one of connection 4, the one polled
  // here. A poll should remove the second and leave the first in front. The flag is raised here so
  // that a test can see it go down.
  BorvexPolls() : hosts_(mock_) {
    report.log = &log;
    report.status = make_shared_slot<std::map<std::uint32_t, std::string>>();
    // Another connection's entries, which no Borvex poll may touch.
    orders->set({OpenOrder{"b-1", "SOLUSDT", "BUY", "3", 5, 9}, OpenOrder{"old", "BTCUSDT", "SELL", "1", 7, 4}});
    positions->set({Position{"SOLUSDT", "10", 1, 1, 5, 0, 9, true}, Position{"BTCUSDT", "5", 2, 2, 7, 0, 4, false}});
    valid->store(true);
  }

  // Blocks until the poll has finished, so a test can read the lists, the flag and the log right
  // after the call. Only this poll is handed the valid flag; the positions poll has no access to
  // it.
  void run_orders() {
    block_on(rt, poll_borvex_open_orders(session, contract_list(), orders, valid, report, 4));
  }
  void run_positions() { block_on(rt, poll_borvex_positions(session, positions, report, 4)); }
  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(log)) out.push_back(text_of(l));
    return out;
  }

  // The order of these members matters: hosts_ asks the mock for its address while it is
  // constructed, and the runtime is destroyed before both, so the endpoints and the server outlast
  // its threads.
  mock::MockVenue mock_;
  BorvexHosts hosts_;
  Runtime rt{2};
  AppLog log;
  BorvexPollReport report;
  BorvexSessionPtr session = test_session();
  Shared<std::vector<OpenOrder>> orders = make_shared_slot<std::vector<OpenOrder>>();
  Shared<std::vector<Position>> positions = make_shared_slot<std::vector<Position>>();
  std::shared_ptr<std::atomic<bool>> valid = std::make_shared<std::atomic<bool>>(false);
};

// The entry "old" of connection 4 goes and the two orders of the reply follow the foreign one. The
// ETHUSDT order keeps 2.5 because the contract list has only BTCUSDT.
TEST_F(BorvexPolls, OpenOrdersReplaceTheirConnectionInOneStep) {
  mock_.on("GET", kOrdersPath, body_reply(kOrdersReply));
  run_orders();
  // Checked before the first request is indexed; it also shows that one poll sends one request.
  ASSERT_EQ(mock_.requests().size(), 1u);
  const mock::Request r = mock_.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_THAT(r.query, HasSubstr("&type=LIMIT&limit=50&symbol_id="));
  EXPECT_EQ(orders->get(), (std::vector<OpenOrder>{OpenOrder{"b-1", "SOLUSDT", "BUY", "3", 5, 9},
                                                   OpenOrder{"7781", "BTCUSDT", "BUY", "0.025", 63250.5, 4},
                                                   OpenOrder{"7782", "ETHUSDT", "SELL", "2.5", 3100, 4}}));
  EXPECT_TRUE(valid->load());
  EXPECT_TRUE(log.lines().empty());
}

// Two rows arrive and one is stored, since the ETHUSDT row has a qty of 0.
TEST_F(BorvexPolls, PositionsReplaceTheirConnectionAndDropEmptyRows) {
  mock_.on("GET", kPositionsPath, body_reply(kPositionsReply));
  run_positions();
  ASSERT_EQ(mock_.requests().size(), 1u);
  EXPECT_THAT(mock_.requests()[0].query, HasSubstr("&from_order_id=0&limit=100&firstReq=true"));
  EXPECT_EQ(positions->get(), (std::vector<Position>{Position{"SOLUSDT", "10", 1, 1, 5, 0, 9, true},
                                                     Position{"BTCUSDT", "20", 0.05, 0.03, 63000, 51000.5, 4, true}}));
}

TEST_F(BorvexPolls, AnExpiredSessionIsSaidOnceAndStopsThePolls) {
  LanguageScope english(true);
  struct Case {
    const char* name;
    mock::Reply reply;
  };
  // Carries no venue code, so these cases must be recognised by the HTTP status alone, as must the
  // 403 without a body.
  const std::string login = "<!doctype html><html><body><form action=\"/login\">Sign in</form></body></html>";
  const Case cases[] = {
      {"the venue's expiry code", body_reply(R"({"code":30000,"msg":"authentication failed"})", 401)},
      {"a 401 login page", mock::Reply{.status = 401, .body = login, .content_type = "text/html"}},
      {"a 403 login page", mock::Reply{.status = 403, .body = login, .content_type = "text/html"}},
      {"a 403 without a body", mock::Reply{.status = 403, .content_type = ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log for each case, and the flag raised again, so that the single line expected below
    // belongs to this case and not to an earlier one.
    AppLog round_log;
    report.log = &round_log;
    valid->store(true);
    // Two rounds of both polls: the flag goes down once, one line is written.
    mock_.on("GET", kOrdersPath, c.reply);
    mock_.on("GET", kPositionsPath, c.reply);
    // Four failing polls in all, yet one line: the orders and the positions poll share what has
    // already been said.
    for (int round = 0; round < 2; ++round) {
      run_orders();
      run_positions();
    }
    EXPECT_FALSE(valid->load());
    const std::vector<std::string> lines = round_log.lines();
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
    const std::string line = text_of(lines[0]);
    EXPECT_THAT(line, testing::StartsWith("SESSION EXPIRED: Settings → Connections → Borvex → paste a fresh cookie"));
    // Searches from position 1 to pass over the heading itself; a second hit would mean that a
    // finished line had been wrapped again.
    EXPECT_EQ(line.find("SESSION EXPIRED", 1), std::string::npos) << "wrapped twice: " << line;
    EXPECT_EQ(orders->get().size(), 2u);  // the lists as they were
    EXPECT_EQ(orders->get()[1].id, "old");
    EXPECT_EQ(positions->get().size(), 2u);
    EXPECT_THAT(report.status->get().at(4), HasSubstr("SESSION EXPIRED"));
  }
}

// The polls start every 1.5 s whatever is still in flight: a slow reply of
// an older poll comes back after a newer one and must not bring back what
// the newer one no longer lists.
TEST_F(BorvexPolls, AnOlderReplyNeverOverwritesANewerOne) {
  const std::string gone = "[]";
  struct Case {
    const char* name;
    const char* path;
    const char* old_reply;
  };
  const Case cases[] = {{"open orders", kOrdersPath, kOrdersReply}, {"positions", kPositionsPath, kPositionsReply}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, because the case before has already changed the lists.
    const std::vector<OpenOrder> orders_before = orders->get();
    const std::vector<Position> positions_before = positions->get();
    // The replies are handed out in request order: the first poll gets the full list after 400 ms,
    // the second an empty one at once.
    mock_.on("GET", c.path,
             std::vector<mock::Reply>{mock::Reply{.body = c.old_reply, .delay_ms = 400}, body_reply(gone)});
    // Compares the text and not the pointers, which need not be equal for equal strings.
    const bool is_orders = std::string_view(c.path) == kOrdersPath;
    // A plain function that hands back the poll's own awaitable. Each call makes a new one, and
    // nothing is sent until it is spawned or blocked on.
    auto poll = [&]() -> net::awaitable<void> {
      if (is_orders) return poll_borvex_open_orders(session, contract_list(), orders, valid, report, 4);
      return poll_borvex_positions(session, positions, report, 4);
    };
    std::promise<void> older_done;
    const std::size_t sent = mock_.requests().size();
    net::co_spawn(rt.executor(), poll(), [&](std::exception_ptr) { older_done.set_value(); });
    // The older poll must have reached the mock before the newer one starts. Otherwise the two
    // could swap replies, and the delayed one would no longer belong to the older poll.
    ASSERT_TRUE(mock_.wait_for_requests(sent + 1, std::chrono::seconds(2)));
    block_on(rt, poll());  // the newer poll: the venue lists nothing of connection 4
    // Waits until the late reply has been handled; checked earlier, the lists would look right
    // whatever that reply does.
    older_done.get_future().wait();
    if (is_orders) {
      EXPECT_EQ(orders->get(), (std::vector<OpenOrder>{orders_before[0]}));
    } else {
      EXPECT_EQ(positions->get(), (std::vector<Position>{positions_before[0]}));
    }
    // A poll that starts after both is shown again.
    mock_.on("GET", c.path, body_reply(c.old_reply));
    // Ignoring stale replies must not block later ones. One foreign entry plus two orders makes 3;
    // one foreign entry plus the single open position makes 2.
    block_on(rt, poll());
    if (is_orders) {
      EXPECT_EQ(orders->get().size(), 3u);
    } else {
      EXPECT_EQ(positions->get().size(), 2u);
    }
  }
}

// The reply is plain ASCII, so cutting it by bytes and by characters is the same here. A finished
// line passed in again comes back unchanged and still counts as expired, so it can travel through
// several layers. The code must match as a whole: 300001 begins with 30000 but is no expiry.
TEST_F(BorvexPolls, AnExpiryLineCutsTheReplyAt160Characters) {
  LanguageScope english(false);
  const std::string reply = R"({"code":30000,"msg":")" + std::string(300, 'z') + R"("})";
  const std::string line = borvex_expiry_line(reply);
  EXPECT_EQ(line, "СЕССИЯ ИСТЕКЛА: Настройки → Подключения → Borvex → вставь свежую cookie (ответ: " +
                      reply.substr(0, 160) + ")");
  EXPECT_EQ(borvex_expiry_line(line), line);  // a line already made stays one line
  EXPECT_TRUE(is_borvex_session_expired(line));
  EXPECT_FALSE(is_borvex_session_expired(R"({"code":300001})"));
}

// The digits appear in the order id and as the exact price, in a reply that is a proper list. The
// order is stored, with 3 contracts as 0.003 coins, and the flag stays up.
TEST_F(BorvexPolls, A30000InAPriceOrIdIsNoExpiry) {
  mock_.on("GET", kOrdersPath,
           body_reply(R"([{"orderId":"300001","symbolId":"BTCUSDT","side":"SELL_OPEN","price":"30000","origQty":"3"}])"));
  run_orders();
  EXPECT_TRUE(valid->load());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(orders->get().back(), (OpenOrder{"300001", "BTCUSDT", "SELL", "0.003", 30000, 4}));
}

TEST_F(BorvexPolls, AnHtmlPageIsLoggedOnceUntilAReadSucceeds) {
  LanguageScope english(true);
  const std::string html_text = "Borvex returned an HTML page instead of data — the session may have expired";
  // Two pages, one good read, then a page again: the second page must stay silent and the last one
  // must be logged anew.
  mock_.on("GET", kOrdersPath,
           std::vector<mock::Reply>{body_reply("<html>login</html>"), body_reply("<html>login</html>"),
                                    body_reply("[]"), body_reply("<html>login</html>")});
  mock_.on("GET", kPositionsPath, body_reply("<!doctype html>"));
  const std::vector<OpenOrder> before = orders->get();
  const std::vector<Position> positions_before = positions->get();
  run_orders();
  run_orders();
  run_positions();
  run_positions();
  EXPECT_EQ(orders->get(), before);
  EXPECT_EQ(positions->get(), positions_before);
  // Four failed polls, two lines. Orders and positions each remember their own failure, so one
  // doesn't silence the other although the text is the same.
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"orders ERROR: " + html_text, "positions ERROR: " + html_text}));
  // The status keeps the bare message; the "orders ERROR: " part belongs to the log.
  EXPECT_EQ(report.status->get().at(4), html_text);
  // A page sent with status 200 is reported but doesn't count as an expired session, unlike the
  // 401 and 403 pages above.
  EXPECT_TRUE(valid->load());
  run_orders();  // "[]": the connection's orders are gone, the memory too
  EXPECT_EQ(orders->get(), (std::vector<OpenOrder>{before[0]}));
  // The successful read in between has cleared the memory, so the same text is written a second
  // time as the third line.
  run_orders();
  EXPECT_EQ(log_texts().size(), 3u);
  EXPECT_EQ(log_texts().back(), "orders ERROR: " + html_text);
}

// An envelope around the list is refused even though its data is an empty array; taking it as "no
// orders" would wipe the connection's entries.
TEST_F(BorvexPolls, OtherFailuresAreLoggedAndChangeNothing) {
  LanguageScope english(true);
  mock_.on("GET", kOrdersPath, body_reply(R"({"code":0,"data":[]})"));
  mock_.on("GET", kPositionsPath, body_reply(std::string(300, 'e'), 502));
  const std::vector<OpenOrder> before = orders->get();
  run_orders();
  run_positions();
  EXPECT_EQ(orders->get(), before);
  const std::vector<std::string> lines = log_texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"(orders ERROR: invalid response: {"code":0,"data":[]})");
  EXPECT_THAT(lines[1], testing::StartsWith("positions ERROR: HTTP 502"));
  // The message is cut to 120 characters and the prefix is not counted, so the 300 character body
  // makes a line of 17 + 120 = 137.
  EXPECT_EQ(lines[1].size(), std::string("positions ERROR: ").size() + 120);
}

TEST_F(BorvexPolls, DamagedRepliesReplaceAllOrNothing) {
  const json::value orders_reply = parse(kOrdersReply);
  const json::value positions_reply = parse(kPositionsReply);
  std::vector<std::string> bodies;
  // Damaged versions of both replies go into one list, and each is served to both polls, so a poll
  // also meets rows of the wrong kind.
  instrument_cases::for_each_mutation(orders_reply, [&](const json::value& d) { bodies.push_back(json::serialize(d)); });
  instrument_cases::for_each_mutation(positions_reply,
                                      [&](const json::value& d) { bodies.push_back(json::serialize(d)); });
  // Cut in the middle of the first row, so it isn't JSON at all, unlike the mutations, which are
  // serialised from parsed values.
  bodies.push_back(std::string(kOrdersReply).substr(0, 40));
  ASSERT_GT(bodies.size(), 10u);
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    mock_.on("GET", kOrdersPath, body_reply(body));
    mock_.on("GET", kPositionsPath, body_reply(body));
    // The lists carry over from one body to the next, so "as they were" means the state just
    // before this body and not the fixture's start.
    const std::vector<OpenOrder> orders_before = orders->get();
    const std::vector<Position> positions_before = positions->get();
    run_orders();
    run_positions();
    // The other connection's entry first and unchanged; the Borvex entries
    // either all new (as the reader makes them) or all as they were.
    const std::vector<OpenOrder> now = orders->get();
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now[0], (OpenOrder{"b-1", "SOLUSDT", "BUY", "3", 5, 9}));
    // The reader itself supplies the expected rows. This test is about how they are stored: a
    // readable body replaces all of connection 4's entries, an unreadable one changes none.
    Result<std::vector<OpenOrder>> fresh = read_borvex_open_orders(body, contracts(), 4);
    std::vector<OpenOrder> want = {now[0]};
    if (fresh.ok()) want.insert(want.end(), fresh->begin(), fresh->end());
    else want = orders_before;
    EXPECT_EQ(now, want);
    const std::vector<Position> positions_now = positions->get();
    ASSERT_FALSE(positions_now.empty());
    EXPECT_EQ(positions_now[0], (Position{"SOLUSDT", "10", 1, 1, 5, 0, 9, true}));
    Result<std::vector<Position>> fresh_positions = read_borvex_positions(body, 4);
    std::vector<Position> want_positions = {positions_now[0]};
    if (fresh_positions.ok()) want_positions.insert(want_positions.end(), fresh_positions->begin(), fresh_positions->end());
    else want_positions = positions_before;
    EXPECT_EQ(positions_now, want_positions);
  }
  // None of the damaged bodies may be taken for an expired session.
  EXPECT_TRUE(valid->load());
}

TEST_F(BorvexPolls, SnapshotGoesUnderItsConnection) {
  struct Case {
    const char* name;
    bool english;
    mock::Reply balance;
    mock::Reply trades;
    BorvexSnapshot want;
  };
  // Balance and trades are read independently, so a failed balance still leaves the income of 20
  // in the snapshot. There is room for one error text: when both fail, the trades error replaces
  // the balance error. An empty balance array is an error, an empty history is not.
  const Case cases[] = {
      {"both read", true, body_reply(kBalanceReply), body_reply(kTradesReply),
       BorvexSnapshot{std::nullopt, {20, 0.2, 2}, {1500.5, 1200, 300.5}, true}},
      {"empty balance, empty history", true, body_reply("[]"), body_reply("[]"),
       BorvexSnapshot{"balance: invalid response", {0, 0, 0}, {}, true}},
      {"a balance page that is HTML, Russian", false, body_reply("<html>"), body_reply(kTradesReply),
       BorvexSnapshot{"баланс: непонятный ответ", {20, 0.2, 2}, {}, true}},
      {"the later error wins", true, body_reply("down", 500), body_reply("{}"),
       BorvexSnapshot{"trades: invalid response", {}, {}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageScope language(c.english);
    mock_.on("GET", kAvailablePath, c.balance);
    mock_.on("GET", kTradesPath, c.trades);
    // A new map for each case, with another connection's result of a different type already in it,
    // which the poll has to leave alone.
    FinrezResults results = make_shared_slot<std::map<std::uint32_t, FinrezValue>>();
    results->edit([](auto& m) { m[9] = FinrezResult{std::nullopt, {1, 2, 3}, {4, 5, 6}, true}; });
    block_on(rt, poll_borvex_snapshot(session, kClock - kBorvexHistoryMs, results, 4));
    const auto map = results->get();
    // Two entries and no more, which also makes the lookups below succeed.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(std::get<FinrezResult>(map.at(9)), (FinrezResult{std::nullopt, {1, 2, 3}, {4, 5, 6}, true}));
    ASSERT_TRUE(std::holds_alternative<BorvexSnapshot>(map.at(4)));
    EXPECT_EQ(std::get<BorvexSnapshot>(map.at(4)), c.want);
  }
  // The history from the start time given.
  bool asked = false;
  // Goes through the trade requests of all the cases above, not just the last one.
  for (const mock::Request& r : mock_.requests())
    if (r.path == kTradesPath) {
      asked = true;
      EXPECT_THAT(r.query, HasSubstr("&time_range=14d&type=LIMIT&limit=500"));
      EXPECT_THAT(r.query, HasSubstr("&start_time=" + std::to_string(kClock - kBorvexHistoryMs)));
    }
  // Keeps the loop honest: without a request to the trades path, none of its checks would have
  // run.
  EXPECT_TRUE(asked);
}

TEST_F(BorvexPolls, SnapshotErrorsAreCutAt80Characters) {
  LanguageScope english(true);
  mock_.on("GET", kAvailablePath, body_reply(std::string(200, 'q'), 500));
  mock_.on("GET", kTradesPath, body_reply("[]"));
  FinrezResults results = make_shared_slot<std::map<std::uint32_t, FinrezValue>>();
  block_on(rt, poll_borvex_snapshot(session, kClock, results, 4));
  const BorvexSnapshot got = std::get<BorvexSnapshot>(results->get().at(4));
  ASSERT_TRUE(got.error);
  EXPECT_THAT(*got.error, testing::StartsWith("balance: HTTP 500"));
  // The limit of 80 covers the message after "balance: ", so the whole text has 9 + 80 = 89
  // characters.
  EXPECT_EQ(got.error->size(), std::string("balance: ").size() + 80);
}

TEST_F(BorvexPolls, TradesReplaceTheWholeList) {
  LanguageScope english(true);
  // The optional tells "not read yet" from "read, and there are no trades": it starts empty and
  // holds an empty vector after "[]".
  BorvexTradeList trades = make_shared_slot<std::optional<std::vector<BorvexTrade>>>();
  // Served in this order, one for each poll below: a good list, a page, an empty list and a server
  // error.
  mock_.on("GET", kTradesPath,
           std::vector<mock::Reply>{body_reply(kTradesReply), body_reply("<html>"), body_reply("[]"),
                                    body_reply(std::string(200, 'w'), 503)});
  block_on(rt, poll_borvex_trades(session, trades, report, kClock - kBorvexHistoryMs));
  ASSERT_TRUE(trades->get());
  EXPECT_EQ(trades->get()->size(), 2u);
  block_on(rt, poll_borvex_trades(session, trades, report, kClock - kBorvexHistoryMs));  // HTML: stays, said
  EXPECT_EQ(trades->get()->size(), 2u);
  block_on(rt, poll_borvex_trades(session, trades, report, kClock - kBorvexHistoryMs));  // "[]": empty, not absent
  ASSERT_TRUE(trades->get());
  EXPECT_TRUE(trades->get()->empty());
  block_on(rt, poll_borvex_trades(session, trades, report, kClock - kBorvexHistoryMs));
  // The failed poll must leave the empty list in place instead of going back to "not read yet".
  ASSERT_TRUE(trades->get());
  const std::vector<std::string> lines = log_texts();
  // One line for the page and one for the 503; the two successful polls write nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "trades ERROR: Borvex returned an HTML page instead of data — the session may have expired");
  EXPECT_THAT(lines[1], testing::StartsWith("trades ERROR: HTTP 503"));
  EXPECT_EQ(lines[1].size(), std::string("trades ERROR: ").size() + 120);
}

}  // namespace
