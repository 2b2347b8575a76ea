// LBank futures (lbank_usdt) is traded through the user's own signed-in web
// session, not an API key: the user pastes the website's "ex-token" (with
// "ex-uid" and "ex-device-id" in the other fields) or a whole request copied
// with the browser's "Copy as cURL". Every LBank operation is one call of the
// futures web API with the headers of the website's own requests; the token
// is the only credential, nothing is signed.
//
// Threads: a session is built once per connect, immutable, and shared by all
// tasks of the connection; calls take no lock.
#pragma once

#include "net/http_client.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// The futures web API, a default that endpoints.json may replace.
inline constexpr std::string_view kLBankWebBase = "https://lbkperp.lbank.com";
inline constexpr std::string_view kLBankDefaultAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 "
    "Safari/537.36";

struct LBankSession {
  std::string token;      // "ex-token", never empty
  std::string uid;        // "ex-uid", may be empty (sent anyway)
  std::string device_id;  // "ex-device-id", never empty
  std::string user_agent;
  std::shared_ptr<HttpClient> transport;  // the proxy of "lbank_usdt"
  // Local Unix ms for "ex-timestamp" (no server offset); now_ms unless a
  // test replaced it before sharing.
  std::function<std::int64_t()> clock;

  std::int64_t local_ms() const { return clock ? clock() : 0; }
};

using LBankSessionPtr = std::shared_ptr<LBankSession>;

// The value of the header `name` (letter case ignored, followed by ":") in a
// pasted cURL command: the text after the colon up to a line break, a
// double or single quote, or the end, trimmed; none when absent or empty.
std::optional<std::string> curl_header_value(std::string_view text, std::string_view name);

// The session of the connection's three texts (api-key, api-secret and
// api-pass slots). The token field is a paste when it holds "ex-token"
// (exact case): token, uid, device id and user agent then come from its
// headers, but a uid or device id typed into its own field wins. Otherwise
// the token field is the token itself. Null when the token or the device id
// is missing; the connect screen then asks for them.
LBankSessionPtr lbank_session_from_paste(std::string_view token_field, std::string_view uid_field,
                                         std::string_view device_field);

// The request of one web API call, not yet sent: base + path; for a GET
// whose body is an object with members, "?" and name=value pairs in
// ascending byte order of the names (texts as they are, other values as
// compact JSON), each name and value percent-encoded; for a POST the body
// as compact JSON with sorted members; any other method neither. The 18
// headers of the website in their order, "ex-timestamp" the local clock.
HttpRequest send_lbank_web_request(const LBankSession& session, std::string_view method, std::string_view path,
                                   const json::value& body);

// Sends send_lbank_web_request and reads the reply by LBank's codes, the HTTP
// status deciding nothing: code 200 gives "data" (null when absent); 401,
// 23562 and 23651 the session-expired text with the reply's "message"; any
// other code "{code as JSON} {message, else msg, else the whole body}"; a
// body that is not JSON "HTTP {status} {reason}: {the first 200
// characters}". With REVIDE_DEBUG set (to anything) one stderr line "LBank
// {path}: {status} {reason} {whole body}"; request headers never go there.
net::awaitable<Result<json::value>> lbank_web_call(LBankSessionPtr session, std::string method, std::string path,
                                                   json::value body);

// One page (1000 rows) of open positions: GET "/cfd/query/v1.0/Position"
// with {"ProductGroup":"SwapU","Valid":"1","pageIndex":1,"pageSize":1000}; the
// rows of "data" as json_rows finds them.
net::awaitable<Result<std::vector<json::value>>> fetch_lbank_positions(LBankSessionPtr session);

// The account's trades from `since` to `now`: GET "/cfd/query/v1.0/Trade"
// with {"ProductGroup":"SwapU","endTime","fakeOnePage":1,"orderType":"price",
// "pageNo","pageSize":100,"startTime"}, pages 1 to 30. With "fakeOnePage" a
// page holds one row beyond its size when another page follows, so the next
// page is asked only then; that extra row is not kept. The first failure is
// the result.
net::awaitable<Result<std::vector<json::value>>> fetch_lbank_trades(LBankSessionPtr session, std::int64_t since,
                                                                   std::int64_t now);

// The request of the periodic connectivity check: GET "/cfd/instrment/v1/tags"
// with {"productGroup":"SwapU"} (LBank's own spelling of the path), sent
// through the session's client; the reply and any error are dropped unread.
net::awaitable<void> send_lbank_tags_request(LBankSessionPtr session);
