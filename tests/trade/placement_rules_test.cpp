// The pure rules of order placement: coins to contracts, side words, scaled
// integers, the texts an order may carry, the id of each venue's reply, the
// Hyperliquid number rules and action bytes, and Bitget's two order forms.
#include "shell/codec.h"
#include "shell/json_writer.h"
#include "shell/log.h"
#include "trade/sign/hl/hl_value.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/lighter_tx.h"
#include "trade/orders/placement/order_build.h"
#include "trade/placement_support.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using placement_test::LanguageScope;
using testing::HasSubstr;

// Builds a session for one venue with placeholder credentials. A failed creation is reported with
// EXPECT, because ASSERT cannot be used in a function that returns a value, so the test goes on
// with whatever pointer came back. The tests fill the session's tables themselves, which keeps the
// rules under test free of any network.
SessionPtr bare_session(std::string_view venue_id) {
  SessionPtr s = new_futures_session(venue_id, "k", "s", "p");
  EXPECT_TRUE(s) << venue_id;
  return s;
}

// Puts quotes around a present id so that a failure message and a comparison can tell an empty id
// from no id: OrderId("") gives two quote marks, an unset one gives the bare word none.
std::string id_text(const OrderId& id) { return id ? "\"" + *id + "\"" : "none"; }

// ---------------------------------------------------------------------------
// Coins to contracts

TEST(ContractQuantity, ExactBinaryValueRoundedHalfToEven) {
  SessionPtr s = bare_session("okx_swap");
  struct Row {
    const char* name;
    double size;
    std::int64_t decimals;
    double coins;
    const char* text;
    // The integer count follows the already rounded text, not the raw quotient. 2.5 at 0 decimals
    // is written "2" and counts as 2, while 25 / 10 at one decimal is written "2.5" and then
    // rounds away from zero to 3.
    std::int64_t whole;
  };
  // Ties are judged on the stored double, not on the decimal as typed. 0.125 is exact in binary,
  // so two decimals is a true tie and goes to the even 0.12. 1.005 is stored slightly below
  // itself, so it is no tie and gives 1.00. 0.3 / 0.1 comes out just under 3, and rounding to two
  // decimals brings back 3.00 where cutting would give 2.99. The 1e20 row shows that the text
  // keeps all digits while the integer stops at the int64 maximum.
  const Row rows[] = {
      {"0.015 / 0.001 at 0 decimals", 0.001, 0, 0.015, "15", 15},
      {"0.3 / 0.1 is stored below 3", 0.1, 2, 0.3, "3.00", 3},
      {"1.5 at 3 decimals", 1.0, 3, 1.5, "1.500", 2},
      {"0.125 is a tie: to even", 1.0, 2, 0.125, "0.12", 0},
      {"2.5 is a tie: to even", 1.0, 0, 2.5, "2", 2},
      {"3.5 is a tie: to even", 1.0, 0, 3.5, "4", 4},
      {"1.005 is stored below the tie", 1.0, 2, 1.005, "1.00", 1},
      {"0.123 / 0.01", 0.01, 0, 0.123, "12", 12},
      {"25 / 10 at one decimal: whole contracts round apart", 10, 1, 25, "2.5", 3},
      {"0.5 / 0.01 at 0 decimals", 0.01, 0, 0.5, "50", 50},
      {"0.5 / 0.01 at 8 decimals", 0.01, 8, 0.5, "50.00000000", 50},
      {"no exponent for small values", 1.0, 10, 1e-7, "0.0000001000", 0},
      {"no exponent for large values", 1.0, 0, 1e20, "100000000000000000000", std::numeric_limits<std::int64_t>::max()},
      {"a contract size of 0 writes 0", 0, 2, 1.0, "0.00", 0},
      {"negative decimals count as 0", 1.0, -3, 7.25, "7", 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Replaces the whole table, so SYM carries only this row's decimals and contract size.
    s->contract_specs.set({{"SYM", ContractSpec{r.decimals, r.size}}});
    EXPECT_EQ(format_contract_qty(*s, "SYM", r.coins), r.text);
    // fmt writes the shortest text that reads back as the same double, so order_basics starts from
    // the same value as the direct call above. It also means that 1e-07 and 1e+20 arrive in
    // exponent form and must be understood as quantities.
    const OrderBasics b = order_basics(*s, "SYM", "1", fmt::format("{}", r.coins), 0, true);
    EXPECT_EQ(b.contracts, r.text);
    EXPECT_EQ(b.whole, r.whole);
  }

  // A symbol the table lacks: 8 decimals of size 1, and no contract entry for the
  // venues to refuse on.
  EXPECT_EQ(format_contract_qty(*s, "OTHER", 0.1), "0.10000000");
  // 0.5 has an exact binary form and 0.1 has not; both must come out clean at the 8 default
  // decimals.
  EXPECT_EQ(format_contract_qty(*s, "OTHER", 0.5), "0.50000000");
  // The quantity still gets a text when the symbol is unknown, so the missing contract entry is
  // the only sign of it. A venue branch that needs the real contract size has to test this field
  // and not the text.
  EXPECT_FALSE(order_basics(*s, "OTHER", "1", "0.5", 0, true).contract);

  // A quantity that is no number counts as 0 coins.
  s->contract_specs.set({{"SYM", ContractSpec{2, 1.0}}});
  // The text must be a number as a whole. "1,5" gives 0 and not 1, so a decimal comma is not
  // quietly read as a smaller order.
  for (const char* q : {"abc", "", "1,5"}) {
    SCOPED_TRACE(q);
    const OrderBasics b = order_basics(*s, "SYM", "1", q, 0, true);
    EXPECT_EQ(b.contracts, "0.00");
    EXPECT_EQ(b.whole, 0);
  }

  // Up to 65535 decimals, written out in full; more are clamped.
  EXPECT_EQ(fixed_decimal_text(1.0, 65535).size(), 2u + 65535u);
  // The length is "1." plus 65535 digits; asking for 70000 decimals gives the same length, which
  // shows the clamp.
  EXPECT_EQ(fixed_decimal_text(1.0, 70000).size(), 2u + 65535u);
  // Negative zero loses its sign, since "-0.0" would otherwise reach the order text.
  EXPECT_EQ(fixed_decimal_text(-0.0, 1), "0.0");
  // A NaN is written as zero and not as the word nan, so the result is a decimal text for this
  // input as well.
  EXPECT_EQ(fixed_decimal_text(std::nan(""), 1), "0.0");
}

TEST(ContractQuantity, WholeContractsRoundHalfAwayAndSaturate) {
  struct Row {
    double v;
    std::int64_t want;
  };
  // 0.49999999999999994 is the largest double below one half. Adding 0.5 and cutting would give 1,
  // because the sum itself rounds up to 1.0, so the row rules that shortcut out. The 1e19 and
  // infinity rows need a range check before the cast, since converting a double outside the int64
  // range is undefined behaviour in C++.
  const Row rows[] = {{2.5, 3},
                      {-2.5, -3},
                      {0.5, 1},
                      {0.49999999999999994, 0},
                      {std::nan(""), 0},
                      {1e19, std::numeric_limits<std::int64_t>::max()},
                      {-1e19, std::numeric_limits<std::int64_t>::min()},
                      {INFINITY, std::numeric_limits<std::int64_t>::max()}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(round_half_away(r.v), r.want);
  }
}

TEST(ContractQuantity, CoinmContractsAndTheirMinimum) {
  // BTC contracts are worth 100 USD, every other COIN-M contract 10.
  SessionPtr s = bare_session("binance_coinm");
  // The builder is taken from the route table and not called by name, so the table entry for
  // COIN-M is tested along with the arithmetic.
  const BuildCall build = order_route(Venue::binance_coinm).build;
  // The rest of the test calls through this value, so an empty builder has to stop it here.
  ASSERT_TRUE(build);
  struct Row {
    const char* symbol;
    const char* price;
    const char* qty;
    const char* query;  // nullptr: refused
    const char* error;
  };
  // Contracts are coins times price divided by the contract's dollar worth, rounded half away.
  // 0.001 BTC at 50000 is $50, or 0.5 contracts, which becomes 1; 0.0009 is $45, or 0.45, which
  // becomes 0 and is refused. For ETH, 0.004 at 2000 is $8, or 0.8, giving 1, while 0.002 is $4,
  // or 0.4, giving 0. The bare symbol BTC is divided by 10 and not 100: 50000 / 10 = 5000.
  const Row rows[] = {
      {"BTCUSD_PERP", "50000", "0.001", "symbol=BTCUSD_PERP&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=50000",
       nullptr},
      {"BTCUSD_PERP", "50000", "0.0009", nullptr, "на COIN-M минимум 1 контракт = $100"},
      {"ETHUSD_PERP", "2000", "0.004", "symbol=ETHUSD_PERP&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=2000",
       nullptr},
      {"ETHUSD_PERP", "2000", "0.002", nullptr, "на COIN-M минимум 1 контракт = $10"},
      {"BTC", "50000", "1", "symbol=BTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=5000&price=50000", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.symbol) + " " + r.qty);
    // No contract specs are set in this test: the COIN-M count comes from price and quantity
    // alone, and the expected queries hold although order_basics finds no entry for the symbol.
    const OrderBasics b = order_basics(*s, r.symbol, r.price, r.qty, 0, true);
    Result<VenueCall> call = build(*s, b);
    // A refusal must come back as an error and not as a call with quantity=0. The continue keeps
    // the checks below from reading a call that does not exist.
    if (!r.query) {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error(), r.error);
      continue;
    }
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->method, "POST");
    EXPECT_EQ(call->path, "/dapi/v1/order");
    EXPECT_EQ(call->query, r.query);
    EXPECT_EQ(call->body, "");
  }
  // Declared after the loop because the rows above expect the Russian texts. From here to the end
  // of the test the same refusal has to come out in English.
  LanguageScope english(true);
  Result<VenueCall> refused = build(*s, order_basics(*s, "ETHUSD_PERP", "2000", "0.002", 0, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "COIN-M minimum is 1 contract = $10");
}

