// The Borvex console modes (--trades, --check, --bvbook, --bvuser) and the
// numeric arguments of the consoles, in process against loopback mocks and
// as the binary.
#include "cli/bvbook_console.h"
#include "cli/check_console.h"
#include "cli/console_args.h"
#include "cli/trades_console.h"

#include "book/order_book.h"
#include "borvex/api.h"
#include "borvex/session.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "streams/borvex_quote_mock.h"
#include "support/mock_venue.h"
#include "venues/borvex_hosts.h"
#include "console_run.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr std::string_view kSite = "https://www.borvex.example";

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// endpoints.json for the process: the web API and the quote stream at the
// mock, the site at a name of its own.
class BorvexHosts {
 public:
  explicit BorvexHosts(const mock::MockVenue& venue) {
    boost::json::object table;
    table[kBorvexWebApiBase] = venue.http_base();
    table[kBorvexWebOrigin] = kSite;
    table[kBorvexQuoteBase] = venue.ws_base();
    Result<Endpoints> parsed = Endpoints::parse(write_json(table));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    if (parsed.ok()) set_endpoints(std::move(parsed).value());
  }
  ~BorvexHosts() { set_endpoints(Endpoints{}); }
};

BorvexSessionPtr session_with(BorvexCredentials c) {
  auto s = std::make_shared<BorvexSession>();
  s->client = borvex_http_client();
  s->clock = [] { return std::int64_t{1'700'000'000'000}; };
  s->credentials = std::move(c);
  return s;
}

// ---- SECONDS and deadlines ----------------------------------------------------

TEST(ConsoleSeconds, UnsignedDecimalWithOnePlusElseTheDefault) {
  struct Case {
    const char* text;
    std::uint64_t want;
  };
  const Case kCases[] = {
      {"+1", 1},
      {"1", 1},
      {"0", 0},
      {"+0", 0},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 30},  // one past the u64 range
      {"99999999999999999999999", 30},
      {"-1", 30},
      {"-0", 30},
      {"+", 30},
      {"-", 30},
      {"", 30},
      {"abc", 30},
      {"++1", 30},
      {"1a", 30},
      {" 1", 30},
      {"1 ", 30},
      {"1.5", 30},
      {"١", 30},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_console_seconds(c.text, 30), c.want);
  }
  const std::vector<std::string> args = {"SYM", "0.1", "+5"};
  EXPECT_EQ(console_seconds_arg(args, 2, 30), 5u);
  EXPECT_EQ(console_seconds_arg(args, 3, 30), 30u);  // absent
  EXPECT_EQ(console_seconds_arg(args, 0, 20), 20u);
}

TEST(ConsoleSeconds, DeadlineSaturatesInsteadOfWrapping) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(saturating_deadline(now, 5), now + 5s);
  EXPECT_EQ(saturating_deadline(now, 0), now);
  // A sum past the clock's range would wrap to a time long gone and end the
  // run at once.
  for (std::uint64_t s : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 62,
                          std::uint64_t{10'000'000'000}}) {
    SCOPED_TRACE(s);
    EXPECT_GT(saturating_deadline(now, s), now + 24h * 365);
  }
  EXPECT_EQ(saturating_deadline(now, std::numeric_limits<std::uint64_t>::max()),
            std::chrono::steady_clock::time_point::max());
}

// ---- --bvbook -------------------------------------------------------------------

TEST(BvbookConsole, MedianOfTheGaps) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> gaps;
    std::int64_t median;
  };
  const Case kCases[] = {
      {"three times", {1000, 1100, 1350}, {100, 250}, 250},
      {"a repeated time is no gap", {1000, 1100, 1100, 1350}, {100, 250}, 250},
      {"odd count takes the middle", {0, 100, 400, 500}, {100, 300, 100}, 100},
      {"even count takes the upper middle", {0, 300, 400}, {300, 100}, 300},
      {"a step back is no gap", {1000, 500, 700}, {200}, 200},
      {"one time", {1000}, {}, 0},
      {"none", {}, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_time_gaps(c.times), c.gaps);
    EXPECT_EQ(median_of(c.times), c.median);
  }
}

