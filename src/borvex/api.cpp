/*
 * Builds, sends and judges single HTTP requests to the Borvex web API. The public calls fill a
 * BorvexRequest and hand it to call(), which sends it through send_borvex_request and lets
 * borvex_reply_body turn status and body into either a body or a failure text. Order calls add one
 * more judge, order_reply, because a 2xx status alone does not mean the venue took the order. The
 * URL and the headers are made anew for each send from the session's clock, credentials and
 * request counter, so a request is not meant to be kept and sent twice.
 */
#include "borvex/api.h"

#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "venues/borvex_hosts.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <initializer_list>

namespace {

// Up to this many characters of a reply go into a failure text.
constexpr std::size_t kReplyCut = 300;

// An order's own id: the Unix ms and a three-digit counter, digits only, as
// the web page's ids are; two orders of one millisecond differ.
std::atomic<std::uint32_t> g_order_counter{0};

// The counter is process-wide and wraps at 1000, and the zero padding keeps the id's length
// constant: time 1700000000000 with counter 1007 gives 1700000000000007. Without the padding,
// counters 7 and 70 would give ids of different lengths.
std::string client_order_id(const BorvexSession& session) {
  const std::uint32_t n = g_order_counter.fetch_add(1, std::memory_order_relaxed) % 1000;
  return fmt::format("{}{:03}", session.now(), n);
}

// Decides whether a value may stand in a header: tab and printable ASCII pass. A CR or LF would
// end the header line early, and bytes above 126, so any UTF-8 letter, are refused as well. Empty
// counts as unfit, which is how callers leave a header out.
bool is_header_text(std::string_view v) {
  if (v.empty()) return false;
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// A whole cookie held in the credentials wins as it stands; the pieces are joined only when there
// is none. The result is unchecked, so both callers pass it through is_header_text.
std::string cookie_value(const BorvexSession& session, const BorvexCredentials& c) {
  if (c.cookie) return *c.cookie;
  return fmt::format("c_token={}; d={}; tz={}; user_id={}; account_id={}", c.c_token, c.d, session.tz, c.user_id,
                     c.account_id);
}

// A body of texts in the order given.
std::string text_body(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  // Every value becomes a JSON string, numbers and booleans too, since the order requests send "0"
  // and "true" as texts. The views are copied here, so they need to live only as long as the call.
  json::object o;
  o.reserve(members.size());
  for (const auto& [key, value] : members) o[key] = json::string(value);
  return write_json_in_order(o);
}

// The reply of an order request: the body when it is a JSON object whose
// "code" is 0 or 200, the venue's success form; any other body, a refusal
// without a code among them ({"success":false,...}, {}), is a failure with
// its text, and an empty one says so.
Result<std::string> order_reply(const BorvexSession& session, Result<std::string> body) {
  // A failure from the transport or from borvex_reply_body already has its final text and goes
  // through untouched.
  if (!body.ok()) return body;
  if (trim(*body).empty()) return Error{std::string(tr("пустой ответ"))};
  json::error_code ec;
  json::value v = json::parse(*body, ec);
  // With a parse error or a body that is not an object, o is null, then code is null, and the
  // reply falls through to the failure at the end.
  const json::object* o = ec ? nullptr : v.if_object();
  const json::value* code = o ? o->if_contains("code") : nullptr;
  bool ok = false;
  if (code) {
    // Text and whole-number codes are brought to one text form before the comparison: 200 and
    // "200" both pass. A fraction such as 0.0 parses as a double, becomes "?" and fails.
    const std::string text = code->is_string() ? std::string(code->get_string())
                             : code->is_int64() ? std::to_string(code->get_int64())
                             : code->is_uint64() ? std::to_string(code->get_uint64())
                                                 : std::string("?");
    ok = text == "0" || text == "200";
  }
  if (ok) return body;
  return Error{redact_borvex_text(session, truncate_chars(*body, kReplyCut))};
}

// The path shared by reads and orders. The request is moved into the send, while the session stays
// here because the reply is judged and redacted with it afterwards.
net::awaitable<Result<std::string>> call(BorvexSessionPtr session, BorvexRequest request) {
  if (!session) co_return Error{"Borvex: no session"};
  net::awaitable<Result<BorvexReply>> sending = send_borvex_request(session, std::move(request));
  Result<BorvexReply> reply = co_await std::move(sending);
  co_return borvex_reply_body(*session, reply);
}

// An order request's reply through order_reply.
net::awaitable<Result<std::string>> order_call(BorvexSessionPtr session, BorvexRequest request) {
  // The session is passed as a copy, not moved: order_reply still needs it after the await.
  net::awaitable<Result<std::string>> pending = call(session, std::move(request));
  Result<std::string> body = co_await std::move(pending);
  co_return order_reply(*session, std::move(body));
}

}  // namespace

// The result ends in an empty Platform parameter, so a query can be appended directly as long as
// it begins with "&".
std::string borvex_request_url(const BorvexSession& session, std::string_view path) {
  const std::int64_t ms = session.now();
  std::string token = session.copy_credentials().c_token;
  // A token that contains '%' is taken as already encoded. Encoding it again would turn %2B into
  // %252B, which the server would read as a different token.
  if (token.find('%') == std::string::npos) token = percent_encode(token);
  std::string url;
  // The 48 covers the fixed names (22 characters) and a millisecond count of up to 20 digits, so
  // the appends below need no second allocation.
  url.reserve(kBorvexWebApiBase.size() + path.size() + token.size() + 48);
  url.append(kBorvexWebApiBase).append(path).append("?r=").append(std::to_string(ms));
  url.append("&c_token=").append(token).append("&Platform=");
  return url;
}

// The 128-bit product is mixed with n in the upper half and t2 in the lower. For t1 = 1, t2 = 2, n
// = 3 the halves are 3 and 0x9E3779B97F4A7C15 ^ 2, printed as 0000000000000003 followed by
// 9e3779b97f4a7c17.
std::string borvex_trace_id(std::uint64_t t1, std::uint64_t t2, std::uint64_t n) {
  using u128 = unsigned __int128;
  // Both factors are widened first; a 64-bit multiplication would lose the upper half of the
  // product.
  u128 v = static_cast<u128>(t1) * static_cast<u128>(0x9E3779B97F4A7C15ull);
  v ^= (static_cast<u128>(n) << 64) | static_cast<u128>(t2);
  return fmt::format("{:016x}{:016x}", static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v));
}

