// connect_venue: the clock, the contract sizes, the venue metadata, then one
// key check per venue id, told in one status line.
#include "trade/connect.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "trade/reads/balance.h"
#include "trade/session/loaders.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/session/requests.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace json = boost::json;

namespace {

// The status texts; the first placeholder is the venue's short name.
constexpr std::string_view kAccepted = "{}: ключи приняты";
// Each text is also the key that tr looks up, and Texts::say fills its placeholders in order. A
// text with two placeholders needs the two-argument say: fmt::runtime leaves the check to run
// time, where a missing argument throws.
constexpr std::string_view kAcceptedPolled = "{}: ключи приняты (ордера и позиции обновляются раз в 3 с)";
constexpr std::string_view kRejected = "{}: ключи не подошли: {}";
// The second placeholder takes the translated kOneWayHint, not an error text of the venue.
constexpr std::string_view kHedge = "{}: включён хедж-режим — {}";
constexpr std::string_view kHedgeLongShort = "{}: включён хедж-режим (long/short) — {}";
constexpr std::string_view kAcceptedHtx =
    "{}: ключи приняты (ордера и позиции обновляются раз в 3 с; нужен кросс-режим и одностороннее направление "
    "позиций)";
constexpr std::string_view kAcceptedCoinm =
    "{}: ключи приняты (ордера и позиции обновляются раз в 3 с; размер — целые контракты: BTC по $100, остальные "
    "по $10)";
constexpr std::string_view kAcceptedCoinw =
    "{}: ключи приняты (позиции CoinW раздельные: противоположный ордер сначала закрывает позицию)";
constexpr std::string_view kStepError = "{}: {}";
constexpr std::string_view kNoInstruments = "{}: инструменты не загрузились: {}";
constexpr std::string_view kNoMarkets = "{}: рынки не загрузились: {}";
constexpr std::string_view kNoMetadata = "{}: метаданные не загрузились: {}";
constexpr std::string_view kNoInstrumentList = "{}: список инструментов не загрузился: {}";
constexpr std::string_view kNoCoinList = "{}: список монет не загрузился: {}";
constexpr std::string_view kNeedTradingKey = "{}: приватный ключ торговли должен быть 64 hex-символа (0x…)";
constexpr std::string_view kNeedApiKeyKey = "{}: приватный ключ ключа API должен быть 64 hex-символа (0x…)";
constexpr std::string_view kNeedWalletKey = "{}: ключ API-кошелька должен быть 64 hex-символа (0x…)";
constexpr std::string_view kWalletConnected = "{}: кошелёк подключён (ордера и позиции обновляются раз в 3 с)";
constexpr std::string_view kWalletRejected = "{}: адрес кошелька не подошёл: {}";
constexpr std::string_view kBadSeeds = "{}: Omni key seeds — hex-строка из ApexOmni → API";
// Translated on its own in connect_venue and then placed inside a hedge text, so it begins in
// lower case and has no placeholder.
constexpr std::string_view kOneWayHint =
    "переключи на односторонний режим позиций в настройках фьючерсов биржи, иначе ордера будут отклонены";

constexpr std::string_view kEdgexMetadataPath = "/api/v2/public/meta/getMetaData";
constexpr std::string_view kGrvtInstrumentsPath = "/full/v1/all_instruments";

// The outcome of the key check. keys_passed: the venue took the signed
// request, so a failed instrument list is what the user must hear about.
struct Status {
  // The line connect_venue returns, unless a failed instrument list takes its place.
  std::string text;
  bool keys_passed = false;
  // COIN-M orders count whole contracts, so its sizes never come from the
  // instrument list (which the Binance exchangeInfo loader gives, not
  // fetch_instruments).
  bool sized_by_specs = true;
};

// The venue's name and the hedge hint, with the helpers that turn a status text into a Status.
// Both members are views, so the texts behind them must outlive the whole key check; copying a
// Texts into another coroutine copies only the views.
struct Texts {
  std::string_view name;
  std::string_view hint;

