// dial() through scripted proxies: the bytes each protocol puts on the wire,
// the bytes it must leave for the target, and the texts of each refusal.
#include "net/dial.h"

#include "net/loopback.h"
#include "net/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// A proxy that answers the client's messages with scripted replies, one per
// message it reads, then holds the connection until the client lets go.
enum class After { hold, close, hang };  // hang: reads, never answers

class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::vector<std::string> replies, After after = After::hold)
      : acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}),
        replies_(std::move(replies)),
        after_(after),
        thread_([this] { serve(); }) {}

  ~ScriptedProxy() {
    // Unblocks an accept that never got its client.
    if (!accepted_) {
      boost::system::error_code ec;
      tcp::socket poke(ioc_);
      poke.connect({net::ip::make_address("127.0.0.1"), port()}, ec);
    }
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  ProxySetting setting(ProxyKind kind, std::string user = "", std::string pass = "") const {
    ProxySetting p;
    p.host = "127.0.0.1";
    p.port = port();
    p.kind = kind;
    p.user = std::move(user);
    p.password = std::move(pass);
    return p;
  }

  std::vector<std::string> received() const {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  void serve() {
    boost::system::error_code ec;
    tcp::socket peer = acceptor_.accept(ec);
    accepted_ = true;
    if (ec) return;
    std::array<char, 4096> buf{};
    std::size_t next = 0;
    for (;;) {
      std::size_t n = peer.read_some(net::buffer(buf), ec);
      if (ec) return;  // the client closed
      {
        std::lock_guard lock(mu_);
        received_.emplace_back(buf.data(), n);
      }
      if (after_ == After::hang) continue;
      if (next >= replies_.size()) {
        if (after_ == After::close) return;
        continue;
      }
      net::write(peer, net::buffer(replies_[next++]), ec);
      if (after_ == After::close && next == replies_.size()) return;
    }
  }

  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::string> replies_;
  After after_;
  std::atomic<bool> accepted_{false};
  mutable std::mutex mu_;
  std::vector<std::string> received_;
  std::thread thread_;
};

struct Dialed {
  std::string error;
  std::string after;  // what the target sent first, as the caller reads it
};

// On a strand, as dial requires: Beast's deadline timer and the stream's I/O
// would otherwise complete on two runtime threads at once.
template <class T>
T on_strand(Runtime& rt, net::awaitable<T> body) {
  return net::co_spawn(net::make_strand(rt.executor()), std::move(body), net::use_future).get();
}

// Dials, then reads `after` bytes the proxy sent behind its reply.
Dialed dial_through(Runtime& rt, const ProxySetting& proxy, std::string host, std::uint16_t port,
                    std::size_t after = 0, std::chrono::milliseconds deadline = 3000ms) {
  return on_strand(rt, [](ProxySetting p, std::string h, std::uint16_t port, std::size_t after,
                         std::chrono::milliseconds d) -> net::awaitable<Dialed> {
    beast::tcp_stream stream(co_await net::this_coro::executor);
    Result<> r = co_await dial(stream, p, h, port, Clock::now() + d);
    if (!r) co_return Dialed{r.error(), ""};
    std::string got(after, '\0');
    auto [ec, n] = co_await net::async_read(stream, net::buffer(got), net::as_tuple(net::use_awaitable));
    if (ec) co_return Dialed{"", "read: " + ec.message()};
    co_return Dialed{"", got};
  }(proxy, std::move(host), port, after, deadline));
}

TEST(Socks5, SendsNamesAsNamesAndLeavesTheTargetsBytes) {
  const std::string ok_v4 = bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x1f, 0x90});
  // A bound address given as a name: its length byte says how much to skip.
  const std::string ok_name = bytes({5, 0, 0, 3, 4}) + "host" + bytes({0x01, 0xbb});
  const std::string ok_v6 = bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80});
  struct Case {
    const char* name;
    std::string host;
    std::string user, pass;
    std::vector<std::string> replies;
    std::vector<std::string> wire;  // what the proxy must read, message by message
  };
  const std::vector<Case> cases = {
      {"name, no login", "stream.binance.com", "", "",
       {bytes({5, 0}), ok_v4 + "TARGET"},
       {bytes({5, 1, 0}), bytes({5, 1, 0, 3, 18}) + "stream.binance.com" + bytes({0x24, 0xe3})}},
      {"name with login", "fstream.binance.com", "bob", "pa55",
       {bytes({5, 2}), bytes({1, 0}), ok_name + "TARGET"},
       {bytes({5, 2, 0, 2}), bytes({1, 3}) + "bob" + bytes({4}) + "pa55",
        bytes({5, 1, 0, 3, 19}) + "fstream.binance.com" + bytes({0x24, 0xe3})}},
      {"IPv4 literal", "10.1.2.3", "", "",
       {bytes({5, 0}), ok_v6 + "TARGET"},
       {bytes({5, 1, 0}), bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x24, 0xe3})}},
      {"IPv6 literal", "::1", "", "",
       {bytes({5, 0}), ok_v4 + "TARGET"},
       {bytes({5, 1, 0}), bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x24, 0xe3})}},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.replies);
    Dialed d = dial_through(rt, proxy.setting(ProxyKind::socks5, c.user, c.pass), c.host, 9443, 6);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.after, "TARGET");
    EXPECT_EQ(proxy.received(), c.wire);
  }
}

