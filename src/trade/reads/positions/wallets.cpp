// The position readers of the wallet venues: Hyperliquid, Lighter,
// ApexOmni, edgeX and GRVT. All count in coins.
#include "shell/json.h"
#include "shell/text.h"
#include "trade/reads/positions/rows.h"
#include "trade/session/requests.h"
#include "trade/session/session.h"
#include "trade/sign/order_values.h"

#include <boost/json.hpp>

#include <cmath>
#include <utility>

namespace positions {

namespace {

const json::value* member_of(const json::value* v, std::string_view key) { return v ? json_member(*v, key) : nullptr; }

// Lighter gives the initial margin as a percentage: 10 is 10x, 3 is 33x.
std::string lighter_leverage(double fraction) {
  if (!(fraction > 0)) return {};
  return fmt_num(static_cast<double>(round_half_away(100 / fraction)));
}

// ApexOmni gives the initial margin rate: 0.05 is 20x.
std::string apex_leverage(double rate) {
  if (!(rate > 0)) return {};
  const double leverage = 1 / rate;
  return std::isfinite(leverage) ? fmt_num(leverage) : std::string();
}

// The first element of edgeX's asset list that names the contract, or null.
const json::value& edgex_asset_row(const json::value& payload, std::string_view contract_id) {
  static const json::value kNone;
  const json::value* list = json_member(payload, "positionAssetList");
  if (const json::array* a = list ? list->if_array() : nullptr)
    for (const json::value& asset : *a)
      if (text(asset, "contractId") == contract_id) return asset;
  return kNone;
}

// GRVT's size is signed: its sign is the side.
constexpr CoinRows kGrvt{RowsAt::payload, "", "instrument", "size", "", "", "",
                         "entry_price", "est_liquidation_price", "leverage"};

}  // namespace

Result<> read_hyperliquid(FuturesSession& s, const json::value& reply, const PositionPage& page, Positions& out) {
  if (!is_hl_account_state(reply)) return invalid_positions(s.venue);
  // The shape first: the walk itself reads a wrong kind as no entry.
  Result<Rows> shape = position_rows(s, reply, RowsAt::member, "assetPositions");
  if (!shape) return Error{shape.error()};
  HlPositionWalk walk(reply);
  while (const json::value* row = walk.next_open_hl_position()) {
    const double size = number(*row, "szi");
    add_position(out, text(*row, "coin"), json_text(member_of(json_member(*row, "leverage"), "value")), size,
                 number(*row, "entryPx"), number(*row, "liquidationPx"), page.connection, size > 0);
  }
  return {};
}

Result<> read_lighter(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> accounts = position_rows(s, payload, RowsAt::member, "accounts");
  if (!accounts) return Error{accounts.error()};
  // The query names one account: the first is it.
  if (accounts->empty()) return {};
  Result<Rows> rows = position_rows(s, accounts->front(), RowsAt::member, "positions");
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::lighter_perp, row)) continue;
    const double sign = number(row, "sign");
    if (sign != 1 && sign != -1) continue;
    add_position(out, text(row, "symbol"), lighter_leverage(number(row, "initial_margin_fraction")),
                 number(row, "position"), number(row, "avg_entry_price"), number(row, "liquidation_price"),
                 page.connection, sign == 1);
  }
  return {};
}

Result<> read_apex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::member, "positions");
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::apex_usdt, row)) continue;
    const std::optional<bool> is_long = long_by_words(row, "side", "LONG", "SHORT");
    if (!is_long) continue;
    add_position(out, apex_symbol_name(s, text(row, "symbol")), apex_leverage(number(row, "customInitialMarginRate")),
                 number(row, "size"), number(row, "entryPrice"), 0, page.connection, *is_long);
  }
  return {};
}

Result<> read_edgex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::member, "positionList");
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::edgex_perp, row)) continue;
    const double size = number(row, "openSize");
    const std::string contract = text(row, "contractId");
    // The prices sit in the asset row of the same contract.
    const json::value& asset = edgex_asset_row(payload, contract);
    double entry = number(asset, "avgEntryPrice");
    if (!(entry > 0)) entry = finite_or_zero(std::fabs(number(row, "openValue") / size));
    add_position(out, edgex_contract_name(s, contract), text(asset, "maxLeverage"), size, entry,
                 number(asset, "liquidatePrice"), page.connection, size > 0);
  }
  return {};
}

Result<> read_grvt(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  return read_coin_rows(s, kGrvt, payload, page, out);
}

}  // namespace positions
