#include "net/ws.h"

#include "net/dial.h"
#include "net/proxy.h"
#include "net/ws_url.h"
#include "platform/env.h"
#include "shell/endpoints.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

namespace websocket = beast::websocket;
namespace ssl = net::ssl;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

constexpr auto step = net::as_tuple(net::use_awaitable);
constexpr std::string_view kTimedOut = "OKX WebSocket handshake timed out";
constexpr auto kCloseWait = std::chrono::seconds(2);
// After one huge message the read buffer gives its memory back instead of
// holding up to 64 MiB for the life of the stream.
constexpr std::size_t kKeepBuffer = 4u << 20;

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  (void)net::ip::make_address(host, ec);
  return !ec;
}

// One client context for the process (loading the system roots takes
// milliseconds), rebuilt when the extra CA file named by VANTREL_CA_FILE
// changes: the tests trust each mock venue's own certificate that way.
Result<std::shared_ptr<ssl::context>> tls_context() {
  static std::mutex mu;
  static std::string loaded_ca;
  static std::shared_ptr<ssl::context> cached;
  std::string ca = platform::env("VANTREL_CA_FILE").value_or("");
  std::lock_guard lock(mu);
  if (cached && loaded_ca == ca) return cached;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  ctx->set_default_verify_paths(ec);
  if (ec) return Error{"TLS: cannot load the system certificates: " + ec.message()};
  if (!ca.empty()) {
    ctx->load_verify_file(ca, ec);
    if (ec) return Error{fmt::format("TLS: cannot load the CA file {}: {}", ca, ec.message())};
  }
  ctx->set_verify_mode(ssl::verify_peer);
  cached = ctx;
  loaded_ca = ca;
  return cached;
}

// SNI and the name check for one connection. An address literal is checked
// against the certificate's IP entries and sends no SNI (names only there).
Result<> prepare_tls(SSL* handle, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(handle);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (is_ip_literal(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return Error{"TLS: bad address " + host};
    return Result<>{};
  }
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) return Error{"TLS: bad host name " + host};
  if (SSL_set_tlsext_host_name(handle, host.c_str()) != 1) return Error{"TLS: cannot set SNI for " + host};
  return Result<>{};
}

// The reason a handshake failed: OpenSSL's verify result says more than
// "certificate verify failed" alone (a name mismatch, an unknown issuer).
std::string tls_failure(SSL* handle, const boost::system::error_code& ec) {
  long verdict = SSL_get_verify_result(handle);
  if (verdict != X509_V_OK) {
    return fmt::format("TLS handshake: certificate verify failed: {}", X509_verify_cert_error_string(verdict));
  }
  return "TLS handshake: " + ec.message();
}

}  // namespace

// The stream's state lives in a Core shared with anything posted on its behalf
// (cancel from another thread), so a late handler never sees it destroyed.
// Every operation runs on the core's strand: the runtime has several threads,
// and Beast requires one read and one write in flight to share one.
struct WsCore {
  explicit WsCore(net::any_io_executor s) : strand(std::move(s)) {}
  virtual ~WsCore() = default;
  virtual net::awaitable<Result<WsMessage>> read() = 0;
  virtual net::awaitable<Result<>> write(std::string_view text) = 0;
  virtual net::awaitable<Result<>> ping(std::string_view payload) = 0;
  virtual net::awaitable<void> close() = 0;
  virtual void shut() = 0;

  net::any_io_executor strand;
};

struct WsStream::Impl {
  std::shared_ptr<WsCore> core;
};

namespace {

template <class Next>
class Core final : public WsCore, public std::enable_shared_from_this<Core<Next>> {
 public:
  template <class... Args>
  Core(net::any_io_executor strand, std::shared_ptr<ssl::context> tls, Args&&... args)
      : WsCore(std::move(strand)), tls_(std::move(tls)), ws(std::forward<Args>(args)...) {}

  net::awaitable<Result<WsMessage>> read() override {
    if (close_seen_) co_return Error{"WebSocket closed"};
    buffer_.consume(buffer_.size());  // the last message's view ends here
    if (buffer_.capacity() > kKeepBuffer) buffer_.shrink_to_fit();
    auto [ec, n] = co_await ws.async_read(buffer_, step);
    if (ec == websocket::error::closed) {
      close_seen_ = true;
      const websocket::close_reason& why = ws.reason();
      close_text_.assign(why.reason.data(), why.reason.size());
      WsMessage msg;
      msg.kind = WsKind::close;
      msg.data = close_text_;
      msg.close_code = why.code == websocket::close_code::none ? 1005 : static_cast<std::uint16_t>(why.code);
      co_return msg;
    }
    if (ec == websocket::error::message_too_big) co_return Error{"message too big"};
    if (ec) co_return Error{ec.message()};
    WsMessage msg;
    msg.kind = ws.got_text() ? WsKind::text : WsKind::binary;
    auto bytes = buffer_.cdata();
    msg.data = std::string_view(static_cast<const char*>(bytes.data()), bytes.size());
    co_return msg;
  }

