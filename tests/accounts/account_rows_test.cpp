// The direct clients' row readers over rows shaped as the venues send them:
// the figure forms (texts only, numbers or padded texts), the side rules,
// the rows each reader leaves out, and the decimal shortening of the Bybit
// instrument reader.
#include "accounts/account_rows.h"

#include "shell/text.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

// Turns a read result into one line, so a case can state the whole expected position as a single
// string; a row the reader leaves out becomes "none". Leverage is text and shows as nothing
// between two bars when the reader leaves it empty, as in "ETHUSDT||2|2|0|0|4|long". The expected
// strings below depend on this field order.
std::string describe(const std::optional<Position>& p) {
  if (!p) return "none";
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", p->symbol, p->leverage, p->quantity_coins, p->available_coins,
                     p->entry_price, p->liquidation_price, p->connection, p->is_long ? "long" : "short");
}

// The quantity is text and the price a number, so a rounding done by the reader stays visible
// here: 0.1234567 coins shows as 0.123457.
std::string describe(const std::optional<OpenOrder>& o) {
  if (!o) return "none";
  return fmt::format("{}|{}|{}|{}|{}|{}", o->id, o->symbol, o->side, o->quantity, o->price, o->connection);
}

// The time is printed in milliseconds, so a reader that forgets to scale seconds shows up as a
// figure a thousand times too small.
std::string describe(const std::optional<Fill>& f) {
  if (!f) return "none";
  return fmt::format("{}|{}|{}|{}|{}|{}", f->symbol, f->time_ms, f->qty, f->price, f->fee, f->is_buy ? "buy" : "sell");
}

// One table case: a name for the failure message, the JSON the venue would send, and the expected
// line.
struct Row {
  const char* name;
  const char* row;
  const char* want;  // describe() of the result
};

// The type that the reader returns picks the describe() overload, so one runner serves positions,
// orders and fills. A reader returning anything else, such as a list, needs a wrapper that yields
// one of the three optionals.
template <class Read>
void run(const std::vector<Row>& rows, Read read) {
  for (const Row& r : rows) {
    // Names the failing case. The check below is an EXPECT, so the remaining cases of the table
    // still run.
    SCOPED_TRACE(r.name);
    // json::parse throws on malformed text, which would end the test at that row. Damaged figures
    // are therefore written as valid JSON with a bad content, such as the quoted "nan".
    EXPECT_EQ(describe(read(json::parse(r.row))), r.want) << r.row;
  }
}

// The sign of positionAmt gives the side and its absolute value the size: "-0.5" becomes a short
// of 0.5, with the same 0.5 available. Only a missing, zero or unreadable size drops the row;
// other figures in the wrong form merely come out as 0, or as empty text for the leverage.
TEST(AccountRows, BinancePositionsNeedATextSize) {
  run({{"a short of 0.5", R"({"symbol":"BTCUSDT","positionAmt":"-0.5","entryPrice":"60000.1","leverage":"20",)"
                          R"("liquidationPrice":"70000","marginType":"cross"})",
        "BTCUSDT|20|0.5|0.5|60000.1|70000|4|short"},
       {"zero written with decimals", R"({"symbol":"BTCUSDT","positionAmt":"0.000"})", "none"},
       {"a JSON number is not Binance's form", R"({"symbol":"BTCUSDT","positionAmt":1})", "none"},
       {"a size that does not read", R"({"symbol":"BTCUSDT","positionAmt":"nan"})", "none"},
       {"figures as numbers read 0, a missing liquidation 0",
        R"({"symbol":"ETHUSDT","positionAmt":"2","entryPrice":3000,"leverage":20})", "ETHUSDT||2|2|0|0|4|long"},
       {"not an object", R"(["BTCUSDT","1"])", "none"}},
      [](const json::value& v) { return read_binance_position(v, 4); });
}

