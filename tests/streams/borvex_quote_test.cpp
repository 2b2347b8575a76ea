#include "venues/streams/borvex_quote.h"
#include "venues/borvex_hosts.h"

#include "streams/borvex_quote_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <thread>

namespace {

using namespace streamtest;
using test_support::deflate_with;
using test_support::kZlibBits;

constexpr std::int64_t kMaxKey = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinKey = std::numeric_limits<std::int64_t>::min();

const std::vector<std::string> kSubscriptions = {
    R"({"event":"sub","id":"depthBTC-USDT:real","limit":30,"params":{"binary":true},"symbol":"BTC-USDT","topic":"depth"})",
    R"({"event":"sub","id":"trade.BTC-USDT:real","limit":50,"params":{"binary":true,"reduceSerial":true},)"
    R"("symbol":"BTC-USDT","topic":"trade"})",
    R"({"event":"sub","id":"diffMergedDepthBTC-USDT:real","limit":30,"params":{"binary":true,"newDumpScale":"0.1",)"
    R"("reduceSerial":true},"symbol":"BTC-USDT","topic":"diffMergedDepth"})",
    R"({"event":"sub","id":"markPrice:real","params":{"binary":true,"limit":1500,"reduceSerial":true},)"
    R"("symbol":"BTC-USDT","topic":"markPrice"})",
};

void play_quote(OrderBook& book, std::string_view frame, std::uint32_t mode = 0) {
  parse_borvex_quote_message(parse(frame), book, mode, kNow);
}

using Depth = std::vector<std::pair<std::int64_t, double>>;
Depth depth_of(const std::map<std::int64_t, double>& side) { return {side.begin(), side.end()}; }
Depth keys_of(const PriceLevels& side) { return {side.begin(), side.end()}; }

TEST(BorvexQuote, SubscriptionsByMode) {
  EXPECT_EQ(borvex_quote_subscriptions("BTC-USDT", "0.1", 0), kSubscriptions);
  // Other modes take the depth and the trades only.
  EXPECT_EQ(borvex_quote_subscriptions("BTC-USDT", "0.1", 1),
            std::vector<std::string>(kSubscriptions.begin(), kSubscriptions.begin() + 2));
  // A symbol from a damaged layout stays inside its JSON texts.
  std::vector<std::string> odd = borvex_quote_subscriptions(R"(A"B)", "x", 0);
  ASSERT_EQ(odd.size(), 4u);
  EXPECT_EQ(odd[0], R"({"event":"sub","id":"depthA\"B:real","limit":30,"params":{"binary":true},"symbol":"A\"B","topic":"depth"})");
  EXPECT_NE(odd[2].find(R"("newDumpScale":"x")"), std::string::npos) << odd[2];
}

TEST(BorvexQuote, ConnectionTakesTheBucketFromTheStepAndForgetsTheLastDepth) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0.1", 10'000'000}, {"25", 2'500'000'000}, {"0.00000002", 2}, {"0.00000001", 1}, {"0.000000014", 1},
      {"0", 1},           {"-5", 1},             {"abc", 1},        {"", 1},          {"1e300", kMaxKey},
  };
  for (const auto& [step, width] : cases) {
    SCOPED_TRACE(step);
    OrderBook book;
    play_quote(book, R"({"topic":"depth","data":[{"t":9,"b":[["100","1"]],"a":[["101","1"]]}]})");
    play_quote(book, R"({"topic":"diffMergedDepth","data":[{"t":7,"b":[["99","1"]],"a":[["102","1"]]}]})");
    ASSERT_FALSE(book.bids.empty());
    start_borvex_quote_connection(book, step);
    EXPECT_TRUE(book.connected);
    EXPECT_EQ(book.quote_depth.bucket_e8, width);
    EXPECT_EQ(book.quote_depth.merged_version, 0);
    EXPECT_EQ(book.quote_depth.full_version, 0);
    EXPECT_TRUE(book.quote_depth.full_bids.empty() && book.quote_depth.merged_asks.empty());
    EXPECT_TRUE(book.bids.empty() && book.asks.empty());
    // A version below the last connection's is taken again.
    play_quote(book, R"({"topic":"depth","data":[{"t":3,"b":[["100","1"]],"a":[["101","1"]]}]})");
    EXPECT_EQ(book.quote_depth.full_version, 3);
  }
}

