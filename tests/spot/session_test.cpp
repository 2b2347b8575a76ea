/*
 * Checks the state a spot session holds and the small pure helpers around it, with no request sent
 * to a venue. Sessions come from the shared spot support, one per test or per venue id, so a pair
 * list or mode set in one test does not reach another. The pair lookups read lists that the test
 * itself stores in the session first, while the asset, symbol and request-value helpers run on
 * tables of input and expected output. Refusal texts depend on the current language, so those
 * checks run inside a language scope. The last test calls the client order clock from several
 * threads at once.
 */
#include "spot/spot_session.h"

#include "shell/time.h"
#include "spot/spot_support.h"
#include "venues/venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace {

using spot_test::LanguageScope;
using testing::ElementsAre;
using testing::IsEmpty;

enum class Kind { binance, bybit, venue };

// Tests the two direct clients first and takes whatever else the backend variant holds as a venue
// session, so a further alternative added to the variant would be reported as venue until it gets
// a branch here.
Kind kind_of(const SpotSession& s) {
  if (std::holds_alternative<BinanceClientPtr>(s.backend)) return Kind::binance;
  if (std::holds_alternative<BybitClientPtr>(s.backend)) return Kind::bybit;
  return Kind::venue;
}

TEST(SpotSession, EverySpotIdStartsEmptyUnderItsOwnIdAndName) {
  const std::vector<std::string_view> ids = spot_test::spot_venue_ids();
  // Pins the number of rows of kind 'S' in the venue table: adding or removing a spot venue must
  // change this number too. As an assertion it also keeps the loop below from passing on an empty
  // list.
  ASSERT_EQ(ids.size(), 25u);
  for (std::string_view id : ids) {
    SCOPED_TRACE(id);
    SpotSessionPtr s = spot_test::spot_session(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(spot_venue_id(*s), id);
    const Kind want = spot_test::is_binance_spot_family(id) ? Kind::binance
                      : id == "bybit_spot"                  ? Kind::bybit
                                                            : Kind::venue;
    EXPECT_EQ(kind_of(*s), want);
    if (want == Kind::binance) {
      EXPECT_EQ(spot_session_name(*s), spot_test::binance_client_of(*s)->display_name);
    } else if (want == Kind::bybit) {
      EXPECT_EQ(spot_session_name(*s), "Bybit Spot");
    } else {
      EXPECT_EQ(spot_session_name(*s), venue_info(id)->name);
    }
    EXPECT_THAT(watched_spot_symbols(*s), IsEmpty());
    EXPECT_TRUE(s->pairs.empty());
    EXPECT_TRUE(s->hl_pairs.empty());
    EXPECT_TRUE(s->htx_account_id.empty());
    // A fresh session starts at 2, for every venue id and not just Bitget's. The value differs
    // from the 1 and 0 that a later test sets, so a setter without effect would show there.
    EXPECT_EQ(bitget_spot_mode(*s), 2);
  }
  // The names the screen shows for the two direct clients.
  EXPECT_EQ(spot_session_name(*spot_test::spot_session("binance_margin")), "Binance Margin");
  EXPECT_EQ(spot_session_name(*spot_test::spot_session("aster_spot")), "AsterDex Spot");
}

// The id handed over lives in a local string that is overwritten and then destroyed. The
// replacement has the same nine characters, so it fits the string's existing storage, and a
// session that kept a view of that string would not read "gate_spot" afterwards.
TEST(SpotSession, KeepsTheTablesTextOfAVenueIdMadeFromATemporary) {
  SessionPtr venue = spot_test::spot_venue_session("gate_spot");
  SpotSessionPtr s;
  {
    std::string id = "gate_spot";
    s = new_spot_session(SpotVenueBackend{venue, id});
    id.assign("xxxxxxxxx");
  }
  EXPECT_EQ(spot_venue_id(*s), "gate_spot");
  // Compares addresses, not text: the session's id must point into the venue table, whose row
  // outlives the caller's string.
  EXPECT_EQ(spot_venue_id(*s).data(), venue_info("gate_spot")->id.data());
}

TEST(SpotSession, WatchedSymbolsAndBitgetModeKeepWhatWasSet) {
  SpotSessionPtr s = spot_test::spot_session("bitget_spot");
  watch_spot_symbol(*s, "ETHUSDT");
  watch_spot_symbol(*s, "BTCUSDT");
  watch_spot_symbol(*s, "ETHUSDT");
  // Added as ETH, BTC, ETH and read back as BTC, ETH: a repeated symbol is kept once and the list
  // comes out sorted, not in the order of the calls.
  EXPECT_THAT(watched_spot_symbols(*s), ElementsAre("BTCUSDT", "ETHUSDT"));
  set_bitget_spot_mode(*s, 1);
  EXPECT_EQ(bitget_spot_mode(*s), 1);
  set_bitget_spot_mode(*s, 0);
  EXPECT_EQ(bitget_spot_mode(*s), 0);
}

// Kraken's pair list as the connection check fills it: terminal symbol,
// alternate name, pair name, base code, coin.
std::vector<SpotPair> kraken_pairs() {
  // The first and last rows share the symbol BTCUSD and the base code XXBT, which shows that the
  // earlier row wins a lookup. The DOT row has an empty coin, to tell a found row with no coin
  // from no row at all.
  return {
      {"BTCUSD", "XBTUSD", "XXBTZUSD", "XXBT", "BTC"},
      {"ETHUSDT", "ETHUSDT", "XETHUSDT", "XETH", "ETH"},
      {"DOTUSD", "DOTUSD", "DOTUSD", "DOT", ""},
      {"BTCUSD", "XBTUSD.d", "XXBTZUSD.d", "XXBT", "second"},
  };
}

TEST(SpotPairLookup, KrakenPairsByTerminalSymbolAndByAlternateName) {
  SpotSessionPtr s = spot_test::spot_session("kraken_spot");
  {
    LanguageScope en(true);
    Result<std::string> none = find_kraken_pair(*s, "BTCUSD");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Kraken: pair BTCUSD not found");
  }
  {
    LanguageScope ru(false);
    Result<std::string> none = find_kraken_pair(*s, "BTCUSD");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Kraken: пара BTCUSD не найдена");
  }
  // The refusals above need the empty list of a new session, so the pairs are stored only after
  // them.
  set_spot_pairs(*s, kraken_pairs());

  // The first pair of the symbol gives its alternate name, what orders send.
  Result<std::string> pair = find_kraken_pair(*s, "BTCUSD");
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair.value(), "XBTUSD");
  // Symbols match by exact case.
  EXPECT_FALSE(find_kraken_pair(*s, "btcusd").ok());

  // The open-order list names a pair by its alternate name; the pair
  // list's key ("XXBTZUSD") finds nothing.
  std::optional<SpotPair> by_name = find_spot_pair_by_venue_name(*s, "XBTUSD");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->symbol, "BTCUSD");
  EXPECT_EQ(by_name->coin, "BTC");
  EXPECT_FALSE(find_spot_pair_by_venue_name(*s, "XXBTZUSD"));
  // Each lookup searches one field only: BTCUSD is a terminal symbol and no row's alternate name,
  // just as XBTUSD below is no row's terminal symbol.
  EXPECT_FALSE(find_spot_pair_by_venue_name(*s, "BTCUSD"));

  std::optional<SpotPair> by_symbol = find_spot_pair_by_symbol(*s, "ETHUSDT");
  ASSERT_TRUE(by_symbol);
  EXPECT_EQ(by_symbol->pair_name, "XETHUSDT");
  EXPECT_FALSE(find_spot_pair_by_symbol(*s, "XBTUSD"));
}