// In hedge mode an order must say which side it belongs to. The rule closes before it opens: a buy
// goes to the short side if a short is held and otherwise to the long side, and a sell does the
// mirror image.
TEST(HedgeSide, FromTheHeldSideOnly) {
  SessionPtr s = bare_session("weex_usdt");
  // The first number of a holding is the long size and the second the short size. ODD holds a
  // negative size and a NaN, and neither may count as a held side.
  s->side_holdings.set({{"BOTH", SideHolding{2, 1}},
                        {"NONE", SideHolding{0, 0}},
                        {"LONGONLY", SideHolding{3, 0}},
                        {"SHORTONLY", SideHolding{0, 3}},
                        {"ODD", SideHolding{-1, std::nan("")}}});
  struct Row {
    const char* symbol;
    const char* buy;
    const char* sell;
  };
  // With both sides held, a buy reduces the short and a sell reduces the long. With only a long, a
  // buy adds to it and a sell reduces it, so both answers are LONG. A symbol absent from the table
  // and one held at zero behave alike: a buy opens LONG and a sell opens SHORT.
  const Row rows[] = {{"BOTH", "SHORT", "LONG"},      {"NONE", "LONG", "SHORT"},  {"LONGONLY", "LONG", "LONG"},
                      {"SHORTONLY", "SHORT", "SHORT"}, {"MISSING", "LONG", "SHORT"}, {"ODD", "LONG", "SHORT"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.symbol);
    EXPECT_EQ(hedge_position_side(*s, r.symbol, true), r.buy);
    EXPECT_EQ(hedge_position_side(*s, r.symbol, false), r.sell);
  }
}

// The conversion works on the digits of the text, so no binary rounding gets in: 65000.1 at 9
// digits is exactly 65000100000000. Zero is the answer both for a true zero and for a text that
// cannot be used, so a caller that must tell them apart has to look at the text itself.
TEST(ScaledInteger, CutNotRoundedAndBadFormsGiveZero) {
  struct Row {
    const char* text;
    std::uint32_t digits;
    std::uint64_t want;
  };
  // Digits past the scale are dropped: 1.23456789012 at 9 digits keeps 1.234567890 and gives
  // 1234567890, and 7.9 at 0 digits gives 7. A leading plus is accepted, but a minus gives 0
  // because the result is unsigned. The limit applies after scaling: 1844674407370955161.6 fits on
  // its own, yet one digit of scale makes it 2^64, one past the largest uint64.
  const Row rows[] = {
      {"0.5", 9, 500000000},
      {"65000.1", 9, 65000100000000},
      {"65000.5", 9, 65000500000000},
      {"1.23456789012", 9, 1234567890},
      {"12", 3, 12000},
      {"7.9", 0, 7},
      {".5", 2, 50},
      {"", 9, 0},
      {"0.0", 9, 0},
      {"+1.5", 1, 15},
      {"-1.5", 2, 0},
      {"1e-3", 9, 0},
      {"1.2.3", 2, 0},
      {"18446744073709551615", 0, 18446744073709551615u},
      {"18446744073709551616", 0, 0},
      {"1844674407370955161.6", 1, 0},  // 2^64 after the scaling
      {"+", 3, 0},
      {"-", 0, 0},
      {"0007", 0, 7},
      {" 1", 0, 0},
      {"1 ", 0, 0},
      {"1", 4000000000u, 0},  // the padding overflows
      {"0", 4000000000u, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " @" + std::to_string(r.digits));
    EXPECT_EQ(decimal_to_scaled_int_text(r.text, r.digits), r.want);
  }
}

