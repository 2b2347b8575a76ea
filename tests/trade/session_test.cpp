/*
 * Checks how a trading session is built from a venue id and three credential texts, how those
 * texts become signing keys and account ids, and how the session's clock yields request stamps and
 * nonces. Tests take a session from session_for or new_futures_session, often freeze its clock,
 * and then call the free functions that read or change it. Where requests are involved, the venue
 * hosts are first mapped to a loopback server, whose log shows what was sent. Some state outlives
 * a session: the language flag, the endpoint map and the last stamp of an API key, so tests
 * restore the first two and use keys of their own for the third. The closing part covers small
 * predicates on reply rows and symbol texts.
 */
#include "trade/session/session.h"

#include "net/runtime.h"
#include "shell/codec.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "shell/time.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/reads/predicates.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"
#include "venues/instrument_reader_support.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using instrument_test::MockHosts;

// Every id of the venue table and the family its session follows; nullptr
// for the ids that get no session.
struct FamilyRow {
  const char* id;
  const char* family;
};
// A new venue id needs a row here, since the table's size is compared with kVenueCount. A spot id
// may follow its futures market, as okx_spot follows okx_swap, or be a family of its own, as
// xt_spot is; bithumb_krw follows the family of another exchange.
const FamilyRow kFamilies[] = {
    {"binance_usdm", nullptr},        {"binance_coinm", "binance_coinm"}, {"binance_spot", nullptr},
    {"binance_margin", nullptr},      {"aster_usdm", nullptr},            {"aster_spot", nullptr},
    {"bybit_linear", nullptr},        {"bybit_spot", nullptr},            {"okx_swap", "okx_swap"},
    {"okx_spot", "okx_swap"},         {"bitget_usdt", "bitget_usdt"},     {"bitget_spot", "bitget_usdt"},
    {"gate_usdt", "gate_usdt"},       {"gate_spot", "gate_usdt"},         {"mexc_usdt", "mexc_usdt"},
    {"mexc_spot", nullptr},           {"kucoin_usdt", "kucoin_usdt"},     {"kucoin_spot", "kucoin_usdt"},
    {"bingx_swap", "bingx_swap"},     {"bingx_spot", "bingx_swap"},       {"kraken_perp", "kraken_perp"},
    {"kraken_spot", "kraken_spot"},   {"cdc_perp", "cdc_perp"},           {"cdc_spot", "cdc_perp"},
    {"htx_linear", "htx_linear"},     {"htx_spot", "htx_linear"},         {"bitfinex_perp", "bitfinex_perp"},
    {"bitfinex_spot", "bitfinex_perp"}, {"whitebit_usdt", "whitebit_usdt"}, {"whitebit_spot", "whitebit_usdt"},
    {"upbit_krw", "upbit_krw"},       {"bithumb_krw", "upbit_krw"},       {"phemex_usdt", "phemex_usdt"},
    {"phemex_spot", "phemex_usdt"},   {"blofin_usdt", "blofin_usdt"},     {"bitunix_usdt", "bitunix_usdt"},
    {"bitunix_spot", "bitunix_usdt"}, {"weex_usdt", "weex_usdt"},         {"weex_spot", "weex_usdt"},
    {"xt_usdt", "xt_usdt"},           {"xt_spot", "xt_spot"},             {"lbank_usdt", nullptr},
    {"lbank_spot", "lbank_spot"},     {"ourbit_usdt", nullptr},           {"ourbit_spot", nullptr},
    {"coinw_usdt", "coinw_usdt"},     {"coinw_spot", "coinw_spot"},       {"orangex_usdt", "orangex_usdt"},
    {"hyperliquid", "hyperliquid"},   {"hl_spot", "hyperliquid"},         {"lighter_perp", "lighter_perp"},
    {"edgex_perp", "edgex_perp"},     {"grvt_perp", "grvt_perp"},         {"apex_usdt", "apex_usdt"},
    {"borvex", nullptr},
};

SessionPtr session_for(std::string_view id, std::string_view key = "k", std::string_view secret = "s",
                       std::string_view pass = "p") {
  // The check is an EXPECT because an ASSERT can only be used in a function returning void. A null
  // session is therefore still returned, and it takes an ASSERT_TRUE in the caller to stop before
  // it is dereferenced.
  SessionPtr s = new_futures_session(id, key, secret, pass);
  EXPECT_TRUE(s) << id;
  return s;
}

// The process-wide language flag, restored when the test ends.
class LanguageScope {
 public:
  // The old flag is read in the initializer list, before the body overwrites it.
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  // As a destructor this also runs when a failed ASSERT leaves the test early, so one failing
  // language row cannot change the messages seen by later tests.
  ~LanguageScope() { set_english(saved_); }

 private:
  bool saved_;
};

TEST(FuturesSession, ExactlyTheTableIdsGetASessionWithTheirFamily) {
  ASSERT_EQ(std::size(kFamilies), kVenueCount);
  std::size_t with_session = 0;
  for (const FamilyRow& row : kFamilies) {
    SCOPED_TRACE(row.id);
    std::optional<Venue> v = venue_from_id(row.id);
    ASSERT_TRUE(v);
    // Calls the factory directly, because null is the right answer for some rows and session_for
    // would report it as a failure.
    SessionPtr s = new_futures_session(row.id, "k", "s", "p");
    if (!row.family) {
      // The factory and session_family have to agree: an id without a family gets no session, and
      // the reverse.
      EXPECT_FALSE(s);
      EXPECT_FALSE(session_family(*v));
      continue;
    }
    ++with_session;
    ASSERT_TRUE(s);
    EXPECT_EQ(s->venue_id, row.id);
    EXPECT_EQ(s->family_id, row.family);
    EXPECT_EQ(s->family, venue_from_id(row.family));
    // The table's own texts, which outlive every session.
    EXPECT_EQ(s->venue_id.data(), venue_id(*v).data());
    EXPECT_EQ(s->family_id.data(), venue_id(s->family).data());
    EXPECT_EQ(s->display_name, venue_info(*v).name);
    EXPECT_TRUE(s->http);
    // A fresh session knows nothing about the account yet: position mode unknown, Bitget mode
    // Auto, no clock offset and a counter at zero. Other tests build on this start, for instance
    // on the first hex id using counter 0.
    EXPECT_EQ(s->position_mode.get(), PositionMode::unknown);
    EXPECT_EQ(s->bitget_mode, BitgetMode::Auto);
    EXPECT_EQ(s->time_offset_ms.load(), 0);
    EXPECT_EQ(s->id_counter.load(), 0u);
  }
  // The table has 55 rows, 12 of them without a family, which leaves 43.
  EXPECT_EQ(with_session, 43u);
  // Ids are matched exactly: no case folding, no trimming of the trailing blank, and no completion
  // of a bare exchange name.
  for (const char* id : {"", "okx", "OKX_SWAP", "okx_swap ", "bybit"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(new_futures_session(id, "k", "s", "p"));
  }
}

// The case labels the operations fall back on: every id but the futures
// markets that are a family of their own, and nothing else.
TEST(FuturesSession, TheIdsWithoutAFuturesFamilyAreTheRestOfTheTable) {
  std::size_t listed_count = 0;
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    const Venue v = static_cast<Venue>(i);
    SCOPED_TRACE(venue_id(v));
    bool listed = false;
    switch (v) {
      // The macro supplies the case labels of the switch. An id listed twice in it would not
      // compile, and one that is missing or superfluous shows up in the comparison below.
      VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: listed = true; break;
      default: break;
    }
    listed_count += listed;
    // Comparing two booleans for inequality demands that exactly one of them holds: an id is
    // either in the macro's list or a futures market that is its own family. Being its own family
    // is not enough, which is why kind is tested as well; kraken_spot is its own family yet has to
    // be in the list.
    EXPECT_NE(listed, venue_info(v).kind == 'F' && session_family(v) == v);
  }
  // 24 of the 55 ids are futures markets heading their own family, so 31 remain for the list.
  EXPECT_EQ(listed_count, 31u);
}

