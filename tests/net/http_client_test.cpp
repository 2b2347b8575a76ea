#include "net/http_client.h"

#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/real_proxy.h"
#include "support/temp_settings.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using loopback::closed_port;

constexpr const char* kVenue = "https://fapi.binance.com";

// Points the real venue base the tests use at `target` (the mock's base).
void route_venue(const std::string& target) { loopback::point({{kVenue, target}}); }

HttpRequest get(std::string path, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  HttpRequest r;
  r.url = kVenue + path;
  r.timeout = timeout;
  return r;
}

HttpOptions trusting(const mock::MockVenue& venue) {
  HttpOptions o;
  o.ca_file = venue.cert_file();
  return o;
}

// A listening loopback socket on a free port, for the raw peers below.
int listen_on_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    throw std::runtime_error("listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A TCP listener that takes one connection, reads one request head and never
// answers; it reports whether the client then closed the socket.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  std::future<void> got_request() { return request_.get_future(); }
  // True when the client closed the connection within the time.
  bool wait_closed(std::chrono::milliseconds timeout) {
    return closed_.get_future().wait_for(timeout) == std::future_status::ready;
  }

 private:
  void serve() {
    int c = -1;
    while (!stop_ && c < 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) c = ::accept(fd_, nullptr, nullptr);
    }
    if (c < 0) return;
    std::string head;
    bool seen = false;
    char buf[4096];
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_.set_value();
        break;
      }
      head.append(buf, static_cast<std::size_t>(n));
      if (!seen && head.find("\r\n\r\n") != std::string::npos) {
        seen = true;
        request_.set_value();
      }
    }
    ::close(c);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::promise<void> request_, closed_;
  std::thread thread_;
};

// A SOCKS5 proxy that only records the CONNECT request (address type and
// host) and then refuses it.
class Socks5Recorder {
 public:
  Socks5Recorder() {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~Socks5Recorder() {
    thread_.join();
    ::close(fd_);
  }
  ProxySetting setting() const {
    ProxySetting p;
    p.host = "127.0.0.1";
    p.port = port_;
    p.kind = ProxyKind::socks5;
    return p;
  }
  // Waits for the serving thread: the address type byte and the host text.
  std::pair<int, std::string> seen() {
    thread_.join();
    thread_ = std::thread([] {});
    return {atyp_, host_};
  }

 private:
  bool read_exact(int c, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) return false;
      ssize_t k = ::recv(c, out + got, n - got, 0);
      if (k <= 0) return false;
      got += static_cast<std::size_t>(k);
    }
    return true;
  }
  void serve() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    unsigned char buf[300];
    // Greeting: version, method count, methods; we take "no authentication".
    if (read_exact(c, buf, 2) && read_exact(c, buf + 2, buf[1])) {
      const unsigned char choose[2] = {5, 0};
      ::send(c, choose, 2, MSG_NOSIGNAL);
      if (read_exact(c, buf, 4)) {
        atyp_ = buf[3];
        if (atyp_ == 3 && read_exact(c, buf, 1)) {
          std::size_t n = buf[0];
          if (read_exact(c, buf, n)) host_.assign(reinterpret_cast<char*>(buf), n);
        }
        const unsigned char refused[10] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
        ::send(c, refused, sizeof refused, MSG_NOSIGNAL);
      }
    }
    ::close(c);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  int atyp_ = -1;
  std::string host_;
  std::thread thread_;
};