TEST(OrderValues, OnlyPlainSymbolsAndDecimalsAndAPositivePrice) {
  struct Row {
    const char* symbol;
    const char* price;
    const char* qty;
    const char* bad;  // the text named by the refusal; nullptr: accepted
  };
  // The values end up in query texts such as COIN-M's, where an ampersand begins another
  // parameter, so the accepted characters are kept narrow. Symbols may hold letters, digits, a
  // dash, an underscore or a colon, as in tBTCF0:USTF0. Numbers need digits on both sides of the
  // point and no sign, exponent or blank, so "1e3" and "1." are refused although many parsers
  // would read them.
  const Row rows[] = {
      {"BTC-USDT", "43567.5", "0.015", nullptr},
      {"tBTCF0:USTF0", "1", "2", nullptr},
      {"btc_usdt", "0.0001", "100", nullptr},
      {"BTC&side=SELL", "1", "1", "BTC&side=SELL"},
      {"BTC/USDT", "1", "1", "BTC/USDT"},
      {"BTC..USDT", "1", "1", "BTC..USDT"},
      {"", "1", "1", ""},
      {"BTC", "1&side=SELL", "1", "1&side=SELL"},
      {"BTC", "1.", "1", "1."},
      {"BTC", ".5", "1", ".5"},
      {"BTC", "1.2.3", "1", "1.2.3"},
      {"BTC", "-1", "1", "-1"},
      {"BTC", "1e3", "1", "1e3"},
      {"BTC", "0", "1", "0"},
      {"BTC", "0.000", "1", "0.000"},
      {"BTC", " 1", "1", " 1"},
      {"BTC", "1", "1&price=2", "1&price=2"},
      {"BTC", "1", "", ""},
      {"BTC", "1", "+1", "+1"},
      {"BTC", "1", "0", nullptr},  // a zero size is the venue branch's refusal
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.symbol) + " " + r.price + " " + r.qty);
    // Price and quantity are checked for form alike, but only the price must also be above zero.
    Result<> ok = check_order_values(r.symbol, r.price, r.qty);
    if (!r.bad) {
      EXPECT_TRUE(ok) << ok.error();
      continue;
    }
    ASSERT_FALSE(ok);
    // The message quotes the offending text unchanged, blanks included, and an empty value shows
    // as an empty pair of quotes.
    EXPECT_EQ(ok.error(), fmt::format("недопустимое значение «{}»", r.bad));
  }
  LanguageScope english(true);
  // The English text differs in its quote marks as well as its words.
  Result<> refused = check_order_values("A&B", "1", "1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid value \"A&B\"");
}

// ---------------------------------------------------------------------------
// Ids

TEST(OrderIdRules, TheSmallRules) {
  // The last value lies above the int64 maximum and so is held as an unsigned integer, a separate
  // kind in Boost.JSON that an id reader has to handle by itself.
  const json::value text = "abc", empty = "", number = 123, big = std::uint64_t{18446744073709551615u};
  // This reader takes JSON strings only and keeps an empty one as a present, empty id. A number is
  // no id here, which is the rule behind the Bitget and BloFin rows that carry a numeric id and
  // expect none.
  EXPECT_EQ(opt_str_to_string(&text), "abc");
  EXPECT_EQ(opt_str_to_string(&empty), "");
  EXPECT_EQ(opt_str_to_string(&number), std::nullopt);
  EXPECT_EQ(opt_str_to_string(nullptr), std::nullopt);

  // This reader also takes integers and writes them out in full. A missing field or a boolean
  // gives a present but empty text, not an unset one, so nonempty_text is the step that can turn
  // that case into no id.
  EXPECT_EQ(order_id_text(&number), "123");
  EXPECT_EQ(order_id_text(&big), "18446744073709551615");
  EXPECT_EQ(order_id_text(nullptr), "");
  const json::value flag = true;
  EXPECT_EQ(order_id_text(&flag), "");

  EXPECT_EQ(nonempty_text(std::string("x")), "x");
  EXPECT_EQ(nonempty_text(std::string()), std::nullopt);
  EXPECT_EQ(nonempty_text(std::nullopt), std::nullopt);

  // An id is kept only while the order can still be resting on the book. The status must match
  // letter for letter.
  for (const char* status : {"NEW", "PARTIALLY_FILLED"}) {
    EXPECT_EQ(id_if_open_status(std::string("9"), json::parse(fmt::format(R"({{"status":"{}"}})", status))), "9");
  }
  // Anything but the two open words drops the id: a finished order, a lower-case spelling, a
  // missing or numeric status, or a reply that is not an object.
  for (const char* payload : {R"({"status":"FILLED"})", R"({"status":"EXPIRED"})", R"({"status":"new"})", "{}",
                              R"({"status":1})", "[]"}) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(id_if_open_status(std::string("9"), json::parse(payload)), std::nullopt);
  }
  // An open status does not rescue an empty id.
  EXPECT_EQ(id_if_open_status(std::string(), json::parse(R"({"status":"NEW"})")), std::nullopt);

  // Only the exact text 0x00 stands for no id. Other spellings of zero, such as 0x0 or 0X00, are
  // kept as they came, so this is a comparison of text and not of value.
  EXPECT_EQ(nonempty_non_zero_hex(std::string("0x00")), std::nullopt);
  for (const char* kept : {"0x0", "0x000", "0X00", "0x1a"}) EXPECT_EQ(nonempty_non_zero_hex(std::string(kept)), kept);
  EXPECT_EQ(nonempty_non_zero_hex(std::string()), std::nullopt);

  // The fallback is used only when no text is present. An empty text counts as present and stays
  // empty, which is how CoinW's {"value":""} yields an empty id and not the object written out as
  // JSON.
  EXPECT_EQ(or_json_text(std::string(), json::value(5)), "");
  EXPECT_EQ(or_json_text(std::nullopt, json::value(5)), "5");
  // A JSON string falls back to its bare content, without the quotes that a JSON writer would put
  // around it.
  EXPECT_EQ(or_json_text(std::nullopt, json::value("t")), "t");
}

TEST(OrderIdRules, AnIdHeldAsADoubleIsNoIdAndALogLine) {
  app_log().set_file(std::nullopt);
  // The log is shared by the whole process and may already hold lines from other tests, so only
  // the growth from here on is checked.
  const std::size_t before = app_log().lines().size();
  // Boost.JSON stores an integer too large for 64 bits as a double, which keeps about 17
  // significant digits. Writing it back would give a different id from the one the venue sent, so
  // no id is better than this one.
  const json::value huge = json::parse("123456789012345678901234");  // past 64 bits
  const json::value fraction = 12.5;
  EXPECT_EQ(order_id_text(&huge), std::nullopt);
  EXPECT_EQ(order_id_text(&fraction), std::nullopt);
  // The placement still counts as a success: the result holds a value, and that value is no id.
  // Reporting a failure here could suggest that no order was placed.
  EXPECT_EQ(read_order_id(Venue::gate_usdt, json::parse(R"({"id":1.5e20})")).value(), std::nullopt);
  const std::vector<std::string> lines = app_log().lines();
  // Three reads of a double, three lines. ASSERT guards the call to back() below as well as the
  // count.
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_THAT(lines.back(), HasSubstr("не целое число: не сохранён"));
}