  net::awaitable<Result<>> write(std::string_view text) override {
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(net::buffer(text.data(), text.size()), step);
    if (ec) co_return Error{ec.message()};
    co_return Result<>{};
  }

  net::awaitable<Result<>> ping(std::string_view payload) override {
    if (payload.size() > websocket::ping_data::static_capacity) co_return Error{"ping payload longer than 125 bytes"};
    auto [ec] = co_await ws.async_ping(websocket::ping_data(payload.data(), payload.size()), step);
    if (ec) co_return Error{ec.message()};
    co_return Result<>{};
  }

  net::awaitable<void> close() override {
    if (!shut_ && ws.is_open()) {
      // A peer that never answers the close (or the TLS goodbye) loses the
      // socket when the guard fires; the close below then ends with an error.
      net::steady_timer guard(strand, kCloseWait);
      guard.async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->shut();
      });
      auto [ec] = co_await ws.async_close(websocket::close_code::normal, step);
      (void)ec;  // closing never fails for the caller
      guard.cancel();
    }
    shut();
  }

  void shut() override {
    shut_ = true;
    beast::get_lowest_layer(ws).close();
  }

 private:
  std::shared_ptr<ssl::context> tls_;  // outlives the TLS stream that uses it

 public:
  websocket::stream<Next> ws;

 private:
  beast::flat_buffer buffer_;
  std::string close_text_;
  bool close_seen_ = false;
  bool shut_ = false;
};

using PlainCore = Core<beast::tcp_stream>;
using TlsCore = Core<beast::ssl_stream<beast::tcp_stream>>;

// Runs `op` on `strand` and hands its result back to the caller's executor.
// (co_spawn's own awaitable form wants a default-constructible result.)
template <class T>
net::awaitable<void> store_into(std::optional<T>& out, net::awaitable<T> op) {
  out.emplace(co_await std::move(op));
}

template <class T>
net::awaitable<T> on_strand(net::any_io_executor strand, net::awaitable<T> op) {
  std::optional<T> out;
  co_await net::co_spawn(strand, store_into(out, std::move(op)), net::use_awaitable);
  co_return std::move(*out);
}

bool past(Clock::time_point deadline) { return Clock::now() >= deadline; }

// Options, the upgrade and its failure texts, the same over TCP and TLS.
template <class Next>
net::awaitable<Result<>> upgrade(websocket::stream<Next>& ws, const WsUrl& url, const WsRequest& request,
                                 bool add_user_agent, Clock::time_point deadline) {
  websocket::permessage_deflate deflate;
  deflate.client_enable = true;
  ws.set_option(deflate);
  ws.read_message_max(kWsMaxMessage);
  // The tcp_stream's deadline bounds the handshake; afterwards the feeds own
  // the idle policy, so the WebSocket layer keeps no timers of its own.
  websocket::stream_base::timeout none;
  none.handshake_timeout = websocket::stream_base::none();
  none.idle_timeout = websocket::stream_base::none();
  none.keep_alive_pings = false;
  ws.set_option(none);

  bool has_ua = false;
  for (const auto& [name, value] : request.headers) has_ua = has_ua || beast::iequals(name, "User-Agent");
  ws.set_option(websocket::stream_base::decorator(
      [headers = request.headers, ua = add_user_agent && !has_ua](websocket::request_type& req) {
        // A header the caller names replaces Beast's own of that name.
        for (const auto& h : headers) req.erase(h.first);
        for (const auto& [name, value] : headers) req.insert(name, value);
        if (ua) req.set(http::field::user_agent, "Vantrel-Terminal/1.0");
      }));

  websocket::response_type reply;
  auto [ec] = co_await ws.async_handshake(reply, url.host_header, url.target, step);
  if (ec) {
    if (ec == beast::error::timeout || past(deadline)) co_return Error{std::string(kTimedOut)};
    if (reply.result_int() != 0 && reply.result_int() != 101) {
      co_return Error{fmt::format("WebSocket handshake: HTTP {} {}", reply.result_int(),
                                  std::string_view(reply.reason().data(), reply.reason().size()))};
    }
    co_return Error{"WebSocket handshake: " + ec.message()};
  }
  beast::get_lowest_layer(ws).expires_never();
  co_return Result<>{};
}

