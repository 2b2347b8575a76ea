// The direct clients' order requests, byte for byte: a change of a field's
// name or kind is a request the venue reads otherwise. (The JSON writer
// sorts the members.)
#include "trade/orders/direct_orders.h"

#include "shell/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row holds a finished text from a builder and the literal it must equal. Binance builders
// give query strings, whose fields keep the builder's order; Bybit and LBank give JSON. LBank's
// builders return a value, so write_json turns it into text first.
TEST(DirectOrders, EachRequestIsTheTextTheVenueExpects) {
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  };
  std::string limit;
  write_binance_limit_query(limit, "BTCUSDT", true, "63000.5", "0.025");
  // Starts non-empty to show that the writer adds to the caller's string and does not clear it;
  // the "x" must still lead the result.
  std::string appended = "x";
  write_binance_limit_query(appended, "ETHUSDT", false, "1", "2");
  // The flag changes meaning between builders. In a limit order true means buy; in a close it
  // means the position is long, so true gives SELL, or Direction "1" at LBank. LBank's Price is a
  // JSON number and its Volume a string, and a price that cannot be read, such as "abc", becomes
  // 0.0 instead of an error.
  const Case cases[] = {
      {"binance limit", limit, "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63000.5&quantity=0.025"},
      {"binance limit appends", appended, "xsymbol=ETHUSDT&side=SELL&type=LIMIT&timeInForce=GTC&price=1&quantity=2"},
      {"binance cancel", binance_cancel_query("BTCUSDT", "5001"), "symbol=BTCUSDT&orderId=5001"},
      {"binance close of a long", binance_close_query("BTCUSDT", true, "0.025"),
       "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.025&reduceOnly=true"},
      {"binance close of a short", binance_close_query("BTCUSDT", false, "1"),
       "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=1&reduceOnly=true"},
      {"binance leverage", binance_leverage_query("BTCUSDT", 20), "symbol=BTCUSDT&leverage=20"},
      {"bybit cancel", bybit_cancel_body("BTCUSDT", "ab-1"),
       R"({"category":"linear","orderId":"ab-1","symbol":"BTCUSDT"})"},
      {"bybit leverage", bybit_leverage_body("BTCUSDT", 7),
       R"({"buyLeverage":"7","category":"linear","sellLeverage":"7","symbol":"BTCUSDT"})"},
      {"lbank limit", write_json(lbank_limit_order_body("BTCUSDT", false, "63000.5", "0.025")),
       R"({"Direction":"1","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"0",)"
       R"("OrderPriceType":"0","OrderType":"0","Price":63000.5,"Volume":"0.025","orderProportion":"0.0000"})"},
      {"lbank limit with a price that does not read", write_json(lbank_limit_order_body("X", true, "abc", "1")),
       R"({"Direction":"0","ExchangeID":"Exchange","InstrumentID":"X","OffsetFlag":"0",)"
       R"("OrderPriceType":"0","OrderType":"0","Price":0.0,"Volume":"1","orderProportion":"0.0000"})"},
      {"lbank cancel", write_json(lbank_cancel_body("77")), R"({"ActionFlag":"1","OrderSysID":"77"})"},
      {"lbank close of a long", write_json(lbank_close_body("BTCUSDT", true, "2")),
       R"({"Direction":"1","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"1",)"
       R"("OrderPriceType":"4","OrderType":"1","PosiDirection":"0","Volume":"2"})"},
      {"lbank leverage", write_json(lbank_leverage_body("BTCUSDT", 10)),
       R"({"instrumentID":"BTCUSDT","longLeverage":10,"shortLeverage":10})"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and `what` names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Bybit orders are built as a struct, so the fields are checked one by one. The limit order passes
// on the caller's last argument as reduce_only.
TEST(DirectOrders, BybitOrdersTakeTheSideAndKindOfTheirAction) {
  const BybitOrder limit = bybit_limit_order("BTCUSDT", false, "63000.5", "0.5", true);
  EXPECT_EQ(limit.side, "Sell");
  EXPECT_EQ(limit.order_type, "Limit");
  EXPECT_EQ(limit.price, "63000.5");
  EXPECT_EQ(limit.time_in_force, "GTC");
  EXPECT_TRUE(limit.reduce_only);
  // false means a short position here, which is closed by buying. In the limit call above, false
  // meant sell.
  const BybitOrder close = bybit_close_order("BTCUSDT", false, "0.5");
  EXPECT_EQ(close.side, "Buy");
  EXPECT_EQ(close.order_type, "Market");
  // A market close leaves price and time in force empty, and sets reduce_only by itself, with no
  // argument for it.
  EXPECT_TRUE(close.price.empty());
  EXPECT_TRUE(close.time_in_force.empty());
  EXPECT_TRUE(close.reduce_only);
}

}  // namespace
