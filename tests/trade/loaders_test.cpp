// The session-bound metadata loaders against the loopback venue: a load
// fills the session's table once, a symbol the list lacks gets its text, a
// failed load hands on the request's text and stores nothing.
#include "trade/session/loaders.h"

#include "net/runtime.h"
#include "shell/lang.h"
#include "support/mock_venue.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"
#include "venues/instrument_reader_support.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using instrument_test::MockHosts;
using ::testing::HasSubstr;

// Sets the language for one scope. The destructor puts the old one back even when a failing
// ASSERT_ returns early, so one test's language does not leak into the next. `saved_` is read
// before the constructor body changes the setting.
class LanguageScope {
 public:
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  ~LanguageScope() { set_english(saved_); }

 private:
  bool saved_;
};

// A session with the runtime its loads run on. Members are destroyed in reverse order of
// declaration, so `session` must stay below `runtime`.
struct Loaded {
  Runtime runtime{2};  // outlives the session's client
  SessionPtr session;
  // EXPECT_TRUE, because ASSERT_ returns from the function and cannot be used in a constructor. A
  // null session therefore does not stop the test at this point.
  explicit Loaded(std::string_view id, std::string_view key = "key", std::string_view secret = "c2VjcmV0",
                  std::string_view pass = "pass")
      : session(new_futures_session(id, key, secret, pass)) {
    EXPECT_TRUE(session) << id;
  }
};

// ---------------------------------------------------------------------------
// Lighter

constexpr const char* kLighterBooks = R"({"code":200,"order_book_details":[
  {"symbol":"ETH","market_id":0,"market_type":"perp","status":"active","supported_price_decimals":2,
   "supported_size_decimals":4,"last_trade_price":3024.66},
  {"symbol":"BTC","market_id":"1","market_type":"perp","status":"active","supported_price_decimals":"1",
   "supported_size_decimals":5},
  {"symbol":"LIT","market_id":2048,"market_type":"spot","supported_price_decimals":4,"supported_size_decimals":2},
  {"symbol":"HUGE","market_id":1e30,"market_type":"perp","supported_price_decimals":-3,
   "supported_size_decimals":1e12},
  "not a row"]})";

// The rows mix numbers and numeric texts, and add a spot market, out-of-range values and an
// element that is no object. None of these may spoil the rest of the list.
TEST(LighterMarkets, LoadsThePerpRowsOnceAndNamesAMissingSymbol) {
  Loaded l("lighter_perp", "5", "00", "3");
  MockHosts hosts({std::string(private_rest_base(Venue::lighter_perp))});
  hosts.venue.on("GET", "/api/v1/orderBookDetails", mock::Reply{.body = kLighterBooks});

  struct Case {
    const char* symbol;
    std::uint64_t id;
    std::uint32_t price_decimals, size_decimals;
  };
  // BTC's fields come partly as texts. HUGE shows the clamping: id 1e30 becomes the largest int64,
  // price decimals -3 become 0, and size decimals 1e12 become 4294967295, the largest uint32.
  const Case kFound[] = {
      {"BTC", 1, 1, 5},
      {"ETH", 0, 2, 4},
      {"HUGE", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), 0, 4294967295u},
  };
  // BTC comes first and triggers the load; ETH and HUGE are then answered from the table it
  // filled.
  for (const Case& c : kFound) {
    SCOPED_TRACE(c.symbol);
    Result<LighterMarket> m = block_on(l.runtime, fetch_lighter_markets(l.session, c.symbol));
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->market_id, c.id);
    EXPECT_EQ(m->price_decimals, c.price_decimals);
    EXPECT_EQ(m->size_decimals, c.size_decimals);
  }
  EXPECT_EQ(hosts.seen(), std::vector<std::string>{"GET /api/v1/orderBookDetails"}) << "one load for every symbol";

  // LIT is in the venue's reply but as a spot market, so the perp table lacks it. Each of the two
  // passes asks the venue again, which makes 1 + 2 = 3 requests in all.
  for (bool english : {false, true}) {
    LanguageScope language(english);
    Result<LighterMarket> spot = block_on(l.runtime, fetch_lighter_markets(l.session, "LIT"));
    ASSERT_FALSE(spot.ok());
    EXPECT_EQ(spot.error(), english ? "Lighter: market LIT not found" : "Lighter: рынок LIT не найден");
  }
  EXPECT_EQ(hosts.venue.requests().size(), 3u) << "a symbol the list lacks loads it again";
}

