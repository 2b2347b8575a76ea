#include "support/mock_venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using mock::MockVenue;
using mock::Options;
using mock::Reply;
using mock::Request;
using mock::WsScript;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

tcp::endpoint loopback(std::uint16_t port) { return {net::ip::make_address("127.0.0.1"), port}; }

HttpRequest get(const std::string& target) {
  HttpRequest req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  return req;
}

// A blocking HTTP/1.1 client on one TCP connection, so a test reads as its
// steps and knows which requests shared a socket.
class HttpConn {
 public:
  explicit HttpConn(std::uint16_t port) : stream_(ioc_) { stream_.connect(loopback(port)); }

  // Sends and leaves the answer unread.
  void write(HttpRequest req) {
    req.prepare_payload();
    http::write(stream_, req);
  }

  HttpResponse send(HttpRequest req) {
    write(std::move(req));
    HttpResponse res;
    http::read(stream_, buffer_, res);
    return res;
  }

  // Waits at most `deadline` for the answer: beast::error::timeout when none came.
  beast::error_code send_within(HttpRequest req, std::chrono::milliseconds deadline,
                                HttpResponse& res) {
    write(std::move(req));
    beast::error_code result;
    stream_.expires_after(deadline);
    http::async_read(stream_, buffer_, res, [&](beast::error_code ec, std::size_t) { result = ec; });
    ioc_.restart();
    ioc_.run();
    stream_.expires_never();
    return result;
  }

  // True once the server has closed its end: the next read sees the end.
  bool closed_by_server() {
    char byte;
    beast::error_code ec;
    stream_.socket().read_some(net::buffer(&byte, 1), ec);
    return ec == net::error::eof || ec == net::error::connection_reset;
  }

