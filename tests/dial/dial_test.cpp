// dial() against a slow name server. This binary runs with
// slow_getaddrinfo.c preloaded: "slow.lookup.test" and "localhost" take 3 s
// to look up, "fast.lookup.test" answers at once, "missing.lookup.test" does
// not exist.
#include "net/dial.h"

#include "net/runtime.h"
#include "net/ws.h"
#include "support/temp_settings.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// getaddrinfo calls so far; -1 when the shim is not loaded.
int lookup_calls() {
  using Fn = int (*)();
  static const Fn fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "slow_lookup_calls"));
  return fn ? fn() : -1;
}

milliseconds since(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(Clock::now() - t); }

// A listener nobody accepts from: the kernel completes connects from its
// backlog, which is all a dial needs.
struct Listener {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc, {net::ip::make_address("127.0.0.1"), 0}};
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

struct Dialed {
  std::string error;
  milliseconds took{};
  bool keep_alive = false;
  int keep_idle = 0;  // seconds
};

// Starts a dial on a strand of its own, as dial requires.
std::future<Dialed> start_dial(Runtime& rt, std::optional<ProxySetting> proxy, std::string host,
                               std::uint16_t port, milliseconds budget) {
  auto body = [](std::optional<ProxySetting> p, std::string h, std::uint16_t port,
                 milliseconds budget) -> net::awaitable<Dialed> {
    const Clock::time_point started = Clock::now();
    beast::tcp_stream stream(co_await net::this_coro::executor);
    Result<> r = co_await dial(stream, p, h, port, started + budget);
    Dialed d{r ? "" : r.error(), since(started)};
    if (r) {
      net::socket_base::keep_alive on;
      stream.socket().get_option(on);
      d.keep_alive = on.value();
      socklen_t len = sizeof d.keep_idle;
      ::getsockopt(stream.socket().native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &d.keep_idle, &len);
    }
    co_return d;
  };
  return net::co_spawn(net::make_strand(rt.executor()), body(std::move(proxy), std::move(host), port, budget),
                       net::use_future);
}

ProxySetting proxy_at(std::string host, std::uint16_t port) {
  ProxySetting p;
  p.host = std::move(host);
  p.port = port;
  p.kind = ProxyKind::socks5;
  return p;
}

TEST(NameLookup, LiteralAddressesAreNotLookedUp) {
  ASSERT_GE(lookup_calls(), 0) << "the getaddrinfo shim is not preloaded (run this binary through ctest)";
  Listener listener;
  Runtime rt(2);
  const int before = lookup_calls();
  Dialed d = start_dial(rt, std::nullopt, "127.0.0.1", listener.port(), 2s).get();
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(lookup_calls(), before);
}