TEST(Socks5, RefusalsNameTheStep) {
  struct Case {
    const char* name;
    std::string user;
    std::vector<std::string> replies;  // then the connection closes
    std::string error;
  };
  const std::vector<Case> cases = {
      {"login required", "", {bytes({5, 0xff})}, "SOCKS5: proxy requires a login"},
      {"login refused", "bob", {bytes({5, 2}), bytes({1, 1})}, "SOCKS5: proxy refused the login"},
      {"asks a login not offered", "", {bytes({5, 2})}, "SOCKS5: proxy asks for a login we did not offer"},
      {"not SOCKS5", "", {bytes({4, 0})}, "SOCKS5: not a SOCKS5 proxy (version 4)"},
      {"host unreachable", "", {bytes({5, 0}), bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0})},
       "SOCKS5: connect failed: host unreachable (4)"},
      {"unknown reply code", "", {bytes({5, 0}), bytes({5, 0x42, 0, 1, 0, 0, 0, 0, 0, 0})},
       "SOCKS5: connect failed: unknown reply (66)"},
      {"unknown address type", "", {bytes({5, 0}), bytes({5, 0, 0, 9})},
       "SOCKS5: connect reply with unknown address type 9"},
      {"closed during the greeting", "", {}, "SOCKS5: greeting reply: End of file"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.replies, After::close);
    Dialed d = dial_through(rt, proxy.setting(ProxyKind::socks5, c.user, "pw"), "stream.binance.com", 9443);
    EXPECT_THAT(d.error, StartsWith(c.error));
  }
}

TEST(HttpTunnel, ReadsTheReplyHeadAndNotOneByteMore) {
  struct Case {
    const char* name;
    ProxyKind kind;
    std::string user, pass;
    std::string host;
    std::string reply;  // the proxy's whole answer, target bytes behind it in the same write
    std::string wire;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 with login", ProxyKind::http, "alice", "s3cret", "stream.binance.com",
       "HTTP/1.1 200 Connection established\r\nProxy-Agent: x\r\n\r\nTARGET",
       "CONNECT stream.binance.com:9443 HTTP/1.1\r\nHost: stream.binance.com:9443\r\n"
       "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"},
      {"unset kind is HTTP; IPv6 in brackets", ProxyKind::unset, "", "", "::1",
       "HTTP/1.0 200 OK\r\n\r\nTARGET", "CONNECT [::1]:9443 HTTP/1.1\r\nHost: [::1]:9443\r\n\r\n"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy({c.reply});
    Dialed d = dial_through(rt, proxy.setting(c.kind, c.user, c.pass), c.host, 9443, 6);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.after, "TARGET");
    EXPECT_EQ(proxy.received(), std::vector<std::string>{c.wire});
  }
}