TEST(OrderIdRules, KrakenSendStatus) {
  struct Row {
    const char* name;
    const char* payload;
    const char* id;     // nullptr: none
    const char* error;  // nullptr: success
  };
  // Only placed and partiallyFilled leave something on the book, so only they yield an id. A
  // filled order succeeds without one, even if the reply names it. Any other word is a refusal
  // that carries the word; when the status is missing or no text, the word is empty and the
  // message ends right after the colon and blank.
  const Row rows[] = {
      {"placed with a text id", R"({"sendStatus":{"status":"placed","order_id":"kr-1"}})", "kr-1", nullptr},
      {"partially filled, numeric id", R"({"sendStatus":{"status":"partiallyFilled","order_id":42}})", "42", nullptr},
      {"placed without an id", R"({"sendStatus":{"status":"placed"}})", nullptr, nullptr},
      {"placed with an empty id", R"({"sendStatus":{"status":"placed","order_id":""}})", nullptr, nullptr},
      {"filled: no id even with one", R"({"sendStatus":{"status":"filled","order_id":"kr-2"}})", nullptr, nullptr},
      {"refused for funds", R"({"sendStatus":{"status":"insufficientAvailableFunds"}})", nullptr,
       "ордер отклонён: insufficientAvailableFunds"},
      {"letter case counts", R"({"sendStatus":{"status":"Placed","order_id":"x"}})", nullptr, "ордер отклонён: Placed"},
      {"no sendStatus", R"({"result":"success"})", nullptr, "ордер отклонён: "},
      {"a status that is no text", R"({"sendStatus":{"status":1}})", nullptr, "ордер отклонён: "},
      {"not an object", "[1]", nullptr, "ордер отклонён: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result<OrderId> got = read_kraken_send_status(json::parse(r.payload));
    if (r.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), r.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    // Comparing through id_text keeps "placed with an empty id" honest: it must give none, and an
    // empty id would show up as a pair of quotes.
    EXPECT_EQ(id_text(*got), r.id ? fmt::format("\"{}\"", r.id) : "none");
  }
  LanguageScope english(true);
  Result<OrderId> refused = read_kraken_send_status(json::parse(R"({"sendStatus":{"status":"wouldCauseLiquidation"}})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "order rejected: wouldCauseLiquidation");
}

// Where each venue's id stands, one row per rule and its edge.
struct IdRow {
  const char* name;
  Venue venue;
  const char* payload;
  const char* id;     // nullptr: none
  const char* error;  // nullptr: success
};
// These rows serve two tests: the exact check of ids and errors, and the run over damaged replies,
// so a row added here is covered by both. A nullptr id means none, while "" means a present, empty
// id, which Bitget, OKX and KuCoin keep and Gate does not. For Gate, Bitfinex and Binance COIN-M a
// null reply is an error telling the user to check open orders, because it does not show whether
// the order was placed.
const IdRow kIdRows[] = {
    {"Bitget: a string id", Venue::bitget_usdt, R"({"orderId":"bg-1","clientOid":"c"})", "bg-1", nullptr},
    {"Bitget: a numeric id is none", Venue::bitget_usdt, R"({"orderId":123})", nullptr, nullptr},
    {"Bitget: an empty string is an empty id", Venue::bitget_usdt, R"({"orderId":""})", "", nullptr},
    {"OKX: the first row's ordId", Venue::okx_swap, R"([{"ordId":"okx-1","sCode":"0"},{"ordId":"okx-2"}])", "okx-1",
     nullptr},
    {"OKX: an empty string", Venue::okx_swap, R"([{"ordId":""}])", "", nullptr},
    {"OKX: not an array", Venue::okx_swap, R"({"ordId":"okx-1"})", nullptr, nullptr},
    {"OKX: an empty array", Venue::okx_swap, "[]", nullptr, nullptr},
    {"BloFin: the first row's orderId", Venue::blofin_usdt, R"([{"orderId":"bf-1"}])", "bf-1", nullptr},
    {"BloFin: a number", Venue::blofin_usdt, R"([{"orderId":7}])", nullptr, nullptr},
    {"HTX: order_id_str", Venue::htx_linear, R"({"order_id":1,"order_id_str":"1"})", "1", nullptr},
    {"HTX: only the number", Venue::htx_linear, R"({"order_id":1})", nullptr, nullptr},
    {"KuCoin: a string id", Venue::kucoin_usdt, R"({"orderId":"kc-1"})", "kc-1", nullptr},
    {"KuCoin: an empty string", Venue::kucoin_usdt, R"({"orderId":""})", "", nullptr},
    {"Gate: a numeric id", Venue::gate_usdt, R"({"id":12345,"status":"open"})", "12345", nullptr},
    {"Gate: an empty text is none", Venue::gate_usdt, R"({"id":""})", nullptr, nullptr},
    {"Gate: an empty reply is no placement", Venue::gate_usdt, "null", nullptr,
     "Gate: ответ биржи не прочитан — проверь открытые ордера"},
    {"BingX: order.orderId", Venue::bingx_swap, R"({"order":{"orderId":1735950529123455000}})",
     "1735950529123455000", nullptr},
    {"Bitunix", Venue::bitunix_usdt, R"({"orderId":"bx-1"})", "bx-1", nullptr},
    {"Phemex: orderID", Venue::phemex_usdt, R"({"orderID":"ph-1","orderId":"no"})", "ph-1", nullptr},
    {"WhiteBIT: a number", Venue::whitebit_usdt, R"({"orderId":4180284841})", "4180284841", nullptr},
    {"MEXC", Venue::mexc_usdt, R"({"orderId":"mx-1"})", "mx-1", nullptr},
    {"WEEX", Venue::weex_usdt, R"({"orderId":"wx-1"})", "wx-1", nullptr},
    {"ApexOmni: id", Venue::apex_usdt, R"({"id":"ap-1"})", "ap-1", nullptr},
    {"edgeX: orderId", Venue::edgex_perp, R"({"orderId":"ex-1"})", "ex-1", nullptr},
    {"OrangeX: order.order_id", Venue::orangex_usdt, R"({"order":{"order_id":"ox-1"}})", "ox-1", nullptr},
    {"Crypto.com: order_id", Venue::cdc_perp, R"({"order_id":"5755600460443882762","client_oid":"c"})",
     "5755600460443882762", nullptr},
    {"Bitfinex: [4][0][0]", Venue::bitfinex_perp,
     R"([1575289447641,"on-req",null,null,[[54321,null,1575289447641]],null,"SUCCESS","Submitting 1 orders."])", "54321",
     nullptr},
    {"Bitfinex: ERROR fails with element 7", Venue::bitfinex_perp,
     R"([1,"on-req",null,null,[],null,"ERROR","Invalid order: not enough margin"])", nullptr,
     "Invalid order: not enough margin"},
    {"Bitfinex: FAILURE without element 7", Venue::bitfinex_perp, R"([1,"on-req",null,null,null,null,"FAILURE"])",
     nullptr, ""},
    {"Bitfinex: no order list", Venue::bitfinex_perp, R"([1,"on-req",null,null,null,null,"SUCCESS","x"])", nullptr,
     nullptr},
    {"Bitfinex: an empty reply is no placement", Venue::bitfinex_perp, "null", nullptr,
     "Bitfinex: ответ биржи не прочитан — проверь открытые ордера"},
    {"Hyperliquid: resting oid", Venue::hyperliquid, R"({"statuses":[{"resting":{"oid":77}}]})", "77", nullptr},
    {"Hyperliquid: filled at once", Venue::hyperliquid, R"({"statuses":[{"filled":{"oid":78,"totalSz":"1"}}]})",
     nullptr, nullptr},
    {"Binance COIN-M: NEW", Venue::binance_coinm, R"({"orderId":22542179,"status":"NEW"})", "22542179", nullptr},
    {"Binance COIN-M: FILLED", Venue::binance_coinm, R"({"orderId":22542179,"status":"FILLED"})", nullptr, nullptr},
    {"Binance COIN-M: an empty reply is no placement", Venue::binance_coinm, "null", nullptr,
     "Binance COIN-M: ответ биржи не прочитан — проверь открытые ордера"},
    {"GRVT: 0x00 is none", Venue::grvt_perp, R"({"order_id":"0x00"})", nullptr, nullptr},
    {"GRVT: any other text", Venue::grvt_perp, R"({"order_id":"0x0"})", "0x0", nullptr},
    {"Kraken: placed", Venue::kraken_perp, R"({"result":"success","sendStatus":{"status":"placed","order_id":"k"}})",
     "k", nullptr},
    {"XT: the result is the id", Venue::xt_usdt, "\"387529580312345\"", "387529580312345", nullptr},
    {"XT: a numeric result", Venue::xt_usdt, "387529580312345", "387529580312345", nullptr},
    {"CoinW: value of an object", Venue::coinw_usdt, R"({"value":"cw-1"})", "cw-1", nullptr},
    {"CoinW: the payload itself", Venue::coinw_usdt, "9876", "9876", nullptr},
    {"Lighter: never an id", Venue::lighter_perp, R"({"code":200,"tx_hash":"ab"})", nullptr, nullptr},
};

TEST(OrderIdRules, TheVenueTable) {
  for (const IdRow& r : kIdRows) {
    SCOPED_TRACE(r.name);
    // The reader is picked by venue, so the same payload can mean different things:
    // {"orderId":123} is no id for Bitget, while WhiteBIT's numeric orderId is written out as
    // text.
    Result<OrderId> got = read_order_id(r.venue, json::parse(r.payload));
    if (r.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), r.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(id_text(*got), r.id ? fmt::format("\"{}\"", r.id) : "none");
  }
  // CoinW's close reply follows the same two shapes as its placement reply: an object with a value
  // field, or the bare payload itself.
  EXPECT_EQ(read_coinw_close_id(json::parse(R"({"value":"cl-1"})")), "cl-1");
  EXPECT_EQ(read_coinw_close_id(json::parse(R"({"value":""})")), "");  // the object's own text: empty
  EXPECT_EQ(read_coinw_close_id(json::parse("5")), "5");
}

// Every reader takes every one-node mutation of its fixtures without a crash.
TEST(OrderIdRules, EveryReaderTakesDamagedReplies) {
  // Counts the payloads visited. Without it the test would also pass if the mutation helper
  // produced nothing at all.
  std::size_t seen = 0;
  for (const IdRow& r : kIdRows) {
    // Damaged payloads are not kept to their own venue's reader: the CoinW and Kraken readers get
    // the mutations of all rows. Results are thrown away, since an error or no id is a fine answer
    // here and only a crash or an uncaught exception fails the test.
    instrument_cases::for_each_mutation(json::parse(r.payload), [&](const json::value& v) {
      ++seen;
      Result<OrderId> got = read_order_id(r.venue, v);
      (void)got;
      (void)read_coinw_close_id(v);
      (void)read_kraken_send_status(v);
    });
  }
  // One healthy reply per shape for the readers that run before an order is sent: nonce, last
  // trade, oracle price and worst price. All four readers are run on all the mutations, so they
  // also meet replies of the wrong shape.
  const char* fixtures[] = {
      R"({"code":200,"nonce":7})",
      R"({"order_book_details":[{"market_id":1,"last_trade_price":"200.5"}]})",
      R"({"code":"SUCCESS","data":[{"contractId":"10000001","oraclePrice":"3.0"}]})",
      R"({"data":{"worstPrice":"43567.5","bidOnePrice":"1"}})",
      R"({"worstPrice":43567.5})",
  };
  for (const char* f : fixtures) {
    instrument_cases::for_each_mutation(json::parse(f), [&](const json::value& v) {
      ++seen;
      (void)lighter_nonce(v);
      (void)lighter_last_trade_price(v);
      (void)edgex_oracle_price(v);
      (void)apex_worst_price(v);
    });
  }
  // The Hyperliquid reader takes the raw body and parses it itself, so each mutated value is
  // written back to text first. The damage is therefore in the structure, not in the JSON syntax.
  for (const char* f : {R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"error":"x"}]}}})",
                        R"({"status":"err","response":"Insufficient margin"})"}) {
    instrument_cases::for_each_mutation(json::parse(f), [&](const json::value& v) {
      ++seen;
      (void)read_hl_exchange_reply(200, write_json(v));
    });
  }
  // A floor and not an exact count, so that adding a fixture row does not break the test.
  EXPECT_GT(seen, 1000u);
}

