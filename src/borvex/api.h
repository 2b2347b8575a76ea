// The Borvex web API: requests shaped like those of the exchange's own web
// page (URL with the session token, the browser's header set, the cookie),
// and the calls of the order and account work.
#pragma once

#include "borvex/session.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net = boost::asio;

using BorvexHeaders = std::vector<std::pair<std::string, std::string>>;

// The desktop browser whose requests ours look like.
inline constexpr std::string_view kBorvexUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/156.0.0.0 Safari/537.36";
inline constexpr std::string_view kBorvexDeviceBrand = "Mac OS_Chrome_156.0.0.0";
inline constexpr std::string_view kBorvexAccept = "application/json, text/plain, */*";

// The failure texts of a lost session, as tr() keys; "{}" is the reply.
inline constexpr std::string_view kBorvexExpiryText =
    "СЕССИЯ ИСТЕКЛА: Настройки → Подключения → Borvex → вставь свежую cookie (ответ: {})";
inline constexpr std::string_view kBorvexHtmlPageText =
    "Borvex вернул HTML-страницу вместо данных — возможно, сессия истекла";

// base + path + "?r={ms}&c_token={encoded}&Platform=".
std::string borvex_request_url(const BorvexSession& session, std::string_view path);
// The 13 headers in order, empty or non-printable values left out.
BorvexHeaders borvex_headers(BorvexSession& session);
// 32 lower-case hex digits of (t1 * 0x9E3779B97F4A7C15) ^ (n << 64 | t2).
std::string borvex_trace_id(std::uint64_t t1, std::uint64_t t2, std::uint64_t n);
std::string borvex_cookie_header(BorvexSession& session);

struct BorvexReply {
  int status = 0;
  std::string body;
  std::int64_t ms = 0;  // from the send to the body's end
};

struct BorvexRequest {
  std::string method = "GET";
  std::string path;
  std::string query;  // appended behind the URL, begins with "&"
  std::string body;   // POST bodies
};

// The reply of any status, or the transport's text (redacted, no URL).
net::awaitable<Result<BorvexReply>> send_borvex_request(BorvexSessionPtr session, BorvexRequest request);
// The 2xx body, else "HTTP {status}: {first 300 characters}"; a 401, a 403
// or an auth failure (is_borvex_auth_failure) as the session-expired text, a 2xx HTML
// page as "Borvex вернул HTML-страницу вместо данных — возможно, сессия
// истекла". Every failure text passes redact_borvex_text.
Result<std::string> borvex_reply_body(const BorvexSession& session, const Result<BorvexReply>& reply);
// "СЕССИЯ ИСТЕКЛА: Настройки → Подключения → Borvex → вставь свежую cookie
// (ответ: {reply})" in the language of the moment; a text that already is
// one comes back unchanged.
std::string borvex_session_expired_text(std::string_view reply);
// A body that is a web page: its first non-space byte is '<'.
bool is_borvex_html_page(std::string_view body);

struct BorvexOrder {
  std::string side;           // "BUY_OPEN", "SELL_OPEN", "BUY_CLOSE", "SELL_CLOSE"
  std::string price;          // decimal texts of the order request
  std::string quantity_base;  // coins
  std::string leverage;
  std::string symbol_id;
  std::string time_in_force;  // "GTC" or "IOC"
  std::string business_type = "USDT";
};

// The order calls return the reply body when it is a JSON object whose
// "code" is 0 or 200 (text or number); any other body is a failure with its
// first 300 characters, an empty one "пустой ответ". POST bodies go as "application/json";
// client_order_id is the Unix ms and a three-digit counter. A cancel names
// the order id with an empty client_order_id; a close sends is_long
// "true"/"false", is_auto_retry "false" and position_mode "0".
net::awaitable<Result<std::string>> place_borvex_order(BorvexSessionPtr session, BorvexOrder order);
net::awaitable<Result<std::string>> cancel_borvex_order(BorvexSessionPtr session, std::string order_id);
net::awaitable<Result<std::string>> close_borvex_position(BorvexSessionPtr session, std::string symbol_id,
                                                          bool is_long);
net::awaitable<Result<std::string>> fetch_borvex_available(BorvexSessionPtr session);
net::awaitable<Result<std::string>> fetch_borvex_open_orders(BorvexSessionPtr session);
// limit 500 (20 for the console).
net::awaitable<Result<std::string>> fetch_borvex_my_trades(BorvexSessionPtr session, std::int64_t start_ms,
                                                           int limit = 500);