// The 502 carries HTML, so the text handed on is the JSON reader's, with the position where
// parsing stopped. The table stays empty, so nothing of the failed load can answer a later lookup.
TEST(LighterMarkets, FailedLoadHandsOnItsTextAndStoresNothing) {
  Loaded l("lighter_perp", "5", "00", "3");
  MockHosts hosts({std::string(private_rest_base(Venue::lighter_perp))});
  hosts.venue.on("GET", "/api/v1/orderBookDetails",
                 mock::Reply{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"});
  Result<LighterMarket> m = block_on(l.runtime, fetch_lighter_markets(l.session, "BTC"));
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error(), HasSubstr("at line 1 column"));
  EXPECT_TRUE(l.session->lighter_markets.get().empty());
}

// ---------------------------------------------------------------------------
// CoinW

TEST(CoinwLotSizes, LoadsTheInstrumentListAndMatchesTheBaseCoin) {
  Loaded l("coinw_usdt");
  MockHosts hosts({std::string(private_rest_base(Venue::coinw_usdt))});
  hosts.venue.on("GET", "/v1/perpum/instruments",
                 mock::Reply{.body = R"({"code":0,"data":[
      {"base":"btc","name":"BTC","quote":"usdt","oneLotSize":0.001,"status":"online"},
      {"base":"eth","quote":"usdt","oneLotSize":"0.01"},
      {"base":"xrp","quote":"usdt","oneLotSize":"n/a"},
      {"base":"sol"}],"msg":""})"});
  struct Case {
    const char* coin;
    double lot;
  };
  // The coin matches in either letter case, and the lot may be a number or a numeric text. A
  // listed coin whose lot does not read ("n/a") or is absent still succeeds, with 0, so a caller
  // has to tell 0 from a real lot size.
  const Case kCases[] = {{"btc", 0.001}, {"BTC", 0.001}, {"ETH", 0.01}, {"xrp", 0}, {"sol", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.coin);
    Result<double> lot = block_on(l.runtime, fetch_coinw_lot_sizes(l.session, c.coin));
    ASSERT_TRUE(lot.ok()) << lot.error();
    EXPECT_DOUBLE_EQ(*lot, c.lot);
  }
  // Five lookups, one request: a lot of 0 counts as found and does not cause another load.
  EXPECT_EQ(hosts.venue.requests().size(), 1u);

  // An unlisted coin is an error, unlike a listed one without a lot. Each miss loads the list
  // again, so the count goes from 1 to 3.
  for (bool english : {false, true}) {
    LanguageScope language(english);
    Result<double> missing = block_on(l.runtime, fetch_coinw_lot_sizes(l.session, "DOGE"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), english ? "CoinW: DOGE not found" : "CoinW: DOGE не найден");
  }
  EXPECT_EQ(hosts.venue.requests().size(), 3u);
}

TEST(CoinwLotSizes, FailedLoadHandsOnItsText) {
  std::string dead;
  {
    // The venue lives only for this block. Its address is kept after it is gone, so the load below
    // meets a connection that fails instead of a reply.
    mock::MockVenue gone;
    dead = gone.http_base();
  }
  Result<Endpoints> e = Endpoints::parse(R"({"https://api.coinw.com":")" + dead + R"("})");
  ASSERT_TRUE(e.ok());
  // The endpoints are shared by the whole process, not held by the session. This maps CoinW's host
  // to the dead address.
  set_endpoints(e.value());
  Loaded l("coinw_usdt");
  Result<double> lot = block_on(l.runtime, fetch_coinw_lot_sizes(l.session, "BTC"));
  // Reset before the first check on the result: a failing ASSERT_ returns at once and would leave
  // the dead address in place for the tests that follow.
  set_endpoints(Endpoints{});
  ASSERT_FALSE(lot.ok());
  EXPECT_FALSE(lot.error().empty());
  EXPECT_THAT(lot.error(), ::testing::Not(HasSubstr("not found")));
  EXPECT_TRUE(l.session->coinw_lot_sizes.get().empty());
}

// ---------------------------------------------------------------------------
// ApexOmni

constexpr const char* kApexSymbols = R"({"data":{"contractConfig":{
  "assets":[{"token":"USDC","decimals":18},{"token":"USDT","tokenId":"141","decimals":6}],
  "perpetualContract":[
    {"crossSymbolName":"BTCUSDT","symbol":"BTC-USDT","l2PairId":"50001","tickSize":"0.1","enableTrade":true},
    {"crossSymbolName":"ETHUSDT","symbol":"ETH-USDT","l2PairId":50002,"tickSize":"0.01"}]}},"timeCost":1})";

