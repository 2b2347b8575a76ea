// The balance rows of every spot venue: where the rows sit in the accepted
// reply, and how one row becomes a Balance. Most venues differ only in their
// keys, their sums and the case of the coin, so those share one reader
// driven by a row of `kShapes`; HTX (summed per coin), Phemex (scaled
// integers), the keyed objects of WhiteBIT, CoinW and Kraken, and Bitfinex's
// wallet arrays have readers of their own.
#include "spot/spot_balances.h"

#include "results/fill_rows.h"
#include "shell/json.h"
#include "spot/order_frame.h"
#include "venues/instruments/phemex.h"
#include "venues/instruments/reader_json.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// The amount rule: a JSON number as it is, a decimal text parsed (0 when it
// does not parse), anything else 0; never NaN or infinity.
double amount(const json::value* v) { return finite_or_zero(json_f64(v)); }

double amount(const json::value& row, std::string_view key) {
  return key.empty() ? 0.0 : amount(json_member(row, key));
}

// One row shape: total = the sum of `total`; free = `free` minus the sum of
// `minus`. Empty keys add nothing.
struct Shape {
  std::string_view coin;
  bool upper;
  std::array<std::string_view, 3> total;
  std::string_view free;
  std::array<std::string_view, 2> minus;
};

constexpr Shape kOkx{"ccy", false, {"cashBal"}, "availBal", {}};
constexpr Shape kBitgetClassic{"coin", false, {"available", "frozen", "locked"}, "available", {}};
constexpr Shape kGate{"currency", false, {"available", "locked"}, "available", {}};
constexpr Shape kKucoin{"currency", false, {"balance"}, "available", {}};
constexpr Shape kXt{"currency", true, {"totalAmount"}, "availableAmount", {}};
constexpr Shape kHl{"coin", true, {"total"}, "total", {"hold"}};
constexpr Shape kUpbit{"currency", true, {"balance", "locked"}, "balance", {}};
constexpr Shape kBitgetUnified{"coin", false, {"balance"}, "available", {}};
constexpr Shape kFreeLockedUpper{"asset", true, {"free", "locked"}, "free", {}};
constexpr Shape kBitunix{"coin", true, {"balance", "balanceLocked"}, "balance", {}};
constexpr Shape kCdc{"instrument_name", false, {"quantity"}, "quantity", {"reserved_qty"}};
constexpr Shape kFreeLocked{"asset", false, {"free", "locked"}, "free", {}};
constexpr Shape kMarginNet{"asset", false, {"netAsset"}, "free", {}};
constexpr Shape kWalletLocked{"coin", false, {"walletBalance"}, "walletBalance", {"locked"}};
// Keyed objects: the member name is the coin.
constexpr Shape kWhitebit{"", true, {"available", "freeze"}, "available", {}};
constexpr Shape kCoinw{"", true, {"available", "onOrders"}, "available", {}};
constexpr Shape kKraken{"", false, {"balance"}, "balance", {"hold_trade"}};

// A row that is no object, or lacks a member, still gives its record.
Balance read_row(const Shape& s, std::string coin, const json::value& row) {
  Balance b;
  b.coin = s.upper ? ascii_upper(std::move(coin)) : std::move(coin);
  for (std::string_view key : s.total) b.total += amount(row, key);
  b.free = amount(row, s.free);
  for (std::string_view key : s.minus) b.free -= amount(row, key);
  b.total = finite_or_zero(b.total);
  b.free = finite_or_zero(b.free);
  return b;
}

void read_rows(const Shape& s, std::span<const json::value> rows, std::vector<Balance>& out) {
  for (const json::value& row : rows) out.push_back(read_row(s, json_text(json_member(row, s.coin)), row));
}

// The members of one object, in its member order.
void read_keyed(const Shape& s, const json::value& payload, std::vector<Balance>& out) {
  const json::object* o = payload.if_object();
  if (!o) return;
  for (const auto& kv : *o) out.push_back(read_row(s, std::string(kv.key()), kv.value()));
}

// HTX lists every coin twice or more ("trade", "frozen", ...): the rows of
// one upper-cased currency add up, and only "trade" rows are free.
void read_htx(const json::value& payload, std::vector<Balance>& out) {
  std::map<std::string, Balance> coins;
  for (const json::value& row : array_rows(payload, "list")) {
    std::string coin = ascii_upper(json_text(json_member(row, "currency")));
    Balance& b = coins[coin];
    b.coin = coin;
    const double balance = amount(row, "balance");
    b.total = finite_or_zero(b.total + balance);
    const json::value* type = json_member(row, "type");
    if (type && type->is_string() && type->get_string() == "trade") b.free = finite_or_zero(b.free + balance);
  }
  for (auto& kv : coins) out.push_back(std::move(kv.second));
}

// Phemex sends scaled integers; the scale is the currency's, looked up with
// the code exactly as sent.
void read_phemex(std::span<const json::value> rows, std::vector<Balance>& out) {
  for (const json::value& row : rows) {
    const std::string currency = json_text(json_member(row, "currency"));
    const double scale = phemex_currency_scale(currency);
    Balance b;
    b.coin = ascii_upper(currency);
    b.total = finite_or_zero(amount(row, "balanceEv") / scale);
    const double locked = amount(row, "lockedTradingBalanceEv") + amount(row, "lockedWithdrawEv");
    b.free = finite_or_zero(b.total - locked / scale);
    out.push_back(std::move(b));
  }
}

