// fetch_venue_balance: the venue's balance request, then its reader over
// the payload. Every venue reads three figures from one row; they differ in
// where the row sits and which members hold the figures.
#include "trade/reads/balance.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"
#include "venues/binance_family.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// The readers, one per venue; every id without one of its own is KuCoin
// futures.
enum class Book : std::uint8_t {
  // Bitget has two entries for one venue id because its two account modes differ in both request
  // path and row layout; the other readers each have a single request and layout.
  bitget_unified,
  bitget_classic,
  okx,
  gate,
  bingx,
  blofin,
  bitunix,
  phemex,
  xt,
  htx,
  whitebit,
  kraken,
  mexc,
  coinm,
  bitfinex,
  coinw,
  lighter,
  apex,
  edgex,
  grvt,
  weex,
  orangex,
  hyperliquid,
  cdc,
  kucoin,
};

// The flag is looked at only for Bitget. Ids that break out of the switch reach the return below
// it, so they get the same reader as KuCoin futures.
Book book_of(Venue venue, bool bitget_unified) {
  switch (venue) {
    case Venue::bitget_usdt: return bitget_unified ? Book::bitget_unified : Book::bitget_classic;
    case Venue::okx_swap: return Book::okx;
    case Venue::gate_usdt: return Book::gate;
    case Venue::bingx_swap: return Book::bingx;
    case Venue::blofin_usdt: return Book::blofin;
    case Venue::bitunix_usdt: return Book::bitunix;
    case Venue::phemex_usdt: return Book::phemex;
    case Venue::xt_usdt: return Book::xt;
    case Venue::htx_linear: return Book::htx;
    case Venue::whitebit_usdt: return Book::whitebit;
    case Venue::kraken_perp: return Book::kraken;
    case Venue::mexc_usdt: return Book::mexc;
    case Venue::binance_coinm: return Book::coinm;
    case Venue::bitfinex_perp: return Book::bitfinex;
    case Venue::coinw_usdt: return Book::coinw;
    case Venue::lighter_perp: return Book::lighter;
    case Venue::apex_usdt: return Book::apex;
    case Venue::edgex_perp: return Book::edgex;
    case Venue::grvt_perp: return Book::grvt;
    case Venue::weex_usdt: return Book::weex;
    case Venue::orangex_usdt: return Book::orangex;
    case Venue::hyperliquid: return Book::hyperliquid;
    case Venue::cdc_perp: return Book::cdc;
    // KuCoin futures, and every id without a reader of its own (the spot
    // ids a session may serve among them), read the account overview.
    case Venue::kucoin_usdt:
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: break;
  }
  return Book::kucoin;
}

// These are views into string literals, so a Call can be copied freely and stays valid while a
// coroutine is suspended. The senders build owned strings from it before handing anything on.
struct Call {
  std::string_view method, path, query, body;
};

