/*
 * Exercises the WebSocket client end to end against loopback servers, from URL parsing through
 * connect, messages, limits and proxies to cancel, close and the read deadline. A test writes its
 * request against a fixed wss base, loopback::point redirects that base to a local server, and
 * open() runs the connect coroutine to its end and returns a stream or an error text. Small
 * blocking helpers then run one stream operation at a time and fold the outcome into a string, so
 * expectations compare plain text. The redirect, the proxy registry and the CA file variable are
 * set outside the request, so a test must have them in place, and its server listening, before it
 * calls open().
 */
#include "net/ws.h"
#include "net/ws_url.h"

#include "net/proxy.h"
#include "net/runtime.h"
#include "net/loopback.h"
#include "net/tcp_relay.h"
#include "support/mock_venue.h"
#include "support/real_proxy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
using namespace std::chrono_literals;
using mock::MockVenue;
using mock::Options;
using mock::WsScript;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// open() connects under this name and ScopedProxy files its proxy under it; if the two differed,
// the proxy tests would not be routed through their proxy.
constexpr const char* kVenue = "okx_swap";
// Requests carry this address, but the base given to loopback::point decides where they go and
// whether TLS is spoken: a plain mock is reached over ws although the request says wss.
constexpr const char* kRealBase = "wss://ws.okx.com:8443";
constexpr const char* kPath = "/ws/v5/public";

// Holds one of two outcomes: a stream with an empty error, or a null stream with the error text.
// Tests assert on ws before they dereference it.
struct Conn {
  std::shared_ptr<WsStream> ws;
  std::string error;
};

// Blocks until the connect has succeeded or failed. The coroutine lambda captures nothing and
// takes its inputs as parameters, because parameters are kept in the coroutine frame while
// captures live in the lambda object, which may be gone when the coroutine resumes.
Conn open(Runtime& rt, WsRequest request, bool direct = false) {
  return block_on(rt, [](WsRequest req, bool direct) -> net::awaitable<Conn> {
    // One await per statement: g++ 12 miscompiles co_await inside ?: operands.
    std::optional<Result<std::shared_ptr<WsStream>>> r;
    // The direct variant takes no venue name, so the proxy filed under kVenue cannot be looked up
    // from its arguments.
    if (direct) r.emplace(co_await ws_connect_direct(std::move(req)));
    else r.emplace(co_await ws_connect(kVenue, std::move(req)));
    if (!*r) co_return Conn{nullptr, r->error()};
    co_return Conn{std::move(*r).value(), ""};
  }(std::move(request), direct));
}

// The query is appended as it stands, so it must bring its own question mark: "?brokerId=9" gives
// a target of "/ws/v5/public?brokerId=9".
WsRequest request_for(std::string query = "", std::chrono::milliseconds timeout = 5000ms) {
  WsRequest r;
  r.url = std::string(kRealBase) + kPath + query;
  r.handshake_timeout = timeout;
  return r;
}

// Flattens a read into one comparable string with the kind in front, so a text frame can't pass
// for a binary one. A close with code 1000 and no reason becomes "close:1000:", with the trailing
// colon kept.
std::string describe(const Result<WsMessage>& r) {
  if (!r) return "error:" + r.error();
  switch (r->kind) {
    case WsKind::text: return "text:" + std::string(r->data);
    case WsKind::binary: return "binary:" + std::string(r->data);
    case WsKind::close: return "close:" + std::to_string(r->close_code) + ":" + std::string(r->data);
  }
  // Reached for a kind value outside the three cases; it also gives the function a return on that
  // path.
  return "?";
}

// Waits for one message, a close or an error. It sets no time limit of its own, so the caller must
// know that something will arrive or that the stream ends. The reference stays valid because the
// caller is held here until the coroutine has returned.
std::string read_one(Runtime& rt, WsStream& ws) {
  return block_on(rt, [](WsStream& s) -> net::awaitable<std::string> {
    Result<WsMessage> m = co_await s.read();
    co_return describe(m);
  }(ws));
}

// An empty string means the send succeeded, otherwise the text is the error. The text is moved
// into the coroutine's own parameter and so lasts across its suspensions.
std::string send_text(Runtime& rt, WsStream& ws, std::string text) {
  return block_on(rt, [](WsStream& s, std::string t) -> net::awaitable<std::string> {
    Result<> r = co_await s.send_text(std::move(t));
    co_return r ? "" : r.error();
  }(ws, std::move(text)));
}

// Same convention as send_text: empty on success, the error text on failure.
std::string send_ping(Runtime& rt, WsStream& ws, std::string payload) {
  return block_on(rt, [](WsStream& s, std::string p) -> net::awaitable<std::string> {
    Result<> r = co_await s.send_ping(std::move(p));
    co_return r ? "" : r.error();
  }(ws, std::move(payload)));
}

// Returns once close() has finished. No result comes back, so the tests judge a close by how long
// it took and by what later operations report.
void close_stream(Runtime& rt, WsStream& ws) {
  block_on(rt, [](WsStream& s) -> net::awaitable<int> {
    co_await s.close();
    co_return 0;
  }(ws));
}

