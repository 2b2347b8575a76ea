/*
 * Checks how order books of the Binance family are built from a snapshot plus update events, first
 * on the readers alone and then on a running feed against a mock venue. In the reader tests
 * apply_snapshot() comes first and sets the id that later depth events are measured against;
 * apply_frame() then chains those events by their update ids. A separate trade reader fills in
 * trades, mark price and lag on the same kind of book. The feed tests point the venue hosts at the
 * mock, start the feed, push frames and watch the shared book and the reported lines. Because the
 * feed works in the background, they wait for a condition and lock the book's mutex for direct
 * reads.
 */
#include "venues/streams/binance.h"

#include "feed/feed.h"
#include "book/stream_fields.h"
#include "feed_test_support.h"
#include "net/runtime.h"
#include "support/mock_venue.h"
#include "venues/binance_family.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using feedtest::book_eventually;
using feedtest::side_levels;
using testing::HasSubstr;
using testing::StartsWith;

// Turns an unknown id into an exception, which gtest reports as a failure of the running test,
// instead of letting a null descriptor be dereferenced.
const BinanceFamilyVenue& venue(std::string_view id) {
  const BinanceFamilyVenue* v = binance_family_venue(id);
  if (!v) throw std::runtime_error("no descriptor");
  return *v;
}

// A combined-stream depth event; pu -1 leaves "pu" out, -2 sends it as a text;
// U < 0 leaves "U" out.
std::string depth_event(long long first, long long final_id, long long prev, const std::string& bids = "[]",
                        const std::string& asks = "[]") {
  // The id part is assembled by hand so that single keys can be missing or of the wrong kind. For
  // example, (95, 101, 90) gives "U":95,"u":101,"pu":90, while (-1, 120, -1) gives only "u":120.
  // The bids and asks are pasted in as raw JSON, so a caller can pass malformed levels too.
  std::string ids;
  if (first >= 0) ids += R"("U":)" + std::to_string(first) + ",";
  ids += R"("u":)" + std::to_string(final_id);
  if (prev >= 0) ids += R"(,"pu":)" + std::to_string(prev);
  if (prev == -2) ids += R"(,"pu":"100")";  // a text, not a number
  return R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1700000000123,"T":1700000000120,"s":"BTCUSDT",)" +
         ids + R"(,"b":)" + bids + R"(,"a":)" + asks + "}}";
}

// The shared starting point of most tests: two levels a side, best bid 100.0, best ask 100.5, last
// update id 100. Many expected sizes, prices and ids below are derived from these numbers, so
// changing one means reworking those cases.
const char* kSnapshot100 =
    R"({"lastUpdateId":100,"E":1700000000000,"T":1700000000000,"bids":[["100.0","1.5"],["99.5","2"]],"asks":[["100.5","3"],["101.0","4"]]})";

// Stream names take the symbol in lower case, whereas the REST query keeps its case. The hosts and
// paths are spelled out in full because the descriptor of each venue supplies them.
TEST(BinanceStreamUrls, LowerCaseStreamsAndTheSymbolAsGivenInRest) {
  EXPECT_EQ(binance_depth_url(venue("binance_usdm"), "BTCUSDT"),
            "wss://fstream.binance.com/public/stream?streams=btcusdt@depth@100ms");
  EXPECT_EQ(binance_trade_url(venue("binance_usdm"), "BTCUSDT"),
            "wss://fstream.binance.com/market/stream?streams=btcusdt@aggTrade/btcusdt@markPrice@1s");
  EXPECT_EQ(binance_snapshot_url(venue("binance_usdm"), "BTCUSDT"),
            "https://fapi.binance.com/fapi/v1/depth?symbol=BTCUSDT&limit=1000");
  // Spot has no mark price.
  EXPECT_EQ(binance_trade_url(venue("binance_spot"), "ETHUSDT"),
            "wss://stream.binance.com:9443/stream?streams=ethusdt@aggTrade");
  EXPECT_EQ(binance_snapshot_url(venue("binance_coinm"), "BTCUSD_PERP"),
            "https://dapi.binance.com/dapi/v1/depth?symbol=BTCUSD_PERP&limit=1000");
  // A symbol from a layout file cannot add query keys or path parts.
  EXPECT_EQ(binance_snapshot_url(venue("binance_spot"), "A&limit=5#"),
            "https://api.binance.com/api/v3/depth?symbol=A%26limit%3D5%23&limit=1000");
  // The symbol is lower-cased but its escapes are not: "A/B?x" becomes "a%2Fb%3Fx" with a capital
  // F. Lower-casing the finished string would give %2f instead. The "@" signs of the stream suffix
  // stay unescaped.
  EXPECT_EQ(binance_depth_url(venue("binance_spot"), "A/B?x"),
            "wss://stream.binance.com:9443/stream?streams=a%2Fb%3Fx@depth@100ms");
}

