// The trading client of a connection, built from its venue id and keys,
// and what the screen asks of it: its name for messages, the symbols it
// watches, whether it must be polled, and its private stream task.
//
// Which kind an id gets:
//   binance_usdm, aster_usdm                  BinanceFutures (BinanceClient)
//   bybit_linear                              Bybit
//   lbank_usdt                                LBank (the pasted web session)
//   binance_spot, binance_margin, mexc_spot,  Spot over a BinanceClient
//   aster_spot, ourbit_spot
//   bybit_spot                                Spot over a BybitClient
//   the nineteen spot ids of kSpotVenueIds    Spot over a FuturesSession
//   every other id new_futures_session knows  Venue
//
// Threads: a built client is shared by the GUI thread and every task of
// its connection; only the watched symbols change after it is shared, under
// their own lock.
#pragma once

#include "accounts/account_client.h"
#include "feed/feed.h"
#include "keys/connection.h"
#include "trade/streams/account_stream.h"

#include <boost/asio/any_io_executor.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;

// The spot ids whose requests a FuturesSession signs (the Spot kind's Venue
// backend), in the venue catalogue's spelling.
inline constexpr std::array<std::string_view, 19> kSpotVenueIds = {
    "okx_spot",      "bitget_spot",  "gate_spot",   "kucoin_spot", "bingx_spot",  "kraken_spot", "cdc_spot",
    "htx_spot",      "xt_spot",      "whitebit_spot", "bitfinex_spot", "upbit_krw", "bithumb_krw", "lbank_spot",
    "weex_spot",     "phemex_spot",  "bitunix_spot", "coinw_spot",  "hl_spot"};

// The client of `venue_id` (exact text) with the keys trimmed, or none: an
// id no row and no futures session knows, an LBank paste that does not
// read. The Bitget mode goes into a venue session before it is shared. No
// message: the caller names the failure.
std::optional<AccountClient> build_connection_client(std::string_view venue_id, std::string_view api_key,
                                                     std::string_view api_secret, std::string_view api_pass,
                                                     BitgetMode bitget_mode);

// The client's name in messages: the Binance client's display name,
// "Bybit", "LBank Futures", the venue's display name, and for Spot that of
// its backend ("Bybit Spot" for Bybit).
std::string connection_kind_label(const AccountClient& client);

// Adds a copy of `symbol` to the watched set of a Venue or Spot client;
// the other kinds watch nothing.
void watch_connection_symbol(const AccountClient& client, std::string_view symbol);

// True when the connection has no private push stream of its own: Spot and
// LBank always, a Venue session without a user stream.
bool connection_needs_polling(const AccountClient& client);

// mexc_spot and ourbit_spot, which page their fills by 100.
bool is_mexc_family_spot(const BinanceClient& client);

// Starts the client's private stream task on `ex` and gives its handle;
// the task takes its own share of the client and of `sink`. BinanceFutures:
// the user-data stream; Bybit and Spot Bybit: the Bybit private stream;
// Venue and Spot Venue: the venue's user stream; Spot BinanceFamily: the
// spot user stream; LBank: a task that ends at once, the sink dropped.
FeedTask spawn_connection_streams(const AccountClient& client, net::any_io_executor ex, AccountStreamContext sink,
                                  AccountStreamOptions options = {});