// The venue's proxy for the test's life; the registry is process-wide.
struct ScopedProxy {
  explicit ScopedProxy(const ProxySetting& p) { install_proxy_registry(ProxyMap{{kVenue, p}}); }
  // Installs an empty map instead of restoring the former one, so these objects are meant to be
  // used one at a time, not nested.
  ~ScopedProxy() { install_proxy_registry({}); }
};

// Counts the process's descriptors through /proc, so it needs Linux. The directory iterator holds
// a descriptor of its own while it runs; that adds the same amount to each call and cancels out
// when two counts are compared.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Sends the on_open messages as a greeting and answers a message "x" with "echo:x". The binary
// flag covers the greeting and the replies alike, whatever kind of frame the client sent.
WsScript echo_script(std::vector<std::string> on_open = {}, bool binary = false) {
  WsScript s;
  s.on_open = std::move(on_open);
  s.on_message = [](const std::string& msg) { return std::vector<std::string>{"echo:" + msg}; };
  s.binary = binary;
  return s;
}

// Pins down what the client derives from an address: the scheme is matched in any case, the host
// keeps its spelling, the fragment is dropped and a missing path becomes "/".
TEST(WsUrl, PortsHostHeaderAndTarget) {
  struct Case {
    std::string url;
    std::string parsed;  // "tls host port host_header target", or the error
  };
  const std::vector<Case> cases = {
      {"wss://ws.okx.com/ws/v5/public", "1 ws.okx.com 443 ws.okx.com /ws/v5/public"},
      {"ws://example.com", "0 example.com 80 example.com /"},
      {"WSS://Stream.Binance.com:9443?streams=a@b", "1 Stream.Binance.com 9443 Stream.Binance.com:9443 /?streams=a@b"},
      {"wss://host:443/x#frag", "1 host 443 host /x"},
      {"ws://[::1]:8080/ws", "0 ::1 8080 [::1]:8080 /ws"},
      {"ws://[::1]/ws", "0 ::1 80 [::1] /ws"},
      {"https://api.ipify.org/", "bad WebSocket URL \"https://api.ipify.org/\": the scheme is not ws or wss"},
      {"wss://host:0/", "bad WebSocket URL \"wss://host:0/\": bad port"},
      {"wss://host:65536/", "bad WebSocket URL \"wss://host:65536/\": bad port"},
      {"wss://host:/", "bad WebSocket URL \"wss://host:/\": bad port"},
      {"wss://:443/", "bad WebSocket URL \"wss://:443/\": no host"},
      {"ws://[::1/", "bad WebSocket URL \"ws://[::1/\": unclosed ["},
      {"stream.binance.com", "bad WebSocket URL \"stream.binance.com\": no scheme"},
      {"ws://127.0.0.1:9001/ws", "0 127.0.0.1 9001 127.0.0.1:9001 /ws"},
      {"wss://push_1.ws-api.example.com./x", "1 push_1.ws-api.example.com. 443 push_1.ws-api.example.com. /x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<WsUrl> u = parse_ws_url(c.url);
    // Success and failure end up in the same string, so a bad address that parses by mistake shows
    // its parsed fields in the failure message.
    std::string got = u ? fmt::format("{} {} {} {} {}", u->tls ? 1 : 0, u->host, u->port, u->host_header, u->target)
                        : u.error();
    EXPECT_EQ(got, c.parsed);
  }
}

// A venue hands some stream addresses out in a reply (KuCoin's bullet). Its
// host and target go into the request line, the Host header and a proxy's
// CONNECT: a line break there would add headers of the venue's choosing. The
// error shows such bytes escaped, so it stays one line in the log.
TEST(WsUrl, RefusesWhatWouldLeaveTheRequestLine) {
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wss://host/\r\nX-Injected: yes\r\nCookie: a=1",
       R"(bad WebSocket URL "wss://host/\r\nX-Injected: yes\r\nCookie: a=1": a space or control character at byte 11)"},
      {"wss://host\r\nX-Injected: yes/",
       R"(bad WebSocket URL "wss://host\r\nX-Injected: yes/": a space or control character at byte 10)"},
      {"wss://[::1\nX: y]/", R"(bad WebSocket URL "wss://[::1\nX: y]/": a space or control character at byte 10)"},
      {"wss://host/a b", R"(bad WebSocket URL "wss://host/a b": a space or control character at byte 12)"},
      {"wss://host/\t", R"(bad WebSocket URL "wss://host/\t": a space or control character at byte 11)"},
      {std::string("wss://host/\0x", 13),
       R"(bad WebSocket URL "wss://host/\x00x": a space or control character at byte 11)"},
      {"wss://host/\x7f", R"(bad WebSocket URL "wss://host/\x7f": a space or control character at byte 11)"},
      {"wss://host/\x1b[31m", R"(bad WebSocket URL "wss://host/\x1b[31m": a space or control character at byte 11)"},
      {"wss://user@host/", R"(bad WebSocket URL "wss://user@host/": bad host name "user@host")"},
      {"wss://a..b/", R"(bad WebSocket URL "wss://a..b/": bad host name "a..b")"},
      {"wss://-a.example/", R"(bad WebSocket URL "wss://-a.example/": bad host name "-a.example")"},
      {"wss://a-.example/", R"(bad WebSocket URL "wss://a-.example/": bad host name "a-.example")"},
      {"wss://ho%0d%0ast/", R"(bad WebSocket URL "wss://ho%0d%0ast/": bad host name "ho%0d%0ast")"},
      {"wss://" + std::string(64, 'a') + ".com/", "bad WebSocket URL \"wss://" + std::string(64, 'a') +
                                                     ".com/\": bad host name \"" + std::string(64, 'a') + ".com\""},
      {"wss://256.0.0.1/", R"(bad WebSocket URL "wss://256.0.0.1/": bad IPv4 address "256.0.0.1")"},
      {"wss://1.2.3/", R"(bad WebSocket URL "wss://1.2.3/": bad IPv4 address "1.2.3")"},
      {"wss://[::g]/", R"(bad WebSocket URL "wss://[::g]/": bad IPv6 address "::g")"},
      {"wss://[1.2.3.4]/", R"(bad WebSocket URL "wss://[1.2.3.4]/": bad IPv6 address "1.2.3.4")"},
      {"wss://[]/", R"(bad WebSocket URL "wss://[]/": no host)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<WsUrl> u = parse_ws_url(c.url);
    // The streamed host and target are evaluated just when the assertion fails, which is when the
    // result does hold a value. The assertion also returns before error() could be asked of a
    // successful result.
    ASSERT_FALSE(u) << u->host << " " << u->target;
    EXPECT_EQ(u.error(), c.error);
  }
}

TEST(WsConnect, TalksToThePlainAndTlsVenue) {
  struct Case {
    const char* name;
    bool tls;
    bool binary;
    std::string first;  // what the venue greets with
    std::string seen;   // how the reader reports it
    bool by_name = false;  // "localhost": the certificate is checked by name, SNI sent
  };
  // The length is given because the first byte is NUL: four raw bytes, a space and seven letters
  // make 12. The 0xff byte isn't valid UTF-8, so this payload suits a binary frame and not a text
  // one.
  const std::string bin("\x00\x01\xff\x7f payload", 12);
  const std::vector<Case> cases = {
      {"plain text", false, false, "hello", "text:hello"},
      {"tls text", true, false, "hello", "text:hello"},
      {"plain binary", false, true, bin, "binary:" + bin},
      {"tls binary", true, true, bin, "binary:" + bin},
      {"tls by host name", true, false, "hello", "text:hello", true},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MockVenue venue(Options{.tls = c.tls});
    // Must be set before the connect, so that the client accepts the mock's self-signed
    // certificate; without it the TLS handshake fails, as the failure test below expects.
    loopback::ScopedEnv ca("VANTREL_CA_FILE", venue.cert_file());
    std::string base = venue.ws_base();
    if (c.by_name) base = "wss://localhost:" + std::to_string(venue.port());
    loopback::point({{kRealBase, base}});
    // Two greetings are queued at once, so the two reads that follow also show that messages
    // arriving together are handed out one by one and in order.
    venue.on_ws(kPath, echo_script({c.first, c.binary ? std::string("\x02\x03", 2) : "second"}, c.binary));

    Conn conn = open(rt, request_for("?brokerId=9"));
    ASSERT_TRUE(conn.ws) << conn.error;
    EXPECT_EQ(read_one(rt, *conn.ws), c.seen);
    EXPECT_EQ(read_one(rt, *conn.ws), c.binary ? "binary:" + std::string("\x02\x03", 2) : "text:second");
    EXPECT_EQ(send_text(rt, *conn.ws, "sub"), "");
    EXPECT_EQ(read_one(rt, *conn.ws), c.binary ? "binary:echo:sub" : "text:echo:sub");
    EXPECT_EQ(send_ping(rt, *conn.ws, "hb"), "");
    // A control frame may carry at most 125 bytes of payload. 126 is the first refused length, and
    // the refusal leaves the stream usable: the venue's close still arrives afterwards.
    EXPECT_EQ(send_ping(rt, *conn.ws, std::string(126, 'p')), "ping payload longer than 125 bytes");

    // The venue's close comes once with its code; the stream is done after it.
    EXPECT_EQ(venue.close_ws(kPath), 1u);
    EXPECT_EQ(read_one(rt, *conn.ws), "close:1000:");
    // A read after the close must report an error at once instead of waiting for data that can't
    // come.
    EXPECT_THAT(read_one(rt, *conn.ws), StartsWith("error:"));

    std::vector<mock::Request> seen = venue.requests();
    // Exactly one upgrade request means the client neither retried nor probed first; it also
    // guards the indexing below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, std::string(kPath) + "?brokerId=9");
    EXPECT_EQ(seen[0].header("Host"), base.substr(base.find("//") + 2));
    EXPECT_THAT(seen[0].header("Sec-WebSocket-Extensions"), HasSubstr("permessage-deflate"));
    // The list holds the data message alone; the accepted ping doesn't show up in it.
    EXPECT_EQ(venue.received_ws(kPath), std::vector<std::string>{"sub"});
  }
}

// Beast's own limit is 16 MiB: a stream that kept it would drop a 20 MiB
// snapshot. The limit counts the inflated size, so a tiny deflated frame that
// expands past it fails as well.
TEST(WsStream, MessageLimitCountsTheInflatedSize) {
  struct Case {
    const char* name;
    const char* path;  // "/bin" sends binary frames
    std::string frame;
    std::string outcome;
  };
  // Filled with push_back so that the large frames are moved in; a braced list of cases would copy
  // them.
  std::vector<Case> cases;
  cases.push_back({"20 MiB", kPath, std::string(20u << 20, 'a'), "size:" + std::to_string(20u << 20)});
  cases.push_back(
      {"exactly the limit", kPath, std::string(kWsMaxMessage, 'b'), "size:" + std::to_string(kWsMaxMessage)});
  cases.push_back(
      {"one byte over, compressible", kPath, std::string(kWsMaxMessage + 1, 'c'), "error:message too big"});
  cases.push_back(
      {"one byte over, binary", "/bin", std::string(kWsMaxMessage + 1, 'd'), "error:message too big"});

  Runtime rt(2);
  MockVenue venue;
  loopback::point({{kRealBase, venue.ws_base()}});
  venue.on_ws(kPath, WsScript{});
  venue.on_ws("/bin", WsScript{.binary = true});
  // Not const, because the frame is moved out of the case when it is pushed.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsRequest req = request_for();
    req.url = std::string(kRealBase) + c.path;
    Conn conn = open(rt, req);
    ASSERT_TRUE(conn.ws) << conn.error;
    // Must be read before the move below, which leaves the frame's content unspecified.
    const char first = c.frame[0];
    // A count of one confirms that the push reached this connection and no leftover of an earlier
    // case on the same path.
    ASSERT_EQ(venue.push_ws(c.path, std::move(c.frame)), 1u);
    auto started = Clock::now();
    std::string got = block_on(rt, [](WsStream& s) -> net::awaitable<std::string> {
      Result<WsMessage> r = co_await s.read();
      if (!r) co_return "error:" + r.error();
      // Adds the first byte to the size, so 20 MiB of "a" reads as "size:20971520a". This checks
      // the content a little without holding a second huge string to compare with.
      co_return "size:" + std::to_string(r->data.size()) + (r->data.empty() ? "" : std::string(1, r->data[0]));
    }(*conn.ws));
    // Builds the same form for the expectation; an error outcome gets no byte appended.
    EXPECT_EQ(got, c.outcome + (c.outcome.starts_with("size:") ? std::string(1, first) : ""));
    EXPECT_LT(Clock::now() - started, 30s);
    close_stream(rt, *conn.ws);
    // Several cases share a path, so the connection is dropped here to keep the count of the next
    // push at one.
    venue.drop_ws(c.path);
  }
}

// A WebSocket server without permessage-deflate, as most venues are: its
// frames arrive as they are, and one whose header announces more than the
// limit fails at the header, before a byte of its payload is read.
// With `mute` it sends nothing and never answers a frame, a close included.
class PlainWsServer {
 public:
  // Port 0 lets the system choose a free port. The acceptor is already listening when the
  // constructor returns, so base() can be used at once and a connect waits in the queue until the
  // thread accepts it.
  explicit PlainWsServer(std::size_t frame_size, bool mute = false)
      : acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}),
        thread_([this, frame_size, mute] { serve(frame_size, mute); }) {}
  // Joins without waking the thread. A test therefore has to connect and then end that connection
  // before the server goes out of scope, or the join would wait on an accept or a read.
  ~PlainWsServer() { thread_.join(); }
  std::string base() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  void serve(std::size_t frame_size, bool mute) {
    beast::error_code ec;
    net::ip::tcp::socket peer = acceptor_.accept(ec);
    if (ec) return;
    beast::websocket::stream<net::ip::tcp::socket> ws(std::move(peer));
    ws.accept(ec);
    if (ec) return;
    if (mute) {
      // Reads the raw socket beneath the WebSocket layer. A read through Beast would answer a
      // close frame or a ping by itself, and then the peer would not be mute.
      std::array<char, 512> raw{};
      while (!ec) ws.next_layer().read_some(net::buffer(raw), ec);
      return;
    }
    ws.binary(true);
    // Keeps the message in a single frame, so its header announces the full size. With
    // fragmentation on, Beast would split it and the first header would show just a part.
    ws.auto_fragment(false);
    std::string frame(frame_size, 'z');
    ws.write(net::buffer(frame), ec);  // fails once the client hangs up mid-frame
    // Goes on reading after the write so that the connection stays open while the client takes the
    // message in; the loop ends when the client closes or drops the link.
    beast::flat_buffer sink;
    while (!ec) ws.read(sink, ec);
  }

  // The order of these members matters: the acceptor is built on the context, and the thread comes
  // last because it uses both as soon as it starts.
  net::io_context ioc_;
  net::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// A raw loopback peer that keeps the bytes of each request head it is sent
// and then hangs up: what a client put on the wire, before any parser.
class HeadRecorder {
 public:
  HeadRecorder() : acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}), thread_([this] { serve(); }) {}
  ~HeadRecorder() {
    // Set before the wake-up connect below. Otherwise the server thread could take that connection
    // for a client, go back to accept, and leave the join waiting.
    stopping_ = true;
    beast::error_code ec;
    net::ip::tcp::socket poke(ioc_);  // ends the accept that waits
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string base() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  // Returns a copy under the lock, since the server thread may still be adding heads.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  void serve() {
    for (;;) {
      beast::error_code ec;
      net::ip::tcp::socket peer = acceptor_.accept(ec);
      if (ec || stopping_) return;
      std::string head;
      std::array<char, 1024> raw{};
      // Reads up to the blank line that ends a request head, or until the peer stops. What arrived
      // so far is kept in both cases, and a peer that connects and closes without sending is
      // recorded as an empty string.
      while (!ec && head.find("\r\n\r\n") == std::string::npos) {
        std::size_t n = peer.read_some(net::buffer(raw), ec);
        head.append(raw.data(), n);
      }
      std::lock_guard lock(mu_);
      // Stored before the peer socket goes out of scope and closes, so a client that has seen the
      // hang-up finds its head in the list.
      heads_.push_back(std::move(head));
    }
  }

  // The thread is declared last because serve() uses all the members above it from its first
  // moment.
  net::io_context ioc_;
  net::ip::tcp::acceptor acceptor_;
  // Atomic because the destructor writes it while the server thread reads it.
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// What a venue or a caller hands in never adds a line to the upgrade request:
// the connect is refused before a byte goes out.
TEST(WsConnect, NothingAddsLinesToTheUpgradeRequest) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string error;
  };
  // The first error is compared up to the port, which differs from run to run. It names the
  // loopback address and not the requested one, so the check works on the URL after the redirect.
  const std::vector<Case> cases = {
      {"target from a bullet reply", std::string(kPath) + "\r\nX-Injected: yes\r\nCookie: a=1", {},
       R"(bad WebSocket URL "ws://127.0.0.1:)"},
      {"header value", kPath, {{"Origin", "https://www.okx.com\r\nX-Injected: yes"}},
       R"(invalid WebSocket header value for "Origin")"},
      {"header name", kPath, {{"X-Injected: yes\r\nOrigin", "x"}},
       R"(invalid WebSocket header name "X-Injected: yes\r\nOrigin")"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadRecorder venue;
    loopback::point({{kRealBase, venue.base()}});
    WsRequest req;
    req.url = std::string(kRealBase) + c.path;
    req.headers = c.headers;
    req.handshake_timeout = 2000ms;
    Conn conn = open(rt, req);
    EXPECT_FALSE(conn.ws);
    EXPECT_THAT(conn.error, StartsWith(c.error));
    // Looks for the injected line first, so a failure prints the offending head; the stricter
    // check after the loop demands that no request arrived.
    for (const std::string& head : venue.heads()) {
      EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << head;
    }
    EXPECT_TRUE(venue.heads().empty());
  }
}

TEST(WsStream, UncompressedFrameOverTheLimitFailsAtItsHeader) {
  struct Case {
    const char* name;
    std::size_t size;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"at the limit", kWsMaxMessage, "size:" + std::to_string(kWsMaxMessage)},
      {"one byte over", kWsMaxMessage + 1, "error:message too big"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block, whose end destroys the server and joins its thread before
    // the result is compared.
    std::string outcome;
    {
      PlainWsServer server(c.size);
      loopback::point({{kRealBase, server.base()}});
      Conn conn = open(rt, request_for());
      ASSERT_TRUE(conn.ws) << conn.error;
      outcome = block_on(rt, [](WsStream& s) -> net::awaitable<std::string> {
        Result<WsMessage> r = co_await s.read();
        if (!r) co_return "error:" + r.error();
        co_return "size:" + std::to_string(r->data.size());
      }(*conn.ws));
      // Ends the connection so that the server's pending write or read fails. The server's
      // destructor, which runs at the end of this block, waits for that.
      conn.ws->cancel();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(WsConnect, FailuresNameTheirStepInBoundedTime) {
  struct Case {
    const char* name;
    Options options;
    bool trust_mock;       // VANTREL_CA_FILE names the mock's certificate
    bool refused;          // nobody listens at all
    std::string path;      // the mock scripts only kPath
    std::string prefix;    // the error starts so
    std::string contains;  // and has this inside
  };
  // The cases stop the connect at successive steps: TCP, the TLS handshake, the upgrade, and a
  // peer that accepts but says nothing. The error has to tell them apart by its prefix.
  const std::vector<Case> cases = {
      {"refused port", {}, false, true, kPath, "connect 127.0.0.1:", "refused"},
      {"upgrade to an unscripted path", {}, false, false, "/other", "WebSocket handshake: HTTP 404", ""},
      {"certificate for another name", {.wrong_name = true}, true, false, kPath,
       "TLS handshake: certificate verify failed", "mismatch"},
      {"untrusted certificate", {.tls = true}, false, false, kPath, "TLS handshake: certificate verify failed",
       "self-signed"},
      {"silent over TCP", {.silent = true}, false, false, kPath, "OKX WebSocket handshake timed out", ""},
      {"silent TLS", {.tls = true, .silent = true}, true, false, kPath, "OKX WebSocket handshake timed out", ""},
  };
  Runtime rt(2);
  // A first refused connect makes the runtime open its reactor's descriptors.
  loopback::point({{kRealBase, "ws://127.0.0.1:" + std::to_string(loopback::closed_port())}});
  (void)open(rt, request_for());
  const std::size_t fds_before = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MockVenue venue(c.options);
    venue.on_ws(kPath, WsScript{});
    loopback::ScopedEnv ca("VANTREL_CA_FILE", c.trust_mock ? venue.cert_file() : "");
    std::string base = venue.ws_base();
    // The mock is still built for this case, but the request goes to a port where nothing listens.
    if (c.refused) base = "ws://127.0.0.1:" + std::to_string(loopback::closed_port());
    loopback::point({{kRealBase, base}});

    // The silent cases run into this limit while the others should fail sooner. The 3 s bound
    // below leaves room for a slow machine and still catches a connect that ignores the limit.
    WsRequest req = request_for("", 400ms);
    req.url = std::string(kRealBase) + c.path;
    auto started = Clock::now();
    Conn conn = open(rt, req);
    auto took = Clock::now() - started;
    EXPECT_FALSE(conn.ws);
    EXPECT_THAT(conn.error, StartsWith(c.prefix));
    EXPECT_THAT(conn.error, HasSubstr(c.contains));
    // A timeout message must match in full, with nothing after it; the other errors go on with
    // details such as the port.
    if (c.prefix.starts_with("OKX")) {
      EXPECT_EQ(conn.error, c.prefix);
    }
    EXPECT_LT(took, 3s);
  }
  // Every failed attempt closed its socket (the mocks are gone by now).
  EXPECT_EQ(open_descriptors(), fds_before);
}

TEST(WsConnect, ReachesTheVenueThroughEachProxy) {
  struct Case {
    const char* name;
    bool socks;
    std::string user, pass;
    bool tls;
  };
  const std::vector<Case> cases = {
      {"tinyproxy", false, "", "", false},
      {"tinyproxy with login", false, "alice", "s3cret", false},
      {"microsocks", true, "", "", false},
      {"microsocks with login", true, "bob", "pa55", false},
      {"microsocks with login, TLS venue", true, "bob", "pa55", true},
      {"tinyproxy with login, TLS venue", false, "alice", "s3cret", true},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts a proxy program with the given login, so the client's handshake is tested against an
    // independent implementation and not a mock of our own.
    std::unique_ptr<mock::RealProxy> proxy =
        c.socks ? mock::start_microsocks(c.user, c.pass) : mock::start_tinyproxy(c.user, c.pass);
    MockVenue venue(Options{.tls = c.tls});
    loopback::ScopedEnv ca("VANTREL_CA_FILE", venue.cert_file());
    loopback::point({{kRealBase, venue.ws_base()}});
    venue.on_ws(kPath, echo_script({"hi"}));
    // Declared after the proxy and therefore destroyed first: the registry entry is gone before
    // the proxy it points to.
    ScopedProxy route(proxy->setting());

    Conn conn = open(rt, request_for());
    ASSERT_TRUE(conn.ws) << conn.error;
    // The venue's side may register the connection slightly after the client's connect returns,
    // hence a wait and not a plain check.
    EXPECT_TRUE(venue.wait_for_ws(kPath, 1, 2s));
    EXPECT_EQ(read_one(rt, *conn.ws), "text:hi");
    EXPECT_EQ(send_text(rt, *conn.ws, "x"), "");
    EXPECT_EQ(read_one(rt, *conn.ws), "text:echo:x");
    close_stream(rt, *conn.ws);
  }
}

TEST(WsConnect, ProxyFailuresCarryTheProxyText) {
  struct Case {
    const char* name;
    bool socks;
    std::string user, pass;  // what the proxy requires
    std::string our_user, our_pass;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"socks5 wrong password", true, "bob", "pa55", "bob", "nope", "SOCKS5: proxy refused the login"},
      {"socks5 no login offered", true, "bob", "pa55", "", "", "SOCKS5: proxy requires a login"},
      // tinyproxy answers a wrong login with 401 and a missing one with 407;
      // either status line passes on as it is.
      {"http wrong password", false, "alice", "s3cret", "alice", "nope", "proxy CONNECT: HTTP/1.0 401 Unauthorized"},
      {"http no login sent", false, "alice", "s3cret", "", "", "proxy CONNECT: HTTP/1.0 407 Proxy Authentication Required"},
  };
  Runtime rt(2);
  MockVenue venue;
  venue.on_ws(kPath, WsScript{});
  loopback::point({{kRealBase, venue.ws_base()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<mock::RealProxy> proxy =
        c.socks ? mock::start_microsocks(c.user, c.pass) : mock::start_tinyproxy(c.user, c.pass);
    // Address, port and kind come from the running proxy; just the login is replaced, so the
    // failure can be put down to the credentials.
    ProxySetting setting = proxy->setting();
    setting.user = c.our_user;
    setting.password = c.our_pass;
    ScopedProxy route(setting);
    Conn conn = open(rt, request_for());
    EXPECT_FALSE(conn.ws);
    EXPECT_THAT(conn.error, StartsWith(c.prefix));
  }
  // Zero accepts over all four cases shows that no proxy let the request through and that the
  // client did not fall back to a direct connection.
  EXPECT_EQ(venue.accepts(), 0u);

  // A proxy that is not there: the venue is never tried directly instead.
  ProxySetting dead;
  dead.host = "127.0.0.1";
  dead.port = loopback::closed_port();
  dead.kind = ProxyKind::socks5;
  ScopedProxy route(dead);
  Conn conn = open(rt, request_for());
  // The prefix names the proxy's address, which sets a dead proxy apart from a dead venue, whose
  // error starts with "connect".
  EXPECT_THAT(conn.error, StartsWith("proxy 127.0.0.1:" + std::to_string(dead.port) + ": connect: "));
  EXPECT_EQ(venue.accepts(), 0u);
}

// proxies.json may hold an "https" proxy: we speak no TLS to a proxy, and
// plain HTTP to it would hand its password over in clear text.
TEST(WsConnect, RefusesAnHttpsProxy) {
  Runtime rt(2);
  MockVenue venue;
  venue.on_ws(kPath, echo_script());
  loopback::point({{kRealBase, venue.ws_base()}});
  // A working proxy with a matching login runs behind the https entry, so a client that did try
  // plain HTTP would get through and be noticed at the venue.
  std::unique_ptr<mock::RealProxy> proxy = mock::start_tinyproxy("u", "p");
  // Goes through the parser for stored entries, which accepts the kind "https"; the refusal is
  // expected at connect time. The doubled braces are fmt's escape for single ones in the JSON.
  std::optional<ProxySetting> setting = read_proxy_entry(
      boost::json::parse(fmt::format(R"({{"host":"127.0.0.1","id":3,"kind":"https","port":{},"user":"u"}})",
                                     proxy->setting().port)),
      no_secrets());
  ASSERT_TRUE(setting);
  setting->password = "p";
  ScopedProxy route(*setting);
  Conn conn = open(rt, request_for());
  EXPECT_FALSE(conn.ws);
  EXPECT_EQ(conn.error, "https proxies are not supported: use http or socks5");
  EXPECT_EQ(venue.accepts(), 0u);
}

TEST(WsConnect, UserAgentOnlyWhenTheCallerSetNone) {
  struct Case {
    const char* name;
    bool direct;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> agents;  // every User-Agent value the venue saw
  };
  // The caller's header is written in lower case on purpose of the check: a case-sensitive
  // comparison would miss it and add the default as well, giving two agents. The direct variant
  // must add none.
  const std::vector<Case> cases = {
      {"default", false, {{"Origin", "https://www.okx.com"}}, {"Vantrel-Terminal/1.0"}},
      {"caller's own", false, {{"user-agent", "Bot/2"}, {"Origin", "https://www.okx.com"}}, {"Bot/2"}},
      {"direct probe", true, {{"Origin", "https://www.okx.com"}}, {}},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MockVenue venue;
    venue.on_ws(kPath, WsScript{});
    loopback::point({{kRealBase, venue.ws_base()}});
    WsRequest req = request_for();
    req.headers = c.headers;
    Conn conn = open(rt, req, c.direct);
    ASSERT_TRUE(conn.ws) << conn.error;
    std::vector<mock::Request> seen = venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> agents;
    // Gathers all matching headers and not just the first, so a duplicate shows up as a second
    // entry.
    for (const auto& [name, value] : seen[0].headers) {
      if (name.size() == 10 && beast::iequals(name, "User-Agent")) agents.push_back(value);
    }
    EXPECT_EQ(agents, c.agents);
    EXPECT_EQ(seen[0].header("Origin"), "https://www.okx.com");
    close_stream(rt, *conn.ws);
  }
}

TEST(WsStream, CancelAndCloseEndPendingWork) {
  Runtime rt(2);
  MockVenue venue;
  venue.on_ws(kPath, WsScript{});
  loopback::point({{kRealBase, venue.ws_base()}});

  // cancel() from a thread of the test's own ends a read that waits forever.
  Conn conn = open(rt, request_for());
  ASSERT_TRUE(conn.ws) << conn.error;
  // The coroutine takes its own shared_ptr, so the stream outlives an early return of the test
  // while the read is still running.
  std::future<std::string> pending = net::co_spawn(
      rt.executor(), [](std::shared_ptr<WsStream> s) -> net::awaitable<std::string> {
        Result<WsMessage> m = co_await s->read();
        co_return describe(m);
      }(conn.ws), net::use_future);
  // Still no result after 200 ms shows that the read is really waiting, so it is the cancel below
  // that ends it.
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
  // The join makes sure cancel() has returned before the result is awaited, and before the
  // captured references could go away.
  std::thread([&] { conn.ws->cancel(); }).join();
  // Must stop the test on failure, since get() on an unfinished read would block for good.
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_THAT(pending.get(), StartsWith("error:"));

  // close() while a read is pending: the read sees the end, close returns.
  Conn second = open(rt, request_for());
  ASSERT_TRUE(second.ws) << second.error;
  pending = net::co_spawn(
      rt.executor(), [](std::shared_ptr<WsStream> s) -> net::awaitable<std::string> {
        Result<WsMessage> m = co_await s->read();
        co_return describe(m);
      }(second.ws), net::use_future);
  auto started = Clock::now();
  close_stream(rt, *second.ws);
  // The bound is just above the two seconds that close() grants a peer, so it holds even if the
  // close handshake has to run out.
  EXPECT_LT(Clock::now() - started, 2500ms);
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_THAT(pending.get(), StartsWith("error:"));
  EXPECT_THAT(send_text(rt, *second.ws, "late"), ::testing::Not(""));

  // A peer that never answers the close costs two seconds, not forever.
  PlainWsServer mute(0, /*mute=*/true);
  loopback::point({{kRealBase, mute.base()}});
  Conn third = open(rt, request_for());
  ASSERT_TRUE(third.ws) << third.error;
  started = Clock::now();
  close_stream(rt, *third.ws);
  // The lower bound sits 100 ms under the two-second wait to allow for timer slack. It proves that
  // close() did give the peer its time and didn't just drop the link.
  EXPECT_GE(Clock::now() - started, 1900ms);
  EXPECT_LT(Clock::now() - started, 3s);
}

// The reading and the sending half run as two tasks on a runtime of several
// threads, as a feed runs them; every echo comes back, in order.
TEST(WsStream, OneReadAndOneSendRunTogether) {
  // Being constexpr, it can be used in the two lambdas below without a capture, which keeps them
  // free of references to this frame.
  constexpr int kCount = 3000;
  Runtime rt(4);
  MockVenue venue;
  venue.on_ws(kPath, echo_script());
  loopback::point({{kRealBase, venue.ws_base()}});
  Conn conn = open(rt, request_for());
  ASSERT_TRUE(conn.ws) << conn.error;

  std::future<std::string> reader = net::co_spawn(
      rt.executor(), [](std::shared_ptr<WsStream> s) -> net::awaitable<std::string> {
        for (int i = 0; i < kCount; ++i) {
          Result<WsMessage> m = co_await s->read();
          if (!m) co_return fmt::format("read {}: {}", i, m.error());
          // Compares with the running index, so a lost, repeated or swapped echo fails at its
          // first position: if echo 5 were dropped, read 5 would get "echo:6".
          if (m->data != fmt::format("echo:{}", i)) co_return fmt::format("read {}: got {}", i, m->data);
        }
        co_return "";
      }(conn.ws), net::use_future);
  // Sends without waiting for the echoes, so sends and reads overlap on the same stream.
  std::future<std::string> writer = net::co_spawn(
      rt.executor(), [](std::shared_ptr<WsStream> s) -> net::awaitable<std::string> {
        for (int i = 0; i < kCount; ++i) {
          Result<> r = co_await s->send_text(std::to_string(i));
          if (!r) co_return fmt::format("send {}: {}", i, r.error());
        }
        co_return "";
      }(conn.ws), net::use_future);
  // Bounded waits come before get(), so a deadlock between the two halves fails the test instead
  // of hanging it.
  ASSERT_EQ(writer.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(reader.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(writer.get(), "");
  EXPECT_EQ(reader.get(), "");
  close_stream(rt, *conn.ws);
}

// The read deadline: a peer that answers the pings keeps a quiet connection
// open; a link that passes nothing more ends the read at the deadline; no
// deadline, no end.
TEST(WsStream, ReadDeadlineEndsASilentLinkButNotAQuietPeer) {
  Runtime rt(2);
  MockVenue venue;
  venue.on_ws(kPath, WsScript{});
  // Starts a read and returns at once with its future, so a test can act on the link while the
  // read is pending.
  auto read_later = [&](std::shared_ptr<WsStream> ws) {
    return net::co_spawn(
        rt.executor(), [](std::shared_ptr<WsStream> s) -> net::awaitable<std::string> {
          Result<WsMessage> m = co_await s->read();
          co_return describe(m);
        }(std::move(ws)), net::use_future);
  };

  // Sits between client and venue so that the test can stop the traffic without closing a socket;
  // a closed socket would end the read for another reason.
  relaytest::TcpRelay relay(venue.port());
  loopback::point({{kRealBase, relay.ws_base()}});
  WsRequest request = request_for();
  request.read_deadline = 300ms;
  Conn conn = open(rt, request);
  ASSERT_TRUE(conn.ws) << conn.error;
  std::future<std::string> pending = read_later(conn.ws);
  // 900 ms is three deadlines with no message. The same read then delivers "hello", which shows
  // that it was still alive and not restarted.
  EXPECT_EQ(pending.wait_for(900ms), std::future_status::timeout) << "the pongs count as data";
  ASSERT_EQ(venue.push_ws(kPath, "hello"), 1u);
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(pending.get(), "text:hello");

  pending = read_later(conn.ws);
  // Taken before silence(), so the measured time can't come out short. With 300 ms and checks
  // every 150 ms, the last byte may be about 150 ms old at this point, leaving some 150 ms to run;
  // the lower bound of 100 ms allows for slack.
  const auto silenced = Clock::now();
  relay.silence();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready) << "the read outlived the silent link";
  EXPECT_EQ(pending.get(), "error:WebSocket stopped responding: no data for 300 ms");
  // The idle timer counts from the last byte, a pong included, and checks
  // every half deadline: the silence began somewhere inside that window.
  EXPECT_GE(Clock::now() - silenced, 100ms);
  EXPECT_LE(Clock::now() - silenced, 1s);

  // Without a deadline the same silence leaves the read waiting.
  relaytest::TcpRelay second_relay(venue.port());
  loopback::point({{kRealBase, second_relay.ws_base()}});
  // Zero turns the deadline off. A new relay is needed as well, because the first one passes
  // nothing more.
  request.read_deadline = 0ms;
  Conn quiet = open(rt, request);
  ASSERT_TRUE(quiet.ws) << quiet.error;
  pending = read_later(quiet.ws);
  second_relay.silence();
  EXPECT_EQ(pending.wait_for(900ms), std::future_status::timeout);
  // Nothing else would end this read, so it is cancelled and awaited before the runtime is torn
  // down.
  quiet.ws->cancel();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
}

}  // namespace