// The config is put together from two replies, the public symbol list and the signed account. Both
// have to arrive before it is kept.
TEST(ApexConfigLoad, SymbolsAndAccountLoadedOnceThenKept) {
  Loaded l("apex_usdt", "apex-key", "c2VjcmV0",
           "passphrase|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  MockHosts hosts({std::string(private_rest_base(Venue::apex_usdt))});
  hosts.venue.on("GET", "/api/v3/symbols", mock::Reply{.body = kApexSymbols});
  hosts.venue.on("GET", "/api/v3/account",
                 mock::Reply{.body = R"({"data":{"id":"584232029","ethereumAddress":"0xabc",)"
                                     R"("contractAccount":{"takerFeeRate":"0.0005","makerFeeRate":0.0002}}})"});
  // The second pass must give the same values from the kept config; the request list after the
  // loop still holds just one request of each kind.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    Result<ApexConfig> c = block_on(l.runtime, fetch_apex_config(l.session));
    ASSERT_TRUE(c.ok()) << c.error();
    ASSERT_EQ(c->symbols.size(), 2u);
    EXPECT_EQ(c->symbols[0].cross_symbol, "BTCUSDT");
    EXPECT_EQ(c->symbols[0].symbol, "BTC-USDT");
    EXPECT_EQ(c->symbols[0].l2_pair_id, 50001u);
    EXPECT_EQ(c->symbols[0].tick_size, "0.1");
    // This pair id is a JSON number, the first one a text; both read.
    EXPECT_EQ(c->symbols[1].l2_pair_id, 50002u);
    EXPECT_EQ(c->account_id, "584232029");
    EXPECT_DOUBLE_EQ(c->taker_fee_rate, 0.0005);
    EXPECT_DOUBLE_EQ(c->maker_fee_rate, 0.0002);
    // The 6 is USDT's. USDC stands first in the asset list with 18, so taking the first asset
    // would show up here.
    EXPECT_EQ(c->collateral_decimals, 6u);
  }
  EXPECT_EQ(hosts.seen(), (std::vector<std::string>{"GET /api/v3/symbols", "GET /api/v3/account"}));
  EXPECT_TRUE(hosts.venue.requests()[1].has_header("APEX-SIGNATURE")) << "the account request is signed";
  // Called without the runtime: it looks the name up in the config that the session already holds,
  // from the dashed form to the joined one.
  EXPECT_EQ(apex_symbol_name(*l.session, "ETH-USDT"), "ETHUSDT");
}

// The symbols reply is valid but empty in both cases, and the error still comes from the account
// step. Without a usable account nothing is kept, not even the symbols.
TEST(ApexConfigLoad, AccountMissingOrRefusedIsNotKept) {
  struct Case {
    const char* name;
    mock::Reply account;
    const char* error_ru;
    const char* error_en;
  };
  // The first text is our own and follows the language. The second is the venue's message, passed
  // on untranslated, so both columns are the same.
  const Case kCases[] = {
      {"no id", {.body = R"({"data":{"contractAccount":{}}})"}, "ApexOmni: аккаунт не найден",
       "ApexOmni: account not found"},
      {"the venue refuses", {.status = 401, .body = R"({"code":20016,"msg":"apikey invalid"})"}, "apikey invalid",
       "apikey invalid"},
  };
  for (const Case& c : kCases) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (english ? " en" : " ru"));
      LanguageScope language(english);
      // A new session and a new venue for every pass, so no config or reply carries over from the
      // one before.
      Loaded l("apex_usdt", "apex-key", "c2VjcmV0", "passphrase|00");
      MockHosts hosts({std::string(private_rest_base(Venue::apex_usdt))});
      hosts.venue.on("GET", "/api/v3/symbols", mock::Reply{.body = R"({"data":{}})"});
      hosts.venue.on("GET", "/api/v3/account", c.account);
      Result<ApexConfig> r = block_on(l.runtime, fetch_apex_config(l.session));
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), HasSubstr(english ? c.error_en : c.error_ru));
      EXPECT_FALSE(l.session->apex_config.get().has_value());
    }
  }
}

