// Connecting a futures session: when the user applies a connection's keys,
// the session's clock is synchronised, the contract sizes and the metadata
// that later orders and signatures need are loaded, and one signed request
// proves the keys and, where the venue tells it, reads the position mode.
// The whole outcome is one status line; nothing is retried.
//
// Threads: runs as one task. Each cache lock is held for one short stretch
// with no wait inside and never two at once. What a step stored stays when a
// later step fails; entries are added or replaced, never removed.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"
#include "venues/instrument.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;

// GRVT's public market-data host (its instrument list), a default that
// endpoints.json may replace; the instrument loader reads the same host.
inline constexpr std::string_view kGrvtMarketDataBase = "https://market-data.grvt.io";

// Where connecting reads a venue's instrument list: fetch_instruments when
// empty. Tests give a list of their own.
using InstrumentSource = std::function<net::awaitable<Result<std::vector<Instrument>>>(std::string venue_id)>;

// The size decimals of one instrument: the quantity step (1 when the text
// does not read) over the contract size (at least 1e-12), written in the
// shortest plain decimal form, every trailing "0" stripped ("10" becomes
// "1"), then the digits after the point: 0.001 -> 3, 10 -> 0, 1e-7 -> 7.
std::int64_t contract_size_decimals(std::string_view step, double contract_size);

// The one status text of a connect, beginning with the venue's short name and
// a colon, in the language of the moment: the keys accepted (with the hedge
// warning or the venue's notes), rejected with the request's error, or the
// step that failed. When the keys pass but the instrument list did not load,
// the text says so ("{name}: instruments not loaded: {error}"): orders would
// otherwise go out with the default 8 decimals and a contract of one coin.
//
// Fills contract_specs (every venue), login_account_id (Gate), edgex_meta,
// grvt_instruments, hl_assets, apex_config (cleared, then loaded) and the
// position mode of unified Bitget accounts; the time offset, Lighter markets
// and CoinW lot sizes through the loaders it calls.
net::awaitable<std::string> connect_venue(SessionPtr session, InstrumentSource instruments = {});