// The one reader behind Lighter's last trade, edgeX's oracle and ApexOmni's
// worst price: a market order is priced from it.
TEST(IntermediateReaders, APositivePriceIsAFiniteNumberAbove0) {
  struct Row {
    const char* value;
    std::optional<double> price;
  };
  // A JSON string and a JSON number are treated alike, and a plus sign or an exponent in the text
  // is accepted. The refusals matter because the price feeds a market order: zero and negatives,
  // the words inf and nan, 1e400, which is beyond the range of a double, and text with a leading
  // blank. Booleans, null, arrays and objects are not numbers at all.
  const Row rows[] = {{R"("63250.1")", 63250.1},
                      {"63250.1", 63250.1},
                      {"7", 7.0},
                      {R"("1e-8")", 1e-8},
                      {R"("+0.5")", 0.5},
                      {R"("0")", std::nullopt},
                      {"0", std::nullopt},
                      {R"("-1")", std::nullopt},
                      {"-1", std::nullopt},
                      {R"("abc")", std::nullopt},
                      {R"("inf")", std::nullopt},
                      {R"("nan")", std::nullopt},
                      {R"("1e400")", std::nullopt},
                      {R"(" 5")", std::nullopt},
                      {R"("")", std::nullopt},
                      {"true", std::nullopt},
                      {"null", std::nullopt},
                      {"[5]", std::nullopt},
                      {R"({"p":5})", std::nullopt}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    const json::value v = json::parse(r.value);
    EXPECT_EQ(positive_number(&v), r.price);
  }
  // A null pointer stands for an absent field, so callers can pass the result of a field lookup
  // without testing it first.
  EXPECT_EQ(positive_number(nullptr), std::nullopt);
}