// ---------------------------------------------------------------------------
// edgeX

std::string edgex_data(const char* global, const char* coins, const char* contracts) {
  // The doubled braces come out as single ones. The arguments go in as raw JSON without quoting,
  // so each must be a complete value.
  return fmt::format(R"({{"global":{},"coinList":{},"contractList":{}}})", global, coins, contracts);
}

// The two chain ids differ on purpose: a result of 9 shows that nativeChainId wins over chainId.
constexpr const char* kEdgexGlobal = R"({"appName":"edgeX","nativeChainId":"0x9","chainId":"1",)"
                                     R"("contractAddress":"0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567"})";
// Resolutions come in hex or decimal: 0xf4240 is 1000000.
constexpr const char* kEdgexCoins = R"([{"coinId":"1000","coinName":"USDT","resolution":"0xf4240"},)"
                                    R"({"coinId":"2000","coinName":"USDC","resolution":"1000"}])";
// The first contract quotes in coin 3000, which the coin list lacks, so the collateral has to come
// from a later contract. The rows also cover a numeric id, a numeric tick, rates that are not
// positive and a resolution that is no number.
constexpr const char* kEdgexContracts =
    R"([{"contractId":"10000001","contractName":"BTCUSD","quoteCoinId":"3000","resolution":"0x2540be400",)"
    R"("tickSize":"0.1","defaultTakerFeeRate":"0.0005","defaultMakerFeeRate":"0.0002"},)"
    R"({"contractId":10000002,"contractName":"ETHUSD","quoteCoinId":"1000","resolution":"10000000",)"
    R"("tickSize":0.01,"defaultTakerFeeRate":0,"defaultMakerFeeRate":"-1"},)"
    R"({"contractId":"10000003","contractName":"SOLUSD","quoteCoinId":"2000","resolution":"twelve"}])";

TEST(EdgexMetadataRead, ChainContractsAndCollateral) {
  Result<EdgexMetadata> r =
      parse_edgex_metadata(json::parse(edgex_data(kEdgexGlobal, kEdgexCoins, kEdgexContracts)));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->chain_id, 9u);
  EXPECT_EQ(r->contract_address, "0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567");
  // The first contract's quote coin is not listed; the second one's is.
  EXPECT_EQ(r->collateral_coin_id, "1000");
  EXPECT_TRUE(r->collateral_resolution == 1000000);
  ASSERT_EQ(r->contracts.size(), 3u);
  const EdgexContract& btc = r->contracts[0];
  EXPECT_EQ(btc.contract_id, "10000001");
  EXPECT_EQ(btc.contract_name, "BTCUSD");
  EXPECT_TRUE(btc.resolution == 10000000000);
  EXPECT_EQ(btc.tick_size, "0.1");
  // The taker's rate, not the maker's 0.0002.
  EXPECT_DOUBLE_EQ(btc.fee_rate, 0.0005);
  const EdgexContract& eth = r->contracts[1];
  EXPECT_EQ(eth.contract_id, "10000002");
  EXPECT_TRUE(eth.resolution == 10000000);
  EXPECT_EQ(eth.tick_size, "0.1") << "a tick that is not a text";
  EXPECT_DOUBLE_EQ(eth.fee_rate, 0.001) << "no positive rate";
  // The row stays in the list with resolution 0 and does not fail the whole read, so 0 means
  // unknown to whoever divides by it.
  EXPECT_TRUE(r->contracts[2].resolution == 0) << "a resolution that does not read";
}

