// The rules every private stream that writes the screen's lists follows,
// each a table over the four that do (Binance-family futures, Bybit, OKX
// swap, Bitget USDT futures): a late, older event changes nothing; a row
// whose price or size is no finite number, or whose id is no id, is never
// listed and is counted in one log line naming the venue; a damaged
// position row leaves the position as it was, while a sound zero closes it;
// and a frame of 30 000 position rows holds the list's lock briefly.
#include "stream_support.h"

#include "trade/streams/binance_user_stream.h"
#include "trade/session/direct/bybit_client.h"
#include "trade/streams/bybit_private_stream.h"
#include "shell/json.h"
#include "shell/text.h"
#include "trade/streams/venue_stream.h"
#include "trade/session/session.h"
#include "trade/streams/stream_rows.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace stream_test;
namespace json = boost::json;

// The connection of each pass: the cancelled-order registry is
// process-wide, and OKX marks every order it sees settle.
std::uint32_t next_connection() {
  // A plain counter is enough because passes run one after another on the test's thread. Each pass
  // reuses order ids such as 77, so a repeated connection number could let one pass's settled
  // order hide the next pass's.
  static std::uint32_t n = 5000;
  return n++;
}

// One stream's frames: an order of `id` resting (or settled) at `price`
// with 0.5 coins, and the position of BTC long `size` coins, each at the
// venue time `ms`.
struct Stream {
  const char* venue;  // as the log line names it
  // `id` and `price` are pasted into the frame as raw JSON, so a caller passes the quotes itself.
  // That is what lets a test send an object, an array or a bare number where text belongs.
  std::function<std::string(std::string_view id, bool resting, std::string_view price, std::int64_t ms)> order;
  // `size` is raw JSON too, in coins for every venue; the OKX builder turns it into contracts.
  std::function<std::string(std::string_view size, std::int64_t ms)> position;
  // Hands a parsed frame to the stream's own reader, which writes to the lists behind the context.
  std::function<void(const json::value&, const AccountStreamContext&)> apply;
  std::string symbol;
};

// A session for the OKX-style reader, used for both OKX and Bitget. The spec makes one
// BTC-USDT-SWAP contract worth 0.01 coins, so the "50" contracts of the OKX order frame are the
// same 0.5 coins the other venues send.
SessionPtr okx_like(std::string_view venue) {
  SessionPtr s = new_futures_session(venue, "okx-key-1234", "okx-secret-1234", "okx-pass-1234");
  s->contract_specs.edit([](auto& m) { m["BTC-USDT-SWAP"] = ContractSpec{0, 0.01}; });
  return s;
}

