// The venue metadata that a futures session loads once and keeps: the
// Lighter market table, the CoinW lot sizes, the ApexOmni configuration and
// the edgeX contract metadata. Each lives in its own slot of the session;
// the slot's lock is held only to look up or store, never across a request,
// so two tasks that miss at once both load and the later store wins.
// Entries are added or replaced, never removed.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"
#include "trade/sign/venue_meta.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

// The Lighter market of the symbol (exact text). A symbol not in the table
// loads the venue's public "/api/v1/orderBookDetails" (the perp rows) into
// it and looks again. Errors: the list request's text; "Lighter: рынок {}
// не найден" / "Lighter: market {} not found".
net::awaitable<Result<LighterMarket>> fetch_lighter_markets(SessionPtr session, std::string symbol);

// The coins in one lot of the CoinW contract of a base coin. A coin not in
// the cache loads the public "/v1/perpum/instruments" list ("base" ->
// "oneLotSize") and looks again. CoinW writes its bases in lower case
// ("btc") while callers pass "BTC": a coin without an exact entry matches
// one that differs only in ASCII letter case. Errors: the list request's
// text; "CoinW: {} не найден" / "CoinW: {} not found".
net::awaitable<Result<double>> fetch_coinw_lot_sizes(SessionPtr session, std::string symbol);

// The session's ApexOmni configuration, loaded on first use from the public
// "/api/v3/symbols" list and the signed "/api/v3/account" request, then
// kept. Errors: either request's text; an account reply without "id" gives
// "ApexOmni: аккаунт не найден" / "ApexOmni: account not found".
net::awaitable<Result<ApexConfig>> fetch_apex_config(SessionPtr session);

// The "data" member of edgeX's getMetaData reply. Errors: "нет chainId в
// метаданных" when global has neither chain id as a text; the integer
// reader's text for a chain id that does not read; "неполные метаданные
// EdgeX" for an empty contract address or a collateral resolution of 0.
Result<EdgexMetadata> parse_edgex_metadata(const json::value& data);

// What an edgeX order needs for the contract named `symbol` (byte for byte).
// Errors: "EdgeX: метаданные не загружены — примени ключи ещё раз" when
// connecting has not loaded the metadata; "EdgeX: контракт {} не найден".
Result<EdgexOrderMeta> require_edgex_metadata(const FuturesSession& session, std::string_view symbol);
