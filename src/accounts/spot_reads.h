// The account reads of a spot connection: its connection check (with the
// Kraken pair list and the Hyperliquid spot pairs it loads), its holdings
// shown as positions, and its own fills. The account dispatch reaches them
// for the Spot kind; the open orders and the quote balance go straight to
// the spot layer.
//
// Threads: any runtime task; the session's locks are held only to copy or
// swap, never across a request.
#pragma once

#include "accounts/account_reads.h"
#include "shell/result.h"
#include "spot/spot_session.h"
#include "trade/reads/position.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// The pairs of Kraken's public "AssetPairs" reply, in ascending order of
// their keys: symbol coin + "/" + quote from "wsname" (XBT -> BTC, XDG ->
// DOGE), "altname", the key, "base", the coin. A member without "/" in its
// "wsname" is left out; a reply without a "result" object has none.
std::vector<SpotPair> read_kraken_pairs(const json::value& reply);

// The USDC pairs of Hyperliquid's "spotMeta" reply by terminal symbol
// (base token name + "/USDC"): the universe entry's "name", asset 10000 +
// its "index" (10000 without one, saturating), the base token's
// "szDecimals". A later entry of the same symbol replaces the earlier one.
std::unordered_map<std::string, HlSpotPair> read_hl_spot_meta(const json::value& reply);

// One text in the current language: "{name}: keys accepted (...)" or
// "{name}: keys rejected: {error}". Loads what the connection's later
// operations need: the Kraken pair list (kept when the new one is empty),
// the Hyperliquid pairs, the HTX account id, the server-time offset.
net::awaitable<std::string> check_spot_connection(SpotSessionPtr spot);

// The holdings of the watched symbols as positions: long by the amount
// held, priced by the newest buys that cover it; on binance_margin a
// negative net amount is a short priced by the newest sells. The first
// failed request ends the read with its text.
net::awaitable<Result<std::vector<Position>>> fetch_spot_holdings(SpotSessionPtr spot, std::uint32_t connection);

// The fills of the watched symbols from `since` (Unix ms), fees 0, with
// spot_mode set except on binance_margin. A Bitget unified account reads
// its one fills list instead.
net::awaitable<Result<AccountFills>> fetch_spot_account_fills(SpotSessionPtr spot, std::int64_t since);