TEST(SpotPairLookup, HyperliquidPairIsACopyOrTheMissingPairText) {
  SpotSessionPtr s = spot_test::spot_session("hl_spot");
  set_hl_spot_pairs(*s, {{"PURRUSDC", HlSpotPair{"PURR/USDC", 10000, 0}}, {"HYPEUSDC", {"@107", 10107, 2}}});
  Result<HlSpotPair> hype = find_hl_spot_pair(*s, "HYPEUSDC");
  ASSERT_TRUE(hype.ok()) << hype.error();
  EXPECT_EQ(hype.value(), (HlSpotPair{"@107", 10107, 2}));
  for (bool english : {true, false}) {
    LanguageScope lang(english);
    // "@107" is the name held inside the stored HYPEUSDC pair, but the lookup goes by the list's
    // key, so it is refused.
    Result<HlSpotPair> none = find_hl_spot_pair(*s, "@107");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), english ? "HyperLiquid: pair @107 not found" : "HyperLiquid: пара @107 не найдена");
  }
}

// Without pairs, a leading X or Z is dropped from four-character codes such as XETH and ZEUR,
// while XTZ and XXXXX stay whole; XBT and XDG are renamed with or without the extra X. With pairs,
// ZUSD matches no base code and falls back to the same rule, giving USD.
TEST(SpotPairLookup, KrakenAssetCodesBecomeCoins) {
  struct Case {
    const char* asset;
    bool with_pairs;
    const char* coin;
  };
  const Case cases[] = {
      {"XXBT", false, "BTC"},  {"XBT", false, "BTC"},   {"XDG", false, "DOGE"}, {"XXDG", false, "DOGE"},
      {"ZUSD", false, "USD"},  {"ZEUR", false, "EUR"},  {"XETH", false, "ETH"}, {"DOT", false, "DOT"},
      {"USDT", false, "USDT"}, {"XTZ", false, "XTZ"},   {"XXXXX", false, "XXXXX"}, {"", false, ""},
      // The pair list's coin wins over the code's own form, an empty coin too.
      {"XXBT", true, "BTC"},   {"XETH", true, "ETH"},   {"DOT", true, ""},      {"ZUSD", true, "USD"},
  };
  const std::vector<SpotPair> pairs = kraken_pairs();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asset) + (c.with_pairs ? " with pairs" : ""));
    EXPECT_EQ(kraken_asset_to_coin(c.asset, c.with_pairs ? pairs : std::vector<SpotPair>{}), c.coin);
  }
  // Dropping the X from XETH would also give ETH, so a coin of another name is needed to prove
  // that the answer comes from the list.
  std::vector<SpotPair> renamed = {{"ETHUSD", "ETHUSD", "XETHZUSD", "XETH", "ETHW"}};
  EXPECT_EQ(kraken_asset_to_coin("XETH", renamed), "ETHW");
}