// Builds the table anew on each call, so the sessions inside it are not shared between tests.
std::vector<Stream> streams() {
  std::vector<Stream> out;
  out.push_back(Stream{
      "Binance",
      [](std::string_view id, bool resting, std::string_view price, std::int64_t ms) {
        // Doubled braces are literal braces to fmt. The numbered {0} puts the same time into the
        // event and the order, so no two fields of a frame can disagree about its age.
        return fmt::format(R"({{"e":"ORDER_TRADE_UPDATE","E":{0},"T":{0},"o":{{"s":"BTCUSDT","c":"x","S":"BUY",)"
                           R"("o":"LIMIT","f":"GTC","q":"0.5","p":{1},"X":"{2}","i":{3},"z":"0","T":{0}}}}})",
                           ms, price, resting ? "NEW" : "CANCELED", id);
      },
      [](std::string_view size, std::int64_t ms) {
        // The side comes from the sign of `pa` here, as "BOTH" names none: a positive amount is
        // the long that long_size looks for.
        return fmt::format(R"({{"e":"ACCOUNT_UPDATE","E":{0},"T":{0},"a":{{"m":"ORDER","P":[{{"s":"BTCUSDT",)"
                           R"("pa":{1},"ep":"100","ps":"BOTH"}}]}}}})",
                           ms, size);
      },
      [](const json::value& v, const AccountStreamContext& ctx) { apply_binance_user_event(v, ctx); },
      "BTCUSDT"});
  out.push_back(Stream{
      "Bybit",
      [](std::string_view id, bool resting, std::string_view price, std::int64_t ms) {
        return fmt::format(R"({{"topic":"order","data":[{{"category":"linear","orderId":{},"symbol":"BTCUSDT",)"
                           R"("side":"Buy","orderType":"Limit","orderStatus":"{}","price":{},"qty":"0.5",)"
                           R"("cumExecQty":"0","updatedTime":"{}"}}]}})",
                           id, resting ? "New" : "Cancelled", price, ms);
      },
      [](std::string_view size, std::int64_t ms) {
        return fmt::format(R"({{"topic":"position","data":[{{"category":"linear","symbol":"BTCUSDT","side":"Buy",)"
                           R"("positionIdx":0,"size":{},"avgPrice":"100","leverage":"10","liqPrice":"",)"
                           R"("updatedTime":"{}"}}]}})",
                           size, ms);
      },
      [](const json::value& v, const AccountStreamContext& ctx) {
        // The Bybit readers take the bare rows, not the frame, so the topic has to be checked here
        // to pick the right one.
        const json::value& data = v.at("data");
        if (v.at("topic") == "order") apply_bybit_order_rows(data, ctx);
        else apply_bybit_position_rows(data, ctx);
      },
      "BTCUSDT"});
  for (const char* venue : {"okx_swap", "bitget_usdt"}) {
    const bool okx = std::string_view(venue) == "okx_swap";
    // The apply function below captures its own copy of this pointer, so each stream keeps the
    // session made for its venue after the loop moves on.
    SessionPtr session = okx_like(venue);
    out.push_back(Stream{
        okx ? "OKX" : "Bitget",
        [okx](std::string_view id, bool resting, std::string_view price, std::int64_t ms) {
          // OKX counts contracts of 0.01 coins.
          if (okx)
            return fmt::format(
                R"({{"arg":{{"channel":"orders","instType":"SWAP"}},"data":[{{"instId":"BTC-USDT-SWAP",)"
                R"("ordId":{0},"px":{1},"sz":"50","accFillSz":"0","side":"buy","ordType":"limit","state":"{2}",)"
                R"("uTime":"{3}","cTime":"{3}"}}]}})",
                id, price, resting ? "live" : "canceled", ms);
          // Bitget sizes are already coins, so "0.5" goes in without conversion.
          return fmt::format(
              R"({{"arg":{{"instType":"USDT-FUTURES","channel":"orders","instId":"default"}},"data":[{{)"
              R"("instId":"BTC-USDT-SWAP","orderId":{0},"price":{1},"size":"0.5","accBaseVolume":"0","side":"buy",)"
              R"("orderType":"limit","status":"{2}","uTime":"{3}","cTime":"{3}"}}],"ts":{3}}})",
              id, price, resting ? "live" : "cancelled", ms);
        },
        [okx](std::string_view size, std::int64_t ms) {
          if (okx) {
            // A size in coins, as contracts: "0.07" → "7".
            std::string pos(size);
            // Only quoted text that reads as a number is converted. Anything else, such as null,
            // {} or "abc", goes into the frame as it came, so the damaged sizes of the tests below
            // reach the reader still damaged.
            double coins = 0;
            if (pos.size() > 2 && pos.front() == '"' && parse_decimal(pos.substr(1, pos.size() - 2), coins))
              pos = fmt::format("\"{}\"", fmt_num(coins * 100));
            return fmt::format(R"({{"arg":{{"channel":"positions","instType":"SWAP"}},"data":[{{)"
                               R"("instId":"BTC-USDT-SWAP","posSide":"net","pos":{},"avgPx":"100","lever":"10",)"
                               R"("liqPx":"","uTime":"{}"}}]}})",
                               pos, ms);
          }
          return fmt::format(R"({{"arg":{{"instType":"USDT-FUTURES","channel":"positions","instId":"default"}},)"
                             R"("data":[{{"instId":"BTC-USDT-SWAP","holdSide":"long","total":{},"available":"0",)"
                             R"("openPriceAvg":"100","leverage":"10","liquidationPrice":"0","uTime":"{}"}}],)"
                             R"("ts":{}}})",
                             size, ms, ms);
        },
        [session](const json::value& v, const AccountStreamContext& ctx) {
          apply_okx_style_private_message(*session, v, ctx);
        },
        "BTC-USDT-SWAP"});
  }
  return out;
}

