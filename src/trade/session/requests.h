// The plain requests of a futures session that no signing rule touches: a
// request built elsewhere, a public GET read as JSON, the Hyperliquid info
// endpoint, and the Bitfinex failure notification.
//
// Each goes through the session's own client, so the connection's proxy
// applies. Threads: any task of the session may call these at once; they
// read nothing of the session but its client.
#pragma once

#include "net/http_client.h"
#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace net = boost::asio;
namespace json = boost::json;

// Sends an already built request as it is: the reply of any status (status
// and body), or the transport's text.
net::awaitable<Result<HttpResponse>> send_prepared_request(SessionPtr session, HttpRequest request);

// An unsigned GET of the full URL with no header of ours, the body read as
// JSON whatever the status (get_json): the value, the transport's text, or
// the parser's text.
net::awaitable<Result<json::value>> send_prepared_request(SessionPtr session, std::string url);

// POSTs the body, written as compact JSON, to Hyperliquid's "/info" with
// "Content-Type: application/json". With REVIDE_DEBUG set (to anything) one
// stderr line "[hyperliquid] HTTP {status}: {the first 400 characters of the
// body}". A status outside 200..299 fails with the body's first 200
// characters and " (HTTP {status})"; a 2xx body that is not JSON with the
// parser's text ("... at line L column C"); Hyperliquid's error object
// {"status":"err","response":text} with the text and " (HTTP {status})".
net::awaitable<Result<json::value>> post_hl_info(SessionPtr session, json::value body);

// Whether a "clearinghouseState" reply is the account's: an object with the
// "marginSummary" object and the "assetPositions" list, which Hyperliquid
// always sends (a reply without them is no empty account).
bool is_hl_account_state(const json::value& reply);

// Bitfinex answers a refused write with a notification array whose element 6
// is "FAILURE" or "ERROR": that becomes an error with json_text of element 7
// ("" when there is none). Any other value, and an error, pass unchanged.
Result<json::value> read_failure_reason(json::value reply);
Result<json::value> read_failure_reason(Result<json::value> reply);
