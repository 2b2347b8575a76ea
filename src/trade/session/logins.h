// The logins and cached tokens of the token venues: the GRVT session cookie,
// the OrangeX access token and the Lighter read token. The signing rules
// themselves (sign_upbit, sign_cdc, sign_grvt, sign_orangex, sign_lighter)
// are in rules.h; the frame fetches what they need through these first.
//
// Threads: any number of tasks of one session may call these at once. The
// login slot and the account-id slot are held only while read or stored,
// never across the login request: two tasks that find the slot empty both
// log in, and the later store wins. Every expiry is on the session's clock.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <utility>

namespace net = boost::asio;

// GRVT's cookie lasts half an hour after its login.
inline constexpr std::int64_t kGrvtCookieLifeMs = 30 * 60 * 1000;

// The GRVT session cookie ("gravity=...") and account id: the cached pair
// while the session's clock is before its expiry, else a new API-key login
// that is kept for 30 minutes. A login without the cookie fails with "API
// key login failed: {the first 120 characters of the body} (HTTP {status})"
// (Russian unless English is on) and stores nothing.
net::awaitable<Result<std::pair<std::string, std::string>>> grvt_api_key_login(SessionPtr session);

// The OrangeX access token: the cached one while the session's clock is
// before its expiry, else a client-credentials login read by
// check_venue_reply. A token is kept one minute less than the life the
// venue states, or half of it for a life under 120 s (never past the
// venue's expiry); 60 s when the life is missing or unreadable.
net::awaitable<Result<std::string>> fetch_orangex_token(SessionPtr session);

// How long an OrangeX token is kept, in ms, for the reply's "expires_in".
std::int64_t orangex_token_keep_ms(const json::value* expires_in);

// The session's Lighter read token while the local time in seconds is below
// its expiry minus 60. A new token needs the Lighter signer; until it is
// built a missing or stale token is a plain failure saying so.
Result<std::string> lighter_cached_token(FuturesSession& session);

// Empties the login slot and the GRVT account id, so that the next request
// logs in again (a GRVT reply of 401 or 403: the cookie was revoked).
void forget_login(FuturesSession& session);