TEST(HttpTunnel, RefusalsCarryTheStatusLine) {
  struct Case {
    const char* name;
    std::string reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"auth", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
       "proxy CONNECT: HTTP/1.1 407 Proxy Authentication Required"},
      {"forbidden port", "HTTP/1.0 403 Forbidden\r\n\r\n", "proxy CONNECT: HTTP/1.0 403 Forbidden"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "proxy CONNECT: not an HTTP reply: SSH-2.0-OpenSSH_9.2"},
      // The reason phrase is the proxy's to fill: one echoing the request head
      // would carry the proxy password into the text and the log.
      {"reason echoes the head",
       "HTTP/1.1 407 CONNECT x:1 HTTP/1.1 Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n",
       "proxy CONNECT: HTTP/1.1 407 Proxy Authentication Required"},
      {"unknown code", "HTTP/1.1 499 Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n", "proxy CONNECT: HTTP/1.1 499"},
      {"odd version", "HTTP/9 502 Basic YWxpY2U6czNjcmV0\r\n\r\n", "proxy CONNECT: HTTP 502 Bad Gateway"},
      {"no code", "HTTP/1.1 Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n",
       "proxy CONNECT: not an HTTP reply: HTTP/1.1"},
      {"closed at once", "", "proxy CONNECT: no reply: "},
      {"cut short", "HTTP/1.1 200 OK\r\nVia: x", "proxy CONNECT: reply cut short: "},
      {"endless head", "HTTP/1.1 200 OK\r\n" + std::string(20000, 'x'), "proxy CONNECT: reply head too long"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy({c.reply}, After::close);
    Dialed d = dial_through(rt, proxy.setting(ProxyKind::http), "stream.binance.com", 9443);
    EXPECT_THAT(d.error, StartsWith(c.error));
    EXPECT_THAT(d.error, Not(HasSubstr("YWxpY2U6czNjcmV0")));
  }
}

// The target's name goes into the CONNECT line and its Host header: a name
// with a line break or a space would add lines of its own, so none is sent.
TEST(HttpTunnel, NoTargetNameAddsLinesToTheConnect) {
  Runtime rt(2);
  const std::vector<std::string> hosts = {"stream.binance.com\r\nX-Injected: yes", "stream.binance.com 9443 HTTP/1.0\n",
                                          "[::1]\r\n", std::string("a\0b", 3), "a\x7f", ""};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    ScriptedProxy proxy({"HTTP/1.1 200 OK\r\n\r\n"});
    Dialed d = dial_through(rt, proxy.setting(ProxyKind::http), host, 9443);
    EXPECT_EQ(d.error, "proxy CONNECT: bad target host name");
    EXPECT_EQ(proxy.received(), std::vector<std::string>{});
  }
}

// A proxy that takes the connection and never answers holds the dial only
// until its deadline, whatever the protocol.
TEST(Dial, DeadlineBoundsEveryStep) {
  struct Case {
    const char* name;
    ProxyKind kind;
  };
  const std::vector<Case> cases = {{"socks5", ProxyKind::socks5}, {"http", ProxyKind::http}};
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy({}, After::hang);
    auto started = Clock::now();
    Dialed d = dial_through(rt, proxy.setting(c.kind), "stream.binance.com", 9443, 0, 300ms);
    auto took = Clock::now() - started;
    EXPECT_THAT(d.error, HasSubstr("timeout"));
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
  }

  // Directly: a refused port names the address.
  std::uint16_t closed = loopback::closed_port();
  Dialed d = on_strand(rt, [](std::uint16_t port) -> net::awaitable<Dialed> {
    beast::tcp_stream stream(co_await net::this_coro::executor);
    Result<> r = co_await dial(stream, std::nullopt, "127.0.0.1", port, Clock::now() + 2s);
    co_return Dialed{r ? "" : r.error(), ""};
  }(closed));
  EXPECT_EQ(d.error, "connect 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
}

}  // namespace