BorvexHeaders borvex_headers(BorvexSession& session) {
  // One copy serves the whole header set, so the "d" header and the cookie belong to the same
  // credentials even if the session gets new ones meanwhile.
  const BorvexCredentials c = session.copy_credentials();
  // Each call takes a new number, so two header sets built within one millisecond still differ in
  // their traceId.
  const std::uint64_t n = session.request_counter.fetch_add(1);
  const auto t1 = static_cast<std::uint64_t>(session.now());
  const auto t2 = static_cast<std::uint64_t>(session.now());
  const std::string origin = borvex_web_origin();
  BorvexHeaders h;
  h.reserve(13);
  // A value that fails the check drops its header without an error; the others keep their relative
  // order, which is simply the order of the put calls below.
  auto put = [&h](std::string_view name, std::string value) {
    if (is_header_text(value)) h.emplace_back(std::string(name), std::move(value));
  };
  put("platformId", "30");
  put("d", c.d);
  put("channel", "official");
  put("tz", session.tz);
  put("osLanguage", "ru-RU");
  put("Accept", std::string(kBorvexAccept));
  put("Accept-Language", "ru-ru");
  put("device_brand", std::string(kBorvexDeviceBrand));
  put("User-Agent", std::string(kBorvexUserAgent));
  put("traceId", borvex_trace_id(t1, t2, n));
  put("Origin", origin);
  put("Referer", origin + "/");
  put("Cookie", cookie_value(session, c));
  return h;
}