// Runs on the new stream's strand from start to end.
net::awaitable<Result<std::shared_ptr<WsStream>>> connect_on_strand(WsRequest request,
                                                                    std::optional<ProxySetting> proxy,
                                                                    bool add_user_agent) {
  // A day bounds a time-out that would overflow the clock; a negative one
  // has already expired.
  const auto budget = std::clamp(request.handshake_timeout, std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(std::chrono::hours(24)));
  const Clock::time_point deadline = Clock::now() + budget;
  Result<WsUrl> url = parse_ws_url(resolve_url(request.url));
  if (!url) co_return Error{url.error()};
  net::any_io_executor strand = co_await net::this_coro::executor;

  beast::tcp_stream tcp(strand);
  Result<> dialed = co_await dial(tcp, proxy, url->host, url->port, deadline);
  if (!dialed) co_return Error{past(deadline) ? std::string(kTimedOut) : dialed.error()};

  auto impl = std::make_unique<WsStream::Impl>();
  if (url->tls) {
    Result<std::shared_ptr<ssl::context>> ctx = tls_context();
    if (!ctx) co_return Error{ctx.error()};
    ssl::context& context = **ctx;
    auto core = std::make_shared<TlsCore>(strand, *ctx, std::move(tcp), context);
    SSL* handle = core->ws.next_layer().native_handle();
    Result<> prepared = prepare_tls(handle, url->host);
    if (!prepared) co_return Error{prepared.error()};
    auto [shaken] = co_await core->ws.next_layer().async_handshake(ssl::stream_base::client, step);
    if (shaken) {
      if (shaken == beast::error::timeout || past(deadline)) co_return Error{std::string(kTimedOut)};
      co_return Error{tls_failure(handle, shaken)};
    }
    Result<> up = co_await upgrade(core->ws, *url, request, add_user_agent, deadline);
    if (!up) co_return Error{up.error()};
    impl->core = std::move(core);
  } else {
    auto core = std::make_shared<PlainCore>(strand, nullptr, std::move(tcp));
    Result<> up = co_await upgrade(core->ws, *url, request, add_user_agent, deadline);
    if (!up) co_return Error{up.error()};
    impl->core = std::move(core);
  }
  co_return std::make_shared<WsStream>(std::move(impl));
}

// The stream's strand. Over the io_context's own executor it fits inside
// any_io_executor's small buffer; a strand over an any_io_executor does not,
// and the read path copies its executor several times per frame, each copy
// then a heap allocation.
net::any_io_executor stream_strand(const net::any_io_executor& home) {
  if (const auto* io = home.target<net::io_context::executor_type>()) return net::make_strand(*io);
  return net::make_strand(home);
}

net::awaitable<Result<std::shared_ptr<WsStream>>> connect(WsRequest request, std::optional<ProxySetting> proxy,
                                                          bool add_user_agent) {
  net::any_io_executor home = co_await net::this_coro::executor;
  net::any_io_executor strand = stream_strand(home);
  co_return co_await on_strand(strand, connect_on_strand(std::move(request), std::move(proxy), add_user_agent));
}

}  // namespace

WsStream::WsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsStream::~WsStream() = default;

net::awaitable<Result<>> WsStream::send_text(std::string text) {
  std::shared_ptr<WsCore> core = impl_->core;
  co_return co_await on_strand(core->strand, core->write(text));
}

net::awaitable<Result<>> WsStream::send_ping(std::string payload) {
  std::shared_ptr<WsCore> core = impl_->core;
  co_return co_await on_strand(core->strand, core->ping(payload));
}

net::awaitable<Result<WsMessage>> WsStream::read() {
  std::shared_ptr<WsCore> core = impl_->core;
  co_return co_await on_strand(core->strand, core->read());
}

net::awaitable<void> WsStream::close() {
  std::shared_ptr<WsCore> core = impl_->core;
  co_await net::co_spawn(core->strand, core->close(), net::use_awaitable);
}

void WsStream::cancel() {
  std::shared_ptr<WsCore> core = impl_->core;
  net::dispatch(core->strand, [core] { core->shut(); });
}

net::awaitable<Result<std::shared_ptr<WsStream>>> ws_connect(std::string venue_id, WsRequest request) {
  co_return co_await connect(std::move(request), proxy_for(venue_id), true);
}

net::awaitable<Result<std::shared_ptr<WsStream>>> ws_connect_direct(WsRequest request) {
  co_return co_await connect(std::move(request), std::nullopt, false);
}
