/*
 * Checks two order builders without sending anything: HyperLiquid's spot action, whose numbers are
 * rounded by a session's pair table, and Bitget's path and body, made from plain arguments alone.
 * Numbers are compared as text and action members by position, because a builder can give the
 * right values in a form the venue would not take. The HyperLiquid tests need the pairs set on the
 * session before they build; the Bitget ones need no session.
 */
#include "spot/spot_session.h"

#include "shell/json_writer.h"
#include "spot/spot_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using spot_test::LanguageScope;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives eleven pairs whose names tell their size decimals: D2 has asset number 10002 and 2
// decimals. A test picks its rounding step by the name.
SpotSessionPtr hl_session() {
  SpotSessionPtr s = spot_test::spot_session("hl_spot");
  std::unordered_map<std::string, HlSpotPair> pairs;
  for (std::uint32_t d = 0; d <= 10; ++d) pairs["D" + std::to_string(d)] = HlSpotPair{"@" + std::to_string(d), 10000 + d, d};
  set_hl_spot_pairs(*s, std::move(pairs));
  return s;
}

// The order inside the action: {"a","b","p","s","r","t"}.
const HlValue& only_order(const HlValue& action) { return action.item(1).item(0); }

TEST(HlSpotOrder, RoundsOnDecimalDigits) {
  struct Case {
    const char* name;
    const char* pair;
    double price, size;
    const char* p;
    const char* s;
  };
  // A size is cut down to the pair's decimals. A price keeps five significant digits and at most 8
  // minus the size decimals after the point, half away from zero: 123456 becomes 123460, 1.23456
  // on D6 has two decimals left and becomes 1.23, and on D10 the limit stops at none, so 1.5
  // becomes 2. Binary arithmetic would miss some: 0.29 * 100 is just under 29 in a double and
  // would floor to 0.28.
  const Case cases[] = {
      {"size floors to the step", "D2", 0.000123456, 1.239, "0.000123", "1.23"},
      {"no size decimals, eight price decimals", "D0", 0.000123456, 3.9, "0.00012346", "3"},
      {"0.29 is not 0.28999999", "D2", 0.29, 0.29, "0.29", "0.29"},
      {"0.58 is not 0.57999999", "D2", 12.58, 0.58, "12.58", "0.58"},
      {"a step of 1e-8 keeps 1e-8", "D8", 1.0, 0.00000001, "1", "0.00000001"},
      {"0.1 + 0.2", "D2", 0.30000000000000004, 0.30000000000000004, "0.3", "0.3"},
      {"1000 keeps five digits", "D2", 1000.06, 2, "1000.1", "2"},
      {"just above a power of ten", "D0", 1000.04, 1, "1000", "1"},
      {"just below a power of ten", "D0", 999.995, 1, "1000", "1"},
      {"a small power of ten", "D0", 0.0100005, 1, "0.010001", "1"},
      {"0.001", "D0", 0.001, 1, "0.001", "1"},
      {"whole prices lose their sixth digit", "D0", 123456, 1, "123460", "1"},
      {"half away from zero", "D0", 1.00015, 1, "1.0002", "1"},
      {"price decimals capped by size decimals", "D6", 1.23456, 1, "1.23", "1"},
      {"eight size decimals leave a whole price", "D8", 1.23456, 1, "1", "1"},
      {"more than eight size decimals", "D10", 1.5, 0.00000000012, "2", "0"},
      {"size below the step", "D2", 1, 0.004, "1", "0"},
      {"0.4 at no size decimals", "D0", 1, 0.4, "1", "0"},
      {"price 0", "D2", 0, 1, "0", "1"},
      {"negative price", "D2", -5, 1, "0", "1"},
      {"NaN price and size", "D2", kNaN, kNaN, "0", "0"},
      {"infinite price and size", "D2", kInf, kInf, "0", "0"},
  };
  SpotSessionPtr s = hl_session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<HlValue> action = build_hl_spot_order(*s, c.pair, true, c.price, c.size, "Gtc");
    // A size that floors to nothing is no order: 0.4 PURR at 0 decimals
    // would post "s":"0".
    if (std::string_view(c.s) == "0") {
      ASSERT_FALSE(action.ok());
      EXPECT_EQ(action.error(), tr("количество 0 после округления биржи"));
      // Such a row has no action, so there is no p or s to read.
      continue;
    }
    ASSERT_TRUE(action.ok()) << action.error();
    const HlValue& order = only_order(action.value());
    EXPECT_EQ(order.item(2).text(), c.p);
    EXPECT_EQ(order.item(3).text(), c.s);
  }
}

