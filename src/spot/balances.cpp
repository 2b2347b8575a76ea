// The coin balances of a venue-backed spot connection, and the quote-coin
// summary of every spot connection. One request per read (HTX asks for its
// account id first, Phemex may load its instrument list first); the reply's
// rows go through read_spot_balance_rows.
#include "spot/spot_balances.h"

#include "results/fill_rows.h"
#include "spot/order_frame.h"
#include "shell/json.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "venues/instrument.h"
#include "venues/venue.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <variant>

namespace {

// A null row reads as 0, so an account that lists no USDT row gives a zero summary, not an error.
double amount(const json::value* row, std::string_view key) { return row ? row_number(*row, key) : 0.0; }

// The views point at the string literals in balance_call, so a Call can be copied and kept freely.
struct Call {
  std::string_view method, path, query;
};

// The balance request of every venue id but HTX, Hyperliquid and Bitget
// (whose path depends on its account mode). An id not named asks BingX.
Call balance_call(std::string_view id) {
  if (id == "okx_spot") return {"GET", "/api/v5/account/balance", ""};
  // Crypto.com's path is its JSON-RPC method: no leading "/".
  if (id == "cdc_spot") return {"POST", "private/user-balance", ""};
  if (id == "gate_spot") return {"GET", "/spot/accounts", ""};
  if (id == "upbit_krw" || id == "bithumb_krw") return {"GET", "/v1/accounts", ""};
  if (id == "weex_spot") return {"GET", "/api/v3/account", ""};
  if (id == "lbank_spot") return {"POST", "/v2/supplement/user_info_account.do", ""};
  if (id == "coinw_spot") return {"POST", "/api/v1/private", "command=returnCompleteBalances"};
  if (id == "kucoin_spot") return {"GET", "/api/v1/accounts", "type=trade"};
  if (id == "phemex_spot") return {"GET", "/spot/wallets", ""};
  if (id == "kraken_spot") return {"POST", "/0/private/BalanceEx", ""};
  if (id == "bitunix_spot") return {"GET", "/api/spot/v1/user/account", ""};
  if (id == "whitebit_spot") return {"POST", "/api/v4/trade-account/balance", ""};
  if (id == "bitfinex_spot") return {"POST", "/v2/auth/r/wallets", ""};
  if (id == "xt_spot") return {"GET", "/v4/balances", ""};
  return {"GET", "/openApi/spot/v1/account/balance", ""};
}

// The first row of `rows` whose "asset" is the text "USDT".
const json::value* usdt_row(const json::value* rows) {
  // A missing member and one that is no array both end as "no row", so callers must check the
  // shape themselves if that matters.
  const json::array* a = rows ? rows->if_array() : nullptr;
  if (!a) return nullptr;
  for (const json::value& row : *a) {
    const json::value* asset = json_member(row, "asset");
    if (asset && asset->is_string() && asset->get_string() == "USDT") return &row;
  }
  return nullptr;
}

// The pointer refers into the reply, which must outlive it.
const json::value* first_element(const json::value* v) {
  const json::array* a = v ? v->if_array() : nullptr;
  return a && !a->empty() ? &a->front() : nullptr;
}

// Only `used` is held at zero or above; total and available may stay negative, as margin debt can
// make them.
MarginSummary given(double total, double available, double used) {
  return {finite_or_zero(total), finite_or_zero(available), std::max(finite_or_zero(used), 0.0)};
}

// Reads USDT straight from the account reply, without building Balance rows. The client is taken
// by value, so the coroutine keeps it alive while the request is pending.
net::awaitable<Result<MarginSummary>> binance_quote(BinanceClientPtr client) {
  const bool margin = client->venue_id == "binance_margin";
  std::string query = binance_account_query(client->venue_id);
  Result<json::value> reply = co_await send_binance_spot_request(client, "GET", "/api/v3/account", std::move(query));
  if (!reply) co_return Error{reply.error()};
  // The account read holds its list: anything else is the venue's refusal
  // or no answer of its, never 0 USDT.
  const json::value* rows = json_member(*reply, margin ? "userAssets" : "balances");
  // This check separates a reply without a list from a valid list without USDT, which counts as
  // zero. The credentials are passed along so that the error text can mask them.
  if (!rows || !rows->is_array()) co_return unexpected_reply_error(client->display_name, *reply, {client->api_secret, client->api_key});
  if (margin) {
    const json::value* row = usdt_row(json_member(*reply, "userAssets"));
    // Margin takes the net asset as its total, so that total need not equal free plus locked.
    co_return given(amount(row, "netAsset"), amount(row, "free"), amount(row, "locked"));
  }
  const json::value* row = usdt_row(json_member(*reply, "balances"));
  const double free = amount(row, "free");
  const double locked = amount(row, "locked");
  // Spot replies carry no total: 100 free and 25 locked give 125 in all.
  co_return given(free + locked, free, locked);
}

// Follows list, first account, first coin. The query names USDT alone, so the first coin entry is
// taken without comparing its name.
net::awaitable<Result<MarginSummary>> bybit_quote(BybitClientPtr client) {
  Result<json::value> reply =
      co_await send_bybit_request(client, "/v5/account/wallet-balance", "accountType=UNIFIED&coin=USDT", false);
  if (!reply) co_return Error{reply.error()};
  const json::value* list = json_member(*reply, "list");
  if (!list || !list->is_array()) co_return unexpected_reply_error("Bybit Spot", *reply, {client->api_secret, client->api_key});
  // An empty list is accepted: account and coin become null, and every amount reads as 0.
  const json::value* account = first_element(list);
  const json::value* coin = account ? first_element(json_member(*account, "coin")) : nullptr;
  const double wallet = amount(coin, "walletBalance");
  const double locked = amount(coin, "locked");
  // The available part is derived: a wallet of 100 with 30 locked leaves 70.
  co_return given(wallet, wallet - locked, locked);
}

// The arrays are static, so the returned span stays valid after the call.
std::span<const std::string_view> quote_coins(std::string_view id) {
  static constexpr std::array<std::string_view, 1> usdc{"USDC"};
  static constexpr std::array<std::string_view, 1> krw{"KRW"};
  static constexpr std::array<std::string_view, 2> usd{"USD", "USDT"};
  static constexpr std::array<std::string_view, 1> usdt{"USDT"};
  if (id == "hl_spot") return usdc;
  if (id == "upbit_krw" || id == "bithumb_krw") return krw;
  // Both coins count at these venues and are added one to one: 50 USD and 25 USDT make 75.
  if (id == "cdc_spot" || id == "kraken_spot" || id == "bitfinex_spot") return usd;
  return usdt;
}

}  // namespace