  std::string say(std::string_view ru) const { return fmt::format(fmt::runtime(tr(ru)), name); }
  std::string say(std::string_view ru, std::string_view detail) const {
    return fmt::format(fmt::runtime(tr(ru)), name, detail);
  }
  // sized_by_specs is not listed in these braces and so keeps its default of true; the COIN-M case
  // clears it afterwards.
  Status passed(std::string_view ru) const { return {say(ru), true}; }
  // Hedge mode counts as passed, because the venue did take the signed request. A failed
  // instrument list therefore replaces this warning too.
  Status hedge(std::string_view ru) const { return {say(ru, hint), true}; }
  // For faults found locally, such as a missing wallet key or unusable seeds, where there is no
  // error text to quote.
  Status failed(std::string_view ru) const { return {say(ru), false}; }
  Status failed(std::string_view ru, std::string_view error) const { return {say(ru, error), false}; }
};

// The venue's reply to one signed request (the payload its reader gives).
// A plain function: the texts are copied into the request's frame here, so
// the caller's co_await holds no temporary of its own.
net::awaitable<Result<json::value>> probe(const SessionPtr& session, std::string_view method, std::string_view path,
                                          std::string_view query = {}, std::string_view body = {}) {
  return send_venue_request(session, std::string(method), std::string(path), std::string(query), std::string(body));
}

// Accepts null so that lookups can be chained: member(first_element(v), "posMode") gives null when
// the list is empty, and is_text then answers false.
const json::value* member(const json::value* v, std::string_view key) {
  return v ? json_member(*v, key) : nullptr;
}

// Null and values that are not strings compare as false, so an absent field never raises a hedge
// warning.
bool is_text(const json::value* v, std::string_view text) {
  const json::string* s = v ? v->if_string() : nullptr;
  return s && std::string_view(*s) == text;
}

// Only a JSON boolean counts: the text "true" and the number 1 are both false here.
bool is_true(const json::value* v) { return v && v->is_bool() && v->get_bool(); }

// Null when the value is not an array or is an empty one. The pointer leads into the given value
// and is valid only while that reply lives.
const json::value* first_element(const json::value& v) {
  const json::array* a = v.if_array();
  return a && !a->empty() ? &a->front() : nullptr;
}

// Rust-style `as i32` of a venue's decimals: truncated, saturated, NaN 0.
std::int64_t decimals_i32(const json::value* v) {
  // The range tests must precede the cast, because converting a double that does not fit the
  // integer type is undefined. 8.9 gives 8, -1.5 gives -1 and 3e9 gives 2147483647.
  const double d = json_f64(v);
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(d);
}

// GRVT's "instrument_hash" as an unsigned 64-bit number: hexadecimal after
// "0x", a "+" allowed; anything else, or more than 64 bits, gives 0.
std::uint64_t grvt_hash(std::string_view text) {
  // The prefix and the plus are removed by hand because std::from_chars accepts neither. "0x1f"
  // and "1F" both give 31 or its like in hex, case making no difference.
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.starts_with("+")) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The end test refuses trailing characters: "0x12zz" parses as far as "12" but gives 0. So does
  // "0x" alone, which leaves no digits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// Step 2: every instrument's contract size and size decimals. The error
// text of a failed list, or none.
net::awaitable<std::optional<std::string>> load_contract_specs(SessionPtr session, InstrumentSource source) {
  // Result needs a starting value; both branches below overwrite this error.
  Result<std::vector<Instrument>> list = Error{};
  if (source) {
    // A named string in the coroutine frame stays alive until the source has finished, even while
    // this coroutine is suspended.
    std::string id(session->venue_id);
    list = co_await source(id);
  } else {
    list = co_await fetch_instruments(session->venue_id);
  }
  // Returns before the edit, so a failed list leaves the sizes stored by an earlier connect
  // untouched.
  if (!list) co_return list.error();
  // Merges rather than replaces: a listed symbol is overwritten, with the last row winning on
  // duplicates, and a symbol no longer listed keeps its old entry.
  session->contract_specs.edit([&](TextMap<ContractSpec>& specs) {
    for (const Instrument& i : list.value()) {
      specs.insert_or_assign(i.symbol, ContractSpec{contract_size_decimals(i.step, i.contract_size), i.contract_size});
    }
  });
  co_return std::nullopt;
}

// The key check of the venues that prove their keys by reading the margin
// balance (Lighter reads its open orders instead): a failure is the
// rejection of the keys with the reader's text, a success says `accepted`.
net::awaitable<Status> read_account(SessionPtr session, const Texts& t, std::string_view accepted,
                                    std::string_view rejected = kRejected) {
  net::awaitable<Result<MarginSummary>> reading = fetch_venue_balance(session);
  // A Boost awaitable is move-only and can be awaited once, so a named one has to be moved into
  // co_await.
  Result<MarginSummary> balance = co_await std::move(reading);
  // Only a failed read rejects the keys. The amounts are not looked at, so an empty account
  // passes.
  if (!balance) co_return t.failed(rejected, balance.error());
  co_return t.passed(accepted);
}

net::awaitable<Status> connect_coinw(SessionPtr session, Texts t) {
  std::string coin = "BTC";
  // Only success matters here; the returned number is not used. A failure ends the connect before
  // the balance is read, so the message is about instruments and not about keys.
  Result<double> lot = co_await fetch_coinw_lot_sizes(session, coin);
  if (!lot) co_return t.failed(kNoInstruments, lot.error());
  // read_account takes t by reference. That holds because t is a parameter in this coroutine's
  // frame and the check is awaited before the frame ends.
  net::awaitable<Status> checking = read_account(session, t, kAcceptedCoinw);
  co_return co_await std::move(checking);
}

net::awaitable<Status> connect_lighter(SessionPtr session, Texts t) {
  // The key fields are checked before the first request, so malformed keys are reported without
  // waiting for the market list.
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return t.failed(kStepError, keys.error());
  std::string coin = "BTC";
  Result<LighterMarket> market = co_await fetch_lighter_markets(session, coin);
  if (!market) co_return t.failed(kNoMarkets, market.error());
  net::awaitable<Result<std::vector<OpenOrder>>> reading = fetch_venue_open_orders(session, 0);
  Result<std::vector<OpenOrder>> orders = co_await std::move(reading);
  // An empty order list is a success as well: the reply itself proves the keys, not its contents.
  if (!orders) co_return t.failed(kRejected, orders.error());
  co_return t.passed(kAcceptedPolled);
}

net::awaitable<Status> connect_edgex(SessionPtr session, Texts t) {
  std::string url = std::string(private_rest_base(Venue::edgex_perp)) + std::string(kEdgexMetadataPath);
  Result<json::value> reply = co_await send_prepared_request(session, std::move(url));
  if (!reply) co_return t.failed(kNoMetadata, reply.error());
  const json::value* data = json_member(reply.value(), "data");
  // A reply without "data" reaches the parser as null, so the parser alone decides whether
  // metadata is usable.
  Result<EdgexMetadata> meta = parse_edgex_metadata(data ? *data : json::value(nullptr));
  if (!meta) co_return t.failed(kNoMetadata, meta.error());
  // Stored only after a successful parse, so a bad reply does not overwrite earlier metadata. It
  // is also kept when one of the key checks below fails.
  session->edgex_meta.set(std::move(meta).value());
  if (!session->wallet_key) co_return t.failed(kNeedTradingKey);
  // Only checked here, and the number is not used: an unusable account id gets its own message
  // before the balance request is made.
  Result<std::uint64_t> account = edgex_account_id(*session);
  if (!account) co_return t.failed(kStepError, account.error());
  net::awaitable<Status> checking = read_account(session, t, kAcceptedPolled);
  co_return co_await std::move(checking);
}

net::awaitable<Status> connect_grvt(SessionPtr session, Texts t) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(kGrvtMarketDataBase) + std::string(kGrvtInstrumentsPath);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = R"({"is_active":true})";
  // This copy of the shared pointer keeps the HTTP client alive while the coroutine waits, because
  // get_json is given only a reference.
  std::shared_ptr<HttpClient> http = session->http;
  Result<json::value> reply = co_await get_json(*http, std::move(request));
  if (!reply) co_return t.failed(kNoInstrumentList, reply.error());
  session->grvt_instruments.edit([&](TextMap<GrvtInstrument>& instruments) {
    const json::value* result = json_member(reply.value(), "result");
    const json::array* rows = result ? result->if_array() : nullptr;
    // A reply without a row list leaves the stored instruments as they are and the connect goes on
    // to the key checks.
    if (!rows) return;
    for (const json::value& row : *rows) {
      GrvtInstrument i;
      i.hash = grvt_hash(json_text(json_member(row, "instrument_hash")));
      i.base_decimals = decimals_i32(json_member(row, "base_decimals"));
      // Keyed by the instrument's name. A repeated name overwrites the earlier row, and a row with
      // an unreadable hash is still stored, with hash 0.
      instruments.insert_or_assign(json_text(json_member(row, "instrument")), i);
    }
  });
  // Tested after the instrument list, so when both are wrong the user hears about the list first.
  if (!session->wallet_key) co_return t.failed(kNeedApiKeyKey);
  Result<std::uint64_t> account = grvt_account_id(*session);
  if (!account) co_return t.failed(kStepError, account.error());
  net::awaitable<Status> checking = read_account(session, t, kAcceptedPolled);
  co_return co_await std::move(checking);
}