// Members are checked by position, because the map is encoded in the order it holds them and a
// swap would change the signed bytes even with equal content.
TEST(HlSpotOrder, ActionKeepsTheSignedMemberOrder) {
  SpotSessionPtr s = hl_session();
  Result<HlValue> action = build_hl_spot_order(*s, "D2", false, 25.5, 1.5, "Ioc");
  ASSERT_TRUE(action.ok()) << action.error();
  const HlValue& a = action.value();
  ASSERT_EQ(a.kind(), HlValue::Kind::map);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a.key(0), "type");
  EXPECT_EQ(a.item(0).text(), "order");
  EXPECT_EQ(a.key(1), "orders");
  ASSERT_EQ(a.item(1).size(), 1u);
  EXPECT_EQ(a.key(2), "grouping");
  EXPECT_EQ(a.item(2).text(), "na");
  const HlValue& o = only_order(a);
  ASSERT_EQ(o.size(), 6u);
  const char* keys[] = {"a", "b", "p", "s", "r", "t"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(o.key(i), keys[i]);
  EXPECT_EQ(o.item(0).kind(), HlValue::Kind::uint);
  // 10000 + 2, the number hl_session gave D2, held as an unsigned integer and not as text like
  // price and size.
  EXPECT_EQ(o.item(0).number(), 10002u);
  EXPECT_EQ(o.item(1).kind(), HlValue::Kind::boolean);
  EXPECT_FALSE(o.item(1).flag());
  EXPECT_EQ(o.item(4).kind(), HlValue::Kind::boolean);
  EXPECT_FALSE(o.item(4).flag());
  EXPECT_EQ(write_json(hl_value_to_json(o.item(5))), R"({"limit":{"tif":"Ioc"}})");
}

TEST(HlSpotOrder, UnknownPairGivesTheLookupText) {
  SpotSessionPtr s = hl_session();
  LanguageScope en(true);
  // The session knows D0 to D10 only, so the lookup fails although price and size are usable.
  // English is switched on first because the text is compared literally.
  Result<HlValue> action = build_hl_spot_order(*s, "PURRUSDC", true, 1, 1, "Gtc");
  ASSERT_FALSE(action.ok());
  EXPECT_EQ(action.error(), "HyperLiquid: pair PURRUSDC not found");
}

TEST(BitgetSpotOrder, PathAndBodyFollowTheAccountMode) {
  struct Case {
    const char* name;
    // As the cases show, 1 is classic, 2 is unified and 0 leaves the choice to the flag.
    std::uint8_t mode;
    // In mode 0 it selects the unified path, and on unified limit orders it also adds
    // rTokenTimeInForce. Classic orders ignore it.
    bool flag;
    const char* side;
    // No value makes a market order, which also leaves out force or timeInForce.
    std::optional<std::string_view> price;
    const char* path;
    const char* body;
  };
  constexpr const char* kClassic = "/api/v2/spot/trade/place-order";
  constexpr const char* kUnified = "/api/v3/trade/place-order";
  // Bodies are compared as exact text, so their members must come in alphabetical order. The two
  // forms name the same things differently: size and force in classic are qty and timeInForce in
  // unified, which also adds category.
  const Case cases[] = {
      {"classic limit", 1, false, "buy", "100.5", kClassic,
       R"({"force":"gtc","orderType":"limit","price":"100.5","side":"buy","size":"0.01","symbol":"BTCUSDT"})"},
      {"classic market sell", 1, false, "sell", std::nullopt, kClassic,
       R"({"orderType":"market","side":"sell","size":"0.01","symbol":"BTCUSDT"})"},
      {"classic ignores the flag", 1, true, "buy", "100.5", kClassic,
       R"({"force":"gtc","orderType":"limit","price":"100.5","side":"buy","size":"0.01","symbol":"BTCUSDT"})"},
      {"auto without the flag", 0, false, "buy", "100.5", kClassic,
       R"({"force":"gtc","orderType":"limit","price":"100.5","side":"buy","size":"0.01","symbol":"BTCUSDT"})"},
      {"unified limit", 2, false, "buy", "100.5", kUnified,
       R"({"category":"SPOT","orderType":"limit","price":"100.5","qty":"0.01","side":"buy","symbol":"BTCUSDT","timeInForce":"gtc"})"},
      {"unified limit with the flag", 2, true, "buy", "100.5", kUnified,
       R"({"category":"SPOT","orderType":"limit","price":"100.5","qty":"0.01","rTokenTimeInForce":"gtc","side":"buy","symbol":"BTCUSDT","timeInForce":"gtc"})"},
      {"auto with the flag", 0, true, "sell", "100.5", kUnified,
       R"({"category":"SPOT","orderType":"limit","price":"100.5","qty":"0.01","rTokenTimeInForce":"gtc","side":"sell","symbol":"BTCUSDT","timeInForce":"gtc"})"},
      {"unified market", 2, false, "sell", std::nullopt, kUnified,
       R"({"category":"SPOT","orderType":"market","qty":"0.01","side":"sell","symbol":"BTCUSDT"})"},
      {"auto market with the flag", 0, true, "sell", std::nullopt, kUnified,
       R"({"category":"SPOT","orderType":"market","qty":"0.01","side":"sell","symbol":"BTCUSDT"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitgetSpotOrder o = build_bitget_spot_order(c.mode, c.flag, "BTCUSDT", c.side, c.price, "0.01");
    EXPECT_EQ(o.path, c.path);
    EXPECT_EQ(o.body, c.body);
  }
}

TEST(BitgetSpotOrder, QuotesInTextsStayInsideTheirMember) {
  // The symbol holds quotes that would close its string and add a second force member. They come
  // out escaped, so the whole text stays one symbol value and force keeps gtc.
  BitgetSpotOrder o = build_bitget_spot_order(1, false, R"(BTC","force":"ioc)", "buy", "1", "2");
  EXPECT_EQ(o.body, R"({"force":"gtc","orderType":"limit","price":"1","side":"buy","size":"2","symbol":"BTC\",\"force\":\"ioc"})");
}

}  // namespace