TEST(BorvexQuote, FullDepthIsBucketedAndTakenOnlyWhenNewer) {
  struct Case {
    const char* name;
    std::int64_t width;
    std::vector<const char*> frames;
    Depth bids, asks;
    std::int64_t version;
    std::int32_t accepted;
  };
  const Case cases[] = {
      {"bids round down, asks up, to the bucket",
       100,
       {R"({"topic":"depth","data":[{"t":5,"b":[["0.00012345","1"]],"a":[["0.00012345","2"]]}]})"},
       {{12300, 1}},
       {{12400, 2}},
       5,
       1},
      {"levels of one bucket add up; no quantity, a number or a short row is left out",
       100,
       {R"({"topic":"depth","data":[{"t":5,"b":[["0.00012345","1"],["0.00012399","0.5"],["0.00012301","0"],)"
        R"(["0.000123","-1"],[0.0001235,"1"],["0.0001236"],["x","1"],["0.000124","nan"]],)"
        R"("a":[["0.000123","2"],"0.0001"]}]})"},
       {{12300, 1.5}},
       {{12300, 2}},
       5,
       1},
      {"a width below 2 is 1",
       0,
       {R"({"topic":"depth","data":[{"t":5,"b":[["0.00012345","1"]],"a":[["0.00012345","2"]]}]})"},
       {{12345, 1}},
       {{12345, 2}},
       5,
       1},
      {"the same t is ignored, a larger one replaces the depth whole",
       100,
       {R"({"topic":"depth","data":[{"t":5,"b":[["0.00012345","1"]],"a":[["0.00012345","2"]]}]})",
        R"({"topic":"depth","data":[{"t":5,"b":[["0.00010000","9"]],"a":[["0.00020000","9"]]}]})",
        R"({"topic":"depth","data":[{"t":6,"b":[["0.00011111","3"]],"a":[]}]})"},
       {{11100, 3}},
       {},
       6,
       2},
      {"t missing, fractional, a text or past i64 counts as 0: never newer",
       100,
       {R"({"topic":"depth","data":[{"b":[["1","1"]],"a":[["2","1"]]}]})",
        R"({"topic":"depth","data":[{"t":5.5,"b":[["1","1"]],"a":[["2","1"]]}]})",
        R"({"topic":"depth","data":[{"t":"5","b":[["1","1"]],"a":[["2","1"]]}]})",
        R"({"topic":"depth","data":[{"t":9223372036854775808,"b":[["1","1"]],"a":[["2","1"]]}]})",
        R"({"topic":"depth","data":[]})", R"({"topic":"depth","data":{"t":5}})"},
       {},
       {},
       0,
       0},
      {"saturated prices stay at the ends of the key range",
       3,
       {R"({"topic":"depth","data":[{"t":5,"b":[["-1e300","1"],["1e300","1"]],"a":[["1e300","2"],["-1e300","2"]]}]})"},
       {{kMinKey, 1}, {kMaxKey - 1, 1}},
       {{kMinKey + 2, 2}, {kMaxKey, 2}},
       5,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    book.quote_depth.bucket_e8 = c.width;
    for (const char* frame : c.frames) play_quote(book, frame);
    EXPECT_EQ(depth_of(book.quote_depth.full_bids), c.bids);
    EXPECT_EQ(depth_of(book.quote_depth.full_asks), c.asks);
    EXPECT_EQ(book.quote_depth.full_version, c.version);
    EXPECT_EQ(book.quote_depth.depth_counts[0], c.accepted);
  }
  // The mode picks the counter: 1 and 2 their own, anything above 2 the last.
  OrderBook book;
  play_quote(book, R"({"topic":"depth","data":[{"t":1,"b":[],"a":[]}]})", 1);
  play_quote(book, R"({"topic":"depth","data":[{"t":2,"b":[],"a":[]}]})", 7);
  EXPECT_EQ(book.quote_depth.depth_counts, (std::array<std::int32_t, 3>{0, 1, 1}));
}

TEST(BorvexQuote, VisibleBookIsTheMergedDepthWithTheFullDepthOverIt) {
  struct Case {
    const char* name;
    std::vector<const char*> frames;
    Depth bids, asks;
  };
  const char* merged =
      R"({"topic":"diffMergedDepth","f":true,"data":[{"t":10,"b":[["0.000001","1"],["0.0000009","2"],["0.0000008","3"]],)"
      R"("a":[["0.0000011","1"],["0.0000012","2"],["0.0000013","3"]]}]})";
  const Case cases[] = {
      {"before any full depth the merged depth is the book", {merged}, {{100, 1}, {90, 2}, {80, 3}},
       {{110, 1}, {120, 2}, {130, 3}}},
      {"deltas set and remove; t only grows",
       {merged,
        R"({"topic":"diffMergedDepth","data":[{"t":4,"b":[["0.0000009","0"],["0.00000095","5"],["0.0000007","0"]],)"
        R"("a":[["0.0000012","7"],["0.0000013","0"]]}]})"},
       {{100, 1}, {95, 5}, {80, 3}},
       {{110, 1}, {120, 7}}},
      {"f of another type adds to the merged depth",
       {merged, R"({"topic":"diffMergedDepth","f":"true","data":[{"t":11,"b":[["0.0000005","1"]],"a":[]}]})"},
       {{100, 1}, {90, 2}, {80, 3}, {50, 1}},
       {{110, 1}, {120, 2}, {130, 3}}},
      {"f true starts afresh",
       {merged, R"({"topic":"diffMergedDepth","f":true,"data":[{"t":11,"b":[["0.0000005","1"]],"a":[]}]})"},
       {{50, 1}},
       {}},
      {"so does a params key",
       {merged, R"({"topic":"diffMergedDepth","params":{},"data":[{"t":12,"b":[],"a":[["0.0000014","1"]]}]})"},
       {},
       {{140, 1}}},
      {"a newer full depth covers its range: merged levels inside it give way",
       {merged, R"({"topic":"depth","data":[{"t":10,"b":[["0.00000099","4"],["0.00000085","6"]],)"
                R"("a":[["0.00000105","4"],["0.00000115","6"]]}]})"},
       {{99, 4}, {85, 6}, {80, 3}},
       {{105, 4}, {115, 6}, {120, 2}, {130, 3}}},
      {"an older full depth, or one with an empty side, leaves the merged book alone",
       {R"({"topic":"depth","data":[{"t":10,"b":[["0.00000099","4"]],"a":[["0.00000105","4"]]}]})",
        R"({"topic":"diffMergedDepth","data":[{"t":11,"b":[["0.000001","1"]],"a":[["0.0000011","1"]]}]})",
        R"({"topic":"depth","data":[{"t":12,"b":[["0.00000099","4"]],"a":[]}]})"},
       {{100, 1}},
       {{110, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    book.quote_depth.bucket_e8 = 1;
    for (const char* frame : c.frames) play_quote(book, frame);
    Depth bids = keys_of(book.bids);
    EXPECT_EQ(Depth(bids.rbegin(), bids.rend()), c.bids);
    EXPECT_EQ(keys_of(book.asks), c.asks);
  }

  // Levels the venue never removes stop at 20000 a side; the farthest go.
  std::string many = R"({"topic":"diffMergedDepth","data":[{"t":1,"b":[)";
  for (int i = 1; i <= 20005; ++i) many += (i > 1 ? "," : "") + ("[\"" + std::to_string(i) + "\",\"1\"]");
  many += R"(],"a":[]}]})";
  OrderBook book;
  play_quote(book, many);
  EXPECT_EQ(book.quote_depth.merged_bids.size(), 20000u);
  EXPECT_EQ(book.bids.begin()->first, price_key(6));
  EXPECT_EQ(book.bids.rbegin()->first, price_key(20005));
}

TEST(BorvexQuote, TradesSkipIdsAlreadyApplied) {
  OrderBook book;
  play_quote(book,
        R"({"topic":"trade","sendTime":1699999999900,"data":[)"
        R"({"v":"5","p":"100.5","q":"0.25","t":1699999999001,"m":true},)"
        R"({"v":"5","p":"100","q":"1","t":1699999999002,"m":true},)"
        R"({"v":"+6","p":"101","q":"2","t":1699999999003,"m":false},)"
        R"({"v":"4","p":"100","q":"1","t":1699999999004},)"
        R"({"p":"100","q":"3","t":1699999999005,"m":"true"},)"
        R"({"v":"-7","p":"100","q":"4","t":1699999999006},)"
        R"({"v":"+","p":"100","q":"5","t":1699999999007},)"
        R"({"v":"18446744073709551616","p":"100","q":"6","t":1699999999008},)"
        R"({"v":"100","p":"100","q":"1"},)"
        R"({"v":"101","p":100,"q":"1","t":1699999999009},)"
        R"({"v":"102","p":"100","q":"1","t":1699999999.5},)"
        R"({"v":"103","p":"0","q":"1","t":1699999999010},)"
        R"({"v":"7","p":"99","q":"7","t":1699999999011,"m":true}]})");
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{1699999999001, 100.5, 0.25, true},
                                                 {1699999999003, 101, 2, false},
                                                 {1699999999005, 100, 3, false},
                                                 {1699999999006, 100, 4, false},
                                                 {1699999999007, 100, 5, false},
                                                 {1699999999008, 100, 6, false},
                                                 {1699999999011, 99, 7, true}}));
  // Skipped prints never raise the id.
  EXPECT_EQ(book.last_trade_id, 7u);
  EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999900);

  play_quote(book, R"({"topic":"markPrice","data":[{"price":"100.4"}]})");
  EXPECT_EQ(book.mark_price, 100.4);
  play_quote(book, R"({"topic":"markPrice","sendTime":"1","data":[{"price":100.9}]})");
  EXPECT_EQ(book.mark_price, 100.4) << "a price that is no text is not read";
  EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999900) << "a sendTime that is no integer is not read";
  play_quote(book, R"({"topic":"other","sendTime":-9223372036854775807})");
  EXPECT_EQ(book.feed_lag_ms, kMaxKey) << "the lag saturates";
}