// The split is at the first underscore and the two sides swap: A_B_C gives A and B_C, hence
// "B_C-A". An empty side still leaves its dash, and a text without an underscore comes back
// unchanged.
TEST(SpotPairLookup, UnderscoreSymbolsBecomeQuoteDashBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"BTC_KRW", "KRW-BTC"}, {"BTCKRW", "BTCKRW"}, {"A_B_C", "B_C-A"}, {"_KRW", "KRW-"}, {"BTC_", "-BTC"}, {"", ""},
  };
  for (const auto& [symbol, market] : cases) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(split_symbol_underscore(symbol), market);
  }
}

TEST(RequestValues, OnlyTextsThatCannotReshapeARequestPass) {
  struct Case {
    std::string text;
    bool decimal, order_id, symbol_in_query, symbol_in_path;
  };
  // The rules differ by where the text goes. "1e5" is refused as a decimal but passes as an order
  // id, while "0.5" does the reverse because an id may hold no dot. A slash or two dots in a row
  // pass in a query and fail in a path, where they could change the segments; a single dot passes
  // in both. The text with a zero byte gives its length of 3, since the literal alone would end at
  // that byte.
  const Case cases[] = {
      {"1", true, true, true, true},
      {"0.5", true, false, true, true},
      {".5", true, false, true, true},
      {"5.", true, false, true, true},
      {"-1.25", true, false, true, true},
      {"0001", true, true, true, true},
      {"BTCUSDT", false, true, true, true},
      {"BTC-USDT", false, true, true, true},
      {"btc_usdt", false, true, true, true},
      {"OQCLML-BW3P3-BUCMWZ", false, true, true, true},
      {"XBT/USD", false, false, true, false},
      {"BTC..USDT", false, false, true, false},
      {"BTC:USDT", false, false, true, true},
      {"", false, false, false, false},
      {"-", false, true, true, true},
      {".", false, false, true, true},
      {"1.2.3", false, false, true, true},
      {"1e5", false, true, true, true},
      {"+1", false, false, true, true},
      {"NaN", false, true, true, true},
      {"inf", false, true, true, true},
      {" 1", false, false, false, false},
      {"1\t", false, false, false, false},
      {"1&side=BUY", false, false, false, false},
      {"a=b", false, false, false, false},
      {"a?b", false, false, false, false},
      {"a#b", false, false, false, false},
      {"a%26b", false, false, false, false},
      {std::string("a\nb"), false, false, false, false},
      {std::string("a\x01"), false, false, false, false},
      {std::string("a\x7f"), false, false, false, false},
      {std::string("a\0b", 3), false, false, false, false},
      {"1/../../x", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(is_plain_decimal(c.text), c.decimal);
    EXPECT_EQ(is_safe_order_id(c.text), c.order_id);
    EXPECT_EQ(is_safe_spot_symbol(c.text, false), c.symbol_in_query);
    EXPECT_EQ(is_safe_spot_symbol(c.text, true), c.symbol_in_path);
  }
  {
    LanguageScope en(true);
    EXPECT_EQ(unsafe_value_text("price"), "price: invalid value");
  }
  LanguageScope ru(false);
  EXPECT_EQ(unsafe_value_text("price"), "price: недопустимое значение");
}

TEST(ClientOrderTime, RisesStrictlyAcrossThreadsAndNeverTrailsTheClock) {
  const std::int64_t start = now_ms();
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  // Sized before the threads start, so the outer vector never moves and each thread appends only
  // to its own list, without a lock. The lists are read after the joins.
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      seen[t].reserve(kEach);
      for (int i = 0; i < kEach; ++i) seen[t].push_back(next_client_order_ms());
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& list : seen) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // A sorted list may still hold equal neighbours; finding none makes each thread's ids strictly
    // rising.
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    all.insert(list.begin(), list.end());
  }
  // 20000 ids in a few milliseconds: without the counter most would repeat.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_GE(*all.begin(), start);
  // One more call after the joins must exceed the largest id of any thread, so the order holds
  // across threads and not only within each.
  EXPECT_GT(next_client_order_ms(), *all.rbegin());
}

}  // namespace
