// The margin balance of a futures session's account: one read of the
// venue's private balance endpoint (two for Binance COIN-M, whose balances
// are in coins and need the mark prices) into a MarginSummary in USDT. The
// account reads hand it to scripts and the results window; connecting uses
// it as the key check of the venues without a cheaper signed request.
//
// Each venue is a request and a pure reader over the reply's payload. A
// missing figure counts as 0, and so does a missing row or no USDT row (the
// summary (0, 0, 0), not an error); a figure that is present but no finite
// number (NaN, an infinity, 1e400, a word) makes the read fail with the
// invalid-response text below, so the last good balance stays on screen.
// used_margin is never negative and no figure is ever non-finite.
// A reply whose rows sit in a value of the wrong kind (an object where the
// venue sends a list, a text, a number) is "{venue}: некорректный баланс" /
// "{venue}: invalid balance response": never money that was not read.
//
// Threads: the read takes no session lock and writes nothing into the
// session; any number run at once.
#pragma once

#include "shell/result.h"
#include "trade/reads/position.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

// The USDT margin of the session's account. Failures: the request's own
// text unchanged; the credential texts of lighter_keys, edgex_account_id
// and grvt_account_id (nothing is sent); the invalid-response text above;
// for Lighter "Lighter: аккаунт {index} не найден" / "Lighter: account
// {index} not found" when the reply lists no account. COIN-M reads the
// account first and then the public premium index; a failure of either ends
// the read with its text, and an index that is not a non-empty list is the
// invalid-response text.
net::awaitable<Result<MarginSummary>> fetch_venue_balance(SessionPtr session);

// ---- The pure readers ------------------------------------------------------

// One figure of a balance reply, for every venue's reader: a missing or null
// member, or a blank text, is 0 (venues leave out or blank what they do not
// hold); a finite JSON number, or a text that reads whole as a decimal number
// (blanks around it allowed), is its value; anything else present (NaN, an
// infinity, 1e400, a word, a boolean, an object) is none, and the read that
// meets it fails: a balance shown as 0 would be money that was not read.
std::optional<double> balance_figure(const json::value* v);

// The first element of `list` that is an object whose member `key` is the
// JSON string "USDT" exactly; nullptr when `list` is missing, no array, or
// holds no such row.
const json::value* find_usdt_row(const json::value* list, std::string_view key);

// Bitfinex's derivatives wallet: the first element of `list` that is itself
// an array with the texts "margin" and "USTF0" at 0 and 1; nullptr for none.
const json::value* find_bitfinex_margin_wallet(const json::value* list);

// The summary of one accepted reply of `venue` (the payload send_venue_request
// gives; the whole reply of post_hl_info for Hyperliquid), Bitget by its
// account mode. `lighter_account` names the account in Lighter's not-found
// text. Binance COIN-M goes through read_coinm_balance.
Result<MarginSummary> read_venue_balance(Venue venue, bool bitget_unified, const json::value& payload,
                                         std::int64_t lighter_account = 0);

// COIN-M: each asset's margin and available balance, in coins, times the
// mark price of "{asset}USD_PERP" in the premium index (0 for an asset the
// index does not list).
Result<MarginSummary> read_coinm_balance(const json::value& account, const json::value& premium_index);