TEST(BorvexQuote, DamagedMessagesNeverCrash) {
  const std::vector<std::string> frames = {
      R"({"topic":"diffMergedDepth","f":true,"sendTime":1699999999000,"data":[{"t":10,"b":[["100","1"],["99","2"]],)"
      R"("a":[["101","1"],["102","2"]]}]})",
      R"({"topic":"depth","data":[{"t":11,"b":[["100.05","1"],["1e300","1"]],"a":[["101.05","1"],["-1e300","1"]]}]})",
      R"({"topic":"trade","data":[{"v":"5","p":"100.5","q":"0.25","t":1699999999001,"m":true},)"
      R"({"v":"99999999999999999999","p":"1e300","q":"1e308","t":-9223372036854775808}]})",
      R"({"topic":"markPrice","data":[{"price":"100.4"}]})",
  };
  std::vector<json::value> parsed;
  for (const std::string& f : frames) parsed.push_back(parse(f));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(frames[i]);
    instrument_cases::for_each_mutation(parsed[i], [&](const json::value& damaged) {
      for (std::uint32_t mode : {0u, 1u, 9u}) {
        OrderBook book;
        book.quote_depth.bucket_e8 = 3;
        for (std::size_t j = 0; j < i; ++j) parse_borvex_quote_message(parsed[j], book, mode, kNow);
        parse_borvex_quote_message(damaged, book, mode, kNow);
        parse_borvex_quote_message(damaged, book, mode, kNow);
        ASSERT_LE(book.bids.size() + book.asks.size(), 100u);
      }
    });
  }
  OrderBook book;
  for (const char* other : {"[]", "null", "\"depth\"", "7", R"([{"topic":"depth"}])"}) play_quote(book, other);
  EXPECT_TRUE(book.bids.empty() && book.trades.empty());
}