// The size carries no sign here, so the side has to come from elsewhere. A numeric positionIdx of
// 1 or 2 decides it, and 0, a missing index or an index given as text leaves it to "side". The
// entry price falls back to entryPrice only when avgPrice is absent: an empty avgPrice still
// counts as present and gives 0 although entryPrice holds 5.
TEST(AccountRows, BybitPositionsTakeTheIndexBeforeTheSide) {
  run({{"one-way short", R"({"symbol":"BTCUSDT","size":"0.5","side":"Sell","positionIdx":0,"avgPrice":"60000",)"
                         R"("leverage":"10","liqPrice":"65000"})",
        "BTCUSDT|10|0.5|0.5|60000|65000|2|short"},
       {"hedge index 2 is short whatever the side", R"({"symbol":"BTCUSDT","size":"1","side":"Buy","positionIdx":2})",
        "BTCUSDT||1|1|0|0|2|short"},
       {"hedge index 1 is long whatever the side", R"({"symbol":"BTCUSDT","size":"1","side":"Sell","positionIdx":1})",
        "BTCUSDT||1|1|0|0|2|long"},
       {"an index as text falls back to the side", R"({"symbol":"X","size":"1","side":"Sell","positionIdx":"1"})",
        "X||1|1|0|0|2|short"},
       {"an empty avgPrice is 0, entryPrice unread", R"({"symbol":"X","size":"1","side":"Buy","avgPrice":"",)"
                                                     R"("entryPrice":"5","liqPrice":""})",
        "X||1|1|0|0|2|long"},
       {"no avgPrice: entryPrice", R"({"symbol":"X","size":"1","side":"Buy","entryPrice":"5"})", "X||1|1|5|0|2|long"},
       {"size 0", R"({"symbol":"X","size":"0","side":"Buy"})", "none"},
       {"a numeric size", R"({"symbol":"X","size":1,"side":"Buy"})", "none"}},
      [](const json::value& v) { return read_bybit_position(v, 2); });
}

// Direction 0 is long and 1 is short, as text or number, even against the sign of the size; other
// values leave the side to the sign. What is available is the size less the frozen amount of the
// same side, never below 0: 2 - 0.5 = 1.5 for the long with ShortFrozen ignored, and 1 - 4 gives
// 0. A missing leverage reads "0" here, not empty text as with the two readers above.
TEST(AccountRows, LBankPositionsReadPaddedTextsAndTheirDirection) {
  run({{"direction 1 with a positive size is short", R"({"InstrumentID":"BTCUSDT","Position":3,"PosiDirection":"1"})",
        "BTCUSDT|0|3|3|0|0|9|short"},
       {"direction 0 with a negative size is long", R"({"InstrumentID":"X","Position":-3,"PosiDirection":0})",
        "X|0|3|3|0|0|9|long"},
       {"direction 2 follows the sign", R"({"InstrumentID":"X","Position":"-3","PosiDirection":"2"})",
        "X|0|3|3|0|0|9|short"},
       {"a longer direction follows the sign", R"({"InstrumentID":"X","Position":"3","PosiDirection":"11"})",
        "X|0|3|3|0|0|9|long"},
       {"frozen of the side, padded texts", R"({"InstrumentID":"X","position":" 2 ","LongFrozen":"0.5 ",)"
                                            R"("ShortFrozen":"9","Leverage":"12.5","OpenPrice":0,"CostPrice":"101.5"})",
        "X|12.5|2|1.5|101.5|0|9|long"},
       {"more frozen than held", R"({"InstrumentID":"X","Position":"-1","ShortFrozen":4,"Leverage":20,)"
                                 R"("EstimateLiquidationPrice":"80"})",
        "X|20|1|0|0|80|9|short"},
       {"the first liquidation member present wins", R"({"InstrumentID":"X","Position":1,"LiquidationPrice":"0",)"
                                                     R"("LiquidPrice":"7"})",
        "X|0|1|1|0|0|9|long"},
       {"size 0", R"({"InstrumentID":"X","Position":"0"})", "none"},
       {"a size that does not read", R"({"InstrumentID":"X","Position":"1 lot"})", "none"},
       {"no size", R"({"InstrumentID":"X","Volume":1})", "none"}},
      [](const json::value& v) { return read_lbank_position(v, 9); });
}