TEST(FuturesSession, CredentialsTrimmedOfUnicodeSpace) {
  // The bytes C2 A0 are the UTF-8 form of the no-break space, which easily comes along with pasted
  // text and which a trim of ASCII blanks would miss. The blank inside "pa ss" stays, since only
  // the ends are trimmed.
  SessionPtr s = session_for("okx_swap", " key\n", "\xC2\xA0secret\xC2\xA0", "\tpa ss\r\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->api_key, "key");
  EXPECT_EQ(s->api_secret, "secret");
  EXPECT_EQ(s->api_pass, "pa ss");
}

TEST(FuturesSession, WalletKeyOfTheWalletSignedVenues) {
  const std::string hex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  struct Case {
    const char* name;
    const char* id;
    std::string secret;
    std::string pass;
    bool key;
  };
  // For edgex the api-pass is split into three fields counted from the right. "7|" plus the key
  // becomes an empty field, "7" and the key, so the key is found; in "phrase|7" the last field is
  // "7", which is no key. An unusable key leaves wallet_key empty and does not prevent the session
  // from being built.
  const Case kCases[] = {
      {"hyperliquid reads the api-secret", "hyperliquid", "0x" + hex + "\n", "", true},
      {"hl_spot too", "hl_spot", hex, "", true},
      {"grvt reads the api-secret", "grvt_perp", hex, "42", true},
      {"edgex reads the third api-pass field", "edgex_perp", "c2VjcmV0", "phrase|7|" + hex, true},
      {"edgex key in the api-secret is not read", "edgex_perp", hex, "phrase|7", false},
      {"edgex passphrase only: no key, session still built", "edgex_perp", "s", "phrase", false},
      {"edgex fields count from the right", "edgex_perp", "s", "7|" + hex, true},
      {"63 digits", "hyperliquid", hex.substr(1), "", false},
      {"okx keeps no wallet key", "okx_swap", hex, hex, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionPtr s = session_for(c.id, "k", c.secret, c.pass);
    ASSERT_TRUE(s);
    // An ASSERT, because the next step dereferences the optional and must not run when its state
    // is not the expected one.
    ASSERT_EQ(s->wallet_key.has_value(), c.key);
    if (c.key) {
      EXPECT_EQ(to_hex(digest_bytes(s->wallet_key->bytes())), hex);
    }
  }
}

TEST(FuturesSession, UniqueHexIdsInOneMillisecondDifferInTheCounterHalf) {
  SessionPtr s = session_for("blofin_usdt");
  ASSERT_TRUE(s);
  // With the clock frozen, the time half of the ids cannot differ, so the counter has to keep them
  // apart.
  s->clock = [] { return std::int64_t{1700000000123}; };
  const std::string a = unique_hex_id(*s);
  const std::string b = unique_hex_id(*s);
  // The first 16 digits are the milliseconds, 1700000000123 being 18bcfe5687b in hex. The last 16
  // are the counter XORed with a fixed 64-bit constant: counter 0 leaves the constant as it is,
  // ending in 15, and counter 1 flips its lowest bit, giving 14.
  EXPECT_EQ(a, "0000018bcfe5687b9e3779b97f4a7c15");  // counter 0 on the first id
  EXPECT_EQ(b, "0000018bcfe5687b9e3779b97f4a7c14");
  for (const std::string& id : {a, b}) {
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  }
  // The request ids share the counter, taken after the increment.
  EXPECT_EQ(next_request_id(*s), 3u);
  EXPECT_EQ(unique_hex_id(*s).substr(16), fmt::format("{:016x}", 3 ^ 0x9e3779b97f4a7c15ULL));
}

TEST(FuturesSession, CacheAccessorsFallBackWhenTheEntryIsMissing) {
  SessionPtr s = session_for("edgex_perp");
  ASSERT_TRUE(s);
  // Without an entry the accessor answers with 8 decimals and a contract size of 1, so a caller
  // gets usable numbers and no sign that the symbol is unknown.
  ContractSpec none = symbol_contract_spec(*s, "BTCUSDT");
  EXPECT_EQ(none.size_decimals, 8);
  EXPECT_EQ(none.contract_size, 1.0);
  s->contract_specs.edit([](auto& m) { m["BTCUSDT"] = ContractSpec{3, 0.001}; });
  EXPECT_EQ(symbol_contract_spec(*s, "BTCUSDT").size_decimals, 3);
  EXPECT_EQ(symbol_contract_spec(*s, "BTCUSDT").contract_size, 0.001);
  EXPECT_EQ(symbol_contract_spec(*s, "btcusdt").size_decimals, 8);  // exact symbol only

  // An id that cannot be resolved is returned as its own name, both before any metadata is stored
  // and afterwards for an id the metadata does not list.
  EXPECT_EQ(edgex_contract_name(*s, "10000001"), "10000001");  // no metadata yet
  EdgexMetadata meta;
  meta.contracts.emplace_back().contract_id = "10000001";
  meta.contracts.back().contract_name = "BTCUSD";
  s->edgex_meta.set(meta);
  EXPECT_EQ(edgex_contract_name(*s, "10000001"), "BTCUSD");
  EXPECT_EQ(edgex_contract_name(*s, "10000002"), "10000002");

  EXPECT_EQ(lighter_market_symbol(*s, 1), "1");
  // The map is keyed by symbol while the lookup goes by market id, the first number of each entry,
  // so the accessor has to search the values. ETH has id 0, which is a real market and must not be
  // mistaken for a missing one.
  s->lighter_markets.edit([](auto& m) {
    m["ETH"] = LighterMarket{0, 2, 4};
    m["BTC"] = LighterMarket{1, 1, 5};
  });
  EXPECT_EQ(lighter_market_symbol(*s, 1), "BTC");
  EXPECT_EQ(lighter_market_symbol(*s, 0), "ETH");
  EXPECT_EQ(lighter_market_symbol(*s, 77), "77");

  // Without a configured entry the name is formed by dropping the hyphens, all of them, as
  // "ETH-USD-T" shows. A configured entry wins over that rule: PEPE-USDT becomes 1000PEPEUSDT and
  // not PEPEUSDT.
  EXPECT_EQ(apex_symbol_name(*s, "BTC-USDT"), "BTCUSDT");  // no configuration
  ApexConfig config;
  config.symbols.emplace_back().cross_symbol = "1000PEPEUSDT";
  config.symbols.back().symbol = "PEPE-USDT";
  s->apex_config.set(config);
  EXPECT_EQ(apex_symbol_name(*s, "PEPE-USDT"), "1000PEPEUSDT");
  EXPECT_EQ(apex_symbol_name(*s, "ETH-USD-T"), "ETHUSDT");
}

TEST(FuturesSession, PositionModeChangesOnlyForTheTwoTexts) {
  SessionPtr s = session_for("bitunix_usdt");
  ASSERT_TRUE(s);
  struct Case {
    const char* value;
    PositionMode want;
  };
  // These are steps on one session, not independent rows, so their order matters: each expected
  // mode is the state left by the values so far. "hedge_mode" sets hedge, then null and an array
  // holding a valid text leave it alone, until the plain text "one_way_mode" changes it.
  const Case kSteps[] = {
      {R"("HEDGE_MODE")", PositionMode::unknown}, {"1", PositionMode::unknown},
      {R"("hedge_mode")", PositionMode::hedge},   {"null", PositionMode::hedge},
      {R"(["one_way_mode"])", PositionMode::hedge}, {R"("one_way_mode")", PositionMode::one_way},
      {R"("hedge")", PositionMode::one_way},
  };
  for (const Case& c : kSteps) {
    SCOPED_TRACE(c.value);
    remember_position_mode(*s, json::parse(c.value));
    EXPECT_EQ(s->position_mode.get(), c.want);
  }
}

TEST(FuturesSession, BitgetUnifiedOnlyForBitgetInModeTwo) {
  struct Case {
    const char* id;
    BitgetMode mode;
    bool unified;
    bool user_stream;
  };
  // The unified interface needs both a Bitget family and the Unified mode; okx_swap in that mode
  // stays as it was. The user stream is present for Bitget outside unified mode and for OKX, and
  // kraken_perp has none whatever the mode.
  const Case kCases[] = {
      {"bitget_usdt", BitgetMode::Unified, true, false},   {"bitget_spot", BitgetMode::Unified, true, false},
      {"bitget_usdt", BitgetMode::Classic, false, true},   {"bitget_usdt", BitgetMode::Auto, false, true},
      {"okx_swap", BitgetMode::Unified, false, true},      {"kraken_perp", BitgetMode::Unified, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("{} mode {}", c.id, static_cast<int>(c.mode)));
    SessionPtr s = session_for(c.id);
    ASSERT_TRUE(s);
    // The mode is set after construction, since a new session starts in Auto.
    set_bitget_mode(*s, c.mode);
    EXPECT_EQ(uses_bitget_unified(*s), c.unified);
    EXPECT_EQ(has_user_stream(*s), c.user_stream);
  }
}

// ---- Credentials --------------------------------------------------------------

TEST(SessionKeys, SplitKeyFieldsFromTheRight) {
  struct Case {
    const char* text;
    std::size_t n;
    std::vector<std::string> want;
  };
  // The split starts at the right end, and whatever is left over stays in the first field:
  // "a|b|c|d" into 3 gives "a|b", "c", "d", so a leading passphrase may itself contain a bar.
  // Missing fields are filled with empty texts on the left, the result has n entries even for an
  // empty text, and blanks are kept.
  const Case kCases[] = {
      {"a|b|c", 3, {"a", "b", "c"}}, {"b|c", 3, {"", "b", "c"}},      {"a|b|c|d", 3, {"a|b", "c", "d"}},
      {"", 3, {"", "", ""}},         {"a||c", 3, {"a", "", "c"}},      {"abc", 2, {"", "abc"}},
      {" a | b ", 2, {" a ", " b "}}, {"a|b", 1, {"a|b"}},             {"|", 2, {"", ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("{} into {}", c.text, c.n));
    EXPECT_EQ(split_key_fields(c.text, c.n), c.want);
  }
}

TEST(SessionKeys, PassphraseVenues) {
  // This list is independent of whether a session can be built: lbank_usdt is in it although the
  // factory returns null for that id. The loop below runs over the whole venue table, so an id
  // that wrongly asks for a pass is caught as well as one that wrongly does not.
  const std::set<std::string> kWithPass = {
      "okx_swap",   "okx_spot",    "weex_usdt",   "weex_spot",   "grvt_perp",   "apex_usdt",   "lbank_usdt",
      "edgex_perp", "bitget_usdt", "bitget_spot", "kucoin_usdt", "kucoin_spot", "blofin_usdt", "lighter_perp"};
  for (const VenueInfo& row : venue_table()) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(venue_uses_pass(row.id), kWithPass.contains(std::string(row.id)));
  }
  EXPECT_FALSE(venue_uses_pass(""));
  EXPECT_FALSE(venue_uses_pass("OKX_SWAP"));
}

TEST(SessionKeys, WalletKeyNeeds64HexDigitsOfAValidKey) {
  const std::string hex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  struct Case {
    const char* name;
    std::string text;
    bool key;
  };
  // Blanks and any number of "0x" prefixes are removed before the digits are counted, while "0X"
  // stays and makes the text too long. Length and digits alone are not enough: a secp256k1 private
  // key is a number from 1 to the group order minus 1, so 64 zeros and the order itself are
  // refused.
  const Case kCases[] = {
      {"64 digits", hex, true},
      {"0x and 64 digits (66 characters)", "0x" + hex, true},
      {"repeated prefixes", "0x0x0x" + hex, true},
      {"upper case digits, blanks around", "  " + std::string("4C0883A69102937D6231471B5DBB6204FE5129617082792AE468D01A3F362318") + "\r\n", true},
      {"no-break spaces around", "\xC2\xA0" + hex + "\xC2\xA0", true},
      {"63 digits", hex.substr(1), false},
      {"65 digits", hex + "0", false},
      {"0X is no prefix", "0X" + hex, false},
      {"one non-hex digit", hex.substr(0, 63) + "g", false},
      {"zero is no key", std::string(64, '0'), false},
      {"the group order is no key", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", false},
      {"the order minus one is", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", true},
      {"empty", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<WalletKey> k = parse_wallet_key(c.text);
    EXPECT_EQ(k.has_value(), c.key);
  }
}

// The pointers own nothing. Rows built from std::string locals stay valid because those strings
// live in the test body for as long as the table does.
struct MessageCase {
  const char* name;
  const char* key;
  const char* secret;
  const char* pass;
  const char* ru;  // nullptr: accepted
  const char* en;
};

void expect_message(const char* name, const std::string& error, const char* ru, const char* en) {
  SCOPED_TRACE(name);
  // The expected text is chosen by the flag in force at the time of the comparison, so this has to
  // be called inside the same LanguageScope under which the error was produced.
  EXPECT_EQ(error, is_english() ? en : ru);
}

const std::string kLighterKey = std::string(80, '1');

TEST(SessionKeys, LighterFieldsAndTheirMessagesInBothLanguages) {
  constexpr const char* kIndexRu = "API key index — число от 0 до 254";
  constexpr const char* kIndexEn = "API key index must be a number from 0 to 254";
  constexpr const char* kAccountRu = "Account index должен быть числом (Lighter → API keys)";
  constexpr const char* kAccountEn = "Account index must be a number (Lighter → API keys)";
  constexpr const char* kKeyRu = "приватный ключ API Lighter — 80 hex-символов";
  constexpr const char* kKeyEn = "Lighter API private key must contain 80 hex characters";
  const std::string key = kLighterKey;
  // Each variant breaks a single rule. The last one drops a digit and adds a "z", which keeps it
  // at 80 characters, so the digit check has to refuse it and not the length check.
  const std::string key79 = key.substr(1), key81 = key + "1", bad = key.substr(1) + "z";
  const std::string two_prefixes = "0x0x" + key;
  // For Lighter the api-key text holds the account index, the api-secret the private key and the
  // api-pass the API key index. The account is a signed 64-bit number, so 9223372036854775808 is
  // one too many while -9223372036854775808 is accepted. One leading plus sign and leading zeros
  // are allowed. With several bad fields the account's message comes first.
  const MessageCase kCases[] = {
      {"index 255", "5", key.c_str(), "255", kIndexRu, kIndexEn},
      {"index -1", "5", key.c_str(), "-1", kIndexRu, kIndexEn},
      {"index empty", "5", key.c_str(), "", kIndexRu, kIndexEn},
      {"index 1.5", "5", key.c_str(), "1.5", kIndexRu, kIndexEn},
      {"index +-1", "5", key.c_str(), "+-1", kIndexRu, kIndexEn},
      {"account empty", "", key.c_str(), "1", kAccountRu, kAccountEn},
      {"account lone sign", "-", key.c_str(), "1", kAccountRu, kAccountEn},
      {"account with a letter", "12a", key.c_str(), "1", kAccountRu, kAccountEn},
      {"account overflow", "9223372036854775808", key.c_str(), "1", kAccountRu, kAccountEn},
      {"account checked before the index", "x", key.c_str(), "x", kAccountRu, kAccountEn},
      {"key of 79 digits", "5", key79.c_str(), "1", kKeyRu, kKeyEn},
      {"key of 81 digits", "5", key81.c_str(), "1", kKeyRu, kKeyEn},
      {"key with a non-hex digit", "5", bad.c_str(), "1", kKeyRu, kKeyEn},
      {"key with two 0x prefixes", "5", two_prefixes.c_str(), "1", nullptr, nullptr},
      {"index +7", "-9223372036854775808", key.c_str(), "+7", nullptr, nullptr},
      {"index 007, account +5", "+5", key.c_str(), "007", nullptr, nullptr},
      {"index 254", "0", key.c_str(), "254", nullptr, nullptr},
  };
  for (bool english : {false, true}) {
    // The flag has to be set before lighter_keys runs, because the message is already a finished
    // text in one language when it is returned.
    LanguageScope language(english);
    for (const MessageCase& c : kCases) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, english ? "en" : "ru"));
      SessionPtr s = session_for("lighter_perp", c.key, c.secret, c.pass);
      // The session is built even from fields that cannot be used; the mistake surfaces when
      // lighter_keys parses them.
      ASSERT_TRUE(s);
      Result<LighterKeys> keys = lighter_keys(*s);
      if (c.ru) {
        ASSERT_FALSE(keys.ok());
        expect_message(c.name, keys.error(), c.ru, c.en);
      } else {
        EXPECT_TRUE(keys.ok()) << keys.error();
      }
    }
  }
  // Reads back the values of an accepted set: a negative account, a prefixed key and an index with
  // a plus sign.
  SessionPtr s = session_for("lighter_perp", "-12", "0x" + key, "+7");
  Result<LighterKeys> keys = lighter_keys(*s);
  ASSERT_TRUE(keys.ok()) << keys.error();
  EXPECT_EQ(keys.value().account_index, -12);
  EXPECT_EQ(keys.value().api_key_index, 7);
}

TEST(SessionKeys, LighterKeyReducedModuloTheGroupOrderLittleEndian) {
  struct Case {
    const char* name;
    std::string hex;
    std::string want;
  };
  // The 40 bytes are written lowest byte first, so adding 5 changes the first pair of digits, e1
  // to e6, and the order's highest byte is the 7f at the end.
  const std::string order = "e1ff8b9496d90fe89ca024d7395c88e83906b8cfe6ffff7f16000000f1ffff7f07000080fdffff7f";
  // A key not below the order is reduced, not refused. For 80 times "f" the order has to be taken
  // away twice: the lowest byte is ff minus two times e1, which leaves 3d after borrowing, and the
  // highest byte comes out as 04. A single subtraction would leave a value still above the order.
  const Case kCases[] = {
      {"below the order: unchanged", "01" + std::string(78, '0'), "01" + std::string(78, '0')},
      {"high byte first in the text is the low byte", std::string(78, '0') + "01", std::string(78, '0') + "01"},
      {"the order itself is 0", order, std::string(80, '0')},
      {"order + 5", "e6ff8b9496d90fe89ca024d7395c88e83906b8cfe6ffff7f16000000f1ffff7f07000080fdffff7f",
       "05" + std::string(78, '0')},
      {"all ones", std::string(80, 'f'),
       "3d00e8d6d24ce02fc6beb6518c47ef2e8cf38f6032000000d3ffffff1d000000f1ffffff04000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionPtr s = session_for("lighter_perp", "1", c.hex, "0");
    Result<LighterKeys> keys = lighter_keys(*s);
    ASSERT_TRUE(keys.ok()) << keys.error();
    const auto& k = keys.value().private_key;
    // The key is raw bytes, viewed as characters just for to_hex; the comparison therefore checks
    // the byte order too.
    EXPECT_EQ(to_hex(std::string_view(reinterpret_cast<const char*>(k.data()), k.size())), c.want);
  }
}

TEST(SessionKeys, EdgexAndGrvtAccountIdsInBothLanguages) {
  constexpr const char* kEdgexRu = "Account ID должен быть числом (EdgeX → API)";
  constexpr const char* kEdgexEn = "Account ID must be a number (EdgeX → API)";
  constexpr const char* kGrvtRu = "Trading account ID должен быть числом (Grvt → API keys)";
  constexpr const char* kGrvtEn = "Trading account ID must be a number (Grvt → API keys)";
  struct Case {
    const char* name;
    const char* id;
    const char* pass;
    std::uint64_t want;
    const char* ru;
    const char* en;
  };
  // The edgex id is the middle one of three fields counted from the right, so "123|key" works
  // without a phrase, while a lone "phrase" leaves the id empty. The session trims the ends of the
  // whole api-pass but not the fields inside it: " 123" between bars keeps its blank and is
  // refused, and the grvt id, which is the whole text, loses its blanks. Both ids are unsigned
  // 64-bit, so 18446744073709551615 is the last one accepted.
  const Case kCases[] = {
      {"edgex three fields", "edgex_perp", "phrase|123|key", 123, nullptr, nullptr},
      {"edgex two fields: the id is the first", "edgex_perp", "123|key", 123, nullptr, nullptr},
      {"edgex +5", "edgex_perp", "p|+5|k", 5, nullptr, nullptr},
      {"edgex without a separator", "edgex_perp", "phrase", 0, kEdgexRu, kEdgexEn},
      {"edgex id is not trimmed", "edgex_perp", "p| 123|k", 0, kEdgexRu, kEdgexEn},
      {"edgex negative", "edgex_perp", "p|-1|k", 0, kEdgexRu, kEdgexEn},
      {"edgex overflow", "edgex_perp", "p|18446744073709551616|k", 0, kEdgexRu, kEdgexEn},
      {"edgex largest", "edgex_perp", "p|18446744073709551615|k", 18446744073709551615ULL, nullptr, nullptr},
      {"grvt", "grvt_perp", "42", 42, nullptr, nullptr},
      {"grvt trimmed", "grvt_perp", "\xC2\xA0" "42\n", 42, nullptr, nullptr},
      {"grvt empty", "grvt_perp", "", 0, kGrvtRu, kGrvtEn},
      {"grvt not a number", "grvt_perp", "4 2", 0, kGrvtRu, kGrvtEn},
  };
  for (bool english : {false, true}) {
    LanguageScope language(english);
    for (const Case& c : kCases) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, english ? "en" : "ru"));
      SessionPtr s = session_for(c.id, "k", "s", c.pass);
      ASSERT_TRUE(s);
      // The id is wrapped in a string_view because comparing two char pointers would compare
      // addresses and not the texts.
      Result<std::uint64_t> id =
          std::string_view(c.id) == "grvt_perp" ? grvt_account_id(*s) : edgex_account_id(*s);
      if (c.ru) {
        ASSERT_FALSE(id.ok());
        expect_message(c.name, id.error(), c.ru, c.en);
      } else {
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(id.value(), c.want);
      }
    }
  }
}