// The quote feed against the mock: a real socket, deflated binary frames.
class BorvexQuoteLive : public testing::Test {
 protected:
  // Where endpoints.json puts the web site; Origin follows it.
  static constexpr const char* kSiteOrigin = "https://www.borvex.example";

  void SetUp() override {
    script_borvex_quote(m_);
    std::vector<std::pair<std::string, std::string>> table;
    for (const auto& [from, kind] : kBorvexQuoteBases) table.emplace_back(from, m_.ws_base());
    table.emplace_back(std::string(kBorvexWebOrigin), kSiteOrigin);
    feedtest::point(table);
  }
  void TearDown() override {
    task_.abort();
    EXPECT_TRUE(feedtest::eventually([&] { return task_.finished(); }));
    set_endpoints(Endpoints{});
  }
  void start(std::string_view venue, FeedOptions options) {
    task_ = start_feed(runtime_.executor(), venue, "BTC-USDT", "0.1", book_, std::move(options));
  }
  bool shows_mock_book() {
    return feedtest::book_eventually(book_,
                                     [](const OrderBook& b) { return shows_probe_book(b) && b.mark_price == 100.4; });
  }
  // What the feed sent, keep-alive texts left out.
  std::vector<std::string> subscriptions_received() const {
    std::vector<std::string> out;
    for (std::string& f : m_.received_ws(kBorvexQuotePath))
      if (f != "ping" && f != "pong") out.push_back(std::move(f));
    return out;
  }

  mock::MockVenue m_;
  Runtime runtime_{2};
  BookHandle book_ = new_book();
  FeedTask task_;
  feedtest::Lines lines_;
};

