// The resting orders of a spot connection, read on every refresh: one
// request per venue, or one per watched symbol where the venue lists
// orders by symbol (none with no watched symbol). The first failed request
// ends the read with its text.
#pragma once

#include "shell/result.h"
#include "spot/spot_session.h"
#include "trade/reads/open_order.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// True when the row is an object whose member `key` is the text `want`,
// exactly, letter case included.
bool is_limit_order_row(const json::value& row, std::string_view key, std::string_view want);

// A figure of a row as it must be to be listed: a finite JSON number, or a
// text that parse_decimal reads whole; none for anything else ("NaN",
// "1e400", "abc", null, a missing member).
std::optional<double> sound_figure(const json::value* v);

// One line in the terminal log, "{venue}: ... пропущены: {n}", when a read
// dropped rows whose id, price or size was not sound; nothing for none.
void log_dropped_order_rows(Venue venue, std::size_t dropped);

// The record of one open order: side "BUY" or "SELL", quantity fmt_num of
// the remaining quantity.
OpenOrder make_spot_open_order(std::uint32_t connection, std::string id, std::string symbol, bool is_buy,
                               double price, double remaining);

// The readers of the row shapes: the rows of `rows` that pass the venue's
// limit-order test, in order, appended to `out`. False, and nothing read,
// when `rows` is no array: a reply of another shape is no empty list.
bool read_spot_open_order_rows(std::string_view venue_id, const json::value& rows, std::uint32_t connection,
                               std::vector<OpenOrder>& out);

// A Hyperliquid open-order row: its "coin" looked up in `names` (the pair
// name the venue writes -> the terminal symbol); none for a coin that is not
// there, such as a perpetual's. Side "BUY" only for "B". A row whose "oid",
// "limitPx" or "sz" is not sound gives a record with an empty id, which the
// read drops.
std::optional<OpenOrder> read_hl_open_order(const std::unordered_map<std::string, std::string>& names,
                                            std::uint32_t connection, const json::value& row);

// What the fetch's own readers need beside a request's result.
struct SpotListContext {
  std::uint32_t connection = 0;
  // The watched symbol a per-symbol request asked for: LBank, CoinW, Phemex
  // and Bitunix rows carry it.
  std::string_view symbol{};
  // Phemex: Ev units per coin of that symbol.
  double qty_scale = 1e8;
  // Kraken: the pair list that names the rows' pairs; none lists nothing.
  const SpotSession* session = nullptr;
};

// The records of one accepted result of the venue's open-order request (what
// the sender's reply check hands back), appended to `out`: the row array
// picked as the venue lists it, then the venue's reader. False for a result
// of another shape (no list where the venue puts it; a member that is null
// is an empty list), which the read reports as its error. Bitget is read as
// a classic account.
bool read_spot_open_orders_result(std::string_view venue_id, const json::value& result, const SpotListContext& context,
                                  std::vector<OpenOrder>& out);

// Whether the failure text of a Bitget request is the venue's own refusal:
// a reply that carried its error code ("{code}: {msg} (HTTP {status} ...)"),
// not a lost connection, a time-out, a rate limit or a server fault (HTTP
// 429 and 5xx), which say nothing about the account.
bool is_bitget_refusal(std::string_view error);

// The resting orders of the connection, each record carrying `connection`.
// Bitget in Auto mode asks the unified list while the session's
// bitget_spot_mode is 2 or 1: its success sets 1; in mode 1 its failure is
// the error; in mode 2 the classic list is read instead, and its success
// pins 0 only when the unified request was refused by the venue
// (is_bitget_refusal), so a connection that lost one request asks again.
net::awaitable<Result<std::vector<OpenOrder>>> fetch_spot_open_orders(SpotSessionPtr spot, std::uint32_t connection);