namespace {

// Sends the venue's request and hands the payload to read_spot_balance_rows. A null connection, or
// one on a direct Binance or Bybit client, gives an empty list and no error.
net::awaitable<Result<std::vector<Balance>>> fetch_balances_of(SpotSessionPtr spot) {
  const SpotVenueBackend* backend = spot ? std::get_if<SpotVenueBackend>(&spot->backend) : nullptr;
  if (!backend) co_return std::vector<Balance>{};
  SessionPtr session = backend->session;
  // This view points into the backend that `spot` owns; the by-value parameter keeps it valid
  // across every co_await below.
  const std::string_view id = backend->venue_id;
  if (!session) co_return Error{std::string(id) + ": no session"};

  // A placeholder only: each branch below assigns the payload or returns.
  Result<json::value> payload = Error{""};
  if (id == "hl_spot") {
    json::object body;
    body["type"] = "spotClearinghouseState";
    body["user"] = session->api_key;
    payload = co_await post_hl_info(session, json::value(std::move(body)));
  } else if (id == "htx_spot") {
    Result<std::string> account = co_await fetch_htx_spot_account_id(spot, session);
    if (!account) co_return Error{account.error()};
    // The id comes from a reply and is pasted into a request path, so it is checked before use.
    if (!is_safe_order_id(*account)) co_return Error{unsafe_value_text("account-id")};
    std::string path = "/v1/account/accounts/" + *account + "/balance";
    payload = co_await send_venue_request(session, "GET", std::move(path), "", "");
  } else if (id == "bitget_spot") {
    // The row reader makes the same choice of account mode, and the two must agree: the unified
    // reply has its rows under "assets", the classic one is a bare array.
    std::string path = uses_bitget_unified(*session) ? "/api/v3/account/assets" : "/api/v2/spot/account/assets";
    payload = co_await send_venue_request(session, "GET", std::move(path), "", "");
  } else {
    // The load has to finish before the rows are read, because the Phemex reader divides each
    // amount by its currency's scale.
    if (id == "phemex_spot" && symbol_table_value("sBTCUSDT") == 1e8) {
      // No product list loaded yet: the wallets' scales come from it. Its
      // failure leaves the default scale, which the read can live with.
      Result<std::vector<Instrument>> loaded = co_await fetch_instruments("phemex_spot");
      (void)loaded;
    }
    const Call call = balance_call(id);
    payload = co_await send_venue_request(session, std::string(call.method), std::string(call.path),
                                          std::string(call.query), "");
  }
  if (!payload) co_return Error{payload.error()};
  co_return read_spot_balance_rows(*spot, id, *payload);
}

}  // namespace