// The fixed part of each request; Lighter, edgeX and GRVT add their account
// number, Hyperliquid posts to its info endpoint instead.
Call call_of(Book book) {
  switch (book) {
    case Book::bitget_unified: return {"GET", "/api/v3/account/assets", "", ""};
    case Book::bitget_classic: return {"GET", "/api/v2/mix/account/accounts", "productType=USDT-FUTURES", ""};
    case Book::okx: return {"GET", "/api/v5/account/balance", "ccy=USDT", ""};
    case Book::gate: return {"GET", "/futures/usdt/accounts", "", ""};
    case Book::bingx: return {"GET", "/openApi/swap/v2/user/balance", "", ""};
    case Book::blofin: return {"GET", "/api/v1/account/balance", "", ""};
    case Book::bitunix: return {"GET", "/api/v1/futures/account", "marginCoin=USDT", ""};
    case Book::phemex: return {"GET", "/g-accounts/accountPositions", "currency=USDT", ""};
    // XT wants the coin in lower case.
    case Book::xt: return {"GET", "/future/user/v1/balance/detail", "coin=usdt", ""};
    case Book::htx: return {"POST", "/linear-swap-api/v1/swap_cross_account_info", "", R"({"margin_account":"USDT"})"};
    // WhiteBIT's and Bitfinex's signers write the body themselves.
    case Book::whitebit: return {"POST", "/api/v4/collateral-account/summary", "", ""};
    case Book::kraken: return {"GET", "/api/v3/accounts", "", ""};
    case Book::mexc: return {"GET", "/api/v1/private/account/asset/USDT", "", ""};
    case Book::coinm: return {"GET", "/dapi/v1/account", "", ""};
    case Book::bitfinex: return {"POST", "/v2/auth/r/wallets", "", ""};
    case Book::coinw: return {"GET", "/v1/perpum/account/getUserAssets", "", ""};
    case Book::lighter: return {"GET", "/api/v1/account", "", ""};
    case Book::apex: return {"GET", "/api/v3/account-balance", "", ""};
    case Book::edgex: return {"GET", "/api/v2/private/account/getAccountAsset", "", ""};
    case Book::grvt: return {"POST", "/full/v1/account_summary", "", ""};
    case Book::weex: return {"GET", "/capi/v3/account/balance", "", ""};
    case Book::orangex: return {"POST", "/private/get_assets_info", "", R"({"asset_type":["PERPETUAL"]})"};
    case Book::hyperliquid: return {"POST", "/info", "", ""};
    // Crypto.com's path is its JSON-RPC method: no leading "/".
    case Book::cdc: return {"POST", "private/user-balance", "", ""};
    case Book::kucoin: return {"GET", "/api/v1/account-overview", "currency=USDT", ""};
  }
  // A value outside the enumerators still yields a usable request, the same one KuCoin gets,
  // matching the fallback in book_of.
  return {"GET", "/api/v1/account-overview", "currency=USDT", ""};
}

// One text serves every malformed reply, so the caller learns which venue answered badly but not
// which member was at fault.
Error invalid_balance(Venue venue) {
  const std::string_view name = venue_short_name(venue);
  return Error{is_english() ? fmt::format("{}: invalid balance response", name)
                            : fmt::format("{}: некорректный баланс", name)};
}

// Kept apart from invalid_balance because here the reply has the right shape and simply holds no
// account for the number that was asked for.
Error lighter_not_found(std::int64_t account) {
  return Error{is_english() ? fmt::format("Lighter: account {} not found", account)
                            : fmt::format("Lighter: аккаунт {} не найден", account)};
}

// The way down to a venue's row. A missing or null step leads to no row (all
// figures 0); a step of the wrong JSON kind marks the reply as no balance
// reply at all.
class Walk {
 public:
  // Null goes in and null comes out, so the steps can be nested without checks between them. If
  // the payload is a list where an object is expected, object() sets the mark and returns null,
  // member_object() passes the null on, the figures read as 0, and the caller turns the mark into
  // an error.
  const json::value* object(const json::value* v) { return expect(v, json::kind::object); }
  const json::value* array(const json::value* v) { return expect(v, json::kind::array); }
  const json::value* member_object(const json::value* holder, std::string_view key) {
    return object(holder ? json_member(*holder, key) : nullptr);
  }
  const json::value* member_array(const json::value* holder, std::string_view key) {
    return array(holder ? json_member(*holder, key) : nullptr);
  }
  // The first element of a list, which must be an object (or null).
  const json::value* first_object(const json::value* list) {
    // An empty list gives no row but leaves the mark alone, so an account with no entries reads as
    // zeros and not as an error.
    const json::value* a = array(list);
    if (!a || a->get_array().empty()) return nullptr;
    return object(&a->get_array().front());
  }
  // A figure of the row (0 without a row); one that is present but no
  // finite number marks the reply as no balance reply.
  double fig(const json::value* row, std::string_view key) { return figure(row ? json_member(*row, key) : nullptr); }
  // Takes the value itself, for rows addressed by position or reached by other means than a member
  // name. A bad figure is replaced by 0 so that the arithmetic can go on; the mark is what keeps
  // that 0 from being reported.
  double figure(const json::value* v) {
    const std::optional<double> d = balance_figure(v);
    if (!d) bad_ = true;
    return d.value_or(0.0);
  }
  bool bad() const { return bad_; }