TEST(BvbookConsole, SamplerSkipsTheVersionResetOfAReconnect) {
  OrderBook book;
  BvbookSampler s;
  s.sample(book);  // both versions still 0: nothing counted
  for (std::int64_t v : {1000, 0, 1100, 1100, 1350}) {
    book.quote_depth.full_version = v;
    book.quote_depth.merged_version = v == 0 ? 0 : v + 1;
    s.sample(book);
  }
  // Counting the reconnect's 0 made the list 1000, 0, 1100 and a gap of
  // 1100 ms out of nothing.
  EXPECT_EQ(s.snapshots, (std::vector<std::int64_t>{1000, 1100, 1350}));
  EXPECT_EQ(s.merged, (std::vector<std::int64_t>{1001, 1101, 1351}));
  EXPECT_EQ(median_of(s.snapshots), 250);
}

TEST(BvbookConsole, SamplerCountsChangesAndCrossedBooks) {
  OrderBook book;
  BvbookSampler s;
  s.sample(book);  // empty: no change
  book.bids[price_key(100)] = 1;
  s.sample(book);  // first non-empty book
  book.asks[price_key(101)] = 1;
  s.sample(book);
  s.sample(book);  // same pair
  book.asks[price_key(99)] = 1;
  s.sample(book);  // crossed
  book.bids[price_key(99)] = 0;
  s.sample(book);  // bid == ask still counts as crossed, same pair: no change
  EXPECT_EQ(s.changes, 3u);
  EXPECT_EQ(s.crossed, 2u);
}

TEST(BvbookConsole, ReportOfAnEmptyBook) {
  OrderBook book;
  BvbookSampler s;
  EXPECT_EQ(bvbook_report(s, book, "BTC-SWAP-USDT", "0.1", 30),
            "BTC-SWAP-USDT step 0.1, 30 s: near snapshots 0 (every 0 ms), merged updates 0 (every 0 ms), best "
            "bid/ask changed 0 times, crossed samples 0\n"
            "first to bring a near snapshot: main 0, racers [0, 0]\n"
            "levels now: 0 bids / 0 asks, best None / None\n");
}

TEST(BvbookConsole, MeasuresTheQuoteMock) {
  mock::MockVenue venue;
  streamtest::script_borvex_quote(venue);
  BorvexHosts hosts(venue);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Runtime runtime(2);
    BvbookConsoleOptions options;
    options.out = out;
    options.feed.error_line = [](std::string_view) {};
    run_bvbook_console(runtime, "BTC-SWAP-USDT", "0.5", 3, std::chrono::steady_clock::now() + 1500ms, options);
  }
  const std::vector<std::string> lines = split_lines(read_all(out));
  std::fclose(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "BTC-SWAP-USDT step 0.5, 3 s: near snapshots 1 (every 0 ms), merged updates 1 (every 0 ms), best "
            "bid/ask changed 1 times, crossed samples 0");
  EXPECT_EQ(lines[1], "first to bring a near snapshot: main 1, racers [0, 0]");
  EXPECT_THAT(lines[2], testing::MatchesRegex("levels now: [1-9][0-9]* bids / [1-9][0-9]* asks, best "
                                              "Some\\(100\\.0\\) / Some\\(101\\.0\\)"));
}

// ---- --trades -------------------------------------------------------------------

// 2026-12-30 22:30 UTC: 01:30 the next day at +3 h.
constexpr std::int64_t kNewestClose = 1'798'669'800'000;

