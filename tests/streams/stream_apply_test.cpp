#include "venues/streams/protobuf_push.h"
#include "venues/streams/stream_apply.h"

#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace streamtest;

TEST(StreamApply, BookSidesSnapshotReplacesDeltaUpdates) {
  OrderBook book;
  json::value bids = parse(R"([["100.5","1"],["100","2"],[99.5,3]])");
  json::value asks = parse(R"([["101","1"],["102","0"]])");
  apply_book_sides(book, &bids, &asks, true);
  EXPECT_EQ(bids_of(book), (Levels{{100.5, 1}, {100, 2}, {99.5, 3}}));
  // Snapshot levels are kept as given, a quantity of 0 too.
  EXPECT_EQ(asks_of(book), (Levels{{101, 1}, {102, 0}}));

  json::value delta_bids = parse(R"([["100","0"],["100.25","4"],["98","0"]])");
  apply_book_sides(book, &delta_bids, nullptr, false);
  EXPECT_EQ(bids_of(book), (Levels{{100.5, 1}, {100.25, 4}, {99.5, 3}}));
  EXPECT_EQ(asks_of(book).size(), 2u) << "a delta without asks leaves them";

  json::value not_array = parse(R"({"x":1})");
  apply_book_sides(book, &not_array, nullptr, true);
  EXPECT_TRUE(book.bids.empty());
  EXPECT_TRUE(book.asks.empty()) << "a snapshot without asks empties them";
}

TEST(StreamApply, FirstPositiveValues) {
  json::value o = parse(R"({"a":"0","b":"abc","c":"12.5","d":7,"e":-3,"f":true,"g":"9223372036854775808000"})");
  EXPECT_EQ(first_positive_number({"a", "b", "c"}, o), 12.5);
  EXPECT_EQ(first_positive_number({"e", "f", "d"}, o), 7.0);
  EXPECT_EQ(first_positive_number({"a", "missing"}, o), std::nullopt);
  EXPECT_EQ(first_positive_number({"a"}, parse("[1]")), std::nullopt);
  EXPECT_EQ(first_positive_integer({"a", "b", "d"}, o), 7);
  EXPECT_EQ(first_positive_integer({"c"}, o), 12);
  EXPECT_EQ(first_positive_integer({"g"}, o), std::numeric_limits<std::int64_t>::max());
}

TEST(StreamApply, VenueTimesSaturate) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1700000000123", 1700000000123}, {R"("1700000000123")", 1700000000123}, {"1.7e12", 1700000000000},
      {"1e300", std::numeric_limits<std::int64_t>::max()}, {"-1e300", std::numeric_limits<std::int64_t>::min()},
      {R"("nan")", 0}, {"null", 0}, {R"("x")", 0}, {"18446744073709551615", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [text, want] : cases) {
    json::value v = parse(text);
    EXPECT_EQ(venue_time_ms(&v), want) << text;
  }
  EXPECT_EQ(venue_time_ms(nullptr), 0);
}

// Through a double, 1699999999123999999 ns would come out as ...124 ms.
TEST(StreamApply, NanosecondTimesAreDividedExactly) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1699999999123999999", 1699999999123},
      {R"("1699999999123999999")", 1699999999123},
      {"-1699999999123999999", -1699999999123},
      {R"("-1699999999123999999")", -1699999999123},
      {"18446744073709551615", 18446744073709},
      {R"("18446744073709551615")", 18446744073709},
      {"1.6999999992e18", 1699999999200},
      {R"("1.6999999992e18")", 1699999999200},
      {"1e300", std::numeric_limits<std::int64_t>::max()},
      {"-1e300", std::numeric_limits<std::int64_t>::min()},
      {R"("")", 0},
      {R"("x")", 0},
      {"null", 0},
      {"true", 0},
  };
  for (const auto& [text, want] : cases) {
    json::value v = parse(text);
    EXPECT_EQ(ns_to_ms(&v), want) << text;
  }
  EXPECT_EQ(ns_to_ms(nullptr), 0);
}