 private:
  // Absent and null count as "nothing there" and are accepted, while any other kind than the one
  // asked for sets the mark.
  const json::value* expect(const json::value* v, json::kind kind) {
    if (!v || v->is_null()) return nullptr;
    if (v->kind() == kind) return v;
    bad_ = true;
    return nullptr;
  }
  // Once set it stays set, so one Walk belongs to one reply and can be asked about the whole of it
  // at the end.
  bool bad_ = false;
};

// Each figure is finite when read, but a sum or product of them can still overflow; such a result
// becomes 0 here.
double finite(double d) { return std::isfinite(d) ? d : 0.0; }

// Element i of an array row; past the end reads as null.
const json::value* element(const json::value* row, std::size_t i) {
  const json::array* a = row ? row->if_array() : nullptr;
  return a && i < a->size() ? &(*a)[i] : nullptr;
}

// The venue gives its used margin.
MarginSummary given(double total, double available, double used) {
  // Only the used margin is floored at 0. Total and available may stay negative, as for an account
  // whose losses exceed its funds.
  return {finite(total), finite(available), std::max(finite(used), 0.0)};
}

// The venue does not: what is not available is in use.
MarginSummary spread(double total, double available) {
  // Both inputs are cleaned before the subtraction, since infinity minus infinity would be NaN and
  // std::max would let it through. With total 100 and available 30 the used margin is 70; with
  // available 120 the difference is -20 and becomes 0.
  total = finite(total);
  available = finite(available);
  return {total, available, std::max(finite(total - available), 0.0)};
}