// Filters by connection and keeps the list's order, so a pass sees just the orders it sent itself.
std::vector<std::string> ids_of(const std::vector<OpenOrder>& orders, std::uint32_t connection) {
  std::vector<std::string> ids;
  for (const OpenOrder& o : orders)
    if (o.connection == connection) ids.push_back(o.id);
  return ids;
}

// The coins of the connection's long, 0 without one.
double long_size(const std::vector<Position>& positions, std::uint32_t connection) {
  for (const Position& p : positions)
    if (p.connection == connection && p.is_long) return p.quantity_coins;
  return 0;
}

// Counts the log lines that start with the venue's name and report a count of 1. It therefore
// suits passes that send a single damaged row, where one such line is expected.
std::size_t damage_lines(const Screen& screen, std::string_view venue) {
  std::size_t n = 0;
  for (const std::string& line : screen.lines())
    n += line.starts_with(std::string(venue) + ": ") && line.find(": 1") != std::string::npos;
  return n;
}

TEST(StreamRules, AnOlderEventChangesNothing) {
  struct Case {
    const char* name;
    // The vector gives the order of arrival and the number gives the venue's time, so an entry
    // with a smaller time than the one before it is a late event.
    std::vector<std::pair<bool, std::int64_t>> orders;       // resting?, time: order "77"
    std::vector<std::pair<const char*, std::int64_t>> sizes;  // position size, time
    bool listed;
    double size;
  };
  // Being late means strictly older: 300 after 300 still applies, and a time of 0 counts as no
  // time and applies too. In the first and fifth cases the order or position is already gone when
  // the late event comes, so its last time has to be remembered beyond the row itself. In the last
  // case the newer size replaces the older one: 0.07, not 0.12.
  const Case cases[] = {
      {"a late NEW after the CANCELED", {{true, 100}, {false, 300}, {true, 200}}, {}, false, 0},
      {"a late CANCELED after a NEW", {{true, 300}, {false, 200}}, {}, true, 0},
      {"an event of the same millisecond applies", {{true, 300}, {false, 300}}, {}, false, 0},
      {"an event without a time applies", {{true, 300}, {false, 0}}, {}, false, 0},
      {"a late older size after the flat", {}, {{"\"0.05\"", 100}, {"\"0\"", 300}, {"\"0.07\"", 200}}, false, 0},
      {"a newer size after an older", {}, {{"\"0.05\"", 100}, {"\"0.07\"", 200}}, false, 0.07},
  };
  for (const Stream& stream : streams()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stream.venue) + ": " + c.name);
      const std::uint32_t conn = next_connection();
      Screen screen;
      const AccountStreamContext ctx = screen.context(conn);
      // Binance sends order ids as integers and the others as text; both must end up listed as the
      // text 77.
      const char* id = stream.venue == std::string_view("Binance") ? "77" : "\"77\"";
      for (const auto& [resting, ms] : c.orders) stream.apply(json::parse(stream.order(id, resting, "\"100\"", ms)), ctx);
      for (const auto& [size, ms] : c.sizes) stream.apply(json::parse(stream.position(size, ms)), ctx);
      // Both lists are checked in every case, so a case made only of order events also shows that
      // no position appeared, and the other way round.
      EXPECT_EQ(ids_of(screen.orders->get(), conn), c.listed ? std::vector<std::string>{"77"} : std::vector<std::string>{});
      EXPECT_NEAR(long_size(screen.positions->get(), conn), c.size, 1e-12);
    }
  }
}