 private:
  net::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

TEST(MockVenueHttp, AnswersScriptAndRecordsRequestAsSent) {
  MockVenue venue;
  venue.on("POST", "/api/v3/order",
           Reply{.status = 201, .body = R"({"orderId":7})", .headers = {{"X-MBX-USED-WEIGHT-1M", "3"}}});

  HttpRequest req{http::verb::post, "/api/v3/order?symbol=BTCUSDT&side=BUY", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set("X-MBX-APIKEY", "key-1");
  req.set("user-agent", "vantrel-test");  // lower case on purpose: it must stay so
  req.set(http::field::content_type, "application/x-www-form-urlencoded");
  req.body() = "quantity=0.5&price=63250.1";
  HttpConn conn(venue.port());
  HttpResponse res = conn.send(req);

  EXPECT_EQ(res.result_int(), 201u);
  EXPECT_EQ(res.body(), R"({"orderId":7})");
  EXPECT_EQ(res[http::field::content_type], "application/json");
  EXPECT_EQ(res["X-MBX-USED-WEIGHT-1M"], "3");

  std::vector<Request> got = venue.requests();
  ASSERT_EQ(got.size(), 1u);
  const Request& r = got[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v3/order?symbol=BTCUSDT&side=BUY");
  EXPECT_EQ(r.path, "/api/v3/order");
  EXPECT_EQ(r.query, "symbol=BTCUSDT&side=BUY");
  EXPECT_EQ(r.body, "quantity=0.5&price=63250.1");
  EXPECT_EQ(r.connection, 1u);
  EXPECT_THAT(r.headers, ElementsAre(Pair("Host", "127.0.0.1"), Pair("X-MBX-APIKEY", "key-1"),
                                     Pair("user-agent", "vantrel-test"),
                                     Pair("Content-Type", "application/x-www-form-urlencoded"),
                                     Pair("Content-Length", "26")));
  EXPECT_EQ(r.header("x-mbx-apikey"), "key-1");
  EXPECT_EQ(r.header("User-Agent"), "vantrel-test");
  EXPECT_TRUE(r.has_header("CONTENT-LENGTH"));
  EXPECT_FALSE(r.has_header("Authorization"));
  EXPECT_EQ(r.header("Authorization"), "");
}

TEST(MockVenueHttp, RepliesInScriptOrderOnOneConnection) {
  MockVenue venue;
  venue.on("GET", "/q", std::vector<Reply>{{.body = "first"}, {.status = 429, .body = "second"}});
  venue.on("GET", "/echo", [](const Request& r) { return Reply{.body = r.query}; });
  venue.on("POST", "/only-post", Reply{.body = "posted"});

  struct Step {
    const char* name;
    const char* target;
    unsigned status;
    const char* body;
  };
  const Step kSteps[] = {
      {"queue, first", "/q", 200, "first"},
      {"queue, second", "/q?again=1", 429, "second"},
      {"queue repeats its last", "/q", 429, "second"},
      {"handler sees the query", "/echo?a=1&b=%20", 200, "a=1&b=%20"},
      {"method is part of the script", "/only-post", 404, R"({"error":"not scripted"})"},
      {"unscripted path", "/api/v3/time", 404, R"({"error":"not scripted"})"},
  };
  HttpConn conn(venue.port());
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    HttpResponse res = conn.send(get(s.target));
    EXPECT_EQ(res.result_int(), s.status);
    EXPECT_EQ(res.body(), s.body);
    EXPECT_TRUE(res.keep_alive());
  }
  EXPECT_EQ(venue.accepts(), 1u);
  EXPECT_EQ(venue.requests().size(), std::size(kSteps));
}

TEST(MockVenueHttp, KeepsConnectionUntilReplyCloses) {
  MockVenue venue;
  venue.on("GET", "/ping", Reply{.body = "{}"});
  venue.on("GET", "/bye", Reply{.body = "{}", .close = true});

  HttpConn first(venue.port());
  EXPECT_EQ(first.send(get("/ping")).result_int(), 200u);
  EXPECT_EQ(first.send(get("/ping")).result_int(), 200u);
  EXPECT_EQ(venue.accepts(), 1u);
  HttpResponse bye = first.send(get("/bye"));
  EXPECT_FALSE(bye.keep_alive());
  EXPECT_TRUE(first.closed_by_server());

  HttpConn second(venue.port());
  EXPECT_EQ(second.send(get("/ping")).result_int(), 200u);
  EXPECT_EQ(venue.accepts(), 2u);
  std::vector<std::uint64_t> connections;
  for (const Request& r : venue.requests()) connections.push_back(r.connection);
  EXPECT_THAT(connections, ElementsAre(1u, 1u, 1u, 2u));
}

TEST(MockVenueHttp, HoldsAnswersBackToProvokeTimeouts) {
  struct Case {
    const char* name;
    Options options;
    Reply reply;
    std::chrono::milliseconds deadline;
    bool answered;
    std::size_t recorded;
  };
  const Case kCases[] = {
      {"delay past the deadline", {}, {.delay_ms = 400}, 100ms, false, 1},
      {"delay within the deadline", {}, {.body = "late", .delay_ms = 150}, 5000ms, true, 1},
      {"silent reply", {}, {.silent = true}, 150ms, false, 1},
      {"silent venue", {.silent = true}, {}, 150ms, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MockVenue venue(c.options);
    venue.on("GET", "/slow", c.reply);
    HttpConn conn(venue.port());
    HttpResponse res;
    auto start = std::chrono::steady_clock::now();
    beast::error_code ec = conn.send_within(get("/slow"), c.deadline, res);
    auto took = std::chrono::steady_clock::now() - start;
    if (c.answered) {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(res.body(), "late");
      EXPECT_GE(took, std::chrono::milliseconds(c.reply.delay_ms));
    } else {
      EXPECT_EQ(ec, beast::error::timeout) << ec.message();
    }
    EXPECT_EQ(venue.accepts(), 1u);
    EXPECT_EQ(venue.requests().size(), c.recorded);
  }
}

using WsClient = websocket::stream<beast::tcp_stream>;

// Connects and upgrades as a venue client does: deflate offered, own User-Agent.
void ws_connect(WsClient& ws, std::uint16_t port, const std::string& target,
                websocket::response_type& res, beast::error_code& ec) {
  beast::get_lowest_layer(ws).connect(loopback(port));
  websocket::permessage_deflate deflate;
  deflate.client_enable = true;
  ws.set_option(deflate);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(http::field::user_agent, "vantrel-test/1"); }));
  ws.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
}

std::string ws_read(WsClient& ws) {
  beast::flat_buffer buffer;
  ws.read(buffer);
  return beast::buffers_to_string(buffer.data());
}