// Works on the payload alone, with no requests. Each case finds its row and picks given() when the
// reply states the margin in use, or spread() when it must be derived. Faults met on the way
// gather in the Walk and are judged once after the switch. The account number serves only the
// Lighter error text.
Result<MarginSummary> read_book(Book book, Venue venue, const json::value& payload, std::int64_t lighter_account) {
  Walk w;
  const json::value* p = &payload;
  MarginSummary s;
  switch (book) {
    case Book::bitget_unified: {
      // No USDT row means a null row, and every figure of a null row is 0. An account that holds
      // no USDT therefore shows an empty balance, not an error.
      const json::value* row = find_usdt_row(w.member_array(w.object(p), "assets"), "coin");
      s = given(w.fig(row, "balance"), w.fig(row, "available"), w.fig(row, "locked"));
      break;
    }
    case Book::bitget_classic: {
      const json::value* row = find_usdt_row(w.array(p), "marginCoin");
      s = spread(w.fig(row, "accountEquity"), w.fig(row, "crossedMaxAvailable"));
      break;
    }
    case Book::okx: {
      // The payload is a list; the coin rows sit in "details" of its first element.
      const json::value* row = find_usdt_row(w.member_array(w.first_object(p), "details"), "ccy");
      s = spread(w.fig(row, "eq"), w.fig(row, "availBal"));
      break;
    }
    case Book::gate: {
      const json::value* row = w.object(p);
      // Unrealised profit is added to make the total an equity: total 100 with unrealised_pnl -5
      // gives 95. Margin in use covers open positions and resting orders together.
      s = given(w.fig(row, "total") + w.fig(row, "unrealised_pnl"), w.fig(row, "available"),
                w.fig(row, "position_margin") + w.fig(row, "order_margin"));
      break;
    }
    case Book::bingx: {
      const json::value* row = w.member_object(w.object(p), "balance");
      s = given(w.fig(row, "equity"), w.fig(row, "availableMargin"), w.fig(row, "usedMargin"));
      break;
    }
    case Book::blofin: {
      const json::value* row = find_usdt_row(w.member_array(w.object(p), "details"), "currency");
      s = spread(w.fig(row, "equity"), w.fig(row, "available"));
      break;
    }
    case Book::bitunix: {
      // Bitunix answers with the account, or with a list of one.
      const json::value* row = p->is_array() ? w.first_object(p) : w.object(p);
      // No equity member is read here, so it is built from its parts. With available 50, frozen
      // 10, margin 40 and an unrealised profit of 5, the total is 105 and the used margin 50.
      const double frozen = w.fig(row, "frozen"), margin = w.fig(row, "margin"), available = w.fig(row, "available");
      s = given(available + frozen + margin + w.fig(row, "crossUnrealizedPNL"), available, frozen + margin);
      break;
    }
    case Book::phemex: {
      const json::value* row = w.member_object(w.object(p), "account");
      // This row is read for total and used, so available is the remainder: 200 less 50 gives 150.
      // It is floored at 0 when more is in use than the account holds.
      const double total = finite(w.fig(row, "accountBalanceRv")), used = finite(w.fig(row, "totalUsedBalanceRv"));
      s = given(total, std::max(finite(total - used), 0.0), used);
      break;
    }
    case Book::xt: {
      const json::value* row = w.object(p);
      s = spread(w.fig(row, "walletBalance"), w.fig(row, "availableBalance"));
      break;
    }
    case Book::htx: {
      const json::value* row = w.first_object(p);
      s = given(w.fig(row, "margin_balance"), w.fig(row, "withdraw_available"),
                w.fig(row, "margin_position") + w.fig(row, "margin_frozen"));
      break;
    }
    case Book::whitebit: {
      const json::value* row = w.object(p);
      s = spread(w.fig(row, "equity"), w.fig(row, "freeMargin"));
      break;
    }
    case Book::kraken: {
      // Two levels down, through "accounts" to "flex". If either is missing, all three figures are
      // 0.
      const json::value* row = w.member_object(w.member_object(w.object(p), "accounts"), "flex");
      s = given(w.fig(row, "portfolioValue"), w.fig(row, "availableMargin"), w.fig(row, "initialMargin"));
      break;
    }
    case Book::mexc: {
      const json::value* row = w.object(p);
      s = given(w.fig(row, "equity"), w.fig(row, "availableBalance"),
                w.fig(row, "positionMargin") + w.fig(row, "frozenBalance"));
      break;
    }
    // Its coins are worth nothing without the mark prices.
    case Book::coinm: return Error{"Binance COIN-M: the balance is read with the mark prices"};
    case Book::bitfinex: {
      // Wallets are arrays, not objects, so the figures are taken by index: 2 for the total and 4
      // for the available part.
      const json::value* row = find_bitfinex_margin_wallet(w.array(p));
      const json::value* available = element(row, 4);
      // The total is read first because it stands in for a missing available figure. A wallet with
      // 80 at index 2 and null at index 4 gives 80 available and 0 in use.
      const double total = w.figure(element(row, 2));
      // A wallet without a computed available balance sends null there.
      s = spread(total, available && !available->is_null() ? w.figure(available) : total);
      break;
    }
    case Book::coinw: {
      const json::value* row = w.object(p);
      // The total is summed from its parts as for Bitunix: free, held as margin and frozen, plus
      // the unrealised profit, which may be negative.
      const double available = w.fig(row, "availableMargin"), margin = w.fig(row, "alMargin"),
                   freeze = w.fig(row, "alFreeze");
      s = given(available + margin + freeze + w.fig(row, "crossUnPnl"), available, margin + freeze);
      break;
    }
    case Book::lighter: {
      const json::value* row = w.first_object(w.member_array(w.object(p), "accounts"));
      // This test must come before the one for a missing row. A step of the wrong kind also leaves
      // the row null, and would otherwise be reported as an account that does not exist.
      if (w.bad()) return invalid_balance(venue);
      if (!row) return lighter_not_found(lighter_account);
      // The larger of the two becomes the total: assets of 120 against collateral of 100 give 120,
      // and 90 against 100 give 100.
      const double asset = w.fig(row, "total_asset_value"), collateral = w.fig(row, "collateral");
      s = spread(asset > collateral ? asset : collateral, w.fig(row, "available_balance"));
      break;
    }
    case Book::apex: {
      const json::value* row = w.object(p);
      s = spread(w.fig(row, "totalEquityValue"), w.fig(row, "availableBalance"));
      break;
    }
    case Book::edgex: {
      const json::value* row = w.first_object(w.member_array(w.object(p), "collateralAssetModelList"));
      s = spread(w.fig(row, "totalEquity"), w.fig(row, "availableAmount"));
      break;
    }
    case Book::grvt: {
      const json::value* row = w.object(p);
      s = given(w.fig(row, "total_equity"), w.fig(row, "available_balance"), w.fig(row, "initial_margin"));
      break;
    }
    case Book::weex: {
      const json::value* row = find_usdt_row(w.array(p), "asset");
      // The balance member is taken without open profit, so unrealizePnl is added to reach the
      // total, while "frozen" alone counts as margin in use.
      s = given(w.fig(row, "balance") + w.fig(row, "unrealizePnl"), w.fig(row, "availableBalance"), w.fig(row, "frozen"));
      break;
    }
    case Book::orangex: {
      const json::value* row = w.member_object(w.object(p), "PERPETUAL");
      // Two readings of equity compete and the larger wins. A margin balance of 90 against a
      // wallet of 80 with 15 of open profit gives 95. The wallet sum is made finite first, so an
      // overflow cannot win the comparison.
      const double margin = w.fig(row, "total_margin_balance");
      const double wallet = finite(w.fig(row, "wallet_balance") + w.fig(row, "total_upl"));
      s = spread(margin > wallet ? margin : wallet, w.fig(row, "available_funds"));
      break;
    }
    case Book::hyperliquid: {
      // The walk alone would accept an object with none of these members and report zeros, so the
      // shape of the reply is tested before any figure is read.
      if (!is_hl_account_state(*p)) return invalid_balance(venue);
      const json::value* reply = w.object(p);
      const json::value* summary = w.member_object(reply, "marginSummary");
      // "withdrawable" sits beside the summary, not inside it.
      s = given(w.fig(summary, "accountValue"), w.fig(reply, "withdrawable"), w.fig(summary, "totalMarginUsed"));
      break;
    }
    case Book::cdc: {
      const json::value* row = w.first_object(w.member_array(w.object(p), "data"));
      s = given(w.fig(row, "total_margin_balance"), w.fig(row, "total_available_balance"),
                w.fig(row, "total_initial_margin"));
      break;
    }
    case Book::kucoin: {
      const json::value* row = w.object(p);
      s = spread(w.fig(row, "accountEquity"), w.fig(row, "availableBalance"));
      break;
    }
  }
  // Any wrong kind or unreadable figure seen above discards the whole summary, because the zeros
  // put in its place would look like a real balance.
  if (w.bad()) return invalid_balance(venue);
  return s;
}

