#include "net/dial.h"

#include "net/http_tunnel.h"
#include "net/socks5.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace {

constexpr auto step = net::as_tuple(net::use_awaitable);
using tcp = net::ip::tcp;

// A hung name server must not outlive the deadline: the lookup races a timer.
net::awaitable<Result<tcp::resolver::results_type>> lookup(const std::string& host, std::uint16_t port,
                                                           std::chrono::steady_clock::time_point deadline) {
  using namespace net::experimental::awaitable_operators;
  auto ex = co_await net::this_coro::executor;
  tcp::resolver resolver(ex);
  net::steady_timer timer(ex, deadline);
  auto won = co_await (resolver.async_resolve(host, std::to_string(port), step) || timer.async_wait(step));
  if (won.index() == 1) co_return Error{fmt::format("resolve {}: timed out", host)};
  auto [ec, results] = std::get<0>(std::move(won));
  if (ec) co_return Error{fmt::format("resolve {}: {}", host, ec.message())};
  co_return results;
}

std::string host_port(const std::string& host, std::uint16_t port) {
  return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

}  // namespace

net::awaitable<Result<>> dial(beast::tcp_stream& stream, const std::optional<ProxySetting>& proxy,
                              std::string host, std::uint16_t port,
                              std::chrono::steady_clock::time_point deadline) {
  // With a proxy the target's name is the proxy's business; we look up only
  // the proxy itself.
  const std::string& first_host = proxy ? proxy->host : host;
  const std::uint16_t first_port = proxy ? proxy->port : port;
  Result<tcp::resolver::results_type> found = co_await lookup(first_host, first_port, deadline);
  if (!found.ok()) co_return Error{proxy ? "proxy: " + found.error() : found.error()};

  stream.expires_at(deadline);
  auto [conn, endpoint] = co_await stream.async_connect(*found, step);
  if (conn) {
    std::string where = host_port(first_host, first_port);
    co_return Error{proxy ? fmt::format("proxy {}: connect: {}", where, conn.message())
                          : fmt::format("connect {}: {}", where, conn.message())};
  }
  boost::system::error_code no_delay;  // an optimisation only: a failure changes nothing
  stream.socket().set_option(tcp::no_delay(true), no_delay);
  if (!proxy) co_return Result<>{};
  switch (proxy->kind) {
    case ProxyKind::socks5:
      co_return co_await socks5_connect(stream, host, port, proxy->user, proxy->password);
    case ProxyKind::unset:
    case ProxyKind::http:
      co_return co_await http_tunnel_connect(stream, host, port, proxy->user, proxy->password);
  }
  co_return Error{"proxy: unknown kind"};
}