// [type, currency, balance, unsettled interest, available balance, ...]:
// only exchange wallets count; the available balance may be null.
void read_bitfinex(std::span<const json::value> rows, std::vector<Balance>& out) {
  for (const json::value& row : rows) {
    const json::array* a = row.if_array();
    if (!a || a->empty() || !(*a)[0].is_string() || (*a)[0].get_string() != "exchange") continue;
    Balance b;
    b.coin = a->size() > 1 ? json_text((*a)[1]) : std::string();
    if (b.coin == "UST") b.coin = "USDT";
    b.total = a->size() > 2 ? amount(&(*a)[2]) : 0.0;
    b.free = a->size() > 4 && !(*a)[4].is_null() ? amount(&(*a)[4]) : b.total;
    out.push_back(std::move(b));
  }
}

// Kraken names assets by its own codes; the pair list of the connection
// turns them into coins, read under its lock.
void read_kraken(const SpotSession& session, const json::value& payload, std::vector<Balance>& out) {
  const json::object* o = payload.if_object();
  if (!o) return;
  std::lock_guard lock(session.pairs_lock);
  for (const auto& kv : *o) out.push_back(read_row(kKraken, kraken_asset_to_coin(kv.key(), session.pairs), kv.value()));
}

bool bitget_unified(const SpotSession& session) {
  const SpotVenueBackend* v = std::get_if<SpotVenueBackend>(&session.backend);
  return v && v->session && uses_bitget_unified(*v->session);
}

// The first element of an array, or nullptr.
const json::value* first_of(const json::value* v) {
  std::span<const json::value> rows = array_rows(v);
  return rows.empty() ? nullptr : &rows.front();
}

}  // namespace

std::string binance_account_query(std::string_view venue_id) {
  if (venue_id == "binance_margin" || venue_id == "ourbit_spot" || venue_id == "mexc_spot") return {};
  return "omitZeroBalances=true";
}

Result<std::vector<Balance>> read_spot_balance_rows(const SpotSession& session, std::string_view id,
                                                    const json::value& p) {
  std::vector<Balance> out;
  // Where the venue puts its rows must hold them: a refusal or a body of
  // another shape inside a success envelope is no empty account.
  auto list = [](const json::value* v) { return v && v->is_array(); };
  auto member = [&](std::string_view key) { return list(json_member(p, key)); };
  bool shaped = true;
  if (id == "okx_spot") {
    shaped = list(&p);
    if (const json::value* first = first_of(&p)) read_rows(kOkx, array_rows(*first, "details"), out);
  } else if (id == "htx_spot") {
    shaped = member("list");
    read_htx(p, out);
  } else if (id == "cdc_spot") {
    shaped = member("data");
    if (const json::value* first = first_of(json_member(p, "data")))
      read_rows(kCdc, array_rows(*first, "position_balances"), out);
  } else if (id == "gate_spot") {
    shaped = list(&p);
    read_rows(kGate, array_rows(&p), out);
  } else if (id == "upbit_krw" || id == "bithumb_krw") {
    shaped = list(&p);
    read_rows(kUpbit, array_rows(&p), out);
  } else if (id == "weex_spot" || id == "lbank_spot") {
    shaped = member("balances");
    read_rows(kFreeLockedUpper, array_rows(p, "balances"), out);
  } else if (id == "coinw_spot") {
    shaped = p.is_object();
    read_keyed(kCoinw, p, out);
  } else if (id == "bitget_spot") {
    if (bitget_unified(session)) {
      shaped = member("assets");
      read_rows(kBitgetUnified, array_rows(p, "assets"), out);
    } else {
      shaped = list(&p);
      read_rows(kBitgetClassic, array_rows(&p), out);
    }
  } else if (id == "kucoin_spot") {
    shaped = list(&p);
    read_rows(kKucoin, array_rows(&p), out);
  } else if (id == "phemex_spot") {
    shaped = list(&p);
    read_phemex(array_rows(&p), out);
  } else if (id == "kraken_spot") {
    shaped = p.is_object();
    read_kraken(session, p, out);
  } else if (id == "bitunix_spot") {
    shaped = list(&p) || member("list");
    read_rows(kBitunix, p.is_array() ? array_rows(&p) : array_rows(p, "list"), out);
  } else if (id == "whitebit_spot") {
    shaped = p.is_object();
    read_keyed(kWhitebit, p, out);
  } else if (id == "bitfinex_spot") {
    shaped = list(&p);
    read_bitfinex(array_rows(&p), out);
  } else if (id == "xt_spot") {
    shaped = member("assets");
    read_rows(kXt, array_rows(p, "assets"), out);
  } else if (id == "hl_spot") {
    shaped = member("balances");
    read_rows(kHl, array_rows(p, "balances"), out);
  } else if (id == "binance_margin") {
    // The account reads of the direct clients: the margin account's assets,
    // Bybit's unified wallet.
    shaped = member("userAssets");
    read_rows(kMarginNet, array_rows(p, "userAssets"), out);
  } else if (id == "bybit_spot") {
    shaped = member("list");
    if (const json::value* first = first_of(json_member(p, "list"))) read_rows(kWalletLocked, array_rows(*first, "coin"), out);
  } else {
    // BingX, every id not named, and the Binance family's "balances".
    shaped = member("balances");
    read_rows(kFreeLocked, array_rows(p, "balances"), out);
  }
  // A venue may answer with the request it got: the text leaves masked.
  if (!shaped) return unexpected_reply_error(session, p);
  return out;
}