TEST(SessionKeys, ZklinkKeyHashedBelowTheSubgroupOrder) {
  struct Case {
    const char* name;
    std::string seeds;
    const char* want;  // nullptr: none
  };
  const std::string seeds = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // SHA-256 of these seeds lies above l six times before it falls below it.
  const char* const kKey = "0313ea0bdc80305ecfb5505cf6653d6b47325b333ad394e7f1582b68ebc6a63b";
  // The seeds must be hex and hold at least 32 bytes after blanks and prefixes are removed: 62
  // digits give 31 bytes and no key, while 40 bytes are fine. Hashing is repeated until the result
  // falls below the order, so the number of rounds depends on the seeds; the third row needs far
  // more of them than the first and would expose a fixed limit set too low.
  const Case kCases[] = {
      {"64 digits", seeds, kKey},
      {"prefixes and blanks", " 0x0x" + seeds + "\n", kKey},
      {"40 bytes, hashed 126 times", "abababababababababababababababababababababababababababababababababababababababab",
       "0482b3bf9a5197ba2a6fcc97096f9cda95d2f3754227d211b28282953fcc09e4"},
      {"62 digits (31 bytes)", seeds.substr(2), nullptr},
      {"odd length", seeds.substr(1), nullptr},
      {"not hex", seeds.substr(2) + "zz", nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<std::array<unsigned char, 32>> key = zklink_key_from_seeds(c.seeds);
    // Also guards the dereference below, which is reached just for rows that expect a key.
    ASSERT_EQ(key.has_value(), c.want != nullptr);
    if (c.want) {
      EXPECT_EQ(to_hex(digest_bytes(*key)), c.want);
    }
  }
}

// ---- Clocks -------------------------------------------------------------------

TEST(SessionClock, RequestStampsStrictlyIncreaseAcrossThreads) {
  SessionPtr s = session_for("kraken_spot");
  ASSERT_TRUE(s);
  constexpr int kThreads = 8, kCalls = 10000;
  // Sized before any thread starts, so the outer vector never reallocates under the workers, and
  // each thread appends to its own element without a lock.
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      seen[t].reserve(kCalls);
      for (int i = 0; i < kCalls; ++i) seen[t].push_back(next_request_ms(*s));
    });
  // The results may be read only after the joins, which make the workers' writes visible here.
  for (std::thread& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& values : seen) {
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), std::less_equal<>{}) &&
                std::adjacent_find(values.begin(), values.end()) == values.end());
    all.insert(values.begin(), values.end());
  }
  // Increasing values within a thread do not rule out that two threads got the same stamp. The set
  // drops repeats, so its size reaches 80000 only if no stamp was handed out twice.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kCalls});
}