// `n` long cycles of BTC, one an hour back from kNewestClose, 10 contracts
// opened at 100 and closed at 101, oldest first, and one SELL_OPEN that
// stays open.
std::string forty_cycles(int n) {
  boost::json::array rows;
  for (int i = n - 1; i >= 0; --i) {
    const std::int64_t close = kNewestClose - std::int64_t{i} * 3'600'000;
    rows.push_back({{"symbolId", "BTC-SWAP-USDT"}, {"side", "BUY_OPEN"}, {"time", close - 600'000},
                    {"quantity", "10"}, {"price", "100"}, {"pnl", "0"}, {"fee", "0.01"}});
    rows.push_back({{"symbolId", "BTC-SWAP-USDT"}, {"side", "SELL_CLOSE"}, {"time", close},
                    {"quantity", "10"}, {"price", "101"}, {"pnl", "0.1"}, {"fee", "0.01"}});
  }
  rows.push_back({{"symbolId", "ETH-SWAP-USDT"}, {"side", "SELL_OPEN"}, {"time", kNewestClose},
                  {"quantity", "1"}, {"price", "2000"}, {"pnl", "0"}, {"fee", "0"}});
  return boost::json::serialize(rows);
}

constexpr std::string_view kContracts =
    R"({"code":200,"data":{"futuresSymbol":[{"symbolId":"BTC-SWAP-USDT","symbolName":"BTCUSDT",)"
    R"("digitMerge":"0.1","baseTokenFutures":{"contractMultiplier":"0.001","maxLeverage":"100"}}]}})";

struct TradesRun {
  std::string out;
  std::vector<mock::Request> requests;
  int code = -1;
};

TradesRun run_trades(mock::Reply trades, mock::Reply contracts) {
  mock::MockVenue venue;
  venue.on("GET", "/bapi/v1/futures/order/my_trades", std::move(trades));
  venue.on("GET", "/capi/v3/basic/symbol/futures", std::move(contracts));
  BorvexHosts hosts(venue);
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  TradesRun run;
  if (!out) return run;
  {
    Runtime runtime(2);
    run.code = run_trades_console(runtime, session_with({.c_token = "TOKEN-trades-1", .d = "dev"}), {.out = out});
  }
  run.out = read_all(out);
  std::fclose(out);
  run.requests = venue.requests();
  return run;
}

TradesRun run_trades(std::string trades_body, mock::Reply contracts) {
  return run_trades(mock::Reply{.body = std::move(trades_body)}, std::move(contracts));
}

TEST(TradesConsole, FortyClosedPositionsPrintTheFifteenNewest) {
  TradesRun run = run_trades(forty_cycles(40), mock::Reply{.body = std::string(kContracts)});
  EXPECT_EQ(run.code, 0);
  const std::vector<std::string> lines = split_lines(run.out);
  ASSERT_EQ(lines.size(), 16u) << run.out;
  EXPECT_EQ(lines[0], "fills 81, closed trades 40");
  // 10 contracts of 0.001 BTC; averages in contract prices.
  EXPECT_EQ(lines[1],
            "31.12.26 01:30 BTC-SWAP-USDT    Long        0.01      1.00$        100        101   1.00% net   "
            "0.0800 fee 0.0200 fills 2");
  // Newest first, an hour apart: the 15th is 14 hours before the first.
  EXPECT_THAT(lines[15], StartsWith("30.12.26 11:30 BTC-SWAP-USDT    Long "));

  // The trades from 14 days back, then the contract list on a client of its
  // own with the web page's headers in the page's order.
  ASSERT_EQ(run.requests.size(), 2u);
  EXPECT_EQ(run.requests[0].path, "/bapi/v1/futures/order/my_trades");
  const mock::Request& list = run.requests[1];
  EXPECT_EQ(list.target, "/capi/v3/basic/symbol/futures?business_type=USDT&Platform=");
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& [k, v] : list.headers) {
    for (const char* want : {"Origin", "Referer", "platformId", "channel", "User-Agent"}) {
      if (k == want) named.emplace_back(k, v);
    }
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Origin", std::string(kSite)},
      {"Referer", std::string(kSite) + "/"},
      {"platformId", "30"},
      {"channel", "official"},
      {"User-Agent", std::string(kBorvexUserAgent)}};
  EXPECT_EQ(named, want);
  EXPECT_FALSE(list.has_header("Cookie"));
  EXPECT_THAT(list.target, Not(HasSubstr("c_token")));
}

TEST(TradesConsole, AFailedContractListSaysTheColumnsAreContracts) {
  TradesRun run = run_trades(forty_cycles(2), mock::Reply{.status = 500, .body = "oops"});
  const std::vector<std::string> lines = split_lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "fills 5, closed trades 2");
  EXPECT_THAT(lines[1], HasSubstr("контракт"));
  // Multiplier 1: 10 contracts, 1000 of notional.
  EXPECT_THAT(lines[2], StartsWith("31.12.26 01:30 BTC-SWAP-USDT    Long          10   1000.00$ "));
}