// Gives the same cookie that borvex_headers sends, under the same check. An empty string means
// that no Cookie header would go out.
std::string borvex_cookie_header(BorvexSession& session) {
  const std::string v = cookie_value(session, session.copy_credentials());
  return is_header_text(v) ? v : std::string();
}

// Any HTTP status counts as a reply here; an error means that no reply came at all. Judging the
// status is left to borvex_reply_body.
net::awaitable<Result<BorvexReply>> send_borvex_request(BorvexSessionPtr session, BorvexRequest request) {
  if (!session) co_return Error{"Borvex: no session"};
  // The host is checked before the URL and headers are built, so a refused host uses up no request
  // number and no token is put into a URL.
  if (std::optional<std::string> refused = borvex_host_refusal(kBorvexWebApiBase)) co_return Error{*refused};
  // The local shared_ptr keeps this client alive through the await, even if the session is given
  // another one meanwhile.
  std::shared_ptr<HttpClient> client = session->client;
  if (!client) co_return Error{"Borvex: no HTTP client"};
  HttpRequest http;
  http.method = request.method;
  http.url = borvex_request_url(*session, request.path) + request.query;
  http.headers = borvex_headers(*session);
  // A body set on any other method is not sent.
  if (request.method == "POST") {
    // The web page labels its bodies so.
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = std::move(request.body);
  }
  // The steady clock keeps the measured time right when the wall clock is adjusted during the
  // request.
  const auto start = std::chrono::steady_clock::now();
  Result<HttpResponse> got = co_await client->send(std::move(http));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The request's URL carries the session token, so the transport's text is redacted before it can
  // reach a log or the screen.
  if (!got.ok()) co_return Error{redact_borvex_text(*session, got.error())};
  BorvexReply reply;
  reply.status = got->status;
  reply.body = std::move(got->body);
  reply.ms = ms;
  co_return reply;
}

// Leading space is skipped, so a page that starts with line breaks is still found. A blank body is
// not a page.
bool is_borvex_html_page(std::string_view body) {
  const std::string_view t = trim(body);
  return !t.empty() && t.front() == '<';
}

// Safeguards against wrapping twice, since a failure text can pass through here again. Both
// languages are tested because the language may have changed since the text was made.
std::string borvex_session_expired_text(std::string_view reply) {
  if (reply.starts_with("СЕССИЯ ИСТЕКЛА: ") || reply.starts_with("SESSION EXPIRED: ")) return std::string(reply);
  return fmt::format(fmt::runtime(tr(kBorvexExpiryText)), reply);
}

// The order of the tests matters: a lost session is looked for first, so that a 403 or an
// authentication error is not reported as a plain HTTP failure. A 502 with the body "Bad gateway"
// becomes "HTTP 502: Bad gateway". A 200 that holds a web page passes the status test and is
// caught last.
Result<std::string> borvex_reply_body(const BorvexSession& session, const Result<BorvexReply>& reply) {
  if (!reply.ok()) return Error{reply.error()};
  const BorvexReply& r = *reply;
  const bool success = r.status >= 200 && r.status <= 299;
  // Cut for messages and for the authentication check; the body returned on success is whole.
  std::string text = success ? truncate_chars(r.body, kReplyCut)
                             : fmt::format("HTTP {}: {}", r.status, truncate_chars(r.body, kReplyCut));
  // A 401 or 403 is a lost session whatever the body (a login page, often).
  if (r.status == 401 || r.status == 403 || is_borvex_auth_failure(text))
    return Error{redact_borvex_text(session, borvex_session_expired_text(text))};
  if (!success) return Error{redact_borvex_text(session, text)};
  if (is_borvex_html_page(r.body)) {
    return Error{std::string(tr(kBorvexHtmlPageText))};
  }
  return r.body;
}