// The id must be a JSON integer that fits an unsigned 64-bit value. Zero and 18446744073709551615,
// the largest such value, both pass, while 100.0 is parsed as a double and "100" as a string, so
// both are refused. Empty sides are no reason to refuse a snapshot.
TEST(BinanceDepthReader, SnapshotNeedsAnUnsignedLastUpdateId) {
  struct Case {
    const char* body;
    bool ok;
  };
  const Case kCases[] = {
      {R"({"lastUpdateId":100,"bids":[],"asks":[]})", true},
      {R"({"lastUpdateId":0,"bids":[],"asks":[]})", true},
      {R"({"lastUpdateId":18446744073709551615,"bids":[],"asks":[]})", true},
      {R"({"bids":[],"asks":[]})", false},
      {R"({"lastUpdateId":-1,"bids":[],"asks":[]})", false},
      {R"({"lastUpdateId":100.0,"bids":[],"asks":[]})", false},
      {R"({"lastUpdateId":"100","bids":[],"asks":[]})", false},
      // The venue's error body is valid JSON, and no snapshot.
      {R"({"code":-1121,"msg":"Invalid symbol."})", false},
      {R"([1,2])", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    OrderBook book;
    BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
    Result<> r = reader.apply_snapshot(boost::json::parse(c.body), book);
    EXPECT_EQ(r.ok(), c.ok);
    // An accepted snapshot alone puts the book online, even with both sides empty; a refused one
    // leaves the fresh book offline.
    EXPECT_EQ(book.connected, c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), "depth snapshot without lastUpdateId");
    }
  }
}

TEST(BinanceDepthReader, SnapshotReplacesBothSides) {
  OrderBook book;
  // Levels left over from an earlier session, at prices the snapshot does not mention. If the
  // snapshot were merged in rather than replacing the sides, 5 and 500 would show up in the lists
  // below.
  book.bids[price_key(5)] = 1;
  book.asks[price_key(500)] = 1;
  BinanceDepthReader reader(venue("binance_spot"), "BTCUSDT");
  ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
  EXPECT_EQ(side_levels(book.bids), (std::vector<BookLevel>{{price_key(99.5), 2}, {price_key(100.0), 1.5}}));
  EXPECT_EQ(side_levels(book.asks), (std::vector<BookLevel>{{price_key(100.5), 3}, {price_key(101.0), 4}}));
  EXPECT_EQ(reader.sync().last_update_id, 100u);
  // The snapshot sets the reference id but does not count as sync: that waits for the first event
  // that is taken. Until then the event is judged against the snapshot's id and not against a
  // previous event.
  EXPECT_FALSE(reader.sync().synced);
}

// Each event of a row is fed in order after a snapshot with lastUpdateId 100;
// "" is an event that must be taken (or dropped) quietly.
TEST(BinanceDepthReader, ChainsEventsByUpdateIds) {
  // The three ids are handed to depth_event() as they stand, so its special values -1 and -2 apply
  // here too.
  struct Event {
    long long first, final_id, prev;
    const char* error;
  };
  struct Case {
    const char* name;
    const char* venue_id;
    std::vector<Event> events;
    std::uint64_t prev_u;  // after the last event that was taken
  };
  // Two different failures: kGap is for the first event, when it starts too late to join the
  // snapshot, and kBroken is for a later event that does not join the one before it.
  const char* kGap = "depth gap after snapshot, resync";
  const char* kBroken = "depth sequence broken, resync";
  // An event whose u is below the snapshot's 100 is dropped, and that test comes before the chain
  // test: in the last row 80..99 with pu 70 raises no error although the previous u is 101. A
  // repeated 95..101 is not below 100, so it reaches the chain test and fails. By U, 102 follows
  // 101 but 112 does not follow 110; by pu, 150..160 with pu 101 follows 101 despite the jump. The
  // pu of the first event is not held against the snapshot: 90 is accepted after 100.
  const Case kCases[] = {
      {"spot: an old event is dropped, the one across the snapshot taken, then U = u + 1",
       "binance_spot", {{90, 99, -1, ""}, {95, 101, -1, ""}, {102, 110, -1, ""}}, 110},
      {"spot: U must follow the previous u", "binance_spot", {{95, 101, -1, ""}, {103, 110, -1, kBroken}}, 101},
      {"spot: a repeated event breaks the chain", "binance_spot", {{95, 101, -1, ""}, {95, 101, -1, kBroken}}, 101},
      {"spot: an event ending at the snapshot is kept", "binance_spot", {{90, 100, -1, ""}, {101, 105, -1, ""}}, 105},
      {"first event after a gap", "binance_spot", {{102, 110, -1, kGap}}, 0},
      {"first event without U counts as U = 0", "binance_spot", {{-1, 120, -1, ""}}, 120},
      {"futures: pu alone judges, U may jump", "binance_usdm",
       {{95, 101, 90, ""}, {150, 160, 101, ""}, {161, 170, 160, ""}}, 170},
      {"futures: pu that is not the previous u", "binance_usdm", {{95, 101, 90, ""}, {102, 110, 100, kBroken}}, 101},
      {"futures: a repeated event breaks the chain", "binance_usdm",
       {{95, 101, 90, ""}, {95, 101, 90, kBroken}}, 101},
      {"futures: a pu that is no number counts as 0", "binance_usdm",
       {{95, 101, 90, ""}, {102, 110, -2, kBroken}}, 101},
      {"futures without pu chain by U", "binance_usdm", {{95, 101, 90, ""}, {102, 110, -1, ""}}, 110},
      {"aster spot without pu chains by U", "aster_spot",
       {{95, 101, -1, ""}, {102, 110, -1, ""}, {112, 120, -1, kBroken}}, 110},
      {"coin-m chains by pu too", "binance_coinm", {{95, 101, 90, ""}, {102, 110, 101, ""}}, 110},
      {"aster spot chains by pu", "aster_spot", {{95, 101, 90, ""}, {150, 160, 101, ""}}, 160},
      {"an old event after sync is still dropped", "binance_usdm", {{95, 101, 90, ""}, {80, 99, 70, ""}}, 101},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    BinanceDepthReader reader(venue(c.venue_id), "BTCUSDT");
    ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
    for (const Event& e : c.events) {
      Result<> r = reader.apply_frame(depth_event(e.first, e.final_id, e.prev), book);
      // An empty string has the terminating zero as its first character, so this is true only for
      // rows that expect an error.
      if (*e.error) {
        ASSERT_FALSE(r.ok()) << e.first << ".." << e.final_id;
        EXPECT_EQ(r.error(), e.error);
        EXPECT_FALSE(book.connected);
        // A failed event ends the row. The reader is not fed again after an error without a new
        // snapshot, which is also how the feed uses it.
        break;
      }
      ASSERT_TRUE(r.ok()) << e.first << ".." << e.final_id << ": " << r.error();
    }
    // A refused or dropped event must not move the chain. In the row with 95..101 followed by
    // 103..110, the value stays 101; where the very first event is refused, it stays 0.
    EXPECT_EQ(reader.sync().prev_u, c.prev_u);
  }
}

