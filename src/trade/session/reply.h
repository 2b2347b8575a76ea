// Reading venue replies: every signed private request of a futures session
// ends here. The reader decides, by the rules of the session's family,
// whether the venue accepted the request, and gives either the part of the
// reply the caller needs or the one text the user sees for the failure.
//
// No state, no lock: any number of tasks read replies at once. The only
// inputs besides the reply are the process environment (the reply dump) and
// the English flag (the Bitget hint).
#pragma once

#include "net/http_client.h"
#include "shell/result.h"
#include "venues/venue.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace json = boost::json;

struct FuturesSession;

// The failure text of a private request, shown unchanged: "{code}: {message}
// (HTTP {status} {reason})", the Kraken families without the code part, or the
// HTTP client's own text when the reply never arrived.
using VenueError = Error;

// "200 OK", "404 Not Found", "520 <unknown status code>".
std::string http_status_text(int status);

// The message followed by " (HTTP {status} {reason})".
VenueError venue_http_error(int status, std::string message);

// json_text of the member `first` when `v` has it and it is not null, else
// json_text of the member `second` ("" when that is missing too).
std::string field_or(const json::value& v, std::string_view first, std::string_view second);

// The reader over one reply: the venue id names the dump line, the family
// chooses the rule. The body is read as UTF-8 with bad bytes replaced by
// U+FFFD before anything else. When REVIDE_DEBUG is set (to anything, the
// empty text too; looked up at every reply) one line goes to stderr: "[id]
// HTTP {status} {reason}: " and the first 400 characters of the body, with
// the credential mask over it (secret names; the session's credentials for
// the session's overload).
//
// A 2xx reply whose body is not empty and not JSON (a proxy's HTML page) is a
// failure for every family; an empty 2xx body is a null payload for the
// families that do not need one.
Result<json::value> check_venue_reply(std::string_view venue_id, Venue family, int status, std::string_view body);

// The same over the session's reply; a reply that never arrived gives the
// client's text unchanged, with no dump.
Result<json::value> check_venue_reply(const FuturesSession& session, const Result<HttpResponse>& reply);

// ---- The Binance family ----------------------------------------------------
//
// One reading for every Binance-signed road: USD-M and AsterDex through the
// direct client, COIN-M through its session, and the spot ids (MEXC and
// Ourbit among them). The venues answer some refusals with a 2xx status.

// What an accepted reply must hold besides the verdict: nothing (leverage,
// reads, a spot reply), or an order's "orderId" and its "status" text, which
// every futures order, cancel and close reply carries.
enum class BinanceNeeds : std::uint8_t { verdict, order };

// The verdict on a reply read as JSON: an object without "orderId" whose
// "code" is a number other than 0 and 200 (the codes MEXC and Ourbit put
// beside a good answer) is the refusal "{code}: {msg}"; for an order, a
// reply without "orderId" or without a non-empty "status" text is
// "в ответе биржи нет orderId/status: {the reply, cut}" / "no orderId/status
// in the venue's reply: ...".
Result<> check_binance_reply(const json::value& reply, BinanceNeeds needs);

// The same over a 2xx body as it came: a body that is not JSON (a portal or
// proxy page, a cut or empty body, nesting past the parser's depth) is
// "HTTP {status} {reason}: " and its first 300 characters, the texts in
// `hide` masked first. The reply's JSON on success.
Result<json::value> read_binance_reply(int status, std::string_view body, BinanceNeeds needs,
                                       std::initializer_list<std::string_view> hide = {});

// The dump's text of a body: members whose names say token or secret
// ("access_token", "refresh_token", "listenKey", "api_secret", "password")
// keep their names and show "***" for the value, in JSON and in broken JSON
// alike. Exposed for the tests.
std::string mask_secret_members(std::string_view body);

// `text` through the one credential mask (shell/credential_mask.h): every
// secret of 4 characters or more, and every value a secret name
// carries (a signature header, a token member) replaced by "***". A venue
// text that may echo the login or the request goes to a log or an error line
// only through this; the two names are the same mask.
std::string hide_secrets(std::string text, std::initializer_list<std::string_view> secrets);
std::string hide_credentials(std::string text, std::initializer_list<std::string_view> credentials);
