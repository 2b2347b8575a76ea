#include "net/ws.h"

#include "net/dial.h"
#include "net/proxy.h"
#include "net/request_text.h"
#include "net/ws_core.h"
#include "net/ws_url.h"
#include "shell/endpoints.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <optional>

using ws_detail::Clock;
using ws_detail::WsCore;

struct WsStream::Impl {
  std::shared_ptr<WsCore> core;
};

namespace {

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
  // Beast's decorator writes headers as they are: a line break in one would
  // add lines to the upgrade request. Refused before anything is dialed.
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name)) {
      co_return Error{fmt::format("invalid WebSocket header name \"{}\"", escape_controls(name))};
    }
    if (!is_header_value(value)) co_return Error{fmt::format("invalid WebSocket header value for \"{}\"", name)};
  }
  if (proxy) {
    if (Result<> usable = check_proxy_kind(*proxy); !usable) co_return Error{usable.error()};
  }
  net::any_io_executor strand = co_await net::this_coro::executor;

  beast::tcp_stream tcp(strand);
  Result<> dialed = co_await dial(tcp, proxy, url->host, url->port, deadline);
  // A connect or proxy step cut by the deadline reads as the handshake's
  // time-out; a name lookup's own time-out says which name server to blame.
  if (!dialed) {
    const bool lookup_timed_out = dialed.error().ends_with(kLookupTimedOut);
    co_return Error{ws_detail::past(deadline) && !lookup_timed_out ? std::string(ws_detail::kTimedOut)
                                                                    : dialed.error()};
  }

  // (Two awaits under an if: g++ 12 mishandles co_await inside ?:.)
  Result<std::shared_ptr<WsCore>> core = Error{""};
  if (url->tls) {
    core = co_await ws_detail::open_tls(strand, tcp, *url, request, add_user_agent, deadline);
  } else {
    core = co_await ws_detail::open_plain(strand, tcp, *url, request, add_user_agent, deadline);
  }
  if (!core) co_return Error{core.error()};
  auto impl = std::make_unique<WsStream::Impl>();
  impl->core = std::move(*core);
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