TEST(IntermediateReaders, NoncePricesAndTheirRefusals) {
  struct Row {
    const char* reply;
    std::optional<std::int64_t> nonce;
  };
  // The nonce must be a JSON integer that fits int64. 9223372036854775807 is the last one
  // accepted; one more is still a valid unsigned number in the parser but no longer fits. "5" and
  // 5.0 are refused and not converted, and a negative integer passes, since the reader checks type
  // and range but not sign.
  const Row nonces[] = {{R"({"nonce":7})", 7},
                        {R"({"nonce":-3})", -3},
                        {R"({"nonce":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
                        {R"({"nonce":9223372036854775808})", std::nullopt},
                        {R"({"nonce":"5"})", std::nullopt},
                        {R"({"nonce":5.0})", std::nullopt},
                        {R"({"nonce":null})", std::nullopt},
                        {"{}", std::nullopt},
                        {"[7]", std::nullopt}};
  for (const Row& r : nonces) {
    SCOPED_TRACE(r.reply);
    EXPECT_EQ(lighter_nonce(json::parse(r.reply)), r.nonce);
  }

  struct PriceRow {
    const char* reply;
    std::optional<double> price;
  };
  // The price is taken from the first entry of order_book_details, as text or number. An empty
  // list and an entry without the field both give no price instead of a zero that an order could
  // be priced from.
  const PriceRow last[] = {{R"({"order_book_details":[{"last_trade_price":"200"}]})", 200.0},
                           {R"({"order_book_details":[{"last_trade_price":200.5}]})", 200.5},
                           {R"({"order_book_details":[{"last_trade_price":"0"}]})", std::nullopt},
                           {R"({"order_book_details":[{"last_trade_price":-1}]})", std::nullopt},
                           {R"({"order_book_details":[{"last_trade_price":"x"}]})", std::nullopt},
                           {R"({"order_book_details":[{}]})", std::nullopt},
                           {R"({"order_book_details":[]})", std::nullopt}};
  for (const PriceRow& r : last) {
    SCOPED_TRACE(r.reply);
    EXPECT_EQ(lighter_last_trade_price(json::parse(r.reply)), r.price);
  }
  // data has to be an array here: the last row holds a good price in a plain object and still
  // gives nothing.
  const PriceRow oracle[] = {{R"({"data":[{"oraclePrice":"3"}]})", 3.0},
                             {R"({"data":[{"oraclePrice":3.5}]})", 3.5},
                             {R"({"data":[{"oraclePrice":"0"}]})", std::nullopt},
                             {R"({"data":[{"oraclePrice":true}]})", std::nullopt},
                             {R"({"data":[]})", std::nullopt},
                             {R"({"data":{"oraclePrice":"3"}})", std::nullopt}};
  for (const PriceRow& r : oracle) {
    SCOPED_TRACE(r.reply);
    EXPECT_EQ(edgex_oracle_price(json::parse(r.reply)), r.price);
  }
  struct WorstRow {
    const char* reply;
    std::optional<std::string> text;
  };
  // This reader returns text and not a double, so the venue's own spelling survives: "43567.50"
  // keeps its last zero. The value is still checked as a positive number, which is why "0" and -2
  // give nothing.
  const WorstRow worst[] = {{R"({"worstPrice":"43567.50"})", "43567.50"},
                            {R"({"worstPrice":43567.5})", "43567.5"},
                            {R"({"worstPrice":"0"})", std::nullopt},
                            {R"({"worstPrice":-2})", std::nullopt},
                            {R"({"worstPrice":[1]})", std::nullopt},
                            {"{}", std::nullopt}};
  for (const WorstRow& r : worst) {
    SCOPED_TRACE(r.reply);
    EXPECT_EQ(apex_worst_price(json::parse(r.reply)), r.text);
  }
}

// Success hangs on the status field of the body. An ok body with HTTP 500 is a success and an err
// body with HTTP 200 is a failure; the HTTP code only shows up as a suffix in some of the error
// texts.
TEST(HyperliquidReply, StatusDecidesNotTheHttpCode) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    const char* data;   // the data as written; nullptr: failure
    const char* error;
  };
  // 313 characters, longer than the 200 that an error may quote, so the row tests the cut as well
  // as the refusal of a body that is not JSON.
  const std::string long_page = "<html>" + std::string(300, 'x') + "</html>";
  // An ok status can still hide a refused order inside statuses, so the first entry's error
  // becomes the failure, word for word and without an HTTP suffix. Only the first entry counts,
  // which fits an action that carries a single order. A reply without data succeeds with a JSON
  // null, so the id reader has to cope with that value.
  const Row rows[] = {
      {"resting", 200, R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":77}}]}}})",
       R"({"statuses":[{"resting":{"oid":77}}]})", nullptr},
      {"the first status's error alone", 200,
       R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"error":"Order must have minimum value of $10."}]}}})",
       nullptr, "Order must have minimum value of $10."},
      {"an error in a later status counts for nothing", 200,
       R"({"status":"ok","response":{"data":{"statuses":[{"filled":{}},{"error":"x"}]}}})",
       R"({"statuses":[{"filled":{}},{"error":"x"}]})", nullptr},
      {"ok without data", 200, R"({"status":"ok","response":{"type":"default"}})", "null", nullptr},
      {"ok with another HTTP code", 500, R"({"status":"ok","response":{"data":{}}})", "{}", nullptr},
      {"refused with a 200", 200, R"({"status":"err","response":"User or API Wallet does not exist."})", nullptr,
       "User or API Wallet does not exist. (HTTP 200)"},
      {"a page", 502, long_page, nullptr, nullptr},
      {"an empty body", 200, "", nullptr, " (HTTP 200)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result<json::value> got = read_hl_exchange_reply(r.status, r.body);
    if (r.data) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(write_json(*got), r.data);
      continue;
    }
    ASSERT_FALSE(got);
    // The page row leaves its error empty because the expected text is computed: the first 200
    // characters of the body followed by the HTTP code.
    const std::string want = r.error ? std::string(r.error) : long_page.substr(0, 200) + " (HTTP 502)";
    EXPECT_EQ(got.error(), want);
  }
}

// ---------------------------------------------------------------------------
// Hyperliquid numbers and the action