TEST(MockVenueWs, GreetsEchoesPushesAndRecords) {
  MockVenue venue;
  venue.on_ws("/stream", WsScript{.on_open = {R"({"event":"hello"})"},
                                  .on_message = [](const std::string& msg) {
                                    return std::vector<std::string>{"echo:" + msg};
                                  }});
  net::io_context ioc;
  WsClient ws(ioc);
  websocket::response_type res;
  beast::error_code ec;
  ws_connect(ws, venue.port(), "/stream?streams=btcusdt@depth", res, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_THAT(std::string(res[http::field::sec_websocket_extensions]), HasSubstr("permessage-deflate"));
  ASSERT_TRUE(venue.wait_for_ws("/stream", 1, 2s));

  // Pushed before the client read anything: the greeting still comes first.
  EXPECT_EQ(venue.push_ws("/stream", R"({"e":"depthUpdate"})"), 1u);
  EXPECT_EQ(ws_read(ws), R"({"event":"hello"})");
  EXPECT_EQ(ws_read(ws), R"({"e":"depthUpdate"})");

  // The pong must come back ahead of the echo of a message sent after the ping.
  bool ponged = false;
  ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ponged = true;
  });
  ws.ping("keepalive");
  ws.write(net::buffer(std::string(R"({"method":"SUBSCRIBE"})")));
  EXPECT_EQ(ws_read(ws), R"(echo:{"method":"SUBSCRIBE"})");
  EXPECT_TRUE(ponged);
  EXPECT_THAT(venue.received_ws("/stream"), ElementsAre(R"({"method":"SUBSCRIBE"})"));
  EXPECT_TRUE(venue.received_ws("/elsewhere").empty());

  std::vector<Request> got = venue.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].path, "/stream");
  EXPECT_EQ(got[0].query, "streams=btcusdt@depth");
  EXPECT_EQ(got[0].header("user-agent"), "vantrel-test/1");
  EXPECT_EQ(got[0].header("upgrade"), "websocket");
  EXPECT_THAT(got[0].header("Sec-WebSocket-Extensions"), HasSubstr("permessage-deflate"));
  ws.close(websocket::close_code::normal);

  // An upgrade to a path without a script is refused like any unscripted path.
  WsClient other(ioc);
  websocket::response_type refused;
  ws_connect(other, venue.port(), "/nowhere", refused, ec);
  EXPECT_EQ(ec, websocket::error::upgrade_declined) << ec.message();
  EXPECT_EQ(refused.result_int(), 404u);
}

TEST(MockVenueWs, EndsSessionsAsScripted) {
  struct Case {
    const char* name;
    WsScript script;
    std::size_t (MockVenue::*end)(const std::string&);
    bool close_frame;  // a clean close, not a cut connection
  };
  const Case kCases[] = {
      {"close after open, binary", {.on_open = {std::string("\x01\x00\x02", 3)}, .close_after_open = true, .binary = true}, nullptr, true},
      {"close_ws", {.on_open = {"hi"}}, &MockVenue::close_ws, true},
      {"drop_ws", {.on_open = {"hi"}}, &MockVenue::drop_ws, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MockVenue venue;
    venue.on_ws("/ws", c.script);
    net::io_context ioc;
    WsClient ws(ioc);
    websocket::response_type res;
    beast::error_code ec;
    ws_connect(ws, venue.port(), "/ws", res, ec);
    ASSERT_FALSE(ec) << ec.message();

    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), c.script.on_open[0]);
    EXPECT_EQ(ws.got_binary(), c.script.binary);
    if (c.end) {
      EXPECT_EQ((venue.*c.end)("/ws"), 1u);
    }
    ws.read(buffer, ec);
    if (c.close_frame) {
      EXPECT_EQ(ec, websocket::error::closed) << ec.message();
      EXPECT_EQ(ws.reason().code, websocket::close_code::normal);
    } else {
      EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
    }
  }
}

// A TLS client that trusts the venue's certificate and checks the host name.
class TlsClient {
 public:
  TlsClient(const MockVenue& venue, const std::string& host) : ctx_(ssl::context::tls_client) {
    ctx_.load_verify_file(venue.cert_file());
    ctx_.set_verify_mode(ssl::verify_peer);
    stream_.emplace(ioc_, ctx_);
    stream_->set_verify_callback(ssl::host_name_verification(host));
    SSL_set_tlsext_host_name(stream_->native_handle(), host.c_str());
    beast::get_lowest_layer(*stream_).connect(loopback(venue.port()));
  }
  beast::error_code handshake() {
    beast::error_code ec;
    stream_->handshake(ssl::stream_base::client, ec);
    return ec;
  }
  beast::ssl_stream<beast::tcp_stream>& stream() { return *stream_; }