TEST(EdgexMetadataRead, ChainIdAndIncompleteMetadataTexts) {
  struct Case {
    const char* name;
    std::string data;
    const char* error_ru;  // nullptr: reads, with chain id `chain`
    const char* error_en;
    std::uint64_t chain;
  };
  const std::string address = R"("contractAddress":"0xabc")";
  // getMetaData's "data" with a global of this chain id member and the usual lists.
  auto with_chain = [&](const std::string& chain) {
    // The temporary behind c_str() lives until the call returns, and edgex_data copies the text
    // into its own string.
    return edgex_data(("{" + chain + "," + address + "}").c_str(), kEdgexCoins, kEdgexContracts);
  };
  // An empty nativeChainId falls back to chainId, but an empty chainId is a parse error. Ids given
  // as JSON numbers count as absent. 18446744073709551616 is 2^64, one more than 64 bits hold. The
  // chain id is checked before the other fields, so the case without a global reports it and not
  // the incomplete metadata.
  const Case kCases[] = {
      {"empty native id: chainId", with_chain(R"("nativeChainId":"","chainId":"11")"), nullptr, nullptr, 11},
      {"decimal native id", with_chain(R"("nativeChainId":"325")"), nullptr, nullptr, 325},
      {"neither a text", with_chain(R"("nativeChainId":9,"chainId":9)"), "нет chainId в метаданных",
       "no chainId in the metadata", 0},
      {"no global", R"({"contractList":[]})", "нет chainId в метаданных", "no chainId in the metadata", 0},
      {"not hex", with_chain(R"("chainId":"0xZZ")"), "invalid digit found in string",
       "invalid digit found in string", 0},
      {"empty", with_chain(R"("chainId":"")"), "cannot parse integer from empty string",
       "cannot parse integer from empty string", 0},
      {"past 64 bits", with_chain(R"("chainId":"18446744073709551616")"),
       "number too large to fit in target type", "number too large to fit in target type", 0},
      {"no contract address", edgex_data(R"({"chainId":"1"})", kEdgexCoins, kEdgexContracts),
       "неполные метаданные EdgeX", "incomplete EdgeX metadata", 0},
      {"no collateral coin", edgex_data(R"({"chainId":"1","contractAddress":"0xabc"})", "[]", kEdgexContracts),
       "неполные метаданные EdgeX", "incomplete EdgeX metadata", 0},
  };
  for (const Case& c : kCases) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (english ? " en" : " ru"));
      LanguageScope language(english);
      Result<EdgexMetadata> r = parse_edgex_metadata(json::parse(c.data));
      // A null text marks a case that reads. The `continue` keeps it away from the failure checks
      // below.
      if (!c.error_ru) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->chain_id, c.chain);
        continue;
      }
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), english ? c.error_en : c.error_ru);
    }
  }
}

// The lookup makes no request: it reads what the session holds. Its first half must run before
// edgex_meta is set, as it expects the text for metadata that was never loaded.
TEST(EdgexMetadataRead, RequireGivesTheContractOrItsText) {
  SessionPtr s = new_futures_session("edgex_perp", "key", "c2VjcmV0", "pass|123|00");
  ASSERT_TRUE(s);
  for (bool english : {false, true}) {
    LanguageScope language(english);
    Result<EdgexOrderMeta> none = require_edgex_metadata(*s, "BTCUSD");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), english ? "EdgeX: metadata not loaded — apply keys again"
                                    : "EdgeX: метаданные не загружены — примени ключи ещё раз");
  }
  Result<EdgexMetadata> meta =
      parse_edgex_metadata(json::parse(edgex_data(kEdgexGlobal, kEdgexCoins, kEdgexContracts)));
  ASSERT_TRUE(meta.ok()) << meta.error();
  // Stored by hand in place of a load, so the test needs no venue and no runtime.
  s->edgex_meta.set(*meta);
  Result<EdgexOrderMeta> eth = require_edgex_metadata(*s, "ETHUSD");
  ASSERT_TRUE(eth.ok()) << eth.error();
  EXPECT_EQ(eth->chain_id, 9u);
  EXPECT_EQ(eth->contract_address, "0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567");
  EXPECT_EQ(eth->collateral_coin_id, "1000");
  EXPECT_TRUE(eth->collateral_resolution == 1000000);
  // The result joins the fields common to the venue, checked above, with the one contract asked
  // for.
  EXPECT_EQ(eth->contract.contract_id, "10000002");
  // Contract names match by exact case, so "ethusd" misses ETHUSD, whereas CoinW coins match in
  // either case. The text repeats the name as the caller wrote it.
  for (bool english : {false, true}) {
    LanguageScope language(english);
    Result<EdgexOrderMeta> missing = require_edgex_metadata(*s, "ethusd");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), english ? "EdgeX: contract ethusd not found" : "EdgeX: контракт ethusd не найден");
  }
}

}  // namespace