net::awaitable<Status> connect_apex(SessionPtr session, Texts t) {
  // The key itself is derived again where an order is signed.
  const std::vector<std::string> fields = split_key_fields(session->api_pass, 2);
  // The second field holds the seeds. The derived key is only tested and then dropped, so bad
  // seeds are reported before any request for the configuration.
  if (!zklink_key_from_seeds(fields[1])) co_return t.failed(kBadSeeds);
  // Drops the configuration of an earlier connect before asking again, so it is gone even if the
  // request fails.
  session->apex_config.set(std::nullopt);
  Result<ApexConfig> config = co_await fetch_apex_config(session);
  // Failing to get the configuration is reported as a rejection of the keys, unlike the metadata
  // failures of the other venues.
  if (!config) co_return t.failed(kRejected, config.error());
  net::awaitable<Status> checking = read_account(session, t, kAcceptedPolled);
  co_return co_await std::move(checking);
}

net::awaitable<Status> connect_hyperliquid(SessionPtr session, Texts t) {
  json::value meta_request = json::object{{"type", "meta"}};
  Result<json::value> meta = co_await post_hl_info(session, meta_request);
  if (!meta) co_return t.failed(kNoCoinList, meta.error());
  session->hl_assets.edit([&](TextMap<HlAsset>& assets) {
    const json::value* universe = json_member(meta.value(), "universe");
    const json::array* coins = universe ? universe->if_array() : nullptr;
    if (!coins) return;
    // The position in "universe" is stored as the asset's number: the third coin gets 2. Filtering
    // or reordering the rows before this loop would give the coins wrong numbers.
    for (std::size_t i = 0; i < coins->size(); ++i) {
      const json::value& coin = (*coins)[i];
      // Kept signed until the clamp below: -1 cast straight to 32 unsigned bits would become
      // 4294967295 decimals, where the clamp gives 0.
      const std::int64_t decimals = decimals_i32(json_member(coin, "szDecimals"));
      assets.insert_or_assign(json_text(json_member(coin, "name")),
                              HlAsset{i, static_cast<std::uint32_t>(std::max<std::int64_t>(0, decimals))});
    }
  });
  if (!session->wallet_key) co_return t.failed(kNeedWalletKey);
  // The same balance read as elsewhere, but a failure is worded as a problem with the wallet
  // address rather than with the keys.
  net::awaitable<Status> checking = read_account(session, t, kWalletConnected, kWalletRejected);
  co_return co_await std::move(checking);
}