TEST(HyperliquidNumbers, PriceSizeAndText) {
  struct PriceRow {
    double price;
    std::int32_t decimals;
    const char* text;
  };
  // A price with a fraction is first rounded to five significant figures and then to at most 6
  // minus the coin's size decimals. 1.23456 at 4 becomes 1.2346 and then, with two places left,
  // 1.23. 104321.7 becomes 104320, while the whole price 100001 is left alone although it has six
  // figures. 2.5 at 6 has no places left and becomes 3. Zero, negatives and NaN are written as
  // "0".
  const PriceRow prices[] = {
      {43567.891, 5, "43568"},   {65432.1, 5, "65432"},    {104321.7, 5, "104320"},
      // Whole prices stay whole: the venue takes any integer price.
      {123456, 0, "123456"},     {100005, 0, "100005"},    {100001, 5, "100001"},
      {1234.5678, 3, "1234.6"},  {97.123456, 1, "97.123"}, {1.234567, 2, "1.2346"},
      {1.23456, 4, "1.23"},      {0.0123456789, 2, "0.0123"}, {0.000123456, 0, "0.000123"},
      {999.999999, 2, "1000"},   {2.5, 6, "3"},            {0, 3, "0"},
      {-5, 3, "0"},              {std::nan(""), 3, "0"},
  };
  SessionPtr s = bare_session("hyperliquid");
  s->hl_assets.set({{"C", HlAsset{3, 0}}});
  for (const PriceRow& r : prices) {
    SCOPED_TRACE(fmt::format("{} @{}", r.price, r.decimals));
    // The second number of the asset is its size decimals, which also limits the decimals of the
    // price. The asset is set again for each row because that limit is what the row varies.
    s->hl_assets.set({{"C", HlAsset{3, static_cast<std::uint32_t>(r.decimals)}}});
    Result<HlValue> a = build_hl_perp_order(*s, "C", true, r.price, 1, false, "Gtc");
    ASSERT_TRUE(a) << a.error();
    // Items are reached by position, so this relies on the builder's key order: orders is the
    // second key of the action, and the price is the third key of the order after a and b. Moving
    // a key in the builder breaks this line.
    EXPECT_EQ(a->item(1).item(0).item(2).text(), r.text);
  }
  struct SizeRow {
    double size;
    std::uint32_t decimals;
    const char* text;
  };
  // Sizes are rounded to the coin's size decimals and then lose trailing zeros after the point:
  // 0.0123456 at 5 gives 0.01235. The zero of a whole 10 must stay, and -0.0004 at 3 must give "0"
  // and not "-0".
  const SizeRow sizes[] = {{0.0123456, 5, "0.01235"}, {1.23456789, 2, "1.23"}, {2.5, 0, "3"},
                           {10, 0, "10"},             {0.0004, 3, "0"},       {-0.0004, 3, "0"}};
  for (const SizeRow& r : sizes) {
    SCOPED_TRACE(fmt::format("{} @{}", r.size, r.decimals));
    s->hl_assets.set({{"C", HlAsset{3, r.decimals}}});
    Result<HlValue> a = build_hl_perp_order(*s, "C", true, 1, r.size, false, "Gtc");
    ASSERT_TRUE(a) << a.error();
    // The size is the fourth key of the order, right after the price.
    EXPECT_EQ(a->item(1).item(0).item(3).text(), r.text);
  }
  struct TextRow {
    double v;
    const char* text;
  };
  // Numbers are written with up to eight decimals and no trailing zeros. 0.1 + 0.2 is stored
  // slightly above 0.3, and the excess vanishes at the eighth place. A value too small for eight
  // places becomes "0", and the minus sign goes with it. 1e20 is written out, never with an
  // exponent.
  const TextRow texts[] = {{100, "100"},  {0.1 + 0.2, "0.3"}, {123.456789012, "123.45678901"}, {0.000000001, "0"},
                           {-0.000000001, "0"}, {-0.0, "0"},   {-2.5, "-2.5"},                 {1e20, "100000000000000000000"}};
  for (const TextRow& r : texts) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(format_hl_number(r.v), r.text);
  }
}

// Hyperliquid hashes the msgpack bytes of the action for the signature, so the order of the keys
// is part of what is signed. Reordering them leaves the JSON meaning the same but changes the
// bytes, which is why the test pins the exact encoding.
TEST(HyperliquidAction, KeysInBuilderOrderAndTheCoinExact) {
  SessionPtr s = bare_session("hyperliquid");
  s->hl_assets.set({{"BTC", HlAsset{0, 5}}, {"ETH", HlAsset{1, 4}}});
  // ETH is the second entry, so its index 1 must appear under "a". The sell, reduce-only and Ioc
  // arguments differ from the usual ones in this file, so a swapped or ignored flag would show in
  // the bytes.
  Result<HlValue> a = build_hl_perp_order(*s, "ETH", false, 3120.5, 0.25, true, "Ioc");
  ASSERT_TRUE(a) << a.error();
  std::string bytes;
  msgpack_encode(*a, bytes);
  // {"type":"order","orders":[{"a":1,"b":false,"p":"3120.5","s":"0.25","r":true,"t":{"limit":{"tif":"Ioc"}}}],
  //  "grouping":"na"}: fixmaps, "a" a positive fixint, no sorting.
  EXPECT_EQ(to_hex(bytes),
            "83a474797065a56f72646572a66f72646572739186a16101a162c2a170a6333132302e35a173a4302e3235a172c3a17481a56c"
            "696d697481a3746966a3496f63a867726f7570696e67a26e61");
  // The JSON form comes out with sorted keys: "r" stands before "s" here, but after it in the
  // msgpack bytes. The signed bytes therefore have to come from the HlValue and cannot be rebuilt
  // from this JSON.
  EXPECT_EQ(write_json(hl_value_to_json(*a)),
            R"({"grouping":"na","orders":[{"a":1,"b":false,"p":"3120.5","r":true,"s":"0.25","t":{"limit":{"tif":"Ioc"}}}],"type":"order"})");

  // Coin names are matched by exact case, so "btc" does not find BTC. The refusal repeats the name
  // as it was given, even when it is empty.
  for (const char* coin : {"btc", "Btc", "SOL", ""}) {
    SCOPED_TRACE(coin);
    Result<HlValue> missing = build_hl_perp_order(*s, coin, true, 1, 1, false, "Gtc");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), fmt::format("HyperLiquid: монета {} не найдена", coin));
  }
  // An empty asset table gives the same refusal as an unknown coin, so an order is never built
  // with a default index, which would point at a different coin.
  s->hl_assets.set({});
  LanguageScope english(true);
  Result<HlValue> empty = build_hl_perp_order(*s, "BTC", true, 1, 1, false, "Gtc");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "HyperLiquid: coin BTC not found");
  // The lookup refuses by itself, before any order is built from its answer.
  Result<HlPerpAsset> none = find_hl_perp_asset(*s, "BTC");
  EXPECT_FALSE(none);
}

// ---------------------------------------------------------------------------
// Bitget