// Quantities in an event are new totals, not changes: 99.5 goes from 2 to 5 and not to 7. The ask
// at 101.0 is not mentioned in the event and keeps its 4.
TEST(BinanceDepthReader, AppliesTakenEventsAndNotDroppedOnes) {
  OrderBook book;
  BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
  ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
  // Dropped: it predates the snapshot, so its levels must not land.
  ASSERT_TRUE(reader.apply_frame(depth_event(80, 99, 70, R"([["98.0","7"]])"), book).ok());
  EXPECT_FALSE(book.bids.contains(price_key(98.0)));
  // Taken: "0" and "0.000" remove, others set, an unknown price at 0 is no level.
  ASSERT_TRUE(reader
                  .apply_frame(depth_event(95, 101, 90, R"([["100.0","0.000"],["99.5","5"],["97.0","0"]])",
                                           R"([["100.5","0"],["100.7","1.25"]])"),
                               book)
                  .ok());
  EXPECT_EQ(side_levels(book.bids), (std::vector<BookLevel>{{price_key(99.5), 5}}));
  EXPECT_EQ(side_levels(book.asks), (std::vector<BookLevel>{{price_key(100.7), 1.25}, {price_key(101.0), 4}}));
  EXPECT_TRUE(book.connected);
}

// Works on the wording: the gap, broken-chain and crossed-book errors end in "resync", and
// "invalid JSON" does not. A new error text that takes the book offline needs the same ending to
// be checked here.
bool book_crossed_or_gap(std::string_view error) { return error.ends_with("resync"); }

TEST(BinanceDepthReader, BadFramesNeverCrashAndNeverLeaveACrossedBook) {
  struct Case {
    const char* name;
    std::string frame;
    const char* error;  // "" when the frame is quietly ignored
  };
  // Three outcomes are mixed here. Frames that do not parse give an error, frames that are valid
  // JSON but no usable depth event are passed over, and frames that would cross the book give an
  // error and take it offline. A bid equal to the best ask, 100.5, counts as crossed just like one
  // above it. Malformed levels are skipped one by one and do not fail their event.
  const Case kCases[] = {
      {"not JSON", "depth!", "invalid JSON"},
      {"cut short", R"({"data":{"e":"depthUpdate","U":1)", "invalid JSON"},
      {"empty", "", "invalid JSON"},
      {"an array", "[1,2,3]", ""},
      {"data is no object", R"({"data":5})", ""},
      {"another event", R"({"data":{"e":"trade","U":1,"u":200,"b":[["1000","1"]]}})", ""},
      {"e is no text", R"({"data":{"e":7,"U":1,"u":200,"b":[["1000","1"]]}})", ""},
      {"levels of the wrong shape are skipped",
       depth_event(95, 101, 90, R"([5,"x",[],["a","1"],[1.0,2.0],{"p":"1"}])", R"({"x":1})"), ""},
      {"ids of the wrong kind count as 0: a gap", R"({"data":{"e":"depthUpdate","U":"95","u":"101"}})", ""},
      {"a bid above the best ask", depth_event(95, 101, 90, R"([["100.6","1"]])"), "book crossed, resync"},
      {"a bid at the best ask", depth_event(95, 101, 90, R"([["100.5","1"]])"), "book crossed, resync"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
    ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
    Result<> r = reader.apply_frame(c.frame, book);
    if (*c.error) {
      ASSERT_FALSE(r.ok());
      // Only the start is compared, which leaves room for parser details after "invalid JSON".
      EXPECT_THAT(r.error(), StartsWith(c.error));
      // A book that may be wrong is offline at once (a frame that does not
      // parse leaves the book as it was: the feed's loop clears it).
      if (book_crossed_or_gap(c.error)) {
        EXPECT_FALSE(book.connected);
      }
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
      // The two levels a side are those of the snapshot, so an ignored frame has neither added nor
      // removed a level. The trade event with a bid at 1000 would change this count if its "b"
      // were read.
      EXPECT_EQ(book.bids.size(), 2u);
      EXPECT_EQ(book.asks.size(), 2u);
      EXPECT_TRUE(book.connected);
    }
  }
  // A snapshot that is crossed in itself is not shown as connected.
  OrderBook book;
  // The crossing check runs on snapshots as well as on events. Here the bid 101 lies above the ask
  // 100, and the valid lastUpdateId does not help.
  BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
  Result<> r = reader.apply_snapshot(
      boost::json::parse(R"({"lastUpdateId":5,"bids":[["101","1"]],"asks":[["100","1"]]})"), book);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "book crossed, resync");
  EXPECT_FALSE(book.connected);
}