// Three readers share the expected format but not the input forms: Binance and Bybit take figures
// as texts only, while LBank also takes numbers. In the listed orders the size is what remains,
// for example 0.5 - 0.2 = 0.3 in the first row.
TEST(AccountRows, OrderRowsOfTheDirectClients) {
  run({{"Binance: texts", R"([{"orderId":123,"symbol":"BTCUSDT","side":"BUY","origQty":"0.5","executedQty":"0.2",)"
                          R"("price":"100"}])",
        "123|BTCUSDT|BUY|0.3|100|1"},
       // A row no venue holds is not listed: without an id, a symbol, or
       // figures that read.
       {"Binance: a fractional id is no id", R"([{"orderId":1.5,"symbol":"X","side":"SELL","origQty":"1",)"
                                              R"("executedQty":"1","price":"2"}])",
        "none"},
       {"Binance: an id past the signed range", R"([{"orderId":9223372036854775808,"symbol":"X","side":"SELL",)"
                                                R"("origQty":"1","executedQty":"0","price":"2"}])",
        "none"},
       {"Binance: no orderId", R"([{"symbol":"X","side":"SELL","origQty":"1","executedQty":"0","price":"2"}])", "none"},
       {"Binance: an id that is an object", R"([{"orderId":{"a":1},"symbol":"X","side":"SELL","origQty":"1",)"
                                            R"("executedQty":"0","price":"2"}])",
        "none"},
       {"Binance: a NaN price", R"([{"orderId":8,"symbol":"X","side":"SELL","origQty":"1","executedQty":"0",)"
                                R"("price":"NaN"}])",
        "none"},
       {"Binance: an infinite size", R"([{"orderId":8,"symbol":"X","side":"SELL","origQty":"1e400",)"
                                     R"("executedQty":"0","price":"2"}])",
        "none"},
       {"Binance: numbers are not Binance's form", R"([{"orderId":7,"symbol":"X","origQty":1,"price":5,"side":"BUY"}])",
        "none"},
       {"Binance: a stop order rests at price 0", R"([{"orderId":7,"symbol":"X","origQty":"1","executedQty":"0",)"
                                                  R"("price":"0","side":"BUY"}])",
        "7|X|BUY|1|0|1"},
       {"Binance: a bare value in the list is no order", R"([5,"x",null])", "none"}},
      [](const json::value& v) -> std::optional<OpenOrder> {
        // This reader takes the whole list and returns a vector, so the wrapper reduces it to the
        // optional that run() can describe. Each case therefore holds at most one order that is
        // expected to be listed.
        std::vector<OpenOrder> all = read_binance_open_orders(v, 1);
        // An empty list becomes "none", and has to be handled first because front() on an empty
        // vector is undefined.
        if (all.empty()) return std::nullopt;
        // An ASSERT cannot stand here, since it returns without a value and the lambda returns an
        // optional. The EXPECT reports surplus orders, which front() alone would hide.
        EXPECT_EQ(all.size(), 1u);
        return all.front();
      });
  // Only the exact text "Buy" gives BUY; the lower-case "buy" comes out as SELL. A missing
  // cumExecQty is not what drops the a3 row under test, its NaN price is.
  run({{"Bybit: a buy", R"({"orderId":"a1","symbol":"BTCUSDT","side":"Buy","qty":"0.1234567","cumExecQty":"0",)"
                        R"("price":"50000"})",
        "a1|BTCUSDT|BUY|0.123457|50000|1"},
       {"Bybit: any other side sells",
        R"({"orderId":"a2","symbol":"X","side":"buy","qty":"2","cumExecQty":"0","price":"1"})", "a2|X|SELL|2|1|1"},
       {"Bybit: a numeric qty is no size",
        R"({"orderId":"a2","symbol":"X","side":"Buy","qty":2,"cumExecQty":"0","price":"1"})", "none"},
       {"Bybit: no orderId", R"({"symbol":"X","side":"Buy","qty":"2","cumExecQty":"0","price":"1"})", "none"},
       {"Bybit: a NaN price", R"({"orderId":"a3","symbol":"X","side":"Buy","qty":"2","price":"NaN"})", "none"},
       {"Bybit: not an object", "[1]", "none"}},
      [](const json::value& v) { return read_bybit_open_order(v, 1); });
  // VolumeRemain is used when it is not zero, otherwise the rest is Volume - VolumeTraded: 5 - 2 =
  // 3 is listed, while 2 - 2 = 0 drops the row. The id may be text or a number but must be
  // present; a missing symbol or price does not drop the order and shows as empty text or 0.
  run({{"LBank: the remaining volume", R"({"OrderSysID":"9001","InstrumentID":"BTCUSDT","Direction":"0",)"
                                       R"("VolumeRemain":"0.25","Price":"60000"})",
        "9001|BTCUSDT|BUY|0.25|60000|1"},
       {"LBank: volume less traded", R"({"OrderSysID":9002,"InstrumentID":"X","Direction":1,"VolumeRemain":0,)"
                                     R"("Volume":5,"VolumeTraded":2,"Price":3})",
        "9002|X|SELL|3|3|1"},
       {"LBank: direction 0 as a number buys", R"({"OrderSysID":"1","Direction":0,"VolumeRemain":1})",
        "1||BUY|1|0|1"},
       {"LBank: nothing left", R"({"OrderSysID":"1","Volume":2,"VolumeTraded":2})", "none"},
       {"LBank: no id", R"({"InstrumentID":"X","VolumeRemain":1})", "none"}},
      [](const json::value& v) { return read_lbank_open_order(v, 1); });
}

