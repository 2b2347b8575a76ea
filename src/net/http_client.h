// HttpClient: libcurl behind Asio. Each client owns its connection pool (one
// curl multi handle); requests are awaited from coroutines on the runtime and
// never block a runtime thread; a request whose awaiting task is dropped or
// cancelled is cancelled.
//
// Threads: any number of coroutines on any runtime threads may send through
// one client at once. The first request binds the client's sockets and timer
// to the executor it was sent from; that execution context must outlive the
// client. Destroying the client ends every request still in flight with the
// error "HTTP client dropped" and closes its connections.
//
// Tests: http_client() reads the environment variable VANTREL_CA_FILE, a PEM
// file trusted in addition to the system roots (the mock venue's
// certificate); unset or empty, only the system roots are trusted.
#pragma once

#include "net/proxy.h"
#include "shell/json_parse.h"
#include "shell/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

inline constexpr std::string_view kUserAgent = "Vantrel-Terminal/1.0";
// The largest reply body a request takes unless it says otherwise; the same
// as the largest WebSocket message. Instrument lists are a few MiB.
inline constexpr std::size_t kHttpMaxBody = 64u << 20;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // the full URL; its base passes through resolve_url when sent
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::optional<std::chrono::milliseconds> timeout;  // replaces the total time-out
  std::optional<std::size_t> max_body_bytes;         // replaces the client's bound on the reply body
  // No byte of the reply for this long, from the start of the request and
  // then after each piece, ends it with kHttpStalled (a long download whose
  // server went quiet fails in a minute, not at its total time-out).
  std::optional<std::chrono::milliseconds> stall_timeout;
  // After each piece of the reply body: the body's bytes so far and the
  // length the reply announced (none without one). Called on a runtime
  // thread inside the client, so it must be short and must not use the
  // client; what it throws ends the request.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> announced)> on_progress;
  // A POST that only asks (Hyperliquid's /info): like a GET, curl may send it
  // again on a fresh connection, and its failure says nothing of an order.
  bool only_reads = false;
};

// The start of the error of a request that is not safe to repeat (every
// method but GET and HEAD: an order, a cancel, a close) whose connection
// failed after the request went out: the venue may have carried it out. Such
// a request goes out once per send; the transport's own text follows in
// brackets. A tr() key.
inline constexpr std::string_view kHttpOutcomeUnknown = "нет ответа — ордер мог быть выставлен";
// The error of a request that hit its stall_timeout.
inline constexpr std::string_view kHttpStalled = "reply stalled: no data within the stall limit";
// True for the error of a reply body past its bound ("reply body larger than
// 64 MiB"), announced or while it was read.
bool is_body_limit_error(std::string_view error);

struct HttpResponse {
  int status = 0;
  std::string reason;  // the standard reason phrase of the status
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{30000};
  std::string ca_file;  // extra trusted certificates (tests); empty: system roots
  // A reply body past this ends its request: "reply body larger than 64 MiB".
  std::size_t max_body_bytes = kHttpMaxBody;
  // false: no User-Agent header at all (the maker's server gets none).
  bool send_user_agent = true;
  // true: only https URLs are dialled; any other scheme fails before a
  // connection is opened (requests that carry passwords and tokens).
  bool https_only = false;
  // TCP keep-alive probes after this long idle and then at this interval;
  // 0 leaves the system's setting.
  std::chrono::seconds tcp_keepalive{0};
  bool tcp_nodelay = true;
  // Connection upkeep (an HTTP/2 PING on an idle connection) at this
  // interval; 0: none. libcurl runs upkeep only from curl_easy_upkeep on a
  // handle of its easy interface, so a client driven through its multi
  // handle, as this one is, sets the interval and sends no PING of its own:
  // the TCP keep-alive keeps such a connection checked.
  std::chrono::milliseconds upkeep_interval{0};
};

// A request HttpClient::start has put on its way, its reply still to come:
// awaited once through HttpClient::reply, from any runtime thread. Dropped
// unawaited, the request still runs to its end and its reply is let go.
class HttpStarted {
 public:
  HttpStarted() = default;
  explicit operator bool() const { return state_ != nullptr; }

  struct State;  // http_client.cpp only

 private:
  friend class HttpClient;
  std::shared_ptr<State> state_;
};

class HttpClient {
 public:
  explicit HttpClient(std::optional<ProxySetting> proxy = std::nullopt, HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends on the calling coroutine's executor. Errors are the transport's own
  // text (refused, time-out, TLS, proxy); a body past its bound ends the
  // transfer there: "reply body larger than 64 MiB"; a proxy of kind https is
  // kHttpsProxyRefused; running out of memory inside the transfer is "out of
  // memory while reading the reply body" (or the step it hit). Any HTTP
  // status is a reply. A request that is not safe to repeat goes out at most
  // once per call (curl's own resend on a reused connection that died is
  // refused); failed after it went out, its error begins with
  // kHttpOutcomeUnknown.
  net::awaitable<Result<HttpResponse>> send(HttpRequest request);

  // send() without a coroutine around it: the request starts on the calling
  // thread, whichever it is (the screen's), with `ex` as the awaiting side's
  // executor (where a first request binds the sockets). On a warm
  // connection the request is on the wire when this returns, so the caller
  // waits for no hop to a runtime thread. The reply, exactly as send()
  // gives it, comes from reply().
  HttpStarted start(HttpRequest request, net::any_io_executor ex);
  // The reply of a started request; cancelling the wait cancels the
  // request. An empty handle is the error "no request started".
  static net::awaitable<Result<HttpResponse>> reply(HttpStarted started);

  struct Impl;  // the curl multi handle and its sockets; http_client.cpp only

 private:
  std::shared_ptr<Impl> impl_;
};

// A new client with the program's options and that proxy (direct when none).
std::shared_ptr<HttpClient> http_client(std::optional<ProxySetting> proxy = std::nullopt);
// http_client with the proxy the registry holds for the venue id.
std::shared_ptr<HttpClient> http_client_for(std::string_view venue_id);

// A request ready to go out with the client that sends it (and owns its pool).
struct PreparedRequest {
  std::shared_ptr<HttpClient> client;
  HttpRequest request;
};

// Sends and parses the whole body as JSON whatever the status (parse_json_body).
// Errors: the transport's text, or the parse error's text, ": " and the first
// 120 characters of the body.
net::awaitable<Result<json::value>> get_json(HttpClient& client, HttpRequest request);
net::awaitable<Result<json::value>> get_json(PreparedRequest prepared);