// A venue may answer with the request it got: the texts leave masked.
net::awaitable<Result<std::vector<Balance>>> fetch_spot_balances(SpotSessionPtr spot) {
  // `spot` is copied into the inner coroutine, not moved, because it is needed again afterwards to
  // mask the error text.
  net::awaitable<Result<std::vector<Balance>>> reading = fetch_balances_of(spot);
  Result<std::vector<Balance>> got = co_await std::move(reading);
  if (!got && spot) co_return Error{without_credentials(*spot, got.error())};
  co_return got;
}

namespace {

// The two direct clients have summaries of their own; every other connection gets one by adding up
// its balance rows.
net::awaitable<Result<MarginSummary>> fetch_quote_balance_of(SpotSessionPtr spot) {
  if (!spot) co_return Error{"no spot session"};
  if (const BinanceClientPtr* client = std::get_if<BinanceClientPtr>(&spot->backend)) {
    if (!*client) co_return Error{"no spot client"};
    // The local copy holds the client for the whole request.
    BinanceClientPtr c = *client;
    co_return co_await binance_quote(std::move(c));
  }
  if (const BybitClientPtr* client = std::get_if<BybitClientPtr>(&spot->backend)) {
    if (!*client) co_return Error{"no spot client"};
    BybitClientPtr c = *client;
    co_return co_await bybit_quote(std::move(c));
  }
  // std::get throws on any other alternative, so a new backend type needs its own branch above
  // this line.
  const std::string_view id = std::get<SpotVenueBackend>(spot->backend).venue_id;
  Result<std::vector<Balance>> balances = co_await fetch_spot_balances(spot);
  if (!balances) co_return Error{balances.error()};
  const std::span<const std::string_view> coins = quote_coins(id);
  double total = 0;
  double available = 0;
  for (const Balance& b : *balances) {
    // The comparison is exact, so a coin in another case is skipped. Several rows of one coin,
    // such as separate wallets, add up.
    if (std::find(coins.begin(), coins.end(), b.coin) == coins.end()) continue;
    total += b.total;
    available += b.free;
  }
  // Finite rows can still overflow when added, so the sums are checked again.
  total = finite_or_zero(total);
  available = finite_or_zero(available);
  // The used part is the difference, held at 0 when more is available than the total.
  co_return MarginSummary{total, available, std::max(finite_or_zero(total - available), 0.0)};
}

}  // namespace

net::awaitable<Result<MarginSummary>> fetch_spot_quote_balance(SpotSessionPtr spot) {
  net::awaitable<Result<MarginSummary>> reading = fetch_quote_balance_of(spot);
  Result<MarginSummary> got = co_await std::move(reading);
  // Errors raised before any balance read, such as those of the direct clients, pass through the
  // masking here too.
  if (!got && spot) co_return Error{without_credentials(*spot, got.error())};
  co_return got;
}