TEST(SessionClock, RequestStampFollowsTheVenueClockAndNeverGoesBack) {
  SessionPtr s = session_for("bitfinex_perp", "clock-test-key");  // a key of its own: the stamp is the key's
  ASSERT_TRUE(s);
  std::int64_t local = 1000;
  // Captures local by reference, so the assignments further down move the session's clock.
  s->clock = [&] { return local; };
  s->time_offset_ms = 250;
  EXPECT_EQ(venue_now_ms(*s), 1250);
  // The stamp is the venue time, local clock plus offset, or the last stamp plus one if that is
  // larger. Here 1000 + 250 gives 1250.
  EXPECT_EQ(next_request_ms(*s), 1250);  // c
  EXPECT_EQ(next_request_ms(*s), 1251);  // same ms: c + 1
  local = 900;                           // the clock stepped back
  // The venue time is now 900 + 250 = 1150, below the last stamp 1251, so the stamp goes on
  // counting from there.
  EXPECT_EQ(next_request_ms(*s), 1252);
  local = 2000;
  // The clock has overtaken the count, and the stamp jumps to 2000 + 250 without stepping through
  // the values between.
  EXPECT_EQ(next_request_ms(*s), 2250);
  s->time_offset_ms = -5000;  // a sync moved the venue clock back
  // The venue time is now -3000; following it would repeat or lower a stamp already used, so the
  // last one is raised by one.
  EXPECT_EQ(next_request_ms(*s), 2251);
}

