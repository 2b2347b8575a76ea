// The order-row tests over rows shaped as the venues send them: exact words,
// the member read only after the first passed, numbers that are not texts.
#include "trade/reads/order_rows.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <string>

namespace {

using Test = std::function<bool(const boost::json::value&)>;

// One line of the table below. The cases are filled by position, so reordering these fields or
// putting a new one in the middle would break or silently shift the initializers in the table.
struct Case {
  // Takes no part in the check. It goes into the failure trace, so it should tell one case from
  // its neighbours.
  const char* name;
  // Held as a std::function because the table mixes plain predicates, given by name, with lambdas
  // that carry a captured argument, which a bare function pointer could not hold. A name with
  // several overloads could not be stored here without a cast.
  Test test;
  // JSON text, parsed when the case runs. It has to be valid JSON even where the row is meant to
  // be refused, so the not-a-number case is the quoted text "nan", since JSON has no such number.
  const char* row;
  // The exact answer expected from the predicate, not a verdict on the row: for the entrustedList
  // cases true means that the list holds nothing.
  bool want;
};

// Binds the category so that the two-argument predicate fits the one-argument Test. The table uses
// it to ask about the same row twice: {"category":"SPOT","orderType":"limit"} must be refused for
// "USDT-FUTURES" and accepted for "SPOT". "SPOTX" asked for "SPOT" shows that a matching prefix is
// not enough.
Test unified(const char* category) {
  // The pointer is captured by value, since a reference to the parameter would dangle once this
  // function returns. The characters themselves are not copied, so they must outlive the Test; the
  // string literals passed below do.
  return [category](const boost::json::value& row) { return is_bitget_unified_limit_row(row, category); };
}

// Binds the lower bound, in milliseconds since the Unix epoch. The bound itself counts as updated:
// 1700000000000 passes and 1699999999999 does not. That bound is 2023-11-14T22:13:20Z, so the date
// text ending in 22:13:21Z lies one second after it and passes too.
Test updated_since(std::int64_t bound) {
  // The bound is copied into the lambda, so the returned Test stays valid after the parameter is
  // gone.
  return [bound](const boost::json::value& row) { return is_updated_since(row, bound); };
}

// Accepted words stand beside near misses: other case, a trailing blank, a longer word, another
// member name or another JSON type. When a predicate changes, the near misses show whether it has
// become too loose. Suffix rules are pinned at their shortest match: "-limit" passes while "limit"
// fails, and "-PERP" passes while "PERP" fails.
TEST(OrderRows, EachTestTakesOnlyItsVenuesWords) {
  // The predicates differ in what they do with odd input, so one's rule can't be carried over to
  // another. For MEXC 1.9 passes like 1, while 3, an absent member and 1e30, which exceeds a
  // 64-bit integer, fail. For Bitunix spot the number 2 is refused, also as 2.0 or "2", but 2.5
  // and an absent member pass. For GRVT just the boolean true refuses; the text "true" passes.
  // Bitfinex rows are arrays with the symbol at index 3 and the type at index 8, so the
  // seven-element row fails.
  const Case cases[] = {
      // One member against one literal.
      {"Bybit Limit", is_bybit_limit_row, R"({"orderType":"Limit"})", true},
      {"Bybit limit", is_bybit_limit_row, R"({"orderType":"limit"})", false},
      {"Bitget limit", is_bitget_limit_row, R"({"orderType":"limit","side":"buy"})", true},
      {"Bitget LIMIT", is_bitget_limit_row, R"({"orderType":"LIMIT"})", false},
      {"Bitget post_only", is_bitget_limit_row, R"({"orderType":"post_only"})", false},
      {"XT LIMIT", is_xt_limit_row, R"({"orderType":"LIMIT"})", true},
      {"XT LIMIT and a blank", is_xt_limit_row, R"({"orderType":"LIMIT "})", false},
      {"Kraken Futures lmt", is_kraken_futures_limit_row, R"({"orderType":"lmt"})", true},
      {"Kraken Futures LMT", is_kraken_futures_limit_row, R"({"orderType":"LMT"})", false},
      {"Kraken Futures stp", is_kraken_futures_limit_row, R"({"orderType":"stp"})", false},
      {"OKX limit", is_okx_limit_row, R"({"ordType":"limit"})", true},
      {"OKX post_only", is_okx_limit_row, R"({"ordType":"post_only"})", false},
      {"OKX reads ordType, not orderType", is_okx_limit_row, R"({"orderType":"limit"})", false},
      {"Phemex Limit", is_phemex_limit_row, R"({"ordType":"Limit"})", true},
      {"Phemex limit", is_phemex_limit_row, R"({"ordType":"limit"})", false},
      {"KuCoin limit", is_kucoin_limit_row, R"({"type":"limit"})", true},
      {"KuCoin market", is_kucoin_limit_row, R"({"type":"market"})", false},
      {"Binance-family LIMIT", is_binance_limit_row, R"({"type":"LIMIT"})", true},
      {"Binance-family STOP_LIMIT", is_binance_limit_row, R"({"type":"STOP_LIMIT"})", false},
      {"Upbit limit", is_upbit_limit_row, R"({"ord_type":"limit"})", true},
      {"Upbit price", is_upbit_limit_row, R"({"ord_type":"price"})", false},
      {"OrangeX limit", is_orangex_limit_row, R"({"order_type":"limit"})", true},
      {"OrangeX LIMIT", is_orangex_limit_row, R"({"order_type":"LIMIT"})", false},
      {"HTX futures limit", is_htx_futures_limit_row, R"({"order_price_type":"limit"})", true},
      {"HTX futures post_only", is_htx_futures_limit_row, R"({"order_price_type":"post_only"})", false},
      {"a number never passes a text test", is_binance_limit_row, R"({"type":1})", false},
      {"an absent member", is_okx_limit_row, R"({})", false},
      {"a row that is no object", is_okx_limit_row, R"(["limit"])", false},
      {"null", is_kucoin_limit_row, R"({"type":null})", false},

      // Tests of other forms.
      {"Kraken spot descr", is_kraken_spot_limit_row, R"({"descr":{"ordertype":"limit","pair":"XBTUSD"}})", true},
      {"Kraken spot market", is_kraken_spot_limit_row, R"({"descr":{"ordertype":"market"}})", false},
      {"Kraken spot descr as a text", is_kraken_spot_limit_row, R"({"descr":"limit"})", false},
      {"HTX spot buy-limit", is_htx_spot_limit_row, R"({"type":"buy-limit"})", true},
      {"HTX spot sell-stop-limit", is_htx_spot_limit_row, R"({"type":"sell-stop-limit"})", true},
      {"HTX spot buy-limit-maker", is_htx_spot_limit_row, R"({"type":"buy-limit-maker"})", false},
      {"HTX spot buy-ioc", is_htx_spot_limit_row, R"({"type":"buy-ioc"})", false},
      {"HTX spot the 5-byte limit", is_htx_spot_limit_row, R"({"type":"limit"})", false},
      {"HTX spot exactly -limit", is_htx_spot_limit_row, R"({"type":"-limit"})", true},
      {"WhiteBIT limit", is_whitebit_limit_row, R"({"type":"limit"})", true},
      {"WhiteBIT margin_limit", is_whitebit_limit_row, R"({"type":"margin_limit"})", true},
      {"WhiteBIT stop limit waits for its trigger", is_whitebit_limit_row, R"({"type":"stop limit"})", false},
      {"WhiteBIT margin_stop_limit", is_whitebit_limit_row, R"({"type":"margin_stop_limit"})", false},
      {"WhiteBIT LIMIT", is_whitebit_limit_row, R"({"type":"LIMIT"})", false},
      {"WhiteBIT a number", is_whitebit_limit_row, R"({"type":5})", false},
      {"MEXC 1", is_mexc_limit_row, R"({"orderType":1})", true},
      {"MEXC the text 1", is_mexc_limit_row, R"({"orderType":"1"})", true},
      {"MEXC 2, post-only", is_mexc_limit_row, R"({"orderType":2})", true},
      {"MEXC 1.9", is_mexc_limit_row, R"({"orderType":1.9})", true},
      {"MEXC 0", is_mexc_limit_row, R"({"orderType":0})", false},
      {"MEXC 3", is_mexc_limit_row, R"({"orderType":3})", false},
      {"MEXC 5", is_mexc_limit_row, R"({"orderType":5})", false},
      {"MEXC absent", is_mexc_limit_row, R"({})", false},
      {"MEXC the text limit", is_mexc_limit_row, R"({"orderType":"limit"})", false},
      {"MEXC nan", is_mexc_limit_row, R"({"orderType":"nan"})", false},
      {"MEXC past the 64-bit range", is_mexc_limit_row, R"({"orderType":1e30})", false},
      {"Bitunix spot 2 is skipped", is_bitunix_spot_limit_row, R"({"orderType":2})", false},
      {"Bitunix spot 2.0", is_bitunix_spot_limit_row, R"({"orderType":2.0})", false},
      {"Bitunix spot the text 2", is_bitunix_spot_limit_row, R"({"orderType":"2"})", false},
      {"Bitunix spot 1", is_bitunix_spot_limit_row, R"({"orderType":1})", true},
      {"Bitunix spot 2.5", is_bitunix_spot_limit_row, R"({"orderType":2.5})", true},
      {"Bitunix spot absent", is_bitunix_spot_limit_row, R"({})", true},
      {"GRVT absent is_market", is_grvt_limit_row, R"({})", true},
      {"GRVT false", is_grvt_limit_row, R"({"is_market":false})", true},
      {"GRVT the text true", is_grvt_limit_row, R"({"is_market":"true"})", true},
      {"GRVT null", is_grvt_limit_row, R"({"is_market":null})", true},
      {"GRVT true", is_grvt_limit_row, R"({"is_market":true})", false},
      {"Crypto.com BTCUSD-PERP", is_cdc_perp_limit_row, R"({"order_type":"LIMIT","instrument_name":"BTCUSD-PERP"})",
       true},
      {"Crypto.com exactly -PERP", is_cdc_perp_limit_row, R"({"order_type":"LIMIT","instrument_name":"-PERP"})", true},
      {"Crypto.com PERP", is_cdc_perp_limit_row, R"({"order_type":"LIMIT","instrument_name":"PERP"})", false},
      {"Crypto.com a spot pair is no perpetual", is_cdc_perp_limit_row,
       R"({"order_type":"LIMIT","instrument_name":"BTC_USDT"})", false},
      {"Crypto.com a market perpetual", is_cdc_perp_limit_row,
       R"({"order_type":"MARKET","instrument_name":"BTCUSD-PERP"})", false},
      {"Crypto.com spot BTC_USDT", is_cdc_spot_limit_row, R"({"order_type":"LIMIT","instrument_name":"BTC_USDT"})",
       true},
      {"Crypto.com spot BTCUSD-PERP", is_cdc_spot_limit_row,
       R"({"order_type":"LIMIT","instrument_name":"BTCUSD-PERP"})", false},
      {"Bitfinex derivatives", is_bitfinex_derivatives_limit_row, R"([1,null,1,"tBTCF0:USTF0",1,1,0.1,0.1,"LIMIT"])",
       true},
      {"Bitfinex EXCHANGE LIMIT", is_bitfinex_derivatives_limit_row,
       R"([1,null,1,"tBTCF0:USTF0",1,1,0.1,0.1,"EXCHANGE LIMIT"])", false},
      {"Bitfinex a spot symbol", is_bitfinex_derivatives_limit_row, R"([1,null,1,"tBTCUST",1,1,0.1,0.1,"LIMIT"])",
       false},
      {"Bitfinex fewer than 9 elements", is_bitfinex_derivatives_limit_row, R"([1,null,1,"tBTCF0:USTF0",1,1,0.1])",
       false},
      {"Bitfinex an object", is_bitfinex_derivatives_limit_row, R"({"3":"tBTCF0:USTF0","8":"LIMIT"})", false},
      {"Bitget unified USDT-FUTURES", unified("USDT-FUTURES"), R"({"category":"USDT-FUTURES","orderType":"limit"})",
       true},
      {"Bitget unified SPOT asked for futures", unified("USDT-FUTURES"), R"({"category":"SPOT","orderType":"limit"})",
       false},
      {"Bitget unified futures asked for SPOT", unified("SPOT"), R"({"category":"USDT-FUTURES","orderType":"limit"})",
       false},
      {"Bitget unified SPOT", unified("SPOT"), R"({"category":"SPOT","orderType":"limit"})", true},
      {"Bitget unified a longer category", unified("SPOT"), R"({"category":"SPOTX","orderType":"limit"})", false},
      {"Bitget unified market", unified("SPOT"), R"({"category":"SPOT","orderType":"market"})", false},
      {"Bitget unified no category", unified("SPOT"), R"({"orderType":"limit"})", false},

      // Outside the open-order readers.
      {"entrustedList null", is_bitget_order_list_empty, R"({"entrustedList":null})", true},
      {"entrustedList empty", is_bitget_order_list_empty, R"({"entrustedList":[]})", true},
      {"no entrustedList", is_bitget_order_list_empty, R"({})", false},
      {"entrustedList with a row", is_bitget_order_list_empty, R"({"entrustedList":[{}]})", false},
      {"entrustedList an object", is_bitget_order_list_empty, R"({"entrustedList":{}})", false},
      {"entrustedList a text", is_bitget_order_list_empty, R"({"entrustedList":""})", false},
      {"updated at the bound", updated_since(1700000000000), R"({"updatedDate":"1700000000000"})", true},
      {"updated before the bound", updated_since(1700000000000), R"({"updatedDate":1699999999999})", false},
      {"updated after the bound, a date text", updated_since(1700000000000),
       R"({"updatedDate":"2023-11-14T22:13:21Z"})", true},
      {"no updatedDate reads 0", updated_since(1), R"({})", false},
      {"a plain coin", is_plain_coin, R"({"coin":"BTC"})", true},
      {"a spot index", is_plain_coin, R"({"coin":"@107"})", false},
      {"a pair", is_plain_coin, R"({"coin":"PURR/USDC"})", false},
      {"no coin", is_plain_coin, R"({})", true},
  };
  // The cases share no state, so their order is free and a new one needs no count updated. The
  // reference avoids copying the std::function in each case.
  for (const Case& c : cases) {
    // Every mismatch is reported from the same EXPECT line, so without this trace the output would
    // not say which case failed. It must stay inside the loop body: the trace ends with its scope,
    // and each pass then shows its own name alone.
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, so one run lists
    // them all. Malformed row text is different: parse throws, which leaves the loop and fails the
    // test with the later cases not run. The parsed value is a temporary that lives until the
    // comparison's argument has been evaluated, long enough for a predicate taking it by reference
    // and returning a bool.
    EXPECT_EQ(c.test(boost::json::parse(c.row)), c.want);
  }
}

}  // namespace