// Step 4: the key check of the venue id.
net::awaitable<Status> check_keys(SessionPtr session, Texts t) {
  // Most cases send one signed request, turn its error into a rejection and then look for hedge
  // mode where the reply tells it. Cases that break out of the switch share the account-overview
  // request after it.
  switch (session->venue) {
    // The payload is a list with the settings in its first element. With an empty list no mode is
    // found, and the keys are still reported as accepted.
    case Venue::okx_swap: {
      Result<json::value> r = co_await probe(session, "GET", "/api/v5/account/config");
      if (!r) co_return t.failed(kRejected, r.error());
      if (is_text(member(first_element(r.value()), "posMode"), "long_short_mode")) co_return t.hedge(kHedgeLongShort);
      co_return t.passed(kAccepted);
    }
    case Venue::cdc_perp: {
      Result<json::value> r = co_await probe(session, "POST", "private/user-balance");
      if (!r) co_return t.failed(kRejected, r.error());
      co_return t.passed(kAcceptedPolled);
    }
    case Venue::gate_usdt: {
      Result<json::value> r = co_await probe(session, "GET", "/futures/usdt/accounts");
      if (!r) co_return t.failed(kRejected, r.error());
      // Gate's private stream subscribes with the account's user id.
      session->login_account_id.set(json_text(json_member(r.value(), "user")));
      // Tested after the user id is stored, so an account in dual mode has its id for the private
      // stream too.
      if (is_true(json_member(r.value(), "in_dual_mode"))) co_return t.hedge(kHedge);
      co_return t.passed(kAccepted);
    }
    case Venue::mexc_usdt: {
      Result<json::value> r = co_await probe(session, "GET", "/api/v1/private/position/position_mode");
      if (!r) co_return t.failed(kRejected, r.error());
      // Here the payload is the mode itself, not an object around it: 1 is reported as hedge mode,
      // and another number as accepted.
      if (json_f64(r.value()) == 1) co_return t.hedge(kHedge);
      co_return t.passed(kAcceptedPolled);
    }
    case Venue::bingx_swap: {
      Result<json::value> r = co_await probe(session, "GET", "/openApi/swap/v1/positionSide/dual");
      if (!r) co_return t.failed(kRejected, r.error());
      // BingX has sent the flag both as the text "true" and as a boolean,
      // whose text is empty: only the text warns.
      if (json_text(json_member(r.value(), "dualPositionMode")) == "true") co_return t.hedge(kHedge);
      co_return t.passed(kAccepted);
    }
    case Venue::bitget_usdt: {
      // The unified and classic accounts have different routes, and only the classic branch can
      // end in a hedge warning.
      if (uses_bitget_unified(*session)) {
        Result<json::value> r = co_await probe(session, "GET", "/api/v3/account/settings");
        if (!r) co_return t.failed(kRejected, r.error());
        // Unified accounts place orders by the stored mode, so it is kept,
        // not reported.
        if (const json::value* mode = json_member(r.value(), "holdMode")) remember_position_mode(*session, *mode);
        co_return t.passed(kAccepted);
      }
      Result<json::value> r = co_await probe(session, "GET", "/api/v2/mix/account/account",
                                             "symbol=BTCUSDT&productType=USDT-FUTURES&marginCoin=USDT");
      if (!r) co_return t.failed(kRejected, r.error());
      // The mode is read from the account of the one symbol named in the query, BTCUSDT.
      if (is_text(json_member(r.value(), "posMode"), "hedge_mode")) co_return t.hedge(kHedge);
      co_return t.passed(kAccepted);
    }
    case Venue::blofin_usdt: {
      Result<json::value> r = co_await probe(session, "GET", "/api/v1/account/position-mode");
      if (!r) co_return t.failed(kRejected, r.error());
      if (is_text(json_member(r.value(), "positionMode"), "long_short_mode")) co_return t.hedge(kHedge);
      co_return t.passed(kAccepted);
    }
    case Venue::bitunix_usdt: {
      Result<json::value> r = co_await probe(session, "GET", "/api/v1/futures/account", "marginCoin=USDT");
      if (!r) co_return t.failed(kRejected, r.error());
      // Bitunix answers with the account, or with a list of one.
      if (is_text(json_member(r.value(), "positionMode"), "HEDGE") ||
          is_text(member(first_element(r.value()), "positionMode"), "HEDGE"))
        co_return t.hedge(kHedge);
      co_return t.passed(kAccepted);
    }
    case Venue::binance_coinm: {
      Result<json::value> r = co_await probe(session, "GET", "/dapi/v1/positionSide/dual");
      if (!r) co_return t.failed(kRejected, r.error());
      Status s = is_true(json_member(r.value(), "dualSidePosition")) ? t.hedge(kHedge) : t.passed(kAcceptedCoinm);
      // Set for both outcomes. connect_venue then shows this status even when the instrument list
      // failed, since COIN-M sizes do not come from that list.
      s.sized_by_specs = false;
      co_return s;
    }
    case Venue::htx_linear: {
      // The empty argument is the query, and the JSON text after it is the body. Leaving the empty
      // one out would send the body as the query.
      Result<json::value> r = co_await probe(session, "POST", "/linear-swap-api/v1/swap_cross_account_info", "",
                                             R"({"margin_account":"USDT"})");
      if (!r) co_return t.failed(kRejected, r.error());
      co_return t.passed(kAcceptedHtx);
    }
    case Venue::phemex_usdt: {
      Result<json::value> r = co_await probe(session, "GET", "/g-accounts/accountPositions", "currency=USDT");
      if (!r) co_return t.failed(kRejected, r.error());
      co_return t.passed(kAcceptedPolled);
    }
    case Venue::kraken_perp: {
      Result<json::value> r = co_await probe(session, "GET", "/api/v3/accounts");
      if (!r) co_return t.failed(kRejected, r.error());
      co_return t.passed(kAcceptedPolled);
    }
    case Venue::whitebit_usdt: {
      // A POST with neither query nor body of its own: both default to empty in probe.
      Result<json::value> r = co_await probe(session, "POST", "/api/v4/collateral-account/summary");
      if (!r) co_return t.failed(kRejected, r.error());
      co_return t.passed(kAcceptedPolled);
    }
    case Venue::xt_usdt: {
      Result<json::value> r = co_await probe(session, "GET", "/future/user/v1/balance/detail", "coin=usdt");
      if (!r) co_return t.failed(kRejected, r.error());
      co_return t.passed(kAcceptedPolled);
    }
    // No signed request of theirs is cheaper than the balance.
    case Venue::weex_usdt:
    case Venue::bitfinex_perp:
    case Venue::orangex_usdt: {
      // These venues have no mode test here, so the result is either the rejection with the
      // reader's text or the polled acceptance.
      net::awaitable<Status> checking = read_account(session, t, kAcceptedPolled);
      co_return co_await std::move(checking);
    }
    // The venues from here to Hyperliquid need metadata or local key checks before their balance
    // or orders are read, so each has a coroutine of its own.
    case Venue::coinw_usdt: co_return co_await connect_coinw(session, t);
    case Venue::lighter_perp: co_return co_await connect_lighter(session, t);
    case Venue::edgex_perp: co_return co_await connect_edgex(session, t);
    case Venue::grvt_perp: co_return co_await connect_grvt(session, t);
    case Venue::apex_usdt: co_return co_await connect_apex(session, t);
    case Venue::hyperliquid: co_return co_await connect_hyperliquid(session, t);
    // KuCoin futures, and every id without a row of its own (spot markets
    // served by a session among them), read the account overview.
    case Venue::kucoin_usdt:
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: break;
  }
  // Reached only through the break above, since the other cases return from within the switch.
  Result<json::value> r = co_await probe(session, "GET", "/api/v1/account-overview", "currency=USDT");
  if (!r) co_return t.failed(kRejected, r.error());
  co_return t.passed(kAccepted);
}

}  // namespace