// Answers one request with `size` body bytes, chunked unless `declared`
// (then with a Content-Length), and counts the body bytes it got out; a
// client that hangs up ends it early. A huge size stands for an endless body.
class BodyStreamer {
 public:
  explicit BodyStreamer(std::uint64_t size, bool declared = false) : size_(size), declared_(declared) {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~BodyStreamer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  std::uint64_t sent() const { return sent_; }

 private:
  // Waits until `fd` is ready for `events`; false once the test ends.
  bool ready(int fd, short events) const {
    while (!stop_) {
      pollfd p{fd, events, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  bool send_all(int c, std::string_view bytes) {
    while (!bytes.empty()) {
      if (!ready(c, POLLOUT)) return false;
      ssize_t n = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void serve() {
    if (!ready(fd_, POLLIN)) return;
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && ready(c, POLLIN)) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    reply += declared_ ? fmt::format("Content-Length: {}\r\n\r\n", size_) : "Transfer-Encoding: chunked\r\n\r\n";
    const std::string block(64 * 1024, 'x');
    bool ok = send_all(c, reply);
    while (ok && sent_ < size_) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - sent_));
      std::string_view part(block.data(), n);
      ok = declared_ ? send_all(c, part)
                     : send_all(c, fmt::format("{:x}\r\n", part.size())) && send_all(c, part) && send_all(c, "\r\n");
      if (ok) sent_ += part.size();
    }
    if (ok && !declared_) send_all(c, "0\r\n\r\n");
    // Until the client hangs up, so that it reads the whole reply.
    while (ok && ready(c, POLLIN) && ::recv(c, buf, sizeof buf, 0) > 0) {
    }
    ::close(c);
  }

  std::uint64_t size_;
  bool declared_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

// Result<T> has no empty state, which co_spawn needs: an optional carries it.
template <class T>
net::awaitable<std::optional<T>> boxed(net::awaitable<T> body) {
  co_return co_await std::move(body);
}

class HttpClientTest : public ::testing::Test {
 protected:
  template <class T>
  T run(net::awaitable<T> body) {
    return std::move(*block_on(rt_, boxed(std::move(body))));
  }
  Result<HttpResponse> send(HttpClient& client, HttpRequest req) { return run(client.send(std::move(req))); }

  Runtime rt_{4};  // declared first: every client of a test dies before it
};

// ---------------------------------------------------------------------------

TEST_F(HttpClientTest, ReusesPooledConnectionsAndKeepsPoolsApart) {
  mock::MockVenue venue;
  venue.on("GET", "/ping", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  HttpClient client;
  for (int i = 0; i < 5; ++i) {
    Result<HttpResponse> r = send(client, get("/ping"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_EQ(venue.accepts(), 1u);

  // A second client has a pool of its own.
  HttpClient other;
  ASSERT_TRUE(send(other, get("/ping")).ok());
  EXPECT_EQ(venue.accepts(), 2u);
}

// A venue may read a request and close its kept-alive connection without a
// reply. Curl would send the same bytes again on a fresh connection; for an
// order, a cancel or a close that is a second order the venue cannot tell
// from the first. Such a request goes out once and says that its outcome is
// unknown; a read may be sent again. The request before it warms the
// connection, and the one after still works.
TEST_F(HttpClientTest, RequestsNotSafeToRepeatGoOutOnceWhenTheirConnectionDrops) {
  struct Case {
    const char* name;
    const char* method;
    const char* body;
    bool repeatable;
    bool only_reads = false;
  };
  const Case cases[] = {
      {"POST with a body", "POST", R"({"side":"BUY","qty":"0.01"})", false},
      {"POST of a signed query", "POST", "", false},
      {"DELETE without a body", "DELETE", "", false},
      {"PUT", "PUT", "a=1", false},
      {"GET", "GET", "", true},
      {"POST that only reads", "POST", R"({"type":"openOrders"})", true, true},
  };
  for (const bool tls : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {}", tls ? "TLS" : "plain", c.name));
      mock::MockVenue venue(mock::Options{.tls = tls});
      venue.on(c.method, "/order",
               std::vector<mock::Reply>{{.body = R"({"n":1})"}, {.drop = true}, {.body = R"({"n":2})"}});
      route_venue(venue.http_base());
      HttpClient client(std::nullopt, trusting(venue));
      auto order = [&] {
        HttpRequest r = get("/order", 5s);
        r.method = c.method;
        r.body = c.body;
        r.only_reads = c.only_reads;
        return r;
      };

      Result<HttpResponse> warm = send(client, order());
      ASSERT_TRUE(warm.ok()) << warm.error();
      Result<HttpResponse> dropped = send(client, order());
      std::vector<mock::Request> seen = venue.requests();
      ASSERT_GE(seen.size(), 2u);
      EXPECT_EQ(seen[1].connection, seen[0].connection) << "the warm connection carries the second request";
      if (c.repeatable) {
        ASSERT_TRUE(dropped.ok()) << dropped.error();
        EXPECT_EQ(dropped->body, R"({"n":2})");
        EXPECT_EQ(seen.size(), 3u);
        continue;
      }
      ASSERT_FALSE(dropped.ok());
      EXPECT_THAT(dropped.error(), HasSubstr(std::string(kHttpOutcomeUnknown)));
      EXPECT_EQ(venue.requests().size(), 2u) << "sent once";
      // The next request is answered.
      Result<HttpResponse> next = send(client, order());
      ASSERT_TRUE(next.ok()) << next.error();
      EXPECT_EQ(next->body, R"({"n":2})");
      EXPECT_EQ(venue.requests().size(), 3u);
    }
  }
}

// A request that is not safe to repeat says that its outcome is unknown
// only once it went out: a refused connection is an ordinary failure.
TEST_F(HttpClientTest, OutcomeIsUnknownOnlyAfterTheRequestWentOut) {
  SilentPeer peer;
  route_venue(peer.base());
  HttpClient client;
  HttpRequest sent = get("/order", 300ms);
  sent.method = "POST";
  Result<HttpResponse> timed_out = send(client, std::move(sent));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_THAT(timed_out.error(), HasSubstr(std::string(kHttpOutcomeUnknown)));

  route_venue(fmt::format("http://127.0.0.1:{}", closed_port()));
  HttpRequest refused = get("/order", 2s);
  refused.method = "POST";
  Result<HttpResponse> r = send(client, std::move(refused));
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), Not(HasSubstr(std::string(kHttpOutcomeUnknown))));
}

TEST_F(HttpClientTest, ManyCoroutinesOnManyThreadsShareOneClient) {
  mock::MockVenue venue;
  venue.on("GET", "/echo", mock::Handler([](const mock::Request& req) {
             return mock::Reply{.body = "\"" + req.query + "\""};
           }));
  route_venue(venue.http_base());
  HttpClient client;
  constexpr int kTasks = 8, kEach = 20;
  std::vector<std::future<std::vector<std::string>>> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.push_back(net::co_spawn(
        rt_.executor(),
        [&client, t]() -> net::awaitable<std::vector<std::string>> {
          std::vector<std::string> mismatches;
          for (int i = 0; i < kEach; ++i) {
            std::string q = fmt::format("t{}i{}", t, i);
            Result<HttpResponse> r = co_await client.send(get("/echo?" + q));
            if (!r.ok()) {
              mismatches.push_back(r.error());
            } else if (r->body != "\"" + q + "\"") {
              mismatches.push_back(q + " got " + r->body);
            }
          }
          co_return mismatches;
        },
        net::use_future));
  }
  for (auto& f : tasks) {
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_THAT(f.get(), ::testing::IsEmpty());
  }
  EXPECT_EQ(venue.requests().size(), std::size_t{kTasks * kEach});
  EXPECT_LE(venue.accepts(), std::size_t{kTasks});  // connections were reused, not one per request
}

// curl's own pool shrinks to four idle connections per transfer in flight, so
// the end of a burst used to close most of the warm connections.
TEST_F(HttpClientTest, KeepsWarmConnectionsFromOneBurstToTheNext) {
  mock::MockVenue venue;
  venue.on("GET", "/slow", mock::Reply{.body = "{}", .delay_ms = 100});
  route_venue(venue.http_base());
  HttpClient client;
  constexpr int kBurst = 8;
  auto burst = [&] {
    std::vector<std::future<bool>> sent;
    for (int i = 0; i < kBurst; ++i) {
      sent.push_back(net::co_spawn(
          rt_.executor(),
          [&client]() -> net::awaitable<bool> {
            Result<HttpResponse> r = co_await client.send(get("/slow"));
            co_return r.ok() && r->status == 200;
          },
          net::use_future));
    }
    for (auto& f : sent) {
      ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
      EXPECT_TRUE(f.get());
    }
  };
  burst();
  EXPECT_EQ(venue.accepts(), std::size_t{kBurst});  // all at once: one connection each
  burst();
  EXPECT_EQ(venue.accepts(), std::size_t{kBurst});
}

// A peer that answers each connection's first request as keep-alive and then
// hangs up, so the connection dies while it sits idle in the pool.
class HangUpPeer {
 public:
  HangUpPeer() {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~HangUpPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  int accepts() const { return accepts_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++accepts_;
      std::string head;
      char buf[4096];
      while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepts_{0};
  std::thread thread_;
};

// Pooled sockets stay registered with the reactor between requests; one
// that ends must be let go before curl's next socket takes its number, or
// that request waits on a dead registration until its time-out.
TEST_F(HttpClientTest, ConnectionsThatEndBetweenRequestsAreReplacedAtOnce) {
  constexpr int kRequests = 4;
  struct Case {
    const char* name;
    bool announced;  // the reply says "Connection: close", or the peer just hangs up while idle
  };
  for (const Case& c : {Case{"announced close", true}, Case{"hang-up while idle", false}}) {
    SCOPED_TRACE(c.name);
    std::optional<mock::MockVenue> venue;
    std::optional<HangUpPeer> peer;
    if (c.announced) {
      venue.emplace();
      venue->on("GET", "/ping", mock::Reply{.body = "{}", .close = true});
      route_venue(venue->http_base());
    } else {
      peer.emplace();
      route_venue(peer->base());
    }
    HttpClient client;
    for (int i = 0; i < kRequests; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      Result<HttpResponse> r = send(client, get("/ping", 3s));
      ASSERT_TRUE(r.ok()) << "request " << i << ": " << r.error();
      EXPECT_EQ(r->body, "{}");
      EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "request " << i;
      std::this_thread::sleep_for(50ms);  // the peer's hang-up reaches the idle socket
    }
    if (c.announced) {
      EXPECT_TRUE(venue->wait_for_accepts(kRequests, 2s));
    } else {
      EXPECT_EQ(peer->accepts(), kRequests);
    }
  }
}

TEST_F(HttpClientTest, VerifiesTlsAgainstTrustedRootsAndTheHostName) {
  struct Case {
    const char* name;
    mock::Options options;
    bool trust_mock;
    bool via_env;  // http_client() reading VANTREL_CA_FILE instead of HttpOptions
    const char* error;  // nullptr: the request succeeds
  };
  const Case cases[] = {
      {"trusted through options", {.tls = true}, true, false, nullptr},
      {"trusted through VANTREL_CA_FILE", {.tls = true}, true, true, nullptr},
      {"self-signed, not trusted", {.tls = true}, false, false, "certificate"},
      {"trusted chain, wrong name", {.wrong_name = true}, true, false, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock::MockVenue venue(c.options);
    venue.on("GET", "/x", mock::Reply{.body = R"({"ok":true})"});
    route_venue(venue.http_base());
    std::shared_ptr<HttpClient> client;
    if (c.via_env) {
      ::setenv("VANTREL_CA_FILE", venue.cert_file().c_str(), 1);
      client = http_client();
      ::unsetenv("VANTREL_CA_FILE");
    } else {
      client = std::make_shared<HttpClient>(std::nullopt, c.trust_mock ? trusting(venue) : HttpOptions{});
    }
    auto t0 = std::chrono::steady_clock::now();
    Result<HttpResponse> r = send(*client, get("/x"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->body, R"({"ok":true})");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), HasSubstr(c.error));
      EXPECT_TRUE(venue.requests().empty());  // nothing was sent over the failed handshake
    }
  }
}

TEST_F(HttpClientTest, FailsInBoundedTime) {
  struct Case {
    const char* name;
    mock::Options options;
    mock::Reply reply;
    std::optional<std::chrono::milliseconds> request_timeout;  // over a 30 s total
    bool refused;
    const char* error;
  };
  const Case cases[] = {
      {"refused port", {}, {}, std::nullopt, true, "onnect"},
      {"server accepts and never reads", {.silent = true}, {}, 300ms, false, "timed out"},
      {"TLS handshake never answered", {.tls = true, .silent = true}, {}, std::nullopt, false, "SSL connection timeout"},
      {"request read, never answered", {}, {.silent = true}, 300ms, false, "timed out"},
      {"answer slower than the request time-out", {}, {.body = "{}", .delay_ms = 3000}, 300ms, false, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock::MockVenue venue(c.options);
    venue.on("GET", "/slow", c.reply);
    route_venue(c.refused ? fmt::format("http://127.0.0.1:{}", closed_port()) : venue.http_base());
    HttpOptions options = trusting(venue);
    options.connect_timeout = 300ms;  // the TLS handshake counts as connecting
    HttpClient client(std::nullopt, options);
    auto t0 = std::chrono::steady_clock::now();
    Result<HttpResponse> r = send(client, get("/slow", c.request_timeout));
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(c.error));
    EXPECT_LT(took, 2s);
  }
}

// nghttpd answers nothing but HTTP/2 over TLS: a reply at all means the
// client offered "h2" and spoke it, on one pooled connection for both.
TEST_F(HttpClientTest, SpeaksHttp2WhereTheServerOffersIt) {
  fs::path docroot = fs::temp_directory_path() / ("vantrel_h2_" + std::to_string(::getpid()));
  fs::create_directories(docroot);
  std::ofstream(docroot / "depth.json") << R"({"lastUpdateId":7})";
  std::unique_ptr<mock::RealProxy> server = mock::start_nghttpd(docroot.string());
  HttpOptions options;
  options.ca_file = server->cert_file();
  HttpClient client(std::nullopt, options);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    HttpRequest req;
    req.url = fmt::format("https://127.0.0.1:{}/depth.json", server->port());
    Result<HttpResponse> r = send(client, req);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"lastUpdateId":7})");
    bool from_nghttpd = false;
    for (const auto& [name, value] : r->headers) {
      from_nghttpd = from_nghttpd || (name == "server" && value.find("nghttpd") != std::string::npos);
    }
    EXPECT_TRUE(from_nghttpd);
  }
  fs::remove_all(docroot);
}

TEST_F(HttpClientTest, SendsThroughRealProxies) {
  struct Case {
    const char* name;
    bool socks;
    const char* proxy_user;  // "" for a proxy without a login
    const char* client_pass;
    bool ok;
  };
  const Case cases[] = {
      {"HTTP CONNECT", false, "", "", true},
      {"HTTP CONNECT with basic auth", false, "u", "p", true},
      {"HTTP CONNECT, wrong password", false, "u", "bad", false},
      {"SOCKS5", true, "", "", true},
      {"SOCKS5 with user and password", true, "u", "p", true},
      {"SOCKS5, wrong password", true, "u", "bad", false},
  };
  mock::MockVenue venue({.tls = true});
  venue.on("GET", "/fapi/v1/time", mock::Reply{.body = R"({"serverTime":1})"});
  // A host name, not an address: through SOCKS5 it is resolved by the proxy.
  route_venue(fmt::format("https://localhost:{}", venue.port()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string user = c.proxy_user, pass = *c.proxy_user ? "p" : "";
    std::unique_ptr<mock::RealProxy> proxy =
        c.socks ? mock::start_microsocks(user, pass) : mock::start_tinyproxy(user, pass);
    ProxySetting setting = proxy->setting();
    setting.password = c.client_pass;
    std::size_t before = venue.requests().size();
    HttpClient client(setting, trusting(venue));
    auto t0 = std::chrono::steady_clock::now();
    Result<HttpResponse> r = send(client, get("/fapi/v1/time"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->body, R"({"serverTime":1})");
      ASSERT_EQ(venue.requests().size(), before + 1);
      EXPECT_EQ(venue.requests().back().header("Host"), fmt::format("localhost:{}", venue.port()));
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(venue.requests().size(), before);
    }
  }
}

TEST_F(HttpClientTest, Socks5LeavesTheHostNameToTheProxy) {
  Socks5Recorder proxy;
  route_venue("https://localhost:9443");
  HttpClient client(proxy.setting());
  Result<HttpResponse> r = send(client, get("/x"));
  EXPECT_FALSE(r.ok());  // the recorder refuses every connection
  auto [atyp, host] = proxy.seen();
  EXPECT_EQ(atyp, 3);  // a domain name, not an address resolved here
  EXPECT_EQ(host, "localhost");
}

TEST_F(HttpClientTest, HttpClientForTakesTheVenuesProxyFromTheRegistry) {
  mock::MockVenue venue;
  venue.on("GET", "/x", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  std::unique_ptr<mock::RealProxy> proxy = mock::start_tinyproxy();
  ProxySetting setting = proxy->setting();
  setting.kind = ProxyKind::unset;  // read as HTTP
  install_proxy_registry({{"binance_usdm", setting}});
  ASSERT_TRUE(send(*http_client_for("binance_usdm"), get("/x")).ok());
  ASSERT_TRUE(send(*http_client_for("bybit_linear"), get("/x")).ok());
  install_proxy_registry({});
  std::vector<mock::Request> seen = venue.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0].header("Via"), HasSubstr("tinyproxy"));  // through the proxy
  EXPECT_FALSE(seen[1].has_header("Via"));                      // directly
}

TEST_F(HttpClientTest, ForwardsPlainHttpThroughAnHttpProxy) {
  mock::MockVenue venue;
  venue.on("GET", "/x", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  std::unique_ptr<mock::RealProxy> proxy = mock::start_tinyproxy();
  HttpClient client(proxy->setting());
  Result<HttpResponse> r = send(client, get("/x"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(venue.requests().size(), 1u);
  EXPECT_THAT(venue.requests()[0].header("Via"), HasSubstr("tinyproxy"));
}

TEST_F(HttpClientTest, UserAgentIsOursUnlessTheCallerSetsOne) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* seen;
  };
  const Case cases[] = {
      {{}, "Vantrel-Terminal/1.0"},
      {{{"User-Agent", "Mozilla/5.0"}}, "Mozilla/5.0"},
      {{{"user-agent", "lower/1"}}, "lower/1"},
  };
  mock::MockVenue venue;
  venue.on("GET", "/ua", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    HttpRequest req = get("/ua");
    req.headers = c.headers;
    ASSERT_TRUE(send(client, req).ok());
    mock::Request seen = venue.requests().back();
    int count = 0;
    for (const auto& [name, value] : seen.headers) count += (strcasecmp(name.c_str(), "User-Agent") == 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(seen.header("User-Agent"), c.seen);
  }
}

TEST_F(HttpClientTest, SendsMethodBodyAndHeadersAsGiven) {
  mock::MockVenue venue;
  venue.on("POST", "/info", mock::Reply{.body = "{}"});
  venue.on("DELETE", "/order", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  HttpClient client;

  HttpRequest post = get("/info");
  post.method = "POST";
  post.body = std::string(3000, 'a');  // large enough for curl to ask for "100 Continue"
  post.headers = {{"X-B", "2"}, {"X-A", "1"}};
  ASSERT_TRUE(send(client, post).ok());
  mock::Request seen = venue.requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, post.body);
  EXPECT_FALSE(seen.has_header("Content-Type"));  // curl's form type is not ours to add
  EXPECT_FALSE(seen.has_header("Expect"));
  std::vector<std::string> order;
  for (const auto& [name, value] : seen.headers) {
    if (name.starts_with("X-")) order.push_back(name + "=" + value);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"X-B=2", "X-A=1"}));

  HttpRequest del = get("/order?id=7");
  del.method = "DELETE";
  del.body = R"({"id":7})";
  del.headers = {{"Content-Type", "application/json"}};
  ASSERT_TRUE(send(client, del).ok());
  seen = venue.requests().back();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.query, "id=7");
  EXPECT_EQ(seen.body, del.body);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

TEST_F(HttpClientTest, RefusesHeaderValuesThatWouldInjectHeaders) {
  mock::MockVenue venue;
  route_venue(venue.http_base());
  HttpClient client;
  HttpRequest req = get("/x");
  req.headers = {{"X-Key", "abc\r\nX-Admin: 1"}};
  Result<HttpResponse> r = send(client, req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid HTTP header value for \"X-Key\"");
  EXPECT_TRUE(venue.requests().empty());
}

TEST_F(HttpClientTest, ProxyWithoutHostNeverSendsDirectly) {
  mock::MockVenue venue;
  venue.on("GET", "/x", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  ProxySetting broken;
  broken.kind = ProxyKind::socks5;
  broken.port = 1080;
  HttpClient client(broken);
  Result<HttpResponse> r = send(client, get("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "proxy has no host");
  EXPECT_EQ(venue.accepts(), 0u);
}

// proxies.json may hold an "https" proxy. We speak no TLS to a proxy, and
// plain HTTP to it would send the password in clear text: it is refused.
TEST_F(HttpClientTest, RefusesAnHttpsProxy) {
  mock::MockVenue venue;
  venue.on("GET", "/x", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  std::unique_ptr<mock::RealProxy> proxy = mock::start_tinyproxy("u", "p");
  std::optional<ProxySetting> setting = read_proxy_entry(
      boost::json::parse(fmt::format(R"({{"host":"127.0.0.1","id":3,"kind":"https","port":{},"user":"u"}})",
                                     proxy->setting().port)),
      no_secrets());
  ASSERT_TRUE(setting);
  setting->password = "p";
  HttpClient client(*setting);
  Result<HttpResponse> r = send(client, get("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "https proxies are not supported: use http or socks5");
  EXPECT_EQ(venue.accepts(), 0u);
}

// A venue, or anything on the way, that streams an endless body ends the
// request at the bound, with a text that names it, and stops the transfer
// there: the server gets little past the bound out before the client hangs up.
TEST_F(HttpClientTest, ReplyBodiesStopAtTheirBound) {
  constexpr std::size_t kMiB = 1u << 20;
  // Past every bound here, yet short of what a client without one would
  // need to take the machine down with it.
  constexpr std::uint64_t kEndless = 256 * kMiB;
  struct Case {
    const char* name;
    std::optional<std::size_t> client_bound;   // none: the default
    std::optional<std::size_t> request_bound;  // none: the client's
    std::uint64_t body;
    bool declared;  // Content-Length instead of chunks
    const char* error;  // nullptr: the whole body arrives
  };
  const Case cases[] = {
      {"endless, the client's bound", 1 * kMiB, std::nullopt, kEndless, false, "reply body larger than 1 MiB"},
      {"endless, the request's bound", std::nullopt, 256u << 10, kEndless, false, "reply body larger than 256 KiB"},
      {"the request may allow more", 1 * kMiB, 2 * kMiB, 2 * kMiB, false, nullptr},
      {"a declared length past the bound", 1 * kMiB, std::nullopt, 2 * kMiB, true, "reply body larger than 1 MiB"},
      {"odd bound", 1000, std::nullopt, 1001, false, "reply body larger than 1000 bytes"},
      {"default: 64 MiB arrives", std::nullopt, std::nullopt, 64 * kMiB, false, nullptr},
      {"default: one byte more does not", std::nullopt, std::nullopt, 64 * kMiB + 1, false,
       "reply body larger than 64 MiB"},
      {"default: endless", std::nullopt, std::nullopt, kEndless, false, "reply body larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyStreamer server(c.body, c.declared);
    route_venue(server.base());
    HttpOptions options;
    if (c.client_bound) options.max_body_bytes = *c.client_bound;
    HttpClient client(std::nullopt, options);
    HttpRequest req = get("/exchangeInfo", 20s);
    req.max_body_bytes = c.request_bound;
    auto t0 = std::chrono::steady_clock::now();
    Result<HttpResponse> r = send(client, req);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << r->body.size();
      EXPECT_EQ(r.error(), c.error);
      // Past the bound, no more than the loopback socket buffers hold went out.
      const std::size_t bound = c.request_bound.value_or(c.client_bound.value_or(64 * kMiB));
      EXPECT_LE(server.sent(), std::min<std::uint64_t>(c.body, bound + 32 * kMiB));
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->body.size(), c.body);
    }
  }
}

// Under a memory limit the body's growth throws std::bad_alloc inside curl's
// write callback. Let through curl, it killed the process or left the request
// waiting for ever; caught there, it ends that request with a text. In a child
// process, whose address space the test may cap.
TEST(HttpClientMemory, OutOfMemoryInACallbackEndsTheRequest) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BodyStreamer server(4ull << 30);
        route_venue(server.base());
        Runtime rt(2);
        HttpOptions options;
        options.max_body_bytes = std::size_t{8} << 30;  // the limit comes first
        HttpClient client(std::nullopt, options);
        std::thread([] {
          std::this_thread::sleep_for(30s);
          std::fputs("the request never ended\n", stderr);
          std::_Exit(3);
        }).detach();
        // Room for the runtime's work, not for a body of hundreds of MiB.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (192u << 20);
        ::setrlimit(RLIMIT_AS, &cap);
        HttpRequest req = get("/big", 25s);
        std::optional<Result<HttpResponse>> r = block_on(rt, boxed(client.send(std::move(req))));
        std::fprintf(stderr, "%s\n", r->ok() ? "the whole body arrived" : r->error().c_str());
        std::_Exit(r->ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "out of memory while reading the reply body");
}

TEST_F(HttpClientTest, ReadsStatusReasonAndHeaders) {
  mock::MockVenue venue;
  venue.on("GET", "/limited",
           mock::Reply{.status = 429, .body = R"({"code":-1003})", .headers = {{"Retry-After", "5"}, {"X-Multi", "a"}, {"X-Multi", "b"}}});
  route_venue(venue.http_base());
  HttpClient client;
  Result<HttpResponse> r = send(client, get("/limited"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->reason, "Too Many Requests");
  EXPECT_EQ(r->body, R"({"code":-1003})");
  using H = std::pair<std::string, std::string>;
  EXPECT_THAT(r->headers, ::testing::Contains(H{"Retry-After", "5"}));
  EXPECT_THAT(r->headers, ::testing::Contains(H{"Content-Type", "application/json"}));
  EXPECT_EQ(std::count(r->headers.begin(), r->headers.end(), H{"X-Multi", "a"}) +
                std::count(r->headers.begin(), r->headers.end(), H{"X-Multi", "b"}),
            2);
}

TEST_F(HttpClientTest, GetJsonParsesWhateverTheStatusAndNamesFailures) {
  mock::MockVenue venue;
  venue.on("GET", "/err", mock::Reply{.status = 400, .body = R"({"code":-1121,"msg":"Invalid symbol."})"});
  venue.on("GET", "/html", mock::Reply{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"});
  route_venue(venue.http_base());
  auto client = std::make_shared<HttpClient>();

  Result<json::value> err = run(get_json(PreparedRequest{client, get("/err")}));
  ASSERT_TRUE(err.ok()) << err.error();
  EXPECT_EQ(err->at("code").as_int64(), -1121);

  Result<json::value> html = run(get_json(*client, get("/html")));
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error(), "expected value at line 1 column 1: <html>bad gateway</html>");

  // A transport failure is the client's own text, unchanged.
  route_venue(fmt::format("http://127.0.0.1:{}", closed_port()));
  Result<HttpResponse> sent = send(*client, get("/err"));
  Result<json::value> refused = run(get_json(*client, get("/err")));
  ASSERT_FALSE(sent.ok());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().substr(0, 20), sent.error().substr(0, 20));
  EXPECT_THAT(refused.error(), Not(HasSubstr(" at line ")));
}

TEST_F(HttpClientTest, CancelledAwaitRemovesTheTransferAndClosesItsSocket) {
  using namespace net::experimental::awaitable_operators;
  SilentPeer peer;
  route_venue(peer.base());
  HttpClient client;
  auto requested = peer.got_request();
  auto t0 = std::chrono::steady_clock::now();
  auto winner = run([&]() -> net::awaitable<std::variant<Result<HttpResponse>, std::monostate>> {
    net::steady_timer timer(co_await net::this_coro::executor, 300ms);
    co_return co_await (client.send(get("/never")) || timer.async_wait(net::use_awaitable));
  }());
  EXPECT_EQ(winner.index(), 1u);  // the timer won
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(requested.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(peer.wait_closed(2s));

  // The client is still usable afterwards.
  mock::MockVenue venue;
  venue.on("GET", "/ok", mock::Reply{.body = "{}"});
  route_venue(venue.http_base());
  EXPECT_TRUE(send(client, get("/ok")).ok());
}

TEST_F(HttpClientTest, DestroyingTheClientEndsItsRequests) {
  SilentPeer peer;
  route_venue(peer.base());
  auto client = std::make_unique<HttpClient>();
  auto requested = peer.got_request();
  std::future<std::optional<Result<HttpResponse>>> pending =
      net::co_spawn(rt_.executor(), boxed(client->send(get("/never"))), net::use_future);
  ASSERT_EQ(requested.wait_for(5s), std::future_status::ready);
  client.reset();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  Result<HttpResponse> r = *pending.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP client dropped");
  EXPECT_TRUE(peer.wait_closed(2s));
}

// A started request leaves from the thread that starts it: on a warm
// connection it reaches the venue while nothing runs the executor its
// sockets live on, and its reply waits there for whoever awaits it, before
// or after it came.
TEST(HttpClientStarted, GoesOutFromTheCallingThreadAndWaitsForItsAwait) {
  mock::MockVenue venue;
  venue.on("GET", "/ping", mock::Reply{.body = R"({"n":1})"});
  route_venue(venue.http_base());
  net::io_context ctx;  // run only by this thread, and only when it says so
  HttpClient client;
  auto await_reply = [&](HttpStarted started) {
    std::optional<Result<HttpResponse>> out;
    net::co_spawn(ctx, boxed(HttpClient::reply(std::move(started))),
                  [&](std::exception_ptr, std::optional<Result<HttpResponse>> r) {
                    out = std::move(r);
                    ctx.stop();
                  });
    ctx.restart();
    ctx.run_for(5s);
    return out;
  };

  // The first one dials, which takes the executor's turns.
  std::optional<Result<HttpResponse>> first = await_reply(client.start(get("/ping"), ctx.get_executor()));
  ASSERT_TRUE(first && first->ok()) << (first ? first->error() : "no reply");
  EXPECT_EQ(first->value().body, R"({"n":1})");

  // Warm: on the wire with nobody running the executor; the reply comes
  // before the await.
  HttpStarted started = client.start(get("/ping"), ctx.get_executor());
  ASSERT_TRUE(venue.wait_for_requests(2, 5s));
  std::optional<Result<HttpResponse>> second = await_reply(std::move(started));
  ASSERT_TRUE(second && second->ok()) << (second ? second->error() : "no reply");
  EXPECT_EQ(second->value().status, 200);
  EXPECT_EQ(venue.accepts(), 1u);

  std::optional<Result<HttpResponse>> none = await_reply(HttpStarted{});
  ASSERT_TRUE(none && !none->ok());
  EXPECT_EQ(none->error(), "no request started");
}

// The wait of a started request ends as send()'s does: a cancelled wait
// cancels the transfer, and a dropped client ends it with its error.
TEST_F(HttpClientTest, StartedRequestsEndAsSentOnesDo) {
  using namespace net::experimental::awaitable_operators;
  {
    SilentPeer peer;
    route_venue(peer.base());
    HttpClient client;
    auto requested = peer.got_request();
    HttpStarted started = client.start(get("/never"), rt_.executor());
    auto winner = run([&]() -> net::awaitable<std::variant<Result<HttpResponse>, std::monostate>> {
      net::steady_timer timer(co_await net::this_coro::executor, 300ms);
      co_return co_await (HttpClient::reply(std::move(started)) || timer.async_wait(net::use_awaitable));
    }());
    EXPECT_EQ(winner.index(), 1u);  // the timer won
    EXPECT_EQ(requested.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(peer.wait_closed(2s));
  }
  SilentPeer peer;
  route_venue(peer.base());
  auto client = std::make_unique<HttpClient>();
  auto requested = peer.got_request();
  HttpStarted started = client->start(get("/never"), rt_.executor());
  std::future<std::optional<Result<HttpResponse>>> pending =
      net::co_spawn(rt_.executor(), boxed(HttpClient::reply(std::move(started))), net::use_future);
  ASSERT_EQ(requested.wait_for(5s), std::future_status::ready);
  client.reset();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  Result<HttpResponse> r = *pending.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP client dropped");
  EXPECT_TRUE(peer.wait_closed(2s));
}

TEST(HttpClientLifetime, OutlivesTheRuntimeItRanOn) {
  mock::MockVenue venue;
  venue.on("GET", "/x", mock::Reply{.body = "{}"});
  venue.on("GET", "/never", mock::Reply{.silent = true});
  route_venue(venue.http_base());
  HttpClient client;  // made before the runtimes, so it outlives them
  {
    Runtime rt(2);
    std::optional<Result<HttpResponse>> first = block_on(rt, boxed(client.send(get("/x"))));
    ASSERT_TRUE(first->ok()) << first->error();
    // Still waiting when the runtime ends: the task dies with the runtime.
    net::co_spawn(rt.executor(), boxed(client.send(get("/never"))), net::detached);
    ASSERT_TRUE(venue.wait_for_requests(2, 5s));
  }
  Runtime again(2);
  std::optional<Result<HttpResponse>> later = block_on(again, boxed(client.send(get("/x"))));
  ASSERT_TRUE(later->ok()) << later->error();
  EXPECT_EQ(later->value().status, 200);
}

}  // namespace