// COIN-M quantities arrive as numbers of contracts with a fixed USD value, so a level is worth
// contracts × contract value / price in coins. The contract value is chosen by the symbol's
// beginning, and a symbol shorter than that beginning must not be read past its end.
TEST(BinanceDepthReader, CoinMarginedContractsBecomeCoins) {
  struct Case {
    const char* symbol;
    const char* level;  // [price, contracts]
    double coins;
  };
  const Case kCases[] = {
      {"BTCUSD_PERP", R"(["50000","5"])", 0.01},     // 5 × 100 USD / 50000
      {"BTCUSD_240628", R"(["40000","2"])", 0.005},  // dated BTC contracts are 100 USD too
      {"ETHUSD_PERP", R"(["2500","5"])", 0.02},      // 5 × 10 USD / 2500
      {"BTCUS", R"(["10","1"])", 1.0},               // too short for "BTCUSD": 10 USD
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.symbol);
    OrderBook book;
    BinanceDepthReader reader(venue("binance_coinm"), c.symbol);
    std::string body = std::string(R"({"lastUpdateId":1,"bids":[],"asks":[)") + c.level + "]}";
    ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(body), book).ok());
    ASSERT_EQ(book.asks.size(), 1u);
    EXPECT_NEAR(book.asks.begin()->second, c.coins, 1e-12);
    // Deltas convert as well: the level moves from the asks to the bids.
    std::string price = boost::json::parse(c.level).as_array()[0].as_string().c_str();
    // Ids 1..2 join the snapshot's id 1. The new bid has the same price as the old ask, so this
    // passes only if crossing is judged once both sides of the event are in the book; judging
    // after the bids alone would report a crossed book.
    Result<> r = reader.apply_frame(
        depth_event(1, 2, 0, std::string("[") + c.level + "]", R"([[")" + price + R"(","0"]])"), book);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(book.bids.size(), 1u);
    EXPECT_TRUE(book.asks.empty());
    EXPECT_NEAR(book.bids.begin()->second, c.coins, 1e-12);
  }
  // USD-M quantities are coins already.
  OrderBook book;
  // The same symbol as in the first COIN-M case, on another venue: the venue decides whether
  // quantities are converted, not the look of the symbol.
  BinanceDepthReader reader(venue("binance_usdm"), "BTCUSD_PERP");
  ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(R"({"lastUpdateId":1,"bids":[["50000","5"]],"asks":[]})"), book).ok());
  EXPECT_EQ(book.bids.begin()->second, 5.0);
}