// Counts the decimals of an order size given in contracts, by dividing the step in coins by the
// coins in one contract. A step of "0.001" with size 1 gives 0.001 and so 3 decimals; a step of
// "0.5" with size 10 gives 0.05 and so 2.
std::int64_t contract_size_decimals(std::string_view step, double contract_size) {
  double q = 1;
  // A step that cannot be parsed counts as 1, whatever the parser left in q.
  if (!parse_decimal(step, q)) q = 1;
  // The lower bound keeps a contract size of zero from dividing by zero.
  const double ratio = q / std::max(contract_size, 1e-12);
  // Plain notation: the shortest form of 1e-7 would count no point at all.
  std::string text = format_double_plain(ratio);
  while (!text.empty() && text.back() == '0') text.pop_back();
  const std::size_t point = text.find('.');
  // Whole ratios end here. Trimming may have cut "100" to "1", which does no harm because only the
  // digits after a point are counted.
  if (point == std::string::npos) return 0;
  const std::size_t next = text.find('.', point + 1);
  return static_cast<std::int64_t>((next == std::string::npos ? text.size() : next) - point - 1);
}

// Runs the steps in order and returns one line for the user. The clock comes first because signed
// requests follow, and the contract sizes are loaded before the key check. Failures come back as
// text in that line, not as an error type.
net::awaitable<std::string> connect_venue(SessionPtr session, InstrumentSource instruments) {
  // The offset stays whatever the later steps say.
  co_await sync_server_time(session);
  // A failed list is only remembered here and the key check still runs, because a rejection of the
  // keys matters more to the user.
  const std::optional<std::string> list_error = co_await load_contract_specs(session, std::move(instruments));
  // The hint is translated now, in the language current at connect time.
  const Texts t{venue_short_name(session->venue), tr(kOneWayHint)};
  const Status status = co_await check_keys(session, t);
  // The list error is shown only when the keys passed and the venue takes its sizes from the list.
  // With rejected keys and a failed list the rejection is returned; with accepted keys and a
  // failed list, the list error is.
  if (status.keys_passed && status.sized_by_specs && list_error) co_return t.say(kNoInstruments, *list_error);
  co_return status.text;
}