TEST_F(BorvexQuoteLive, ShowsTheMockBookPingsAnswersAndReconnectsAfterOneSecond) {
  FeedOptions options = lines_.options(10s);  // Borvex waits 1 s however long the others do
  options.plan_second = 10ms;                 // the 6 s ping comes every 60 ms
  start("borvex", std::move(options));
  ASSERT_TRUE(shows_mock_book());
  {
    std::lock_guard lock(book_->mutex);
    EXPECT_EQ(book_->book.last_trade_id, 11u);
    EXPECT_EQ(keys_of(book_->book.asks), (Depth{{10'100'000'000, 1.5}, {10'150'000'000, 1}, {10'200'000'000, 5}}));
  }
  EXPECT_EQ(subscriptions_received(), kSubscriptions);
  std::vector<mock::Request> requests = m_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kBorvexQuotePath);
  EXPECT_EQ(requests[0].query, "lang=en-us");
  EXPECT_EQ(requests[0].header("Origin"), kSiteOrigin);

  // The client pings; a "ping" of the service, even as a binary frame, gets "pong".
  ASSERT_TRUE(feedtest::eventually([&] {
    std::vector<std::string> got = m_.received_ws(kBorvexQuotePath);
    return std::count(got.begin(), got.end(), "ping") >= 2;
  }));
  EXPECT_EQ(m_.push_ws(kBorvexQuotePath, "ping"), 1u);
  ASSERT_TRUE(feedtest::eventually([&] {
    std::vector<std::string> got = m_.received_ws(kBorvexQuotePath);
    return std::count(got.begin(), got.end(), "pong") == 1;
  }));

  // A close: one line, offline, a new connection 1 s later that subscribes
  // again. The service resends trade 11, which the book already holds.
  const auto closed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(m_.close_ws(kBorvexQuotePath), 1u);
  ASSERT_TRUE(lines_.wait_for(1));
  EXPECT_EQ(lines_.all()[0], "borvex feed BTC-USDT: closed by server");
  ASSERT_TRUE(m_.wait_for_ws(kBorvexQuotePath, 2, 5s));
  const auto paused = std::chrono::steady_clock::now() - closed_at;
  EXPECT_GE(paused, 900ms);
  EXPECT_LT(paused, 5s);
  ASSERT_TRUE(feedtest::eventually([&] { return subscriptions_received().size() == 8; }));
  ASSERT_TRUE(shows_mock_book());
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(book_->mutex);
  EXPECT_EQ(book_->book.trades.size(), 1u);
}

TEST_F(BorvexQuoteLive, APlaceholderHostNoEntryReplacesIsNeverDialled) {
  feedtest::point({{std::string(kBorvexWebOrigin), kSiteOrigin}});
  start("borvex", lines_.options(20ms));
  ASSERT_TRUE(lines_.wait_for(1));
  EXPECT_EQ(lines_.all()[0],
            "borvex feed BTC-USDT: Borvex: адрес не задан — укажи его в endpoints.json (wss://quote.borvex.invalid)");
  EXPECT_EQ(m_.accepts(), 0u);
}

TEST_F(BorvexQuoteLive, EveryOtherIdGetsItTooAndABadBookOrBombEndsTheConnection) {
  start("no_such_venue", lines_.options(20ms));
  ASSERT_TRUE(shows_mock_book());
  EXPECT_EQ(subscriptions_received(), kSubscriptions);

  // Merged bids above the asks: the book is crossed and must not show online.
  m_.push_ws(kBorvexQuotePath,
             deflate_with(R"({"topic":"diffMergedDepth","f":true,"data":[{"t":1800000000000,"b":[["105","1"]],)"
                          R"("a":[["101","1"]]}]})",
                          kZlibBits));
  ASSERT_TRUE(lines_.wait_for(1));
  EXPECT_EQ(lines_.all()[0], "borvex feed BTC-USDT: book crossed, resync");
  ASSERT_TRUE(m_.wait_for_ws(kBorvexQuotePath, 2, 5s));
  ASSERT_TRUE(shows_mock_book());

  // 65 MiB of zeros deflate to about 65 KiB.
  m_.push_ws(kBorvexQuotePath, deflate_with(std::string(65u << 20, ' '), kZlibBits));
  ASSERT_TRUE(lines_.wait_for(2));
  EXPECT_EQ(lines_.all()[1], "borvex feed BTC-USDT: compressed frame inflates past 64 MiB");
  ASSERT_TRUE(m_.wait_for_ws(kBorvexQuotePath, 3, 5s));
}

}  // namespace