// An expired or refused session, or a reply that is no list, is a failure:
// its text and exit status 1, never "fills 0, closed trades 0".
TEST(TradesConsole, AFailedOrUnreadableTradesReadPrintsTheFailureAndExits1) {
  struct Case {
    const char* name;
    mock::Reply trades;
    const char* out;  // the start of the one line
  };
  const Case cases[] = {
      {"expired: the venue's code", mock::Reply{.status = 401, .body = R"({"code":30000,"msg":"need login"})"},
       "ERROR СЕССИЯ ИСТЕКЛА: "},
      {"refused: a 403 login page", mock::Reply{.status = 403, .body = "<html>login</html>", .content_type = "text/html"},
       "ERROR СЕССИЯ ИСТЕКЛА: "},
      {"a login page with 200", mock::Reply{.body = "<html><body>login</body></html>", .content_type = "text/html"},
       "ERROR Borvex вернул HTML-страницу"},
      {"a server error", mock::Reply{.status = 500, .body = "oops"}, "ERROR HTTP 500: oops"},
      {"cut short", mock::Reply{.body = R"([{"symbolId":"BTC-SWAP-USDT","side":"BUY_OPEN")"},
       "ERROR непонятный ответ: [{"},
      {"bad UTF-8", mock::Reply{.body = std::string("[\"\xff\xfe\"]")}, "ERROR непонятный ответ: "},
      {"noise", mock::Reply{.body = std::string(10'000, 'x')}, "ERROR непонятный ответ: xxxx"},
      {"an envelope", mock::Reply{.body = R"({"code":0,"data":[]})"}, R"(ERROR непонятный ответ: {"code":0,"data":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TradesRun run = run_trades(c.trades, mock::Reply{.body = std::string(kContracts)});
    EXPECT_EQ(run.code, 1);
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_THAT(lines[0], StartsWith(c.out));
    EXPECT_THAT(lines[0], Not(HasSubstr("TOKEN-trades-1")));
  }
  // A working session with no closed trade still prints its counts.
  TradesRun empty = run_trades("[]", mock::Reply{.status = 500});
  EXPECT_EQ(empty.out, "fills 0, closed trades 0\n");
  EXPECT_EQ(empty.code, 0);
  TradesRun open = run_trades(
      R"([{"symbolId":"X","side":"BUY_OPEN","time":1,"quantity":"1","price":"1","pnl":"0","fee":"0"}])",
      mock::Reply{.body = std::string(kContracts)});
  EXPECT_EQ(open.out, "fills 1, closed trades 0\n");
  EXPECT_EQ(open.code, 0);
}

TEST(TradesConsole, RowFormat) {
  struct Case {
    const char* name;
    ClosedTrade trade;
    const char* row;
  };
  const double nan = std::nan("");
  const Case kCases[] = {
      {"a short, closed at 22:30 UTC",
       {.symbol = "ETH-SWAP-USDT", .qty = 0.5, .notional = 1234.567, .avg_open = 2469.13, .avg_close = 2400,
        .pnl_pct = 2.794, .net_pnl = 34.12346, .fee = 0.61728, .fills = 3, .close_ms = kNewestClose,
        .is_long = false},
       "31.12.26 01:30 ETH-SWAP-USDT    Short        0.5   1234.57$    2469.13       2400   2.79% net  34.1235 fee "
       "0.6173 fills 3\n"},
      {"a 20-character symbol shifts the row, uncut",
       {.symbol = "ABCDEFGHIJ-SWAP-USDT", .qty = 1, .notional = 1, .avg_open = 1, .avg_close = 1, .fills = 2,
        .close_ms = kNewestClose},
       "31.12.26 01:30 ABCDEFGHIJ-SWAP-USDT Long           1      1.00$          1          1   0.00% net   0.0000 fee "
       "0.0000 fills 2\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trades_console_row(c.trade), c.row);
  }
  // Numbers no venue should send still make a row.
  const std::string wild = trades_console_row(
      {.symbol = "X", .qty = nan, .notional = 1e300, .avg_open = -1e300, .avg_close = nan, .pnl_pct = nan,
       .net_pnl = 1e300, .fee = nan, .fills = 1, .close_ms = 0});
  EXPECT_THAT(wild, StartsWith("01.01.1970 03:00 X "));
  EXPECT_THAT(wild, HasSubstr(" fills 1\n"));
}

// ---- --check --------------------------------------------------------------------

constexpr const char* kOwnToken = "OWNTOKEN-0123456789";
constexpr const char* kFirst = "CANDIDATE-A-111111";
constexpr const char* kSecond = "CANDIDATE-B-222222";
constexpr const char* kDevice = "DEVICE-ID-987654";

TEST(CheckConsole, FourTokenLinesFiveEndpointsAndNoTokenShown) {
  mock::MockVenue venue;
  // The open orders echo what they got (query and cookie), padded to
  // 10,000 characters.
  venue.on("GET", "/capi/v1/futures/order/open_orders", [](const mock::Request& r) {
    std::string body = "[\"" + r.query + " | " + r.header("Cookie") + "\"";
    body += std::string(10'000 - body.size() - 1, ' ') + "]";
    return mock::Reply{.body = body};
  });
  venue.on("GET", "/capi/v1/futures/order/position",
           mock::Reply{.body = "<html>login " + std::string(kOwnToken) + "</html>", .content_type = "text/html"});
  venue.on("GET", "/bapi/v1/futures/order/my_trades", [](const mock::Request& r) {
    if (r.query.find("limit=20&") != std::string::npos) return mock::Reply{.body = R"([{"price":"1)"};
    return mock::Reply{.status = 500, .body = "bad \"token\"\n" + std::string("\xff\xfe") + std::string(1000, 'e')};
  });
  venue.on("GET", "/capi/v1/futures/asset/available",
           mock::Reply{.status = 401, .body = R"({"code":30000,"msg":"authentication failed"})"});
  BorvexHosts hosts(venue);

  const std::string cookie = std::string("a=1; c_token=") + kFirst + "; d=" + kDevice + ";  c_token=" + kSecond +
                             " ; c_token= ; c_token=";
  BorvexCredentials own{.c_token = kOwnToken, .d = kDevice, .user_id = "4242", .account_id = "77", .cookie = cookie};
  BorvexSessionPtr session = session_with(own);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Runtime runtime(2);
    run_check_console(runtime, session, {.out = out});
  }
  const std::string text = read_all(out);
  std::fclose(out);
  const std::vector<std::string> lines = split_lines(text);
  // Ten lines, and one more: the error text's own line break is printed as
  // it came.
  ASSERT_EQ(lines.size(), 11u) << text;
  EXPECT_EQ(lines[0], "c_token entries in cookie: 2 (lengths [18, 18])");
  const char* kTokenLines[] = {"token #0 full cookie: OK ", "token #0 minimal cookie: OK ",
                               "token #1 full cookie: OK ", "token #1 minimal cookie: OK "};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(lines[1 + i], StartsWith(kTokenLines[i]));
    // The reply's first 60 characters.
    EXPECT_EQ(lines[1 + i].size(), std::string(kTokenLines[i]).size() + 60);
  }
  EXPECT_THAT(lines[5], StartsWith("open_orders: OK "));
  EXPECT_GT(lines[5].size(), 10'000u - 200);  // whole, the echoed tokens masked
  EXPECT_THAT(lines[6], StartsWith("positions: ERROR "));
  EXPECT_THAT(lines[7], StartsWith("my_trades: OK "));
  EXPECT_THAT(lines[7], HasSubstr(R"([{"price":"1)"));
  EXPECT_THAT(lines[8], StartsWith("assets: ERROR "));
  EXPECT_EQ(lines[9], "fills_since_today: ERROR HTTP 500: bad \"token\"");
  EXPECT_THAT(lines[10], StartsWith("\xff\xfe" "eee"));
  for (const char* secret : {kOwnToken, kFirst, kSecond, kDevice}) {
    SCOPED_TRACE(secret);
    EXPECT_THAT(text, Not(HasSubstr(secret)));
    // Nor the first half of one, as a cut could leave it.
    EXPECT_THAT(text, Not(HasSubstr(std::string(secret).substr(0, 9))));
  }

  // Each candidate went out with both cookies, then the session's own token.
  std::vector<std::pair<std::string, std::string>> sent;  // c_token of the query, Cookie
  for (const mock::Request& r : venue.requests()) {
    const std::size_t at = r.query.find("c_token=");
    const std::size_t end = r.query.find('&', at);
    sent.emplace_back(r.query.substr(at + 8, end - at - 8), r.header("Cookie"));
  }
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[0], std::make_pair(std::string(kFirst), cookie));
  EXPECT_EQ(sent[1].first, kFirst);
  EXPECT_EQ(sent[1].second, std::string("c_token=") + kFirst + "; d=" + kDevice + "; tz=3; user_id=4242; account_id=77");
  EXPECT_EQ(sent[2], std::make_pair(std::string(kSecond), cookie));
  EXPECT_EQ(sent[3].first, kSecond);
  for (std::size_t i = 4; i < sent.size(); ++i) EXPECT_EQ(sent[i], std::make_pair(std::string(kOwnToken), cookie));
  // Restored: the session is as it was.
  EXPECT_EQ(session->copy_credentials(), own);
}

TEST(CheckConsole, WithoutACookieNoTokenLines) {
  BorvexHosts none{mock::MockVenue{}};  // nobody answers there afterwards
  BorvexSessionPtr session = session_with({});
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Runtime runtime(2);
    run_check_console(runtime, session, {.out = out});
  }
  const std::vector<std::string> lines = split_lines(read_all(out));
  std::fclose(out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "c_token entries in cookie: 0 (lengths [])");
  const char* kLabels[] = {"open_orders", "positions", "my_trades", "assets", "fills_since_today"};
  for (int i = 0; i < 5; ++i) EXPECT_THAT(lines[1 + i], StartsWith(std::string(kLabels[i]) + ": ERROR "));
}

TEST(CheckConsole, MaskCoversTokensAndUrlQueries) {
  const BorvexCredentials c{.c_token = "own+token/1", .d = "dev-id-1", .cookie = "c_token=cand-one; c_token=xy"};
  struct Case {
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"refused: http://127.0.0.1:1/capi/v1/x?r=1&c_token=abc&Platform= (after 3 ms)",
       "refused: http://127.0.0.1:1/capi/v1/x (after 3 ms)"},
      {"{\"t\":\"own+token/1\",\"e\":\"own%2Btoken%2F1\",\"d\":\"dev-id-1\",\"c\":\"cand-one\"}",
       "{\"t\":\"***\",\"e\":\"***\",\"d\":\"***\",\"c\":\"***\"}"},
      // Too short to be worth a mask: "xy" stays.
      {"xy", "xy"},
      {"nothing here", "nothing here"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(mask_check_text(c, k.text), k.want);
  }
}

// ---- as the binary ----------------------------------------------------------------

constexpr std::string_view kEmptySession =
    "session: c_token len=0, d len=0, user_id len=0, account_id len=0, full cookie: no";

// No Borvex variable of the caller's reaches the program.
const std::map<std::string, std::string> kNoBorvexEnv = {
    {"BV_COOKIE", ""}, {"BV_CTOKEN", ""}, {"BV_DEVICE", ""}, {"BV_USER_ID", ""}, {"BV_ACCOUNT_ID", ""}};

using BorvexBinary = console_run::ConsoleRun;

TEST_F(BorvexBinary, ModesRunWithoutASession) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // exactly, or the first line when `prefix`
    bool prefix;
    int status = 0;
  };
  const Case kCases[] = {
      // The trades read fails, which is no empty history.
      {{"--trades"}, "ERROR Borvex: адрес не задан — укажи его в endpoints.json (https://api.borvex.invalid)\n", false,
       1},
      {{"--check"}, "c_token entries in cookie: 0 (lengths [])\nopen_orders: ERROR ", true},
      {{"--bvbook", "X-SWAP-USDT", "0.5", "+1"},
       "X-SWAP-USDT step 0.5, 1 s: near snapshots 0 (every 0 ms), merged updates 0 (every 0 ms), best bid/ask "
       "changed 0 times, crossed samples 0\nfirst to bring a near snapshot: main 0, racers [0, 0]\nlevels now: 0 "
       "bids / 0 asks, best None / None\n",
       false},
      {{"--bvuser", "1"}, std::string(kEmptySession.substr(0)) + "\nERROR no session\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    console_run::RunResult r = run(c.args, kNoBorvexEnv, 30s);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), kEmptySession);
    if (c.prefix) {
      EXPECT_THAT(r.out, StartsWith(c.out));
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6);
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

}  // namespace
