// HttpClient: libcurl behind Asio. Each client owns its connection pool (one
// curl multi handle); requests are awaited from coroutines on the runtime and
// never block a runtime thread; a request whose awaiting task is dropped or
// cancelled is cancelled.
#pragma once

#include "net/proxy.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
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

class HttpClient {
 public:
  explicit HttpClient(std::optional<ProxySetting> proxy = std::nullopt, HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends on the calling coroutine's executor. Errors are the transport's own
  // text (refused, time-out, TLS, proxy); any HTTP status is a reply.
  net::awaitable<Result<HttpResponse>> send(HttpRequest request);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A new client with the program's options and that proxy (direct when none).
std::shared_ptr<HttpClient> http_client(std::optional<ProxySetting> proxy = std::nullopt);
// http_client with the proxy the registry holds for the venue id.
std::shared_ptr<HttpClient> http_client_for(std::string_view venue_id);

// Sends and parses the whole body as JSON whatever the status. Errors: the
// transport's text, or the parse error's text, ": " and the first 120
// characters of the body.
net::awaitable<Result<json::value>> get_json(HttpClient& client, HttpRequest request);