// Changes only A to Z and leaves digits and other bytes alone, independent of the locale. It works
// on its own copy, so the session's key is not altered.
std::string lower_ascii(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

net::awaitable<Result<MarginSummary>> read_hyperliquid(SessionPtr session) {
  // The address in lower case, as the open-orders and position reads send it.
  json::object body;
  // The request is told apart by its "type" member and not by the path, and the session's api_key
  // field supplies the account address.
  body["type"] = "clearinghouseState";
  body["user"] = lower_ascii(session->api_key);
  // An asio awaitable can be moved but not copied, so the named local has to be moved into
  // co_await. The other reads below follow the same pattern.
  net::awaitable<Result<json::value>> posting = post_hl_info(session, json::value(std::move(body)));
  Result<json::value> reply = co_await std::move(posting);
  if (!reply) co_return Error{reply.error()};
  // The Bitget flag has no effect for this venue. Going through read_venue_balance gives the reply
  // the same shape test and error text as a direct call would.
  co_return read_venue_balance(Venue::hyperliquid, false, *reply);
}

// Balances here are held in coins, so two replies are needed: the account, then the mark prices
// that value it. A failure of either ends the read with that request's own error, and no partial
// total is returned.
net::awaitable<Result<MarginSummary>> read_coinm(SessionPtr session, Call call) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, std::string(call.method), std::string(call.path), "", "");
  Result<json::value> account = co_await std::move(sending);
  if (!account) co_return Error{account.error()};
  // The mark prices are public: one unsigned read of the whole index, after
  // the account, never beside it.
  std::string url = std::string(binance_family_venue("binance_coinm")->rest_base) + "/dapi/v1/premiumIndex";
  net::awaitable<Result<json::value>> pricing = send_prepared_request(session, std::move(url));
  Result<json::value> premium = co_await std::move(pricing);
  if (!premium) co_return Error{premium.error()};
  co_return read_coinm_balance(*account, *premium);
}

}  // namespace

