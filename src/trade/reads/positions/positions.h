// The open positions of a futures session's account, one reader per venue.
//
// Each venue is one request and a pure row reader over the reply's payload.
// A read gives every record it read or one error text, never a partial
// list; nothing is logged and no record or text carries a credential. Rows
// are read leniently: a missing or unreadable figure (NaN and the
// infinities too) is 0, a missing text "". Left out: rows the venue's
// open-size test refuses (closed rows of size 0, a size that is no finite
// number) and rows whose side word is neither the venue's long nor its
// short word. `quantity_coins` is the absolute size in coins; a symbol
// whose contract size the session does not know counts one coin per
// contract, as the close converts back with the same size.
//
// The session caches a read refreshes, each only after a successful reply
// of the right shape and each under one hold of its own lock, never across
// a request and never two at once:
// - XT and WEEX: side_holdings is replaced whole by the open rows' sums per
//   symbol (XT in contracts, WEEX in coins), so placement sees the old or
//   the new holdings, never a map half built;
// - CoinW: the "cw:" entries of coinw_position_ids and of side_holdings are
//   exactly this read's ("cw:BTC:long" -> position id, "cw:BTC" -> coins);
//   entries of other keys stay;
// - Bitunix: coinw_position_ids is replaced by "{symbol}:long" and
//   "{symbol}:short" -> position id, and the plain symbol only for a symbol
//   held one way, so a close never picks a hedge account's other leg;
// - Phemex: watched_symbols gains the symbol of every open row (it never
//   shrinks here);
// - Bitget unified: each open row's "holdMode" goes to
//   remember_position_mode before its record is made.
#pragma once

#include "shell/result.h"
#include "trade/reads/position.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// Every record carries `connection`. The session's venue id chooses the
// venue; an id without a reader of its own (kucoin_usdt among them) reads
// as KuCoin futures, signed and sent by the session's own family. Lighter,
// edgeX and GRVT read their account number from the credentials first: its
// text (lighter_keys, edgex_account_id, grvt_account_id) is the result and
// nothing is sent.
//
// Failures, beside the request's own text: "{venue}: некорректный список
// позиций" / "{venue}: invalid positions response" (the venue's short name)
// when the rows sit in a value of the wrong kind, such as an error object
// sent with status 200. A missing or null row list is no position.
net::awaitable<Result<std::vector<Position>>> fetch_venue_positions(SessionPtr session, std::uint32_t connection);

// ---- The pure readers ------------------------------------------------------

// Whether one row of the venue's position reply holds an open position, by
// the venue's size member: not zero ("size", "pos", "qty", ...), greater
// than zero (Bitget "total", CoinW "currentPiece"), or a test of two members
// where the second is read only after the first held (Binance COIN-M's
// "positionSide" one of "BOTH", "LONG", "SHORT"; Crypto.com's
// "instrument_name" ending "-PERP"; Bitfinex's array with an "F0:" symbol).
// A size that is no finite number is no open size. binance_usdm is the
// direct client's text-only form: "positionAmt" must be a JSON string that
// reads as a number other than 0 (a JSON number does not pass). Hyperliquid
// tests the "position" object's "szi"; every id without a reader of its own
// tests "currentQty". Pure; never fails.
bool has_open_size(Venue venue, const json::value& row);

// The walk over a Hyperliquid clearinghouse reply's "assetPositions": each
// call gives the next entry's "position" object whose "szi" is an open size,
// or nullptr once the entries are used up, and nullptr ever after. Anything
// but an array there is no entry.
class HlPositionWalk {
 public:
  explicit HlPositionWalk(const json::value& reply);
  const json::value* next_open_hl_position();

 private:
  std::span<const json::value> entries_;
  std::size_t next_ = 0;
};

// What a reply's reader needs beside the payload.
struct PositionPage {
  std::uint32_t connection = 0;
  // CoinW: the coins per lot of the upper-case base coins the read could
  // learn; a coin not here counts one coin per lot.
  const TextMap<double>* coinw_lots = nullptr;
};

// The records of one accepted reply of the session's venue (the payload that
// send_venue_request gives, the whole reply of post_hl_info for
// Hyperliquid; Bitget as uses_bitget_unified says), appended to `out`, and
// the session caches that venue refreshes. Reads the contract sizes and
// market names; sends nothing. On failure `out` and every cache are as they
// were.
Result<> read_venue_positions(FuturesSession& session, const json::value& payload, const PositionPage& page,
                              std::vector<Position>& out);

// CoinW: the upper-case base coins of the reply's open rows, in row order,
// each once: the lot sizes the reader needs. Empty for a reply of the wrong
// shape.
std::vector<std::string> coinw_position_coins(const json::value& payload);