// The two fill readers treat bad figures differently: LBank drops a fill whose price or volume is
// zero or does not read, while Bitget keeps the row and reports 0.
TEST(AccountRows, FillRows) {
  // A time in seconds is multiplied by 1000, so 1700000000 becomes 1700000000000, and 1e30 ends at
  // the largest signed 64-bit value. Volume and fee lose their signs: -0.5 and -0.03 give 0.5 and
  // 0.03. A row without a direction is reported as a sell.
  run({{"LBank: seconds become milliseconds", R"({"InstrumentID":"BTCUSDT","Price":"60000","Volume":"-0.5",)"
                                              R"("TradeTime":1700000000,"Direction":"0","Fee":"-0.03"})",
        "BTCUSDT|1700000000000|0.5|60000|0.03|buy"},
       {"LBank: milliseconds stay", R"({"InstrumentID":"X","TradePrice":2,"TradeVolume":" 1 ",)"
                                    R"("InsertTime":"1700000000000","Direction":1})",
        "X|1700000000000|1|2|0|sell"},
       {"LBank: a time past the range is clamped", R"({"Price":1,"Volume":1,"TradeTime":1e30})",
        "|9223372036854775807|1|1|0|sell"},
       {"LBank: price 0", R"({"Price":0,"Volume":1})", "none"},
       {"LBank: volume 0", R"({"Price":1,"Volume":"0"})", "none"},
       {"LBank: a volume that does not read", R"({"Price":1,"Volume":"lots"})", "none"},
       {"LBank: no volume", R"({"Price":1})", "none"}},
      [](const json::value& v) { return read_lbank_order(v); });

  const std::vector<std::string> watched = {"BTCUSDT", "ETHUSDT"};
  // The start time is inclusive: 1700000000000 passes and 1699999999999 does not. The symbol must
  // also be in the watched list. The fee of "1" in the first row is not taken over and shows as 0.
  run({{"Bitget: at the start, watched", R"({"symbol":"BTCUSDT","side":"buy","execPrice":"60000","execQty":0.5,)"
                                         R"("createdTime":"1700000000000","fee":"1"})",
        "BTCUSDT|1700000000000|0.5|60000|0|buy"},
       {"Bitget: a capital Buy is a sell", R"({"symbol":"ETHUSDT","side":"Buy","execPrice":"x",)"
                                           R"("createdTime":1700000000001})",
        "ETHUSDT|1700000000001|0|0|0|sell"},
       {"Bitget: one millisecond early", R"({"symbol":"BTCUSDT","side":"buy","createdTime":"1699999999999"})", "none"},
       {"Bitget: not watched", R"({"symbol":"SOLUSDT","side":"buy","createdTime":"1700000000000"})", "none"}},
      [&](const json::value& v) { return read_bitget_uta_fill(v, 1700000000000, watched); });

  struct Exec {
    const char* row;
    bool trade;
  };
  // The match is on the exact text "Trade". Another letter case, a value that is not text and a
  // missing member all count as no trade, without an exception.
  for (const Exec& e : {Exec{R"({"execType":"Trade"})", true}, Exec{R"({"execType":"trade"})", false},
                        Exec{R"({"execType":"Funding"})", false}, Exec{R"({"execType":1})", false},
                        Exec{R"({})", false}}) {
    EXPECT_EQ(is_trade_execution(json::parse(e.row)), e.trade) << e.row;
  }
}

// Letter case is ignored but spaces are not, so "usdt " is passed over, as is the numeric
// currency. Of the two rows that match, the first wins, which the member n tells apart.
TEST(AccountRows, LBankUsdtRowInAnyLetterCase) {
  // Kept in a named value because the finder returns a pointer that is read in later statements.
  const json::value rows =
      json::parse(R"([{"Currency":"USDC"},{"Currency":"usdt "},{"Currency":5},{"Currency":"uSdT","n":1},)"
                  R"({"Currency":"USDT","n":2}])");
  const json::value* row = find_lbank_usdt_row(rows.get_array());
  // Stops the test here on a null result, before the pointer is dereferenced.
  ASSERT_TRUE(row);
  EXPECT_EQ(json::serialize(*row), R"({"Currency":"uSdT","n":1})");
  EXPECT_EQ(find_lbank_usdt_row(json::parse(R"([{"Currency":"USD"}])").get_array()), nullptr);
}

// Zeros are cut only behind a decimal point, and the point goes with the last of them: "5.000"
// gives "5", while "100" stays whole. A text of nothing but a point and zeros ends up empty.
TEST(AccountRows, TrimDecimalZeros) {
  const std::pair<const char*, const char*> rows[] = {
      {"0.0100", "0.01"}, {"5.000", "5"}, {"10", "10"}, {"100", "100"}, {"0.0", "0"}, {".000", ""}, {"", ""},
      {"1.50", "1.5"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(trim_decimal_zeros(in), out) << in;
}

}  // namespace