// Three outcomes matter to callers. Missing, null or blank text is a plain 0; a number, or text
// that parses as one, is its value; anything else, such as true, an object or a value that is not
// finite, is nullopt, which Walk turns into an invalid reply.
std::optional<double> balance_figure(const json::value* v) {
  if (!v || v->is_null()) return 0.0;
  double d = 0;
  if (v->is_number()) {
    // Covers JSON integers as well as fractions, so 12 and 12.5 both arrive as a double.
    d = v->to_number<double>();
  } else if (const json::string* s = v->if_string()) {
    const std::string_view text = trim(*s);
    if (text.empty()) return 0.0;
    if (!parse_decimal(text, d)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Stands after both branches, so numbers and parsed text face the same test.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The match is exact and case-sensitive, and the first matching row wins. The pointer returned
// refers into the caller's list and is good only as long as that payload lives.
const json::value* find_usdt_row(const json::value* list, std::string_view key) {
  const json::array* rows = list ? list->if_array() : nullptr;
  if (!rows) return nullptr;
  for (const json::value& row : *rows) {
    const json::value* coin = json_member(row, key);
    const json::string* text = coin ? coin->if_string() : nullptr;
    if (text && std::string_view(*text) == "USDT") return &row;
  }
  return nullptr;
}

// Looks for a row such as ["margin", "USTF0", 80, 0, null]. Both names must match, so wallets of
// another type or in another currency are passed over. The result points into the list.
const json::value* find_bitfinex_margin_wallet(const json::value* list) {
  const json::array* rows = list ? list->if_array() : nullptr;
  if (!rows) return nullptr;
  // Accepts null, which element() returns for a row that is too short, so short rows simply fail
  // to match.
  auto is_text = [](const json::value* v, std::string_view text) {
    const json::string* s = v ? v->if_string() : nullptr;
    return s && std::string_view(*s) == text;
  };
  for (const json::value& row : *rows) {
    if (row.is_array() && is_text(element(&row, 0), "margin") && is_text(element(&row, 1), "USTF0")) return &row;
  }
  return nullptr;
}

// Entry for a payload already in hand. For Binance COIN-M it returns an error, since one payload
// is not enough there and read_coinm_balance takes both.
Result<MarginSummary> read_venue_balance(Venue venue, bool bitget_unified, const json::value& payload,
                                         std::int64_t lighter_account) {
  return read_book(book_of(venue, bitget_unified), venue, payload, lighter_account);
}

// Values each asset at the mark price of its perpetual and adds them up. An asset BTC looks for
// BTCUSD_PERP; a margin balance of 2 at a mark of 30000 adds 60000 to the total. Available is
// converted the same way, and used margin is their difference.
Result<MarginSummary> read_coinm_balance(const json::value& account, const json::value& premium_index) {
  const json::array* prices = premium_index.if_array();
  // An empty price list is refused, because without prices every coin would count as 0 and the
  // account would look empty.
  if (!prices || prices->empty()) return invalid_balance(Venue::binance_coinm);
  Walk w;
  const json::value* assets = w.member_array(w.object(&account), "assets");
  // Separates a malformed account from one with no "assets" member; the latter passes and ends
  // with all figures 0.
  if (w.bad()) return invalid_balance(Venue::binance_coinm);
  double total = 0, available = 0;
  if (assets) {
    for (const json::value& asset : assets->get_array()) {
      const std::string symbol = json_text(json_member(asset, "asset")) + "USD_PERP";
      // Stays 0 when no price entry carries the symbol, so that asset adds nothing to either sum.
      double mark = 0;
      for (const json::value& entry : *prices) {
        if (json_text(json_member(entry, "symbol")) != symbol) continue;
        mark = w.figure(json_member(entry, "markPrice"));
        // Symbols are compared until the first match, so price entries that belong to no listed
        // asset are not checked for a readable price.
        break;
      }
      total += w.fig(&asset, "marginBalance") * mark;
      available += w.fig(&asset, "availableBalance") * mark;
    }
  }
  // Checked again after the loop, since a bad balance or mark price sets the mark while the sums
  // are still being built.
  if (w.bad()) return invalid_balance(Venue::binance_coinm);
  return spread(total, available);
}

// Picks the reader once, completes the request with any account number it needs, sends it and
// reads the reply. Hyperliquid and Binance COIN-M leave early for their own coroutines, the first
// for its own way of posting, the second for its second request.
net::awaitable<Result<MarginSummary>> fetch_venue_balance(SessionPtr session) {
  if (!session) co_return Error{"balance: no session"};
  const Venue venue = session->venue;
  // The account mode is asked for only on a Bitget session; the && skips the call for all other
  // venues.
  const Book book = book_of(venue, venue == Venue::bitget_usdt && uses_bitget_unified(*session));
  const Call call = call_of(book);
  // Owned copies, because some venues replace the query or body below and both are moved into the
  // request.
  std::string query(call.query);
  std::string body(call.body);
  // Keeps 0 for every venue but Lighter, and read_book looks at it only when a Lighter reply holds
  // no account.
  std::int64_t lighter_account = 0;
  // The account numbers come first: a credential that does not read sends
  // nothing.
  if (book == Book::hyperliquid) {
    net::awaitable<Result<MarginSummary>> reading = read_hyperliquid(session);
    co_return co_await std::move(reading);
  }
  if (book == Book::coinm) {
    net::awaitable<Result<MarginSummary>> reading = read_coinm(session, call);
    co_return co_await std::move(reading);
  }
  if (book == Book::lighter) {
    Result<LighterKeys> keys = lighter_keys(*session);
    if (!keys) co_return Error{keys.error()};
    lighter_account = keys->account_index;
    // Account 42 gives "by=index&value=42". The same number is kept for the error text should the
    // reply list no account.
    query = "by=index&value=" + std::to_string(lighter_account);
  } else if (book == Book::edgex) {
    Result<std::uint64_t> account = edgex_account_id(*session);
    if (!account) co_return Error{account.error()};
    query = "accountId=" + std::to_string(*account);
  } else if (book == Book::grvt) {
    Result<std::uint64_t> account = grvt_account_id(*session);
    if (!account) co_return Error{account.error()};
    json::object o;
    o["sub_account_id"] = std::to_string(*account);  // a text, as GRVT writes its ids
    body = write_json(json::value(std::move(o)));
  }
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, std::string(call.method), std::string(call.path), std::move(query), std::move(body));
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  // The reader chosen before the request is used again here, so the path that was sent and the
  // layout that is read cannot disagree, even if the session's Bitget mode changes during the
  // wait.
  co_return read_book(book, venue, *payload, lighter_account);
}
