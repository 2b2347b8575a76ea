// The open orders of a futures connection: one read of the resting limit
// orders that a generic venue holds for the connection's keys, as the
// records the screen lists. The screen's refresh runs it every 3 seconds for
// each polled connection (its success replaces the connection's entries, its
// failure keeps them); connecting runs it once as the key check with
// connection index 0.
//
// Each venue is a request (or a few: per watched symbol, per page) and a
// pure row reader over the reply's payload. A read gives every record it
// read or one error text, never a partial list: the first failure ends it
// with that text unchanged. Records keep the venue's row order, request by
// request. Nothing is logged, and no record or text carries a credential.
//
// Threads: any number of reads run at once, two of one session too. No
// session lock is held across a request; the watched symbols are copied
// under their lock before the first one.
#pragma once

#include "shell/result.h"
#include "trade/reads/open_order.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// The resting limit orders of the session's connection, each record carrying
// `connection`. The session's venue id chooses the venue; an id that no
// venue of its own names (kucoin_usdt, the spot ids) reads as KuCoin futures,
// signed and sent by the session's own family to its own host.
//
// Failures, beside the request's own text: the credential texts of
// lighter_keys, grvt_account_id and edgex_account_id (nothing is sent); the
// two Bitget UTA texts; "{venue}: некорректный список ордеров" / "{venue}:
// invalid open orders response" (the venue's short name) when the rows sit
// in a value of the wrong kind, such as an error object sent with status 200.
// A missing or null row list is no order, not an error.
net::awaitable<Result<std::vector<OpenOrder>>> fetch_venue_open_orders(SessionPtr session, std::uint32_t connection);

// A Bitget unified account's orders of one category ("USDT-FUTURES", or
// "SPOT" for the spot reading): pages of 100 with a cursor, at most 5
// requests. Fails with "Bitget UTA: не удалось дочитать открытые ордера" /
// "Bitget UTA: could not read every open order" when the 5th page is still
// full or a full page repeats the cursor its request sent, and "Bitget UTA:
// некорректный список ордеров" / "Bitget UTA: invalid open orders response"
// when a payload has no array or null "list".
net::awaitable<Result<std::vector<OpenOrder>>> fetch_bitget_uta_open_orders(SessionPtr session, std::string category,
                                                                            std::uint32_t connection);

// ---- The pure readers ------------------------------------------------------

// Appends one record per row that is a limit order of `category`, in row
// order. Never fails.
void read_bitget_uta_open_orders(const json::array& rows, std::string_view category, std::uint32_t connection,
                                 std::vector<OpenOrder>& out);

// One page of the unified list: the rows it held before the row test and its
// cursor, or the end of the list (a null "list").
struct BitgetUtaPage {
  bool end = false;
  std::size_t rows = 0;
  std::string cursor;
};
Result<BitgetUtaPage> read_bitget_uta_page(const json::value& payload, std::string_view category,
                                           std::uint32_t connection, std::vector<OpenOrder>& out);

// What a reply's reader needs beside the payload.
struct OrderPage {
  std::uint32_t connection = 0;
  // CoinW: the watched symbol the request named (the records carry it) and
  // its lot size in coins, none when it could not be had.
  std::string_view symbol{};
  std::optional<double> lot_size{};
};

// The records of one accepted reply of the session's venue (the payload that
// send_venue_request gives, the whole reply of post_hl_info for
// Hyperliquid; Bitget as a classic account), appended to `out`. Reads the
// session's contract sizes and market names; sends nothing.
//
// Rows are read leniently: a missing or unreadable text is "", a number 0
// (also NaN and infinities), and the row is still listed. Left out: rows the
// venue's test refuses, elements that are not an object (Bitfinex: not an
// array), rows whose side is neither the venue's buy nor its sell word, and
// GRVT rows without a leg. A remaining size below 0 shows as 0. A size in
// contracts or lots whose size in coins is unknown keeps the record with an
// empty quantity, never the count shown as coins.
Result<> read_open_orders(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                          std::vector<OpenOrder>& out);