// A trade needs a price and a quantity sent as text and an integer time T; otherwise it is
// skipped, but the frame still counts as handled and apply_frame() returns ok.
TEST(BinanceTradeReader, TradesMarkPriceAndLag) {
  struct Case {
    const char* name;
    const char* venue_id;
    std::string data;
    // An empty optional in these three fields means that the frame must leave that part of the
    // book unset.
    std::optional<TradePrint> trade;
    std::optional<std::int64_t> lag;
    std::optional<double> mark;
  };
  // The lag is now minus E: with E ending in 400 it is 500 - 400 = 100 ms, and with E ending in
  // 000 it is 500 ms. Passing the time in keeps these results exact. Only trades set the lag; the
  // mark price row carries an E too and expects none.
  const std::int64_t now = 1'700'000'000'500;
  const Case kCases[] = {
      {"m true is a sell", "binance_usdm",
       R"({"e":"aggTrade","E":1700000000400,"a":5,"p":"63250.1","q":"0.25","T":1700000000390,"m":true})",
       TradePrint{1'700'000'000'390, 63250.1, 0.25, false}, 100, std::nullopt},
      {"m false is a buy", "binance_usdm", R"({"e":"aggTrade","E":1700000000400,"p":"1.5","q":"2","T":7,"m":false})",
       TradePrint{7, 1.5, 2, true}, 100, std::nullopt},
      {"m missing is a buy", "binance_spot", R"({"e":"aggTrade","p":"1.5","q":"2","T":7})", TradePrint{7, 1.5, 2, true},
       std::nullopt, std::nullopt},
      {"m as a text is no true", "binance_spot", R"({"e":"aggTrade","p":"1.5","q":"2","T":7,"m":"true"})",
       TradePrint{7, 1.5, 2, true}, std::nullopt, std::nullopt},
      {"a floating E sets no lag", "binance_usdm", R"({"e":"aggTrade","E":1700000000400.0,"p":"1","q":"1","T":7})",
       TradePrint{7, 1, 1, true}, std::nullopt, std::nullopt},
      {"a floating T skips the trade, E still counts", "binance_usdm",
       R"({"e":"aggTrade","E":1700000000000,"p":"1","q":"1","T":7.0})", std::nullopt, 500, std::nullopt},
      {"a negative T skips the trade", "binance_usdm", R"({"e":"aggTrade","p":"1","q":"1","T":-7})", std::nullopt,
       std::nullopt, std::nullopt},
      {"a number price skips the trade", "binance_usdm", R"({"e":"aggTrade","p":1.5,"q":"1","T":7})", std::nullopt,
       std::nullopt, std::nullopt},
      {"a zero price skips the trade", "binance_usdm", R"({"e":"aggTrade","p":"0","q":"1","T":7})", std::nullopt,
       std::nullopt, std::nullopt},
      {"coin-m quantity in coins", "binance_coinm", R"({"e":"aggTrade","p":"50000","q":"5","T":7,"m":true})",
       TradePrint{7, 50000, 0.01, false}, std::nullopt, std::nullopt},
      {"mark price", "binance_usdm", R"({"e":"markPriceUpdate","E":1700000000400,"p":"63251.5","r":"0.0001"})",
       std::nullopt, std::nullopt, 63251.5},
      {"a mark price that does not read", "binance_usdm", R"({"e":"markPriceUpdate","p":"n/a"})", std::nullopt,
       std::nullopt, std::nullopt},
      {"a mark price as a number", "binance_usdm", R"({"e":"markPriceUpdate","p":5})", std::nullopt, std::nullopt,
       std::nullopt},
      {"another event", "binance_usdm", R"({"e":"depthUpdate","p":"1","q":"1","T":7})", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    // The COIN-M symbol is used for all rows. It matters only on binance_coinm, where 5 contracts
    // at 50000 become 5 × 100 / 50000 = 0.01 coins.
    BinanceTradeReader reader(venue(c.venue_id), "BTCUSD_PERP");
    ASSERT_TRUE(reader.apply_frame(R"({"stream":"x","data":)" + c.data + "}", book, now).ok());
    if (c.trade) {
      ASSERT_EQ(book.trades.size(), 1u);
      EXPECT_EQ(book.trades.back().exchange_ms, c.trade->exchange_ms);
      EXPECT_EQ(book.trades.back().price, c.trade->price);
      EXPECT_NEAR(book.trades.back().qty, c.trade->qty, 1e-12);
      EXPECT_EQ(book.trades.back().is_buy, c.trade->is_buy);
    } else {
      EXPECT_TRUE(book.trades.empty());
      EXPECT_FALSE(book.last_trade);
    }
    EXPECT_EQ(book.feed_lag_ms, c.lag);
    EXPECT_EQ(book.mark_price, c.mark);
    // The trade reader leaves this flag alone, since only depth data can tell whether the levels
    // are current.
    EXPECT_FALSE(book.connected);
  }
  OrderBook book;
  BinanceTradeReader reader(venue("binance_usdm"), "BTCUSDT");
  // A frame that is not JSON is an error here too, unlike a readable frame with unusable fields.
  EXPECT_FALSE(reader.apply_frame("{", book, now).ok());
}

// ------------------------------------------------------------ through the mock

class BinanceFeed : public testing::Test {
 protected:
  // Both the WebSocket and the REST hosts are sent to the mock, and the stream paths are opened
  // for the two futures venues: USD-M uses separate public and market paths, COIN-M a single one.
  // Snapshot replies are not set here, so each test registers its own before it calls start().
  void SetUp() override {
    feedtest::point({{"wss://fstream.binance.com", venue_.ws_base()},
                     {"https://fapi.binance.com", venue_.http_base()},
                     {"wss://dstream.binance.com", venue_.ws_base()},
                     {"https://dapi.binance.com", venue_.http_base()}});
    venue_.on_ws("/public/stream", {});
    venue_.on_ws("/market/stream", {});
    venue_.on_ws("/stream", {});
  }
  // The feed is stopped before the endpoints are reset. In the other order, a reconnect in between
  // would no longer be steered to the mock.
  void TearDown() override {
    task_.abort();
    set_endpoints(Endpoints{});
  }
  // The feed writes its levels into book_ and its messages into lines_, the two places where the
  // tests look for results.
  void start(const char* venue_id, const char* symbol) {
    task_ = start_feed(runtime_.executor(), venue_id, symbol, "0.1", book_, lines_.options());
  }
  // Adds one for each request whose path matches exactly; the query is held apart from the path
  // and is not compared.
  std::size_t snapshot_requests(const std::string& path) const {
    std::size_t n = 0;
    for (const mock::Request& r : venue_.requests()) n += r.path == path;
    return n;
  }

  // Members are destroyed in reverse order, so task_ goes first, ahead of the book, the lines and
  // the runtime it was started with. Keep it last when adding members.
  mock::MockVenue venue_;
  Runtime runtime_{2};
  feedtest::Lines lines_;
  BookHandle book_ = new_book();
  FeedTask task_;
};

TEST_F(BinanceFeed, SnapshotThenEventsThenResyncOnABrokenChain) {
  // The replies are handed out in turn. The second snapshot shares no price with the first, so the
  // test can tell a real resync from a book that was merely marked online again.
  venue_.on("GET", "/fapi/v1/depth",
            std::vector<mock::Reply>{{.body = kSnapshot100},
                                     {.body = R"({"lastUpdateId":500,"bids":[["90","1"]],"asks":[["91","1"]]})"}});
  start("binance_usdm", "BTCUSDT");
  // Pushing needs an open connection, so the test waits for the first one before it sends
  // anything.
  ASSERT_TRUE(venue_.wait_for_ws("/public/stream", 1, 5s));
  // Sent before the snapshot is read: they wait in the connection.
  venue_.push_ws("/public/stream", depth_event(90, 99, 80, R"([["50","9"]])"));
  venue_.push_ws("/public/stream", depth_event(95, 101, 90, R"([["100.0","2.5"]])"));
  // The snapshot has 1.5 at this price and the second event sets 2.5, so the condition cannot be
  // met by the snapshot alone.
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) {
    return b.connected && b.bids.contains(price_key(100.0)) && b.bids.at(price_key(100.0)) == 2.5;
  }));
  {
    // The feed may write to the book at the same time. The lock sits in its own block so that it
    // is released before the test goes on to wait for the feed, which needs the same mutex.
    std::lock_guard lock(book_->mutex);
    EXPECT_FALSE(book_->book.bids.contains(price_key(50)));
  }
  bool saw_depth = false;
  for (const mock::Request& r : venue_.requests()) {
    if (r.path == "/fapi/v1/depth") {
      EXPECT_EQ(r.query, "symbol=BTCUSDT&limit=1000");
    }
    if (r.path == "/public/stream") {
      EXPECT_EQ(r.query, "streams=btcusdt@depth@100ms");
      // Without this flag the check on the query would pass silently if no request for the stream
      // path had been recorded.
      saw_depth = true;
    }
  }
  EXPECT_TRUE(saw_depth);
  EXPECT_TRUE(lines_.all().empty());

  // pu does not match: the feed reports, goes offline, and takes a new stream and snapshot.
  venue_.push_ws("/public/stream", depth_event(102, 110, 77, R"([["100.1","1"]])"));
  ASSERT_TRUE(lines_.wait_for(1));
  EXPECT_EQ(lines_.all()[0], "binance depth BTCUSDT: depth sequence broken, resync");
  ASSERT_TRUE(venue_.wait_for_ws("/public/stream", 2, 5s));
  ASSERT_TRUE(feedtest::eventually([&] { return snapshot_requests("/fapi/v1/depth") == 2; }));
  // A single bid at 90 means that the old levels are gone. The second stream gets no events, so
  // the snapshot is enough to bring the book back online.
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) {
    return b.connected && b.bids.size() == 1 && b.bids.contains(price_key(90));
  }));
  // One break gives one line: neither the reconnect nor the new snapshot is reported.
  EXPECT_EQ(lines_.all().size(), 1u);
}

