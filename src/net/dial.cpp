#include "net/dial.h"

#include "net/http_tunnel.h"
#include "net/socks5.h"
#include "platform/env.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr auto step = net::as_tuple(net::use_awaitable);
using tcp = net::ip::tcp;
using Endpoints = std::vector<tcp::endpoint>;

// getaddrinfo cannot be cancelled, and Asio's resolver runs every lookup of an
// io_context on one thread that the context joins when it ends: one hung name
// server held every other connect behind it, past their deadlines, and the
// exit. So each lookup gets a detached thread of its own; the caller waits
// for the answer or its deadline, whichever is first, and at the deadline
// walks away. The thread then finishes whenever the name server lets it and
// drops the answer.
struct Lookup {
  std::mutex mu;
  bool done = false;
  int status = 0;     // getaddrinfo's
  int sys_error = 0;  // errno, when status is EAI_SYSTEM
  Endpoints found;
  // Set while a caller waits; cleared under `mu` when it stops waiting, also
  // when its frame is destroyed with the io_context at exit. The thread calls
  // it under `mu`, so it never posts to an io_context that has gone.
  std::function<void()> wake;
};

// Threads still waiting for a name server. A hung one with feeds that keep
// reconnecting would otherwise add threads without end.
constexpr int kMaxPendingLookups = 64;
std::atomic<int> g_pending_lookups{0};

void run_lookup(const std::shared_ptr<Lookup>& state, const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  const int sys_error = errno;
  Endpoints found;
  int kept = status;
  try {
    for (const addrinfo* a = list; a; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        net::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
        found.emplace_back(net::ip::address_v4(bytes), port);
      } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
        net::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
        found.emplace_back(net::ip::address_v6(bytes, in6->sin6_scope_id), port);
      }
    }
  } catch (const std::exception&) {
    kept = EAI_MEMORY;
  }
  if (list) ::freeaddrinfo(list);

  std::lock_guard lock(state->mu);
  state->done = true;
  state->status = kept;
  state->sys_error = sys_error;
  state->found = std::move(found);
  if (state->wake) {
    try {
      state->wake();
    } catch (const std::exception&) {
      // Nothing to post with: the caller wakes at its deadline and finds the
      // answer there.
    }
    state->wake = nullptr;
  }
}

// Clears the caller's wake-up when its frame ends, however it ends.
struct StopWaiting {
  Lookup& state;
  ~StopWaiting() {
    std::lock_guard lock(state.mu);
    state.wake = nullptr;
  }
};

std::string lookup_failure(const std::string& host, int status, int sys_error) {
  const std::string reason = status == EAI_SYSTEM ? std::system_category().message(sys_error) : ::gai_strerror(status);
  return fmt::format("{}: name lookup failed: {}", host, reason);
}

net::awaitable<Result<Endpoints>> lookup(const std::string& host, std::uint16_t port,
                                         std::chrono::steady_clock::time_point deadline) {
  // An address needs no name server.
  boost::system::error_code not_literal;
  const net::ip::address literal = net::ip::make_address(host, not_literal);
  if (!not_literal) co_return Endpoints{tcp::endpoint(literal, port)};

  auto ex = co_await net::this_coro::executor;
  auto timer = std::make_shared<net::steady_timer>(ex, deadline);
  auto state = std::make_shared<Lookup>();
  // The answer ends the wait early: the timer's wait is cancelled on the
  // caller's own executor, never from the lookup thread. That executor is a
  // strand, so the cancel cannot run before the wait below is under way.
  state->wake = [ex, timer] { net::post(ex, [timer] { timer->cancel(); }); };
  if (g_pending_lookups.fetch_add(1) >= kMaxPendingLookups) {
    g_pending_lookups.fetch_sub(1);
    co_return Error{fmt::format("{}: name lookup: {} lookups already wait for the name server", host,
                                kMaxPendingLookups)};
  }
  try {
    std::thread([state, host, port] {
      platform::set_thread_name("name lookup");
      platform::install_thread_crash_stack();
      try {
        run_lookup(state, host, port);
      } catch (...) {
        // Out of memory before the answer was stored: the caller's deadline
        // ends its wait.
      }
      g_pending_lookups.fetch_sub(1);
    }).detach();
  } catch (const std::exception& e) {
    g_pending_lookups.fetch_sub(1);
    co_return Error{fmt::format("{}: name lookup: no thread: {}", host, e.what())};
  }
  StopWaiting stop{*state};

  co_await timer->async_wait(step);  // expired, or cancelled by the answer: `done` says which
  std::lock_guard lock(state->mu);
  state->wake = nullptr;
  if (!state->done) co_return Error{fmt::format("{}: {}", host, kLookupTimedOut)};
  if (state->status != 0) co_return Error{lookup_failure(host, state->status, state->sys_error)};
  if (state->found.empty()) co_return Error{fmt::format("{}: name lookup failed: no address", host)};
  co_return std::move(state->found);
}

// Keep-alive probes after 30 s of silence, every 10 s, three of them: a peer
// that vanished without a word (a dropped route, a NAT that forgot us) ends
// the connection in about a minute, where the kernel's defaults take over two
// hours. Best effort: a socket that refuses an option works without it.
void keep_alive(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(net::socket_base::keep_alive(true), ignored);
  const int idle = 30, interval = 10, count = 3;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

std::string host_port(const std::string& host, std::uint16_t port) {
  return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

}  // namespace

net::awaitable<Result<>> dial(beast::tcp_stream& stream, const std::optional<ProxySetting>& proxy,
                              std::string host, std::uint16_t port,
                              std::chrono::steady_clock::time_point deadline) {
  // An https proxy is refused before a byte goes its way.
  if (proxy) {
    if (Result<> usable = check_proxy_kind(*proxy); !usable) co_return usable;
  }
  // With a proxy the target's name is the proxy's business; we look up only
  // the proxy itself.
  const std::string& first_host = proxy ? proxy->host : host;
  const std::uint16_t first_port = proxy ? proxy->port : port;
  Result<Endpoints> found = co_await lookup(first_host, first_port, deadline);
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
  keep_alive(stream.socket());
  if (!proxy) co_return Result<>{};
  switch (proxy->kind) {
    case ProxyKind::socks5:
      co_return co_await socks5_connect(stream, host, port, proxy->user, proxy->password);
    case ProxyKind::unset:
    case ProxyKind::http:
      co_return co_await http_tunnel_connect(stream, host, port, proxy->user, proxy->password);
    case ProxyKind::https:
      break;  // refused above
  }
  co_return Error{"proxy: unknown kind"};
}