// Bitfinex and WhiteBIT keys are account-wide: the perpetual and the spot
// session of one key draw from one stamp, so no nonce goes out twice (the
// venue refuses one not larger than the key's last), from any thread; a key
// of its own counts apart. The clock stands still, so every stamp after the
// first is a count.
TEST(SessionClock, EverySessionOfAKeySharesOneStrictlyIncreasingStamp) {
  struct Case {
    const char* first;
    const char* second;
  };
  // The kraken_spot row pairs a venue with itself: two sessions opened separately with one key
  // must share the stamp just as the perpetual and spot pairs do.
  const Case kCases[] = {{"bitfinex_perp", "bitfinex_spot"}, {"whitebit_usdt", "whitebit_spot"}, {"kraken_spot", "kraken_spot"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.first);
    const std::string key = std::string("shared-key-") + c.first;
    SessionPtr a = session_for(c.first, key);
    SessionPtr b = session_for(c.second, key);
    SessionPtr other = session_for(c.first, key + "-other");
    ASSERT_TRUE(a && b && other);
    // Set before the threads start, as the workers call the clock without any synchronisation of
    // their own.
    for (const SessionPtr& s : {a, b, other}) s->clock = [] { return std::int64_t{1700000000000}; };
    constexpr int kThreads = 4, kCalls = 25;
    std::vector<std::vector<std::int64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread alternates between the two sessions, and neighbouring threads begin on
        // opposite ones, so both are drawn from at the same time.
        for (int i = 0; i < kCalls; ++i) seen[t].push_back(next_request_ms((i + t) % 2 ? *a : *b));
      });
    for (std::thread& t : threads) t.join();
    std::set<std::int64_t> all;
    for (const auto& values : seen) {
      // Looks for a neighbouring pair in which the first value is equal to or above the second;
      // finding none means that the thread saw strictly rising stamps.
      EXPECT_TRUE(std::adjacent_find(values.begin(), values.end(), std::greater_equal<>{}) == values.end());
      all.insert(values.begin(), values.end());
    }
    EXPECT_EQ(all.size(), std::size_t{kThreads * kCalls});
    // 100 stamps were drawn under the shared key, yet this session's first one is the bare clock
    // value, so its key was not counted along.
    EXPECT_EQ(next_request_ms(*other), 1700000000000);  // another key: its own count
  }
}