TEST(StreamRules, BadIdsPricesAndSizesAreNeverListed) {
  struct Case {
    const char* name;
    const char* id;  // JSON
    const char* price;  // JSON
    bool listed;
  };
  // Each row but the first has one damaged field, so a refusal can have only that cause. The price
  // of 0 is a readable number and is refused because the frames are limit orders.
  const Case cases[] = {
      {"a sound order", "\"101\"", "\"100\"", true},
      {"a NaN price", "\"102\"", "\"NaN\"", false},
      {"an infinite price", "\"103\"", "\"1e400\"", false},
      {"a price that is text", "\"104\"", "\"abc\"", false},
      {"a price of 0 for a limit", "\"105\"", "\"0\"", false},
      {"an id that is an object", R"({"n":1})", "\"100\"", false},
      {"an id that is an array", "[106]", "\"100\"", false},
      {"an id of 1e400", "1e400", "\"100\"", false},
  };
  for (const Stream& stream : streams()) {
    const bool binance = stream.venue == std::string_view("Binance");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stream.venue) + ": " + c.name);
      const std::uint32_t conn = next_connection();
      Screen screen;
      const AccountStreamContext ctx = screen.context(conn);
      // Binance ids are integers, the others' texts.
      std::string id = c.id;
      // Strips the quotes from a text id, so "101" becomes 101. The object, the array and 1e400 do
      // not start with a quote and pass unchanged.
      if (binance && id.front() == '"') id = id.substr(1, id.size() - 2);
      // Declared outside the try so that only parsing is guarded. If the reader itself throws on a
      // damaged row, the exception must fail the test and not be taken for a refused frame.
      json::value frame;
      try {
        frame = json::parse(stream.order(id, true, c.price, 1700000000000));
      } catch (const std::exception&) {
        continue;  // the parser refuses 1e400: the frame never reaches a reader
      }
      stream.apply(frame, ctx);
      EXPECT_EQ(ids_of(screen.orders->get(), conn).size(), c.listed ? 1u : 0u);
      // Dropping the row silently is not enough: a damaged order has to leave exactly one line,
      // and a sound one none.
      EXPECT_EQ(damage_lines(screen, stream.venue), c.listed ? 0u : 1u);
    }
  }
}

TEST(StreamRules, ADamagedPositionRowLeavesThePosition) {
  struct Case {
    const char* name;
    const char* size;  // JSON, after a sound 0.05
    double want;
  };
  // The wanted value also tells the cases apart: 0.05 means the row was damaged and the first size
  // stayed. A sound case must therefore use some other size, or the log check below would expect a
  // damage line for it.
  const Case cases[] = {
      {"NaN", "\"NaN\"", 0.05},
      {"infinite", "\"1e400\"", 0.05},
      {"text", "\"abc\"", 0.05},
      {"an object", "{}", 0.05},
      {"missing", "null", 0.05},
      {"a sound zero closes it", "\"0\"", 0},
      {"a sound size replaces it", "\"0.02\"", 0.02},
  };
  for (const Stream& stream : streams()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stream.venue) + ": " + c.name);
      const std::uint32_t conn = next_connection();
      Screen screen;
      const AccountStreamContext ctx = screen.context(conn);
      stream.apply(json::parse(stream.position("\"0.05\"", 100)), ctx);
      // Stops here if the sound row was not listed; otherwise a position that never existed could
      // be mistaken for one the second row closed.
      ASSERT_NEAR(long_size(screen.positions->get(), conn), 0.05, 1e-12);
      // Time 200 is newer than the first row's 100, so a row that changes nothing was refused for
      // its size and not for being late.
      stream.apply(json::parse(stream.position(c.size, 200)), ctx);
      EXPECT_NEAR(long_size(screen.positions->get(), conn), c.want, 1e-12);
      EXPECT_EQ(damage_lines(screen, stream.venue), c.want == 0.05 ? 1u : 0u);
    }
  }
}