TEST_F(BinanceFeed, GarbageClosesAndDropsEndTheConnectionAndItComesBack) {
  venue_.on("GET", "/fapi/v1/depth", mock::Reply{.body = kSnapshot100});
  start("binance_usdm", "BTCUSDT");
  ASSERT_TRUE(venue_.wait_for_ws("/public/stream", 1, 5s));
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));

  struct Step {
    const char* name;
    std::function<void()> act;
    const char* line_start;
  };
  // Each step starts from a new connection and the same snapshot, so its ids are chosen against
  // 100: 150 leaves a gap, while 95..101 joins and fails only because its bid of 200 lies above
  // the ask at 100.5. The last two steps tell an orderly close from a connection that just ends,
  // as the reported texts differ.
  const Step kSteps[] = {
      {"garbage", [&] { venue_.push_ws("/public/stream", "}{ not json"); }, "binance depth BTCUSDT: invalid JSON"},
      {"a first event after a gap", [&] { venue_.push_ws("/public/stream", depth_event(150, 160, 140)); },
       "binance depth BTCUSDT: depth gap after snapshot, resync"},
      {"a crossing bid", [&] { venue_.push_ws("/public/stream", depth_event(95, 101, 90, R"([["200","1"]])")); },
       "binance depth BTCUSDT: book crossed, resync"},
      {"a close frame", [&] { venue_.close_ws("/public/stream"); }, "binance depth BTCUSDT: closed by server"},
      {"a cut connection", [&] { venue_.drop_ws("/public/stream"); }, "binance depth BTCUSDT: stream ended"},
  };
  // Counts connections made so far. Each step must cause exactly the next one: the first step
  // waits for number 2, the fifth for number 6.
  std::size_t opens = 1;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    // Taken before the step acts, so that this number is also the index of the line the step
    // produces.
    std::size_t before = lines_.all().size();
    s.act();
    ASSERT_TRUE(lines_.wait_for(before + 1));
    EXPECT_THAT(lines_.all()[before], StartsWith(s.line_start));
    // Offline until the new snapshot, then online again with a sound book.
    ASSERT_TRUE(venue_.wait_for_ws("/public/stream", ++opens, 5s));
    // Bids and asks are both sorted by rising price, so the best bid is the last bid and the best
    // ask is the first ask.
    ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) {
      return b.connected && b.bids.rbegin()->first < b.asks.begin()->first;
    }));
  }
  // The trade stream was not disturbed by any of it.
  EXPECT_EQ(venue_.received_ws("/market/stream").size(), 0u);
  // Failures on the trade stream are reported with "trades" in the line, so its absence shows that
  // only the depth side was restarted.
  for (const std::string& l : lines_.all()) EXPECT_THAT(l, testing::Not(HasSubstr("trades")));
}