TEST(BitgetOrder, TheTwoFormsAndTheHedgeSideWord) {
  struct Row {
    bool unified, hedge, buy;
    const char* path;
    const char* body;
  };
  // The unified form says qty, timeInForce and category where the other says size, force and
  // productType, and only the latter names a margin coin. posSide appears only in the unified form
  // with hedge mode on, as long for a buy and short for a sell. In the other form hedge mode
  // changes nothing, as the last row shows.
  const Row rows[] = {
      {true, true, true, "/api/v3/trade/place-order",
       R"({"category":"USDT-FUTURES","marginMode":"crossed","orderType":"limit","posSide":"long","price":"43567.5","qty":"15.50","side":"buy","symbol":"BTCUSDT","timeInForce":"gtc"})"},
      {true, true, false, "/api/v3/trade/place-order",
       R"({"category":"USDT-FUTURES","marginMode":"crossed","orderType":"limit","posSide":"short","price":"43567.5","qty":"15.50","side":"sell","symbol":"BTCUSDT","timeInForce":"gtc"})"},
      {true, false, true, "/api/v3/trade/place-order",
       R"({"category":"USDT-FUTURES","marginMode":"crossed","orderType":"limit","price":"43567.5","qty":"15.50","side":"buy","symbol":"BTCUSDT","timeInForce":"gtc"})"},
      {false, false, true, "/api/v2/mix/order/place-order",
       R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"limit","price":"43567.5","productType":"USDT-FUTURES","side":"buy","size":"15.50","symbol":"BTCUSDT"})"},
      {false, true, false, "/api/v2/mix/order/place-order",
       R"({"force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"limit","price":"43567.5","productType":"USDT-FUTURES","side":"sell","size":"15.50","symbol":"BTCUSDT"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("unified {} hedge {} buy {}", r.unified, r.hedge, r.buy));
    // Price and quantity go in as finished text and come out unchanged: "15.50" keeps its last
    // zero, so the rounding has to happen before this call.
    BitgetOrder o = build_bitget_futures_order(r.unified, r.hedge, "BTCUSDT", r.buy, "43567.5", "15.50");
    EXPECT_EQ(o.path, r.path);
    // The writer sorts the keys, so the comparison does not depend on the order in which the
    // builder added them.
    EXPECT_EQ(write_json(json::value(o.body)), r.body);
  }
}

// ---------------------------------------------------------------------------
// The venues' value forms

TEST(SingleVenueBodies, ValueFormsOfTheTables) {
  struct Row {
    const char* name;
    const char* venue;
    bool is_buy;
    const char* price;
    const char* qty;
    // Decimals first, then contract size. The size is 1 in all rows here, so contracts equal coins
    // and the rows show only how a value is written.
    ContractSpec contract;
    const char* path;
    const char* query;
    const char* body;
  };
  // The same contract count takes a different form per venue. MEXC gets JSON numbers that always
  // show a fraction, so 12 is sent as 12.0. Gate and HTX get whole numbers: 2.5 contracts become 3
  // for HTX. A sell is a negative size for Gate, a minus sign in the amount text for Bitfinex,
  // side 3 for MEXC and another path for OrangeX. Kraken's body is a form and not JSON, so its
  // field order is fixed by the template and not by sorting.
  const Row rows[] = {
      {"MEXC: the writer's float forms", "mexc_usdt", true, "0.5", "12", {0, 1.0}, "/api/v1/private/order/create", "",
       R"({"leverage":7,"openType":2,"positionType":"both","price":0.5,"side":1,"sideType":"buy","symbol":"S","type":1,"vol":12.0})"},
      {"MEXC: a sell is side 3", "mexc_usdt", false, "2", "1.5", {1, 1.0}, "/api/v1/private/order/create", "",
       R"({"leverage":7,"openType":2,"positionType":"both","price":2.0,"side":3,"sideType":"sell","symbol":"S","type":1,"vol":1.5})"},
      {"Gate: a sell is a negative size", "gate_usdt", false, "1", "3", {0, 1.0}, "/futures/usdt/orders", "",
       R"({"contract":"S","price":"1","size":-3,"tif":"gtc"})"},
      {"Gate: a buy", "gate_usdt", true, "1", "3", {0, 1.0}, "/futures/usdt/orders", "",
       R"({"contract":"S","price":"1","size":3,"tif":"gtc"})"},
      {"BingX: positionSide BOTH in any mode", "bingx_swap", false, "1", "2", {2, 1.0}, "/openApi/swap/v2/trade/order",
       "symbol=S&side=SELL&positionSide=BOTH&type=LIMIT&price=1&quantity=2.00&timeInForce=GTC", ""},
      {"Bitfinex: a sell's amount", "bitfinex_perp", false, "1", "2", {2, 1.0}, "/v2/auth/w/order/submit", "",
       R"({"amount":"-2.00","lev":7,"price":"1","symbol":"S","type":"LIMIT"})"},
      {"HTX: whole contracts", "htx_linear", true, "1", "2.5", {1, 1.0}, "/linear-swap-api/v1/swap_cross_order", "",
       R"({"contract_code":"S","direction":"buy","lever_rate":7,"offset":"both","order_price_type":"limit","price":"1","volume":3})"},
      {"OrangeX: the sell method", "orangex_usdt", false, "1", "2", {0, 1.0}, "/private/sell", "",
       R"({"amount":"2","instrument_name":"S","position_side":"BOTH","price":"1","time_in_force":"good_til_cancelled","type":"limit"})"},
      {"Kraken: the form in template order", "kraken_perp", false, "1.5", "2", {0, 1.0}, "/api/v3/sendorder", "",
       "orderType=lmt&symbol=S&side=sell&size=2&limitPrice=1.5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SessionPtr s = bare_session(r.venue);
    s->contract_specs.set({{"S", r.contract}});
    const OrderRoute route = order_route(s->venue);
    // Only a route on the single road is checked to have a builder, so the test stops here before
    // calling one that might be empty.
    ASSERT_EQ(route.road, Road::single);
    // 7 is the leverage. It shows up as leverage, lev or lever_rate in the MEXC, Bitfinex and HTX
    // bodies, while the other expected requests do not carry it.
    Result<VenueCall> call = route.build(*s, order_basics(*s, "S", r.price, r.qty, 7, r.is_buy));
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->method, "POST");
    EXPECT_EQ(call->path, r.path);
    EXPECT_EQ(call->query, r.query);
    EXPECT_EQ(call->body, r.body);
  }
}

// ---------------------------------------------------------------------------
// The venues without an order road here

TEST(OrderRoutes, EveryIdHasARoadAndOnlyKuCoinTakesTheKuCoinRequest) {
  std::size_t roads = 0;
  // The loop casts plain counters to Venue, which relies on the enum values running from 0 to
  // kVenueCount - 1 without gaps.
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    const Venue v = static_cast<Venue>(i);
    SCOPED_TRACE(venue_id(v));
    const OrderRoute r = order_route(v);
    // Callers on this road call build directly, so an empty one would fail only when an order is
    // placed. The other roads are not held to having a builder.
    if (r.road == Road::single) {
      EXPECT_TRUE(r.build);
    }
    if (r.road != Road::unsupported) ++roads;
  }
  // Giving a venue an order road, or taking one away, has to change this number too, so it cannot
  // happen unnoticed.
  EXPECT_EQ(roads, 24u);
  // Spot ids are listed next to venues whose futures id does have a road, such as okx_swap and
  // kucoin_usdt, so a route chosen by exchange and not by exact id would fail here.
  for (Venue v : {Venue::okx_spot, Venue::binance_usdm, Venue::bybit_linear, Venue::kucoin_spot, Venue::hl_spot,
                  Venue::lbank_usdt, Venue::borvex}) {
    EXPECT_EQ(order_route(v).road, Road::unsupported) << venue_id(v);
  }
}

}  // namespace