// Sends a limit order built from the caller's texts as they are; no price or quantity is checked
// or rounded here.
net::awaitable<Result<std::string>> place_borvex_order(BorvexSessionPtr session, BorvexOrder order) {
  // Needed ahead of the check inside call(), because the id below already reads the session's
  // clock.
  if (!session) co_return Error{"Borvex: no session"};
  const std::string id = client_order_id(*session);
  // A caller that cleared the field gets the same value as the struct's default, not an empty text
  // in the request.
  const std::string business = order.business_type.empty() ? std::string("USDT") : order.business_type;
  BorvexRequest request;
  request.method = "POST";
  request.path = "/capi/v1/futures/order/create";
  request.body = text_body({{"side", order.side},
                            {"type", "LIMIT"},
                            {"price", order.price},
                            {"price_type", "INPUT"},
                            {"leverage", order.leverage},
                            {"symbol_id", order.symbol_id},
                            {"client_order_id", id},
                            {"time_in_force", order.time_in_force},
                            {"is_all", "0"},
                            {"check_risklimit", "1"},
                            {"quantity_base", order.quantity_base},
                            {"position_mode", "0"},
                            {"business_type", business}});
  net::awaitable<Result<std::string>> pending = order_call(session, std::move(request));
  co_return co_await std::move(pending);
}

net::awaitable<Result<std::string>> cancel_borvex_order(BorvexSessionPtr session, std::string order_id) {
  BorvexRequest request;
  request.method = "POST";
  request.path = "/capi/v1/futures/order/cancel";
  request.body = text_body({{"order_id", order_id}, {"client_order_id", ""}, {"type", "LIMIT"}});
  net::awaitable<Result<std::string>> pending = order_call(session, std::move(request));
  co_return co_await std::move(pending);
}

// Names only the symbol and the direction; neither a price nor a quantity is sent.
net::awaitable<Result<std::string>> close_borvex_position(BorvexSessionPtr session, std::string symbol_id,
                                                          bool is_long) {
  if (!session) co_return Error{"Borvex: no session"};
  const std::string id = client_order_id(*session);
  BorvexRequest request;
  request.method = "POST";
  request.path = "/capi/v1/futures/order/close_promptly";
  request.body = text_body({{"client_order_id", id},
                            {"symbol_id", symbol_id},
                            {"is_long", is_long ? "true" : "false"},
                            {"is_auto_retry", "false"},
                            {"position_mode", "0"}});
  net::awaitable<Result<std::string>> pending = order_call(session, std::move(request));
  co_return co_await std::move(pending);
}

// The reads use call() and not order_call(): their readers expect a JSON array, and order_reply
// would refuse an array because it has no "code".
net::awaitable<Result<std::string>> fetch_borvex_available(BorvexSessionPtr session) {
  BorvexRequest request;
  request.path = "/capi/v1/futures/asset/available";
  request.query = "&token_ids=USDT&unit=USDT&business_type=USDT";
  net::awaitable<Result<std::string>> pending = call(session, std::move(request));
  co_return co_await std::move(pending);
}

// Asks for at most 50 rows, with the symbol filter left empty.
net::awaitable<Result<std::string>> fetch_borvex_open_orders(BorvexSessionPtr session) {
  BorvexRequest request;
  request.path = "/capi/v1/futures/order/open_orders";
  request.query = "&type=LIMIT&limit=50&symbol_id=";
  net::awaitable<Result<std::string>> pending = call(session, std::move(request));
  co_return co_await std::move(pending);
}

// start_ms is in Unix milliseconds and goes along with a fixed 14-day range. At most `limit` rows
// are asked for, and no further page is requested here.
net::awaitable<Result<std::string>> fetch_borvex_my_trades(BorvexSessionPtr session, std::int64_t start_ms,
                                                           int limit) {
  BorvexRequest request;
  request.path = "/bapi/v1/futures/order/my_trades";
  request.query = fmt::format("&time_range=14d&type=LIMIT&limit={}&symbol_id=&business_type=USDT&account_id=&start_time={}",
                              limit, start_ms);
  net::awaitable<Result<std::string>> pending = call(session, std::move(request));
  co_return co_await std::move(pending);
}