// The first two replies fail in different ways: valid JSON without an id, then a page that is not
// JSON. Each costs one line and one more request, hence two lines and three requests in total once
// the third reply is good.
TEST_F(BinanceFeed, SnapshotFailuresRetryAfterThePause) {
  venue_.on("GET", "/fapi/v1/depth",
            std::vector<mock::Reply>{{.body = R"({"code":-1121,"msg":"Invalid symbol."})", .headers = {}, .content_type = "application/json"},
                                     {.body = "<html>busy</html>", .headers = {}, .content_type = "text/html"},
                                     {.body = kSnapshot100}});
  start("binance_usdm", "BTCUSDT");
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));
  std::vector<std::string> l = lines_.all();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "binance depth BTCUSDT: depth snapshot without lastUpdateId");
  EXPECT_THAT(l[1], StartsWith("binance depth BTCUSDT: "));
  EXPECT_EQ(snapshot_requests("/fapi/v1/depth"), 3u);
}

TEST_F(BinanceFeed, TradesAndMarkPriceOnTheirOwnStream) {
  venue_.on("GET", "/dapi/v1/depth", mock::Reply{.body = kSnapshot100});
  start("binance_coinm", "BTCUSD_PERP");
  // Waits for the depth side first. The second connection on the same path, awaited next, is
  // needed before trade events can reach their reader.
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));
  // COIN-M serves depth and trades on one path: each reader takes its own events.
  ASSERT_TRUE(venue_.wait_for_ws("/stream", 2, 5s));
  venue_.push_ws("/stream", R"({"stream":"btcusd_perp@aggTrade","data":{"e":"aggTrade","E":1700000000400,"p":"50000","q":"5","T":1700000000390,"m":true}})");
  venue_.push_ws("/stream", R"({"stream":"btcusd_perp@markPrice@1s","data":{"e":"markPriceUpdate","p":"50001.5"}})");
  // The trade and the mark price arrive in separate frames, so the condition asks for both;
  // waiting for the trade alone could let the reads below run too early.
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.trades.size() == 1 && b.mark_price; }));
  std::lock_guard lock(book_->mutex);
  const TradePrint& t = book_->book.trades.back();
  EXPECT_FALSE(t.is_buy);
  EXPECT_NEAR(t.qty, 0.01, 1e-12);
  EXPECT_EQ(*book_->book.mark_price, 50001.5);
  EXPECT_TRUE(book_->book.feed_lag_ms);
  // The snapshot's levels were converted to coins.
  EXPECT_NEAR(book_->book.asks.at(price_key(100.5)), 3 * 100 / 100.5, 1e-12);
  bool saw_trades = false;
  for (const mock::Request& r : venue_.requests()) {
    // The depth connection uses the path "/stream" as well, so the query is needed to pick out the
    // trade connection.
    if (r.path == "/stream" && r.query.find("aggTrade") != std::string::npos) {
      EXPECT_EQ(r.query, "streams=btcusd_perp@aggTrade/btcusd_perp@markPrice@1s");
      saw_trades = true;
    }
  }
  EXPECT_TRUE(saw_trades);
}

// Depth and trades are separate connections with separate failures. Only the depth side may take
// the book offline, so a bad trade frame leads to a report and a second trade connection while the
// levels stay valid.
TEST_F(BinanceFeed, AFailingTradeStreamLeavesTheBookOnline) {
  venue_.on("GET", "/fapi/v1/depth", mock::Reply{.body = kSnapshot100});
  start("binance_usdm", "BTCUSDT");
  ASSERT_TRUE(venue_.wait_for_ws("/market/stream", 1, 5s));
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));
  venue_.push_ws("/market/stream", "not json");
  ASSERT_TRUE(lines_.wait_for(1));
  EXPECT_THAT(lines_.all()[0], StartsWith("binance trades BTCUSDT: invalid JSON"));
  // Waiting for the reconnect first means that the flag is read after the failure has been
  // handled, not before.
  ASSERT_TRUE(venue_.wait_for_ws("/market/stream", 2, 5s));
  std::lock_guard lock(book_->mutex);
  EXPECT_TRUE(book_->book.connected);
}

}  // namespace