// Every host a session could reach, pointed at one loopback venue, so a
// request that should not be sent is seen wherever it goes.
std::vector<std::string> every_session_host() {
  // A set, because several ids share a host and each host should be mapped once.
  std::set<std::string> bases;
  for (const VenueInfo& row : venue_table()) {
    std::optional<Venue> v = venue_from_id(row.id);
    std::optional<Venue> family = session_family(*v);
    if (!family) continue;
    // Both answers are collected, since the host asked for the time may depend on whether the
    // family runs in unified mode.
    for (bool unified : {false, true}) bases.insert(url_base(time_rest_base(*family, unified)));
    if (!private_rest_base(*v).empty()) bases.insert(url_base(private_rest_base(*v)));
  }
  return {bases.begin(), bases.end()};
}

// The session starts out null so that a test can set up the mock hosts first and fill it
// afterwards. The runtime is declared ahead of it and is therefore destroyed after it.
struct SyncedSession {
  Runtime runtime{2};  // outlives the session's client
  SessionPtr session;
};

// WhiteBIT's nonce is the key's stamp: 4 threads of 25 requests of one
// session within one millisecond send 100 nonces, none twice (the request's
// clock would give one value to all of them).
TEST(SessionClock, WhitebitRequestsOfOneMillisecondNeverRepeatANonce) {
  MockHosts hosts(every_session_host());
  hosts.venue.on("POST", "/api/v4/collateral-account/balance", mock::Reply{.body = "[]"});
  SessionPtr s = session_for("whitebit_usdt", "whitebit-nonce-key", "whitebit-nonce-secret");
  ASSERT_TRUE(s);
  s->clock = [] { return std::int64_t{1700000000000}; };
  Runtime runtime(4);
  constexpr int kThreads = 4, kCalls = 25;
  std::vector<std::thread> threads;
  // The workers just count failures, and the check is made once on the main thread after the
  // joins.
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        Result<json::value> r =
            block_on(runtime, send_venue_request(s, "POST", "/api/v4/collateral-account/balance", "", ""));
        if (!r.ok()) failed.fetch_add(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  std::set<std::int64_t> nonces;
  std::size_t sent = 0;
  for (const mock::Request& r : hosts.venue.requests()) {
    // The log covers all the mapped hosts, so requests to other paths are skipped and do not
    // disturb the count.
    if (r.path != "/api/v4/collateral-account/balance") continue;
    ++sent;
    boost::json::value body = boost::json::parse(r.body);
    nonces.insert(body.at("nonce").to_number<std::int64_t>());
  }
  EXPECT_EQ(sent, std::size_t{kThreads * kCalls});
  // A repeated nonce would collapse in the set and leave it smaller than the number of requests
  // sent.
  EXPECT_EQ(nonces.size(), sent);
}

TEST(SessionClock, OffsetOfAVenueFiveSecondsAheadWithinHalfTheRoundTrip) {
  struct Case {
    const char* id;
    BitgetMode mode;
    const char* path;
    const char* reply;  // {} stands for the venue's time
  };
  // The replies are fmt patterns: doubled braces stand for literal ones and the single pair takes
  // the time, so {{"server_time":{}}} is sent as an object with one number. Some venues put the
  // time in quotes, which the patterns keep. The two Bitget rows show that the mode selects a
  // different path.
  const Case kCases[] = {
      {"okx_spot", BitgetMode::Auto, "/api/v5/public/time", R"({{"code":"0","data":[{{"ts":"{}"}}],"msg":""}})"},
      {"gate_spot", BitgetMode::Auto, "/api/v4/spot/time", R"({{"server_time":{}}})"},
      {"weex_spot", BitgetMode::Auto, "/capi/v3/market/time", R"({{"serverTime":{}}})"},
      {"bingx_swap", BitgetMode::Auto, "/openApi/swap/v2/server/time",
       R"({{"code":0,"data":{{"serverTime":{}}},"msg":""}})"},
      {"bitget_usdt", BitgetMode::Classic, "/api/v2/public/time",
       R"({{"code":"00000","data":{{"serverTime":"{}"}},"msg":"success"}})"},
      {"bitget_spot", BitgetMode::Unified, "/api/v3/market/time",
       R"({{"code":"00000","data":{{"serverTime":"{}"}},"msg":"success"}})"},
      {"phemex_usdt", BitgetMode::Auto, "/public/time", R"({{"code":0,"data":{{"serverTime":{}}},"msg":""}})"},
      {"binance_coinm", BitgetMode::Auto, "/dapi/v1/time", R"({{"serverTime":{}}})"},
      {"kucoin_spot", BitgetMode::Auto, "/api/v1/timestamp", R"({{"code":"200000","data":{}}})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    MockHosts hosts(every_session_host());
    const std::string reply = c.reply;
    // The handler keeps its own copy of the pattern and reads the clock when the request arrives,
    // so the reply is five seconds ahead of that moment and not of the test's start.
    hosts.venue.on("GET", c.path, [reply](const mock::Request&) {
      return mock::Reply{.body = fmt::format(fmt::runtime(reply), now_ms() + 5000)};
    });
    SyncedSession synced;
    synced.session = session_for(c.id);
    ASSERT_TRUE(synced.session);
    // Has to come before the sync, since the mode decides which time path is asked.
    set_bitget_mode(*synced.session, c.mode);
    const std::int64_t before = now_ms();
    block_on(synced.runtime, sync_server_time(synced.session));
    // Measured around the whole call and so at least as long as the round trip the session itself
    // sees, which keeps the bound below from being too tight.
    const std::int64_t rtt = now_ms() - before;
    ASSERT_EQ(hosts.seen(), std::vector<std::string>{std::string("GET ") + c.path});
    // The reply's time was taken somewhere between sending and receiving, so an estimate from the
    // middle can be wrong by half the round trip. With 8 ms measured, offsets from 4995 to 5005
    // pass.
    const std::int64_t offset = synced.session->time_offset_ms.load();
    // One ms more for the whole-ms readings on either side.
    EXPECT_LE(std::abs(offset - 5000), rtt / 2 + 1) << "offset " << offset << ", round trip " << rtt;
  }
}

TEST(SessionClock, FamiliesWithoutVenueTimeSendNothing) {
  MockHosts hosts(every_session_host());
  const char* const kQuiet[] = {
      "kraken_spot", "hl_spot",     "cdc_spot",      "mexc_usdt",     "grvt_perp",    "apex_usdt",
      "bithumb_krw", "htx_spot",    "edgex_perp",    "coinw_usdt",    "coinw_spot",   "lbank_spot",
      "blofin_usdt", "kraken_perp", "hyperliquid",   "bitunix_spot",  "orangex_usdt", "lighter_perp",
      "whitebit_spot", "bitfinex_spot", "xt_usdt",   "xt_spot",       "upbit_krw",    "cdc_perp",
  };
  Runtime runtime(2);
  for (const char* id : kQuiet) {
    SCOPED_TRACE(id);
    SessionPtr s = session_for(id);
    ASSERT_TRUE(s);
    // A value other than zero, so that a sync which resets the offset would be noticed as well as
    // one that changes it.
    s->time_offset_ms = 77;
    block_on(runtime, sync_server_time(s));
    block_on(runtime, resync_server_time(s));
    EXPECT_EQ(s->time_offset_ms.load(), 77);
  }
  // Checked once after the loop: neither the first sync nor the resync of any listed id may have
  // reached a mapped host.
  EXPECT_EQ(hosts.seen(), std::vector<std::string>{});
}

TEST(SessionClock, TimeRepliesReadOrLeftAloneSilently) {
  constexpr std::int64_t kLocal = 1699999990000;
  constexpr std::int64_t kUnchanged = 1234;
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::int64_t want;
  };
  // With the local clock at 1699999990000, a venue time of 1700000000000 gives an offset of 10000.
  // Numbers and numeric texts are both read, fractions are cut, and values beyond the 64-bit range
  // are held at its maximum before the local time is taken off. The status does not matter, as the
  // 503 row shows; zero, negative and unreadable times leave the offset alone.
  const Case kCases[] = {
      {"KuCoin sends a text", 200, R"({"code":"200000","data":"1700000000000"})", 10000},
      {"a number", 200, R"({"data":1700000000000})", 10000},
      {"a fraction is cut to whole ms", 200, R"({"data":1700000000000.9})", 10000},
      {"a decimal text", 200, R"({"data":"1.7e12"})", 10000},
      {"huge saturates", 200, R"({"data":1e300})", std::numeric_limits<std::int64_t>::max() - kLocal},
      {"above the i64 range", 200, R"({"data":18446744073709551615})", std::numeric_limits<std::int64_t>::max() - kLocal},
      {"any status with a time", 503, R"({"data":1700000000000})", 10000},
      {"zero", 200, R"({"data":0})", kUnchanged},
      {"negative", 200, R"({"data":-5})", kUnchanged},
      {"text that is no number", 200, R"({"data":"soon"})", kUnchanged},
      {"missing member", 200, R"({"code":"200000"})", kUnchanged},
      {"null", 200, R"({"data":null})", kUnchanged},
      {"an object", 200, R"({"data":{"ts":1700000000000}})", kUnchanged},
      {"not JSON", 502, "<html>Bad Gateway</html>", kUnchanged},
      {"empty body", 200, "", kUnchanged},
      {"a bare array", 200, "[1700000000000]", kUnchanged},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MockHosts hosts({"https://api-futures.kucoin.com"});
    hosts.venue.on("GET", "/api/v1/timestamp", mock::Reply{.status = c.status, .body = c.body});
    SyncedSession synced;
    synced.session = session_for("kucoin_usdt");
    // A frozen clock makes the measured round trip zero, so the offset can be compared exactly and
    // not within a margin.
    synced.session->clock = [] { return kLocal; };
    // Starts from a known value other than zero, which makes "left alone" distinguishable from
    // "set to zero".
    synced.session->time_offset_ms = kUnchanged;
    block_on(synced.runtime, sync_server_time(synced.session));
    EXPECT_EQ(synced.session->time_offset_ms.load(), c.want);
    // One request even when the reply was useless: an unreadable time is not asked for again.
    EXPECT_EQ(hosts.seen().size(), 1u);
  }
}

TEST(SessionClock, OkxReadsTheFirstDataElementAndTransportFailureIsSilent) {
  struct Case {
    const char* body;
    std::int64_t want;
  };
  // The first row carries a second element whose time of 1 would give a hugely negative offset if
  // it were picked; the first element gives 1700000000500 - 1699999990000 = 10500. An empty list,
  // or an object in place of the list, changes nothing.
  const Case kCases[] = {
      {R"({"data":[{"ts":"1700000000500"},{"ts":"1"}]})", 10500},
      {R"({"data":[]})", 1234},
      {R"({"data":{"ts":"1700000000500"}})", 1234},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    MockHosts hosts({"https://www.okx.com"});
    hosts.venue.on("GET", "/api/v5/public/time", mock::Reply{.body = c.body});
    SyncedSession synced;
    synced.session = session_for("okx_swap");
    synced.session->clock = [] { return std::int64_t{1699999990000}; };
    synced.session->time_offset_ms = 1234;
    block_on(synced.runtime, sync_server_time(synced.session));
    EXPECT_EQ(synced.session->time_offset_ms.load(), c.want);
  }
  // A refused connection.
  Result<Endpoints> closed = Endpoints::parse(R"({"https://www.okx.com":"http://127.0.0.1:1"})");
  ASSERT_TRUE(closed.ok());
  // Replaces the endpoint map so that the OKX host leads to a port where nothing listens. The
  // resync then has no reply at all to read, and the offset must survive that too.
  set_endpoints(std::move(closed.value()));
  SyncedSession synced;
  synced.session = session_for("okx_swap");
  synced.session->time_offset_ms = 1234;
  block_on(synced.runtime, resync_server_time(synced.session));
  EXPECT_EQ(synced.session->time_offset_ms.load(), 1234);
  // Puts an empty map back, because the dead port would otherwise stay in force for the tests that
  // follow.
  set_endpoints(Endpoints{});
}

// ---- Predicates ---------------------------------------------------------------

TEST(OrderRowPredicates, RowsAndTexts) {
  struct RowCase {
    const char* row;
    bool limit_row, exchange_wallet, buyer;
  };
  // A limit row is recognised by index 8 being exactly "EXCHANGE LIMIT", so eight elements are too
  // few; a wallet row by index 0 being exactly "exchange". The buyer flag must be the boolean
  // true: neither the text "true" nor 1 counts.
  const RowCase kRows[] = {
      {R"([1,null,2,"tBTCUSD",0,0,0.1,0.1,"EXCHANGE LIMIT"])", true, false, false},
      {R"([1,null,2,"tBTCUSD",0,0,0.1,0.1])", false, false, false},  // 8 elements
      {R"([1,null,2,"tBTCUSD",0,0,0.1,0.1,"LIMIT"])", false, false, false},
      {R"([1,null,2,"tBTCUSD",0,0,0.1,0.1,"exchange limit"])", false, false, false},
      {R"(["exchange","USD",100])", false, true, false},
      {R"(["margin","USD",100])", false, false, false},
      {R"(["EXCHANGE","USD",100])", false, false, false},
      {"[]", false, false, false},
      {R"({"isBuyer":true})", false, false, true},
      {R"({"isBuyer":"true"})", false, false, false},
      {R"({"isBuyer":false})", false, false, false},
      {R"({"isBuyer":1})", false, false, false},
      {R"({"isMaker":true})", false, false, false},
      {"null", false, false, false},
  };
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.row);
    const json::value row = json::parse(c.row);
    // All three predicates run on each row, so they also meet objects, short arrays and null, and
    // have to answer false there without failing.
    EXPECT_EQ(is_bitfinex_exchange_limit_row(row), c.limit_row);
    EXPECT_EQ(is_bitfinex_exchange_wallet(row), c.exchange_wallet);
    EXPECT_EQ(is_buyer_fill(row), c.buyer);
  }

  struct TextCase {
    const char* text;
    bool plain, perp;
  };
  // A text is not a plain parameter when it is empty or begins with "command=" in lower case;
  // "Command=x" passes despite its equals sign. A perpetual symbol ends in exactly "_PERP", with
  // no trailing blank, and the suffix alone is enough.
  const TextCase kTexts[] = {
      {"command", true, false},     {"command=cancel", false, false}, {"command=", false, false},
      {"Command=x", true, false},   {"", false, false},               {"BTC_PERP", true, true},
      {"_PERP", true, true},        {"BTC-PERP", true, false},        {"PERP", true, false},
      {"BTC_PERP ", true, false},   {"btc_perp", true, false},
  };
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_plain_param(c.text), c.plain);
    EXPECT_EQ(is_perp_symbol(c.text), c.perp);
  }

  EXPECT_TRUE(is_mexc_family_spot("mexc_spot"));
  EXPECT_TRUE(is_mexc_family_spot("ourbit_spot"));
  EXPECT_FALSE(is_mexc_family_spot("mexc_usdt"));
  EXPECT_FALSE(is_mexc_family_spot("binance_spot"));

  // Empty entries are dropped and the others keep their order.
  EXPECT_EQ(non_empty_texts({"a", "", "b", ""}), (std::vector<std::string>{"a", "b"}));
  const std::string_view views[] = {"", "x", "", "y z"};
  // The result holds views and not copies, so the texts behind them must outlive it; here they are
  // string literals.
  EXPECT_EQ(non_empty_views(views), (std::vector<std::string_view>{"x", "y z"}));
}

}  // namespace
