#include "book/order_book.h"

#include "shell/json.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(PriceKey, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    const char* name;
    double price;
    std::int64_t key;
  };
  const Case kCases[] = {
      {"0.1", 0.1, 10'000'000},
      {"0.29 is not 0.28999999", 0.29, 29'000'000},
      {"63250.1", 63250.1, 6'325'010'000'000},
      {"half rounds up, not to even", 2.5e-8, 3},
      {"negative half rounds down", -2.5e-8, -3},
      {"0.5 of a unit", 5e-9, 1},
      {"1.5e-8 is 1.4999999999999998 units", 1.5e-8, 1},
      {"NaN", std::nan(""), 0},
      {"1e300", 1e300, kMax},
      {"-1e300", -1e300, kMin},
      {"+inf", std::numeric_limits<double>::infinity(), kMax},
      {"-inf", -std::numeric_limits<double>::infinity(), kMin},
      {"exactly 2^63 units", 92233720368.54775807, kMax},
      {"just below 2^63 units", 92233720368.54774, 9223372036854774784},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(price_key(c.price), c.key);
  }
}

TEST(TradeRing, KeepsTheNewest8000) {
  OrderBook book;
  for (int i = 1; i <= 8001; ++i) push_trade(book, 1'000'000 + i, 100.0 + i, 1.0, i % 2 == 0);
  ASSERT_EQ(book.trades.size(), 8000u);
  EXPECT_EQ(book.trades.front().exchange_ms, 1'000'002);  // the first one went
  EXPECT_EQ(book.trades.back(), (TradePrint{1'008'001, 8101.0, 1.0, false}));
  EXPECT_EQ(book.trades[1].exchange_ms, 1'000'003);
  ASSERT_TRUE(book.last_trade);
  EXPECT_EQ(*book.last_trade, std::make_pair(8101.0, 1.0));

  // Many more laps keep the order intact.
  for (int i = 8002; i <= 20'000; ++i) push_trade(book, 1'000'000 + i, 1.0, 1.0, true);
  ASSERT_EQ(book.trades.size(), 8000u);
  std::int64_t want = 1'012'001;
  for (const TradePrint& t : book.trades) ASSERT_EQ(t.exchange_ms, want++);
  EXPECT_EQ(want, 1'020'001);
}

TEST(Clusters, BucketByMinutePriceAndSide) {
  struct Trade {
    std::int64_t ms;
    double price, qty;
    bool buy;
  };
  struct Case {
    const char* name;
    std::vector<Trade> trades;
    VolumeClusters want;
  };
  const std::int64_t noon = 1'700'000'000'000 - 1'700'000'000'000 % 60'000;  // a minute start
  const Case kCases[] = {
      {"last ms of a minute and the first of the next",
       {{noon + 59'999, 10.0, 1, true}, {noon + 60'000, 10.0, 2, true}},
       {{noon, {{1'000'000'000, {1, 0}}}}, {noon + 60'000, {{1'000'000'000, {2, 0}}}}}},
      {"buy and sell at one price add to the two halves",
       {{noon + 5, 10.0, 1.5, true}, {noon + 6, 10.0, 0.25, false}, {noon + 7, 10.0, 1, true}},
       {{noon, {{1'000'000'000, {2.5, 0.25}}}}}},
      {"prices are keyed exactly",
       {{noon, 0.1, 1, false}, {noon, 0.1 + 0.2 - 0.2, 1, false}},
       {{noon, {{10'000'000, {0, 2}}}}}},
      {"negative time floors toward minus infinity",
       {{-1, 10.0, 1, true}, {-60'000, 10.0, 1, true}, {-60'001, 10.0, 1, true}},
       {{-120'000, {{1'000'000'000, {1, 0}}}}, {-60'000, {{1'000'000'000, {2, 0}}}}}},
      {"the least time does not overflow the minute",
       {{kMin, 10.0, 1, true}},
       {{-9'223'372'036'854'720'000, {{1'000'000'000, {1, 0}}}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    for (const Trade& t : c.trades) push_trade(book, t.ms, t.price, t.qty, t.buy);
    EXPECT_EQ(book.clusters, c.want);
  }
}

TEST(Clusters, KeepTwelveHoursOfVenueTime) {
  const std::int64_t first = 1'700'000'040'000;  // a minute start
  const std::int64_t second = first + 60'000;
  struct Case {
    const char* name;
    std::int64_t later_ms;
    bool first_kept, second_kept;
  };
  const Case kCases[] = {
      {"exactly 12 hours newer keeps it", first + 43'200'000, true, true},
      {"12 hours and 1 ms removes it", first + 43'200'001, false, true},
      {"an older trade prunes nothing", first - 3'600'000, true, true},
      {"the greatest time prunes everything before it", kMax, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    push_trade(book, first, 10.0, 1, true);
    push_trade(book, second, 10.0, 1, true);
    push_trade(book, c.later_ms, 10.0, 1, false);
    EXPECT_EQ(book.clusters.count(first), c.first_kept ? 1u : 0u);
    EXPECT_EQ(book.clusters.count(second), c.second_kept ? 1u : 0u);
    EXPECT_EQ(book.clusters.count(c.later_ms - (c.later_ms % 60'000)), 1u);
  }
}

std::map<std::int64_t, double> as_map(const PriceLevels& side) { return {side.begin(), side.end()}; }

TEST(BookSides, DeltaAndSnapshotRules) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    bool snapshot;
    std::vector<BookLevel> levels;
    std::map<std::int64_t, double> want;
  };
  // Every case starts from {100: 1, 200: 2}.
  const Case kCases[] = {
      {"0 removes", false, {{100, 0.0}}, {{200, 2}}},
      {"a price not held with 0 changes nothing", false, {{150, 0.0}}, {{100, 1}, {200, 2}}},
      {"replace and insert", false, {{100, 5}, {300, 3}}, {{100, 5}, {200, 2}, {300, 3}}},
      {"remove then re-add in one message", false, {{200, 0.0}, {200, 4}}, {{100, 1}, {200, 4}}},
      {"negative zero removes", false, {{200, -0.0}}, {{100, 1}}},
      {"snapshot replaces the side, later duplicate wins, 0 kept", true,
       {{300, 3}, {250, 0.0}, {300, 7}}, {{250, 0}, {300, 7}}},
      {"empty snapshot empties", true, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    apply_snapshot(book.bids, std::vector<BookLevel>{{200, 2}, {100, 1}});
    if (c.snapshot) {
      apply_snapshot(book.bids, c.levels);
    } else {
      apply_delta(book.bids, c.levels);
    }
    EXPECT_EQ(as_map(book.bids), c.want);
  }

  // A NaN quantity is "not 0": it is stored, not a removal.
  OrderBook book;
  apply_delta(book.asks, std::vector<BookLevel>{{100, nan}});
  ASSERT_EQ(book.asks.size(), 1u);
  EXPECT_TRUE(std::isnan(book.asks.at(100)));
}

TEST(BookSides, DeltasTextsFromTheWire) {
  // "0.0000" is a removal as much as "0".
  OrderBook book;
  apply_snapshot(book.asks, levels_from_json(json::parse(R"([["0.1","1"],["0.2","2"],["0.3","3"]])")));
  apply_delta(book.asks, levels_from_json(json::parse(R"([["0.1","0"],["0.2","0.0000"],["0.4","4"]])")));
  EXPECT_EQ(as_map(book.asks), (std::map<std::int64_t, double>{{30'000'000, 3}, {40'000'000, 4}}));
}

// Counts what the book's pool asks of the heap.
class CountingResource : public std::pmr::memory_resource {
 public:
  int allocations = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    ++allocations;
    return std::pmr::new_delete_resource()->allocate(bytes, align);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, align);
  }
  bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
};

TEST(BookSides, WarmBookUpdatesWithoutTheHeap) {
  CountingResource counting;
  std::pmr::memory_resource* old = std::pmr::set_default_resource(&counting);
  {
    OrderBook book;
    std::vector<BookLevel> snap;
    for (int i = 0; i < 1000; ++i) snap.push_back({1'000'000 + i, 1.0});
    apply_snapshot(book.bids, snap);
    apply_snapshot(book.asks, snap);
    const int warm = counting.allocations;
    ASSERT_GT(warm, 0);  // the sides do draw on the counted resource

    std::vector<BookLevel> delta;
    for (int round = 0; round < 50; ++round) {
      delta.clear();
      // Existing levels change, some leave and come back, the side is rebuilt.
      for (int i = 0; i < 20; ++i) delta.push_back({1'000'000 + round + i, round % 2 ? 0.0 : 2.0 + i});
      apply_delta(book.bids, delta);
      apply_delta(book.asks, delta);
    }
    apply_snapshot(book.bids, snap);
    EXPECT_EQ(counting.allocations, warm);
  }
  std::pmr::set_default_resource(old);
}

TEST(LevelReaders, StringLevels) {
  struct Case {
    const char* json;
    std::optional<BookLevel> want;
  };
  const Case kCases[] = {
      {R"(["0.1","2"])", BookLevel{10'000'000, 2}},
      {R"(["0.1","2","extra"])", BookLevel{10'000'000, 2}},
      {R"(["63250.1","0.000"])", BookLevel{6'325'010'000'000, 0}},
      {R"([0.1,2])", std::nullopt},
      {R"(["0.1",2])", std::nullopt},
      {R"(["x","1"])", std::nullopt},
      {R"(["0.1","1x"])", std::nullopt},
      {R"(["0.1"])", std::nullopt},
      {R"({"p":"0.1","q":"2"})", std::nullopt},
      {R"("0.1")", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_string_level(json::parse(c.json)), c.want);
  }

  // A list keeps the levels that read, in order; a non-array gives none.
  EXPECT_EQ(levels_from_json(json::parse(R"([["2","1"],[3,1],["1","5"],null])")),
            (std::vector<BookLevel>{{200'000'000, 1}, {100'000'000, 5}}));
  EXPECT_TRUE(levels_from_json(json::parse(R"({"bids":[["2","1"]]})")).empty());
}

TEST(LevelReaders, TolerantTradeOrLevel) {
  struct Case {
    const char* json;
    std::optional<BookLevel> want;
  };
  const Case kCases[] = {
      {R"([0.1,2])", BookLevel{10'000'000, 2}},
      {R"(["0.1","2"])", BookLevel{10'000'000, 2}},
      {R"([0.1,"2",9])", BookLevel{10'000'000, 2}},
      {R"([18446744073709551615,1])", BookLevel{kMax, 1}},
      {R"({"px":"0.1","sz":"2"})", BookLevel{10'000'000, 2}},
      {R"({"p":"0.1","qty":null,"amount":"3"})", BookLevel{10'000'000, 3}},
      {R"({"p":"0.1","m":true})", BookLevel{10'000'000, 0}},
      {R"({"p":null,"price":"5","s":"-1"})", BookLevel{500'000'000, -1}},
      {R"({"price":"5","size":"abc"})", BookLevel{500'000'000, 0}},
      {R"([0.1])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"price":0,"q":1})", std::nullopt},
      {R"({"price":0})", std::nullopt},
      {R"({"q":"1"})", std::nullopt},
      {R"({"p":"-1","q":"1"})", std::nullopt},
      {R"({"p":"nan","q":"1"})", std::nullopt},
      {R"({"p":"0.1","qty":null})", std::nullopt},
      {R"(["x","1"])", std::nullopt},
      {R"("0.1")", std::nullopt},
      {R"(7)", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(parse_trade_or_level(json::parse(c.json)), c.want);
  }
}

}  // namespace

namespace {

// The short road of the level reader against the general one: the same key
// and the same quantity bits for every text, the usual ones and the ones at
// the edges of the short road.
TEST(LevelReaders, TextsReadAsParseDecimalReadsThem) {
  std::vector<std::string> texts = {"63250.1", "0.29", "1.5e-8", "-0.0", "-0", "0", "00012.50", "5.", ".5", "+0.5",
                                    "-63250.12345678", "0.000000015", "0.000000025", "123456789012345678",
                                    "1234567890123456789", "12345678901234567890", "9007199254740993",
                                    "9007199254740992.5", "22517998.13685248", "22517998.13685247", "1e5", "inf",
                                    "nan", "1.2.3", "1.-5", "--1", "", "-", "0x10", "92233720368.54775807",
                                    "2251799813685247.9", "0.1234567890123456789"};
  std::mt19937_64 rng(31);
  for (int i = 0; i < 200'000; ++i) {
    // Digits before and after a point, either side possibly long.
    const int whole = static_cast<int>(rng() % 12), frac = static_cast<int>(rng() % 12);
    std::string t = rng() % 9 == 0 ? "-" : "";
    for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
    if (whole == 0 || rng() % 4 != 0) t += "." + std::string();
    for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    double want = 0;
    const bool reads = parse_decimal(t, want);
    std::int64_t key = 0;
    double qty = 0;
    ASSERT_EQ(read_price_key(t, key), reads) << t;
    ASSERT_EQ(read_quantity(t, qty), reads) << t;
    if (!reads) continue;
    ASSERT_EQ(key, price_key(want)) << t;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(qty), std::bit_cast<std::uint64_t>(want)) << t;
  }
}

}  // namespace