namespace {

// Frames damaged the way a broken proxy or a buggy venue damages them: cut
// short, bytes flipped, digits changed. Whatever arrives, the reader neither
// crashes nor leaves a crossed book online.
TEST(BinanceDepthReader, DamagedFramesKeepTheBookSound) {
  // The fixed seed makes the run repeatable, so a failing frame turns up again at the same step.
  std::mt19937 rng(12345);
  OrderBook book;
  BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
  ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
  std::uint64_t prev = 90;
  std::size_t taken = 0;
  for (int i = 0; i < 5000; ++i) {
    std::uint64_t first = prev + 1 + rng() % 2, last = first + rng() % 5;
    // Undamaged, a frame sets a bid between 99.0 and 99.9 and removes an ask between 100.5 and
    // 100.9, which cannot cross the book. A crossing can therefore come only from the damage.
    std::string frame = depth_event(static_cast<long long>(first), static_cast<long long>(last),
                                    static_cast<long long>(prev), R"([["99.)" + std::to_string(rng() % 10) + R"(","1"]])",
                                    R"([["100.)" + std::to_string(5 + rng() % 5) + R"(","0"]])");
    // Cutting keeps between 0 and size - 1 bytes, so the frame always gets shorter and can become
    // empty. A changed digit is the subtler damage: the frame may still be valid JSON but carry
    // another price, quantity or id. One draw in four leaves the frame whole.
    switch (rng() % 4) {
      case 0: frame.resize(rng() % frame.size()); break;
      case 1: frame[rng() % frame.size()] = static_cast<char>(rng() % 256); break;
      case 2: frame[rng() % frame.size()] = static_cast<char>('0' + rng() % 10); break;
      default: break;
    }
    Result<> r = reader.apply_frame(frame, book);
    if (r.ok()) {
      // Counts frames that gave no error, which includes those that were ignored or dropped.
      ++taken;
      prev = reader.sync().prev_u;
    }
    // A crossed book is tolerated only while it is offline. The frame is printed on failure
    // because it cannot be read from the test's source.
    ASSERT_FALSE(book.connected && book_crossed(book)) << frame;
    if (!r.ok()) {
      // What the feed does after a failure: offline, then a new snapshot.
      book.connected = false;
      ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
      // The next frame's ids are built from this value, so it goes back to its starting point
      // together with the reader.
      prev = 90;
    }
  }
  // Guards against a loop that passes only because nearly every frame was refused.
  EXPECT_GT(taken, 1000u);
}

}  // namespace

namespace {

// n bid rows from 89.999 down by 0.001: ["89.999","1"],["89.998","1"],...
std::string many_bids(int n) {
  std::string rows = "[";
  char row[40];
  for (int i = 0; i < n; ++i) {
    // Whole numbers are used so that no rounding disturbs the prices. The fraction runs from 999
    // down to 000 and then the integer part drops by one: i = 999 gives 89.000 and i = 1000 gives
    // 88.999. A row takes about 15 characters, well within the buffer. The integer part would turn
    // negative from i = 90 000 on, so n must not exceed that.
    std::snprintf(row, sizeof row, "%s[\"%d.%03d\",\"1\"]", i ? "," : "", 89 - i / 1000, 999 - i % 1000);
    rows += row;
  }
  return rows + "]";
}

// A venue that never removes what it sent cannot grow a side without end:
// past 20 000 levels the farthest go, from the snapshot and from the events.
TEST(BinanceDepthReader, ASideKeepsItsNearest20000Levels) {
  // The rows run from 89.999 down to 60.000, which is 10 000 more than a side may hold.
  const std::string bids = many_bids(30'000);
  {
    SCOPED_TRACE("a snapshot of 30 000 bids");
    OrderBook book;
    BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
    ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(R"({"lastUpdateId":100,"bids":)" + bids +
                                                         R"(,"asks":[["100.5","3"]]})"),
                                      book)
                    .ok());
    EXPECT_EQ(book.bids.size(), 20'000u);
    EXPECT_EQ(book.bids.best().first, price_key(89.999));
    // The 20 000th row from the top is 89.999 - 19 999 × 0.001 = 70.000, and everything below it
    // has been cut.
    EXPECT_EQ(book.bids.farthest().first, price_key(70.0));
  }
  {
    SCOPED_TRACE("an event of 30 000 new bids");
    OrderBook book;
    BinanceDepthReader reader(venue("binance_usdm"), "BTCUSDT");
    ASSERT_TRUE(reader.apply_snapshot(boost::json::parse(kSnapshot100), book).ok());
    Result<> r = reader.apply_frame(depth_event(95, 101, 90, bids), book);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(book.bids.size(), 20'000u);
    EXPECT_EQ(book.bids.best().first, price_key(100.0));
    // The snapshot's bids at 100.0 and 99.5 are nearer and keep their places, which leaves 19 998
    // for the new rows: 89.999 - 19 997 × 0.001 = 70.002.
    EXPECT_EQ(book.bids.farthest().first, price_key(70.002));
    // The limit holds for each side by itself, so the flood of bids does not push out asks.
    EXPECT_EQ(book.asks.size(), 2u);
  }
}

}  // namespace