 private:
  net::io_context ioc_;
  ssl::context ctx_;
  std::optional<beast::ssl_stream<beast::tcp_stream>> stream_;
};

TEST(MockVenueTls, ClientVerifiesTestCertificateAndName) {
  struct Case {
    const char* name;
    bool wrong_name;
    const char* host;
    const char* error;
  };
  const Case kCases[] = {
      {"localhost by name", false, "localhost", nullptr},
      {"localhost by address", false, "127.0.0.1", nullptr},
      {"certificate for another name", true, "localhost", "certificate verify failed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MockVenue venue(Options{.tls = true, .wrong_name = c.wrong_name});
    EXPECT_EQ(venue.http_base(), "https://127.0.0.1:" + std::to_string(venue.port()));
    EXPECT_EQ(venue.ws_base(), "wss://127.0.0.1:" + std::to_string(venue.port()));
    venue.on("GET", "/api/v3/time", Reply{.body = R"({"serverTime":1})"});
    venue.on_ws("/ws", WsScript{.on_open = {"hello"}});

    TlsClient https(venue, c.host);
    beast::error_code ec = https.handshake();
    if (c.error) {
      ASSERT_TRUE(ec);
      EXPECT_THAT(ec.message(), HasSubstr(c.error));
      continue;
    }
    ASSERT_FALSE(ec) << ec.message();
    http::write(https.stream(), get("/api/v3/time"));
    beast::flat_buffer buffer;
    HttpResponse res;
    http::read(https.stream(), buffer, res);
    EXPECT_EQ(res.body(), R"({"serverTime":1})");

    TlsClient wss(venue, c.host);
    ASSERT_FALSE(wss.handshake());
    websocket::stream<beast::ssl_stream<beast::tcp_stream>&> ws(wss.stream());
    ws.handshake("127.0.0.1", "/ws");
    beast::flat_buffer frame;
    ws.read(frame);
    EXPECT_EQ(beast::buffers_to_string(frame.data()), "hello");
  }
}

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(MockVenue, DestructorClosesLiveConnectionsAndJoins) {
  std::string cert;
  {
    MockVenue venue(Options{.tls = true});
    cert = venue.cert_file();
    EXPECT_TRUE(std::filesystem::exists(cert));
  }
  EXPECT_FALSE(std::filesystem::exists(cert)) << cert;

  // The client's reactor (its epoll, eventfd and timerfd) exists before the count.
  net::io_context ioc;
  WsClient ws(ioc);
  const std::size_t fds = count_entries("/proc/self/fd");
  const std::size_t threads = count_entries("/proc/self/task");
  std::optional<MockVenue> venue(std::in_place);
  venue->on("GET", "/ping", Reply{.body = "{}"});
  venue->on("GET", "/silent", Reply{.silent = true});
  venue->on("GET", "/slow", Reply{.delay_ms = 60000});
  venue->on_ws("/ws", WsScript{});
  EXPECT_EQ(count_entries("/proc/self/task"), threads + 1);

  // One connection in each state the server can be caught in.
  std::optional<HttpConn> kept(venue->port()), silent(venue->port()), slow(venue->port());
  EXPECT_EQ(kept->send(get("/ping")).result_int(), 200u);
  silent->write(get("/silent"));
  slow->write(get("/slow"));
  websocket::response_type res;
  beast::error_code ec;
  ws_connect(ws, venue->port(), "/ws", res, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(venue->wait_for_requests(4, 2s));

  auto start = std::chrono::steady_clock::now();
  venue.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(count_entries("/proc/self/task"), threads);
  EXPECT_TRUE(kept->closed_by_server());
  EXPECT_TRUE(silent->closed_by_server());
  EXPECT_TRUE(slow->closed_by_server());
  beast::flat_buffer frame;
  ws.read(frame, ec);
  EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();

  kept.reset();
  silent.reset();
  slow.reset();
  beast::get_lowest_layer(ws).close();
  EXPECT_EQ(count_entries("/proc/self/fd"), fds);
}

}  // namespace