// The lookup answers or fails in its own words; a refused port after a
// looked-up name still names the address.
TEST(NameLookup, AnswersAndFailuresNameTheHost) {
  ASSERT_GE(lookup_calls(), 0) << "the getaddrinfo shim is not preloaded (run this binary through ctest)";
  Listener listener;
  Runtime rt(2);
  struct Case {
    const char* name;
    std::optional<ProxySetting> proxy;
    std::string host;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a name that answers", std::nullopt, "fast.lookup.test", ""},
      {"no such name", std::nullopt, "missing.lookup.test", "missing.lookup.test: name lookup failed: "},
      {"no such proxy", proxy_at("missing.lookup.test", 1080), "stream.binance.com",
       "proxy: missing.lookup.test: name lookup failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialed d = start_dial(rt, c.proxy, c.host, listener.port(), 2s).get();
    if (c.error.empty()) {
      EXPECT_EQ(d.error, "");
    } else {
      EXPECT_EQ(d.error.substr(0, c.error.size()), c.error) << d.error;
      EXPECT_GT(d.error.size(), c.error.size()) << "the name server's reason is missing";
    }
  }
}

// A name server that hangs holds only the connect that waits for it, and only
// until its deadline; the others go on, and the runtime ends without it.
TEST(NameLookup, AHungNameServerHoldsNeitherOtherConnectsNorTheExit) {
  ASSERT_GE(lookup_calls(), 0) << "the getaddrinfo shim is not preloaded (run this binary through ctest)";
  Listener listener;
  auto rt = std::make_unique<Runtime>(2);

  std::future<Dialed> slow = start_dial(*rt, std::nullopt, "slow.lookup.test", listener.port(), 300ms);
  std::future<Dialed> slow_proxy = start_dial(*rt, proxy_at("slow.lookup.test", 1080), "stream.binance.com", 9443, 300ms);
  // A WebSocket connect says which step ran out, not "handshake".
  WsRequest request;
  request.url = "ws://localhost:" + std::to_string(listener.port()) + "/ws";
  request.handshake_timeout = 300ms;
  const Clock::time_point ws_started = Clock::now();
  std::future<std::string> ws = net::co_spawn(
      rt->executor(),
      [](WsRequest r) -> net::awaitable<std::string> {
        Result<std::shared_ptr<WsStream>> c = co_await ws_connect_direct(std::move(r));
        co_return c ? "" : c.error();
      }(std::move(request)),
      net::use_future);

  std::this_thread::sleep_for(50ms);  // the slow lookups are under way
  std::future<Dialed> named = start_dial(*rt, std::nullopt, "fast.lookup.test", listener.port(), 2s);
  std::future<Dialed> literal = start_dial(*rt, std::nullopt, "127.0.0.1", listener.port(), 2s);

  for (std::future<Dialed>* other : {&named, &literal}) {
    Dialed d = other->get();
    EXPECT_EQ(d.error, "");
    EXPECT_LT(d.took, 250ms) << "queued behind the slow lookup";
  }
  struct Slow {
    const char* name;
    std::future<Dialed>& result;
    std::string error;
  };
  for (Slow s : {Slow{"direct", slow, "slow.lookup.test: name lookup timed out"},
                 Slow{"proxy", slow_proxy, "proxy: slow.lookup.test: name lookup timed out"}}) {
    SCOPED_TRACE(s.name);
    Dialed d = s.result.get();
    EXPECT_EQ(d.error, s.error);
    EXPECT_GE(d.took, 290ms);
    EXPECT_LT(d.took, 1000ms);
  }
  EXPECT_EQ(ws.get(), "localhost: name lookup timed out");
  EXPECT_LT(since(ws_started), 1000ms);

  // Three lookups still sleep in the name server for over two seconds.
  const Clock::time_point stopping = Clock::now();
  rt.reset();
  EXPECT_LT(since(stopping), 500ms) << "the runtime waited for a lookup";
}

// The exit does not wait for a name server either, even while a connect still
// waits for its answer; the answer that comes later finds nobody and is dropped.
TEST(NameLookup, TheRuntimeEndsWhileALookupIsWaitedFor) {
  ASSERT_GE(lookup_calls(), 0) << "the getaddrinfo shim is not preloaded (run this binary through ctest)";
  Listener listener;
  auto rt = std::make_unique<Runtime>(2);
  std::future<Dialed> waiting = start_dial(*rt, std::nullopt, "slow.lookup.test", listener.port(), 10s);
  std::this_thread::sleep_for(100ms);
  const Clock::time_point stopping = Clock::now();
  rt.reset();
  EXPECT_LT(since(stopping), 500ms) << "the runtime waited for a lookup";
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::ready);  // abandoned with the runtime
  std::this_thread::sleep_for(3200ms);  // the lookup ends against a runtime that is gone
}

TEST(Dial, TurnsOnKeepAlive) {
  Listener listener;
  Runtime rt(2);
  Dialed d = start_dial(rt, std::nullopt, "127.0.0.1", listener.port(), 2s).get();
  ASSERT_EQ(d.error, "");
  EXPECT_TRUE(d.keep_alive);
  EXPECT_EQ(d.keep_idle, 30);
}

}  // namespace
