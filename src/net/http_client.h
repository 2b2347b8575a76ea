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
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

inline constexpr std::string_view kUserAgent = "Vantrel-Terminal/1.0";

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // the full URL; its base passes through resolve_url when sent
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::optional<std::chrono::milliseconds> timeout;  // replaces the total time-out
};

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
};

// The standard reason phrase of an HTTP status ("Too Many Requests"); "" for
// a status that has none.
std::string_view reason_phrase(int status);

class HttpClient {
 public:
  explicit HttpClient(std::optional<ProxySetting> proxy = std::nullopt, HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends on the calling coroutine's executor. Errors are the transport's own
  // text (refused, time-out, TLS, proxy); any HTTP status is a reply.
  net::awaitable<Result<HttpResponse>> send(HttpRequest request);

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

// Sends and parses the whole body as JSON whatever the status. Errors: the
// transport's text, or the parse error's text, ": " and the first 120
// characters of the body.
net::awaitable<Result<json::value>> get_json(HttpClient& client, HttpRequest request);
net::awaitable<Result<json::value>> get_json(PreparedRequest prepared);

// The parse step of get_json on its own: the JSON value of a whole body, or
// the parser's text in the usual form ("expected value at line 1 column 1",
// "EOF while parsing an object at line 3 column 0"), ": " and the first 120
// characters of the body (invalid UTF-8 shown as U+FFFD).
Result<json::value> parse_json_body(std::string_view body);