// A frame of 30 000 rows (two sides of 15 000 symbols) over a list that
// already holds them: a reader of the list waits milliseconds, not the
// seconds a whole-list erase per row took.
TEST(StreamRules, ALargePositionFrameHoldsTheLockBriefly) {
  constexpr int kSymbols = 15000;
  struct Big {
    const char* venue;
    // Round 0 gives every row size 1 and time 1000, round 1 gives size 2 and time 1001. The later
    // time matters: with an older one the second frame would be skipped as late and the timing
    // would measure nothing.
    std::function<std::string(int round)> frame;
    std::function<void(const json::value&, const AccountStreamContext&)> apply;
  };
  const std::vector<Big> bigs = {
      {"Binance",
       [](int round) {
         // Each symbol gets a long and a short, the short with a negative amount, which makes 30
         // 000 distinct positions. The comma goes before every row but the first.
         std::string rows;
         for (int i = 0; i < kSymbols; ++i)
           for (const char* side : {"LONG", "SHORT"})
             rows += fmt::format(R"({}{{"s":"S{}USDT","pa":"{}{}","ep":"100","ps":"{}"}})", rows.empty() ? "" : ",", i,
                                 side[0] == 'S' ? "-" : "", 1 + round, side);
         return fmt::format(R"({{"e":"ACCOUNT_UPDATE","E":{0},"T":{0},"a":{{"P":[{1}]}}}})", 1000 + round, rows);
       },
       [](const json::value& v, const AccountStreamContext& ctx) { apply_binance_user_event(v, ctx); }},
      {"Bybit",
       [](int round) {
         // These rows carry no side; positionIdx 1 and 2 keep the two positions of a symbol apart.
         std::string rows;
         for (int i = 0; i < kSymbols; ++i)
           for (int idx : {1, 2})
             rows += fmt::format(R"({}{{"category":"linear","symbol":"S{}USDT","positionIdx":{},"size":"{}",)"
                                 R"("avgPrice":"100","updatedTime":"{}"}})",
                                 rows.empty() ? "" : ",", i, idx, 1 + round, 1000 + round);
         return "[" + rows + "]";
       },
       [](const json::value& v, const AccountStreamContext& ctx) { apply_bybit_position_rows(v, ctx); }},
      {"OKX",
       [](int round) {
         // The session knows a contract size for BTC-USDT-SWAP only. For these symbols the check
         // below expects a `pos` of "2" to be listed as 2 coins.
         std::string rows;
         for (int i = 0; i < kSymbols; ++i)
           for (const char* side : {"long", "short"})
             rows += fmt::format(R"({}{{"instId":"S{}-USDT-SWAP","posSide":"{}","pos":"{}","avgPx":"100",)"
                                 R"("lever":"10","uTime":"{}"}})",
                                 rows.empty() ? "" : ",", i, side, 1 + round, 1000 + round);
         return R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[)" + rows + "]}";
       },
       [s = okx_like("okx_swap")](const json::value& v, const AccountStreamContext& ctx) {
         // `s` is created once with the table, so both rounds go through the same session, as two
         // frames of one stream would.
         apply_okx_style_private_message(*s, v, ctx);
       }},
      {"Bitget",
       [](int round) {
         std::string rows;
         for (int i = 0; i < kSymbols; ++i)
           for (const char* side : {"long", "short"})
             rows += fmt::format(R"({}{{"instId":"S{}USDT","holdSide":"{}","total":"{}","available":"1",)"
                                 R"("openPriceAvg":"100","leverage":"10","uTime":"{}"}})",
                                 rows.empty() ? "" : ",", i, side, 1 + round, 1000 + round);
         return R"({"arg":{"instType":"USDT-FUTURES","channel":"positions","instId":"default"},"data":[)" + rows +
                "]}";
       },
       [s = okx_like("bitget_usdt")](const json::value& v, const AccountStreamContext& ctx) {
         apply_okx_style_private_message(*s, v, ctx);
       }},
  };
  for (const Big& big : bigs) {
    SCOPED_TRACE(big.venue);
    // A new screen for each venue lets them all use the same connection number without seeing each
    // other's rows.
    Screen screen;
    const AccountStreamContext ctx = screen.context(kConn);
    // Both frames are built and parsed before the clock starts, so the limits below measure the
    // apply alone.
    const json::value first = json::parse(big.frame(0));
    const json::value second = json::parse(big.frame(1));
    big.apply(first, ctx);
    ASSERT_EQ(screen.positions->get().size(), 2u * kSymbols);

    // A reader polls the list while the second frame replaces every row.
    std::atomic<bool> done{false};
    // Not atomic, because only the reader thread writes it and this thread reads it after the
    // join.
    std::chrono::nanoseconds longest{0};
    std::thread reader([&] {
      while (!done.load()) {
        // The measured time includes waiting for the list's lock. The callback only takes the
        // size, so a long reading points to the writer holding the lock and not to the reader's
        // own work.
        const auto t0 = std::chrono::steady_clock::now();
        (void)screen.positions->read([](const std::vector<Position>& p) { return p.size(); });
        // std::max needs both arguments to have one type, so this relies on steady_clock counting
        // in nanoseconds.
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    big.apply(second, ctx);
    const auto took = std::chrono::steady_clock::now() - t0;
    // Must come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    const std::vector<Position> after = screen.positions->get();
    // Still 30 000: the second frame replaced rows and added none. The check also guards the
    // front() below against an empty list.
    ASSERT_EQ(after.size(), 2u * kSymbols);
    EXPECT_EQ(after.front().quantity_coins, 2.0);
    // Generous for sanitizer builds; the quadratic apply took seconds.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
    // Looks at the longest single wait, which a fast total alone would not bound so tightly.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 500);
  }
}

// Bybit's REST position list of 30 000 rows: the modes of its symbols are
// learnt in one pass, not one pass per symbol.
TEST(StreamRules, BybitModesOfALargePositionListInOnePass) {
  std::string rows;
  // Two neighbouring rows share a symbol: i = 0 and 1 give S0USDT with indexes 1 and 2, and i =
  // 29999 gives S14999USDT with index 2.
  for (int i = 0; i < 30000; ++i)
    rows += fmt::format(R"({}{{"symbol":"S{}USDT","positionIdx":{},"size":"1"}})", rows.empty() ? "" : ",", i / 2,
                        i % 2 ? 2 : 1);
  // MIXUSDT carries index 0 and index 1, which contradict each other, and BADUSDT has its index as
  // text.
  rows += R"(,{"symbol":"MIXUSDT","positionIdx":0},{"symbol":"MIXUSDT","positionIdx":1},{"symbol":"BADUSDT","positionIdx":"1"})";
  const json::value list = json::parse("[" + rows + "]");
  BybitClientPtr client = new_bybit_client("bybit_linear", "bybit-key-1234", "bybit-secret-1234");
  ASSERT_TRUE(client);
  // MIXUSDT starts out as one_way, so finding it unknown afterwards shows that contradictory rows
  // clear a mode learnt earlier and do not just fail to set one.
  client->position_modes.edit([](TextMap<PositionMode>& m) { m["MIXUSDT"] = PositionMode::one_way; });
  const auto t0 = std::chrono::steady_clock::now();
  update_bybit_position_modes(*client, list);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
  // The first and last symbols of the list, to show that the pass covered it from end to end.
  EXPECT_EQ(bybit_position_mode(*client, "S0USDT"), PositionMode::hedge);
  EXPECT_EQ(bybit_position_mode(*client, "S14999USDT"), PositionMode::hedge);
  // Two modes, or an index that is no integer: not known.
  EXPECT_EQ(bybit_position_mode(*client, "MIXUSDT"), PositionMode::unknown);
  EXPECT_EQ(bybit_position_mode(*client, "BADUSDT"), PositionMode::unknown);
}

}  // namespace