TEST(StreamApply, LevelsToJsonDividesAndNullsNonFinite) {
  const BookLevel levels[] = {{price_key(100.5), 4}, {price_key(1), std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(json::serialize(levels_to_json(levels, 2)), "[[1.005E2,2E0],[1E0,null]]");
  const std::pair<double, double> pairs[] = {{2, 6}, {std::nan(""), 1}};
  EXPECT_EQ(json::serialize(pairs_to_json(pairs, 3)), "[[2E0,2E0],[null,3.333333333333333E-1]]");
}

TEST(StreamApply, UnknownIdsChangeNothing) {
  for (std::string_view venue : {"okx_sw", "bitfinex_spotx", "", "binance_spot", "bybit_linear"}) {
    OrderBook book;
    EXPECT_EQ(play(venue, book, R"({"arg":{"channel":"books"},"data":[{"bids":[["1","1"]]}]})"), std::nullopt);
    EXPECT_TRUE(book.bids.empty()) << venue;
  }
}

// Protobuf frames are built by hand: tag, length, bytes.
std::string field(int number, std::string_view bytes) {
  std::string out;
  auto varint = [&](std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
  };
  varint(static_cast<std::uint64_t>(number) << 3 | 2);
  varint(bytes.size());
  out.append(bytes);
  return out;
}
std::string varint_field(int number, std::uint64_t v) {
  std::string out;
  std::uint64_t tag = static_cast<std::uint64_t>(number) << 3;
  for (std::uint64_t x : {tag, v}) {
    while (x >= 0x80) {
      out.push_back(static_cast<char>((x & 0x7f) | 0x80));
      x >>= 7;
    }
    out.push_back(static_cast<char>(x));
  }
  return out;
}

TEST(ProtobufPush, DepthAndDeals) {
  const std::string ask = field(1, "63000.5") + field(2, "0.25");
  const std::string bid = field(1, "62999") + field(2, "1.5");
  const std::string depth = field(313, field(1, ask) + field(2, bid) + field(2, field(1, "62998") + field(2, "2")));
  const std::string deal1 = field(1, "63000") + field(2, "0.1") + varint_field(3, 1) + varint_field(4, 1700000000123);
  const std::string deal2 = field(1, "63001") + field(2, "0.2") + varint_field(3, 2);
  const std::string deals = field(314, field(1, deal1) + field(1, deal2));
  // Channel and symbol fields around the push are not read.
  const std::string head = field(1, "spot@public.aggre.depth.v3.api.pb@100ms@BTCUSDT") + field(3, "BTCUSDT");

  std::optional<json::value> d = decode_protobuf_message(head + depth);
  ASSERT_TRUE(d);
  EXPECT_EQ(json::serialize(*d), R"({"depth":{"asks":[["63000.5","0.25"]],"bids":[["62999","1.5"],["62998","2"]]}})");

  std::optional<json::value> t = decode_protobuf_message(head + deals);
  ASSERT_TRUE(t);
  EXPECT_EQ(json::serialize(*t),
            R"({"deals":[{"p":"63000","v":"0.1","S":1,"t":1700000000123},{"p":"63001","v":"0.2","S":2,"t":0}]})");

  std::optional<json::value> both = decode_protobuf_message(head + deals + depth);
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->as_object().contains("depth"));
  EXPECT_FALSE(both->as_object().contains("deals"));

  EXPECT_EQ(decode_protobuf_message(head), std::nullopt);
  EXPECT_EQ(decode_protobuf_message(""), std::nullopt);
  // A depth push whose sides are empty.
  std::optional<json::value> empty = decode_protobuf_message(field(313, ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::serialize(*empty), R"({"depth":{"asks":[],"bids":[]}})");
}

TEST(ProtobufPush, TruncatedFramesKeepWhatCameBeforeTheDamage) {
  const std::string depth = field(313, field(1, field(1, "1") + field(2, "2")) + field(2, field(1, "0.5") + field(2, "3")));
  for (std::size_t cut = 0; cut < depth.size(); ++cut) {
    std::optional<json::value> v = decode_protobuf_message(std::string_view(depth).substr(0, cut));
    EXPECT_FALSE(v) << "a depth push cut at " << cut << " has lost its outer length";
  }
  // Damage inside the push: the records before it stay.
  std::string inner = field(1, field(1, "1") + field(2, "2")) + "\x12\x7f";
  std::optional<json::value> v = decode_protobuf_message(field(313, inner));
  ASSERT_TRUE(v);
  EXPECT_EQ(json::serialize(*v), R"({"depth":{"asks":[["1","2"]],"bids":[]}})");
  // Any byte string at all: no crash.
  std::string noise;
  for (int i = 0; i < 4096; ++i) {
    noise.push_back(static_cast<char>((i * 2654435761u) >> 13));
    (void)decode_protobuf_message(noise);
  }
}

}  // namespace

// Each venue's trade push with one timed print and one without a time (or
// with 0): the timeless one would land in a 1970 cluster, so only the timed
// one reaches the tape.
TEST(StreamApply, ATradeWithoutATimeIsSkippedOnEveryVenue) {
  struct Case {
    const char* venue;
    const char* push;
  };
  const Case cases[] = {
      {"orangex_usdt",
       R"({"jsonrpc":"2.0","method":"subscription","params":{"channel":"trades.BTC-USDT-PERPETUAL.raw","data":[{"price":"101","amount":"1","direction":"buy"},{"timestamp":1699999999000,"price":"100","amount":"2","direction":"sell"}]}})"},
      {"cdc_spot",
       R"({"id":-1,"method":"subscribe","code":0,"result":{"instrument_name":"BTC_USDT","subscription":"x","channel":"trade","depth":50,"data":[{"t":0,"p":"101","q":"1","s":"BUY"},{"t":1699999999000,"p":"100","q":"2","s":"SELL"}]}})"},
      {"bitget_spot",
       R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"price":"101","size":"1","side":"buy"},{"ts":"1699999999000","price":"100","size":"2","side":"sell"}],"ts":1699999999999})"},
      {"okx_swap",
       R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"px":"101","sz":"1","side":"buy","ts":"0"},{"px":"100","sz":"2","side":"sell","ts":"1699999999000"}]})"},
      {"blofin_usdt",
       R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"price":"101","size":"1","side":"buy"},{"price":"100","size":"2","side":"sell","ts":"1699999999000"}]})"},
      {"apex_usdt",
       R"({"topic":"recentlyTrade.H.BTCUSDT","type":"snapshot","data":[{"p":"101","v":"1","S":"Buy"},{"T":1699999999000,"p":"100","v":"2","S":"Sell"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    OrderBook book;
    (void)apply_stream_message(c.venue, parse(c.push), book, 1700000000000);
    ASSERT_EQ(book.trades.size(), 1u);
    EXPECT_EQ(book.trades.back().exchange_ms, 1699999999000);
    EXPECT_EQ(book.trades.back().price, 100.0);
    EXPECT_FALSE(book.trades.back().is_buy);
  }
}
