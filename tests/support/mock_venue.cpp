#include "support/mock_venue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "support/test_cert.h"

namespace mock {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr auto step = net::as_tuple(net::use_awaitable);

// Order-book snapshots and batch orders run to megabytes; Beast's 1 MB default
// would turn a big test body into a mysterious reset.
constexpr std::uint64_t kBodyLimit = 64u << 20;
constexpr std::uint32_t kHeaderLimit = 64u << 10;

const char kNotScripted[] = R"({"error":"not scripted"})";

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Whatever escapes a connection's coroutine ends that connection only; the line
// on stderr is the test author's clue.
void report(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "mock venue: %s\n", x.what());
  } catch (...) {
    std::fprintf(stderr, "mock venue: unknown exception\n");
  }
}

template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

Reply not_scripted() { return Reply{.status = 404, .body = kNotScripted}; }

Request make_request(const http::request<http::string_body>& req, std::uint64_t connection) {
  Request r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  std::size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  for (const auto& field : req) r.headers.emplace_back(field.name_string(), field.value());
  r.body = req.body();
  r.connection = connection;
  return r;
}

// Reads and discards until the peer goes away or the venue stops: a connection
// that never gets an answer.
net::awaitable<void> idle(beast::tcp_stream& stream) {
  char sink[1024];
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(net::buffer(sink), step);
    if (ec) co_return;
  }
}

// An open WebSocket as push_ws and close_ws see it. Only the server thread
// touches one.
class WsPeer {
 public:
  virtual void send(std::string frame) = 0;
  virtual void close() = 0;
  virtual void drop() = 0;

 protected:
  ~WsPeer() = default;
};

template <class Stream>
class WsSession final : public WsPeer, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Stream stream, bool binary) : ws(std::move(stream)), binary_(binary) {}

  websocket::stream<Stream> ws;

  // Frames pushed while the handshake was still going out wait behind the
  // on_open frames, so a venue's greeting always comes first.
  void open(const std::vector<std::string>& on_open, bool close_after_open) {
    std::deque<Out> first;
    for (const std::string& frame : on_open) first.push_back({frame, false});
    if (close_after_open) first.push_back({{}, true});
    queue_.insert(queue_.begin(), first.begin(), first.end());
    ws.binary(binary_);
    open_ = true;
    pump();
  }

  void send(std::string frame) override {
    queue_.push_back({std::move(frame), false});
    pump();
  }
  void close() override {
    queue_.push_back({{}, true});
    pump();
  }
  void drop() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
  }

 private:
  struct Out {
    std::string frame;
    bool close;
  };

  // Beast allows one write at a time: a single writer drains the queue while
  // the session's reader keeps reading.
  void pump() {
    if (!open_ || writing_ || done_ || queue_.empty()) return;
    writing_ = true;
    net::co_spawn(ws.get_executor(), write_queue(this->shared_from_this()), report);
  }

  static net::awaitable<void> write_queue(std::shared_ptr<WsSession> self) {
    while (!self->queue_.empty() && !self->done_) {
      Out out = std::move(self->queue_.front());
      self->queue_.pop_front();
      if (out.close) {
        self->done_ = true;
        co_await self->ws.async_close(websocket::close_code::normal, step);
        break;
      }
      auto [ec, n] = co_await self->ws.async_write(net::buffer(out.frame), step);
      if (ec) self->done_ = true;
    }
    self->writing_ = false;
  }

  bool binary_;
  std::deque<Out> queue_;
  bool open_ = false;
  bool writing_ = false;
  bool done_ = false;  // closed or failed: later frames are dropped
};

}  // namespace

std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

bool Request::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return iequals(h.first, name); });
}

class MockVenue::Server {
 public:
  explicit Server(Options options);
  ~Server();

  // What the test scripted and what the clients sent: guarded by mu_, since
  // the test thread reads and scripts while connections write.
  struct Route {
    std::vector<Reply> replies;
    std::size_t served = 0;
    Handler handler;
  };
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::map<std::string, WsScript> ws_scripts_;
  std::vector<Request> requests_;
  std::size_t accepts_ = 0;
  std::map<std::string, std::size_t> ws_opens_;
  std::map<std::string, std::vector<std::string>> received_;

  template <class Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, pred);
  }

  // Runs `f` on the server thread and returns its result; directly when
  // already there, so handlers may push to WebSockets too.
  template <class F>
  auto on_io(F f) -> decltype(f()) {
    if (ioc_.get_executor().running_in_this_thread()) return f();
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    net::post(ioc_, std::move(task));
    return result.get();
  }

  template <class Each>
  std::size_t each_ws(const std::string& path, Each each) {
    return on_io([&] {
      std::size_t n = 0;
      for (auto [it, end] = open_ws_.equal_range(path); it != end; ++it, ++n) each(*it->second);
      return n;
    });
  }

  Options options_;
  std::uint16_t port_ = 0;
  std::string cert_path_;

 private:
  // A live TCP connection, so stopping can close sockets it does not own.
  struct Conn {
    std::uint64_t id;
    std::function<void()> shut;
  };
  // Keeps a connection in live_ for exactly the life of its coroutine.
  struct Live {
    Live(Server& s, Conn& c) : server(s), conn(c) { server.live_.insert(&conn); }
    ~Live() { server.live_.erase(&conn); }
    Server& server;
    Conn& conn;
  };
  struct OpenWs {
    OpenWs(Server& s, const std::string& path, WsPeer* peer)
        : server(s), it(server.open_ws_.emplace(path, peer)) {}
    ~OpenWs() { server.open_ws_.erase(it); }
    Server& server;
    std::multimap<std::string, WsPeer*>::iterator it;
  };

  void record(Request request);
  Reply reply_for(const Request& request);
  std::optional<WsScript> ws_script(const std::string& path);
  void start_tls();

  net::awaitable<void> accept_loop();
  template <class Stream>
  net::awaitable<void> serve(Stream stream, std::uint64_t id);
  template <class Stream>
  net::awaitable<void> serve_ws(Stream stream, Conn& conn, http::request<http::string_body> req,
                                std::string path, WsScript script);

  // The TLS context outlives the io_context: streams still parked in it hold
  // SSL objects made from the context.
  ssl::context tls_{ssl::context::tls_server};
  net::io_context ioc_{1};
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;

  // Server thread only.
  bool stopping_ = false;
  std::uint64_t next_conn_ = 0;
  std::set<Conn*> live_;
  std::multimap<std::string, WsPeer*> open_ws_;
};

MockVenue::Server::Server(Options options) : options_(options) {
  if (options_.wrong_name) options_.tls = true;
  beast::error_code ec;
  tcp::endpoint loopback(net::ip::make_address_v4("127.0.0.1"), 0);
  if (acceptor_.open(loopback.protocol(), ec); ec) {
    throw std::runtime_error("mock venue: open: " + ec.message());
  }
  if (acceptor_.bind(loopback, ec); ec) throw std::runtime_error("mock venue: bind: " + ec.message());
  if (acceptor_.listen(net::socket_base::max_listen_connections, ec); ec) {
    throw std::runtime_error("mock venue: listen: " + ec.message());
  }
  port_ = acceptor_.local_endpoint().port();
  if (options_.tls) start_tls();
  net::co_spawn(ioc_, accept_loop(), report);
  thread_ = std::thread([this] { ioc_.run(); });
}

void MockVenue::Server::start_tls() {
  Result<TestCert> cert = make_test_cert(options_.wrong_name ? "wrong.example" : "localhost");
  if (!cert.ok()) throw std::runtime_error("mock venue: " + cert.error());
  beast::error_code ec;
  if (tls_.use_certificate_chain(net::buffer(cert->cert_pem), ec); ec) {
    throw std::runtime_error("mock venue: certificate: " + ec.message());
  }
  if (tls_.use_private_key(net::buffer(cert->key_pem), ssl::context::pem, ec); ec) {
    throw std::runtime_error("mock venue: key: " + ec.message());
  }
  std::string path = (std::filesystem::temp_directory_path() / "vantrel-mock-XXXXXX.pem").string();
  int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) throw std::runtime_error("mock venue: certificate file: cannot create " + path);
  const std::string& pem = cert->cert_pem;
  bool written = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
  ::close(fd);
  cert_path_ = path;
  if (!written) throw std::runtime_error("mock venue: certificate file: cannot write " + path);
}

MockVenue::Server::~Server() {
  // Closing every socket ends every coroutine; run() returns once the last one
  // has unwound, so nothing outlives the join.
  net::post(ioc_, [this] {
    stopping_ = true;
    beast::error_code ec;
    acceptor_.close(ec);
    for (Conn* conn : live_) conn->shut();
  });
  thread_.join();
  if (!cert_path_.empty()) std::remove(cert_path_.c_str());
}

void MockVenue::Server::record(Request request) {
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

Reply MockVenue::Server::reply_for(const Request& request) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    auto it = routes_.find({request.method, request.path});
    if (it == routes_.end()) return not_scripted();
    Route& route = it->second;
    if (!route.handler) {
      std::size_t i = std::min(route.served++, route.replies.size() - 1);
      return route.replies[i];
    }
    handler = route.handler;
  }
  // Outside the lock: a handler may look at requests() itself.
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return Reply{.status = 500, .body = std::string("handler threw: ") + e.what(), .content_type = "text/plain"};
  }
}

std::optional<WsScript> MockVenue::Server::ws_script(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = ws_scripts_.find(path);
  if (it == ws_scripts_.end()) return std::nullopt;
  return it->second;
}

net::awaitable<void> MockVenue::Server::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(step);
    if (ec || stopping_) co_return;
    {
      std::lock_guard lock(mu_);
      ++accepts_;
    }
    changed_.notify_all();
    std::uint64_t id = ++next_conn_;
    if (options_.tls) {
      net::co_spawn(ioc_, serve(beast::ssl_stream<beast::tcp_stream>(std::move(socket), tls_), id),
                    report);
    } else {
      net::co_spawn(ioc_, serve(beast::tcp_stream(std::move(socket)), id), report);
    }
  }
}

template <class Stream>
net::awaitable<void> MockVenue::Server::serve(Stream stream, std::uint64_t id) {
  net::steady_timer timer(ioc_);
  Conn conn{id, [&] {
              beast::error_code ec;
              beast::get_lowest_layer(stream).socket().close(ec);
              timer.cancel();
            }};
  Live live(*this, conn);
  if (stopping_) co_return;
  if (options_.silent) co_return co_await idle(beast::get_lowest_layer(stream));

  if constexpr (kTls<Stream>) {
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, step);
    if (ec) co_return;
  }

  beast::flat_buffer buffer;
  bool we_close = false;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    auto [head, head_n] = co_await http::async_read_header(stream, buffer, parser, step);
    if (head) break;  // the client closed, or sent garbage: either way the connection is over
    // curl holds a large POST body back for a second unless it hears 100 Continue.
    if (iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
      auto [wrote, wrote_n] = co_await http::async_write(stream, go_on, step);
      if (wrote) break;
    }
    auto [read, read_n] = co_await http::async_read(stream, buffer, parser, step);
    if (read) break;
    http::request<http::string_body> req = parser.release();
    Request request = make_request(req, id);
    record(request);

    Reply reply;
    if (websocket::is_upgrade(req)) {
      if (std::optional<WsScript> script = ws_script(request.path)) {
        co_await serve_ws(std::move(stream), conn, std::move(req), std::move(request.path),
                          std::move(*script));
        co_return;
      }
      reply = not_scripted();
    } else {
      reply = reply_for(request);
    }
    if (reply.silent) co_return co_await idle(beast::get_lowest_layer(stream));
    if (reply.delay_ms > 0 && !stopping_) {
      timer.expires_after(std::chrono::milliseconds(reply.delay_ms));
      co_await timer.async_wait(step);
    }
    if (stopping_) co_return;

    http::response<http::string_body> res;
    res.version(req.version());
    res.result(static_cast<unsigned>(reply.status));
    if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
    for (const auto& [name, value] : reply.headers) res.insert(name, value);
    res.body() = std::move(reply.body);
    res.keep_alive(req.keep_alive() && !reply.close);
    res.prepare_payload();
    auto [wrote, wrote_n] = co_await http::async_write(stream, res, step);
    if (wrote) break;
    if (!res.keep_alive()) {
      we_close = true;
      break;
    }
  }

  if (!we_close) co_return;
  // Say goodbye properly, so the client sees a clean end rather than a reset
  // or a truncated TLS stream.
  if constexpr (kTls<Stream>) {
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(1));
    co_await stream.async_shutdown(step);
  } else {
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
}

template <class Stream>
net::awaitable<void> MockVenue::Server::serve_ws(Stream stream, Conn& conn,
                                                 http::request<http::string_body> req,
                                                 std::string path, WsScript script) {
  auto session = std::make_shared<WsSession<Stream>>(std::move(stream), script.binary);
  conn.shut = [session] { session->drop(); };
  // Listed before the handshake answer goes out: a test that pushes the moment
  // its client is connected must not find the socket missing.
  OpenWs listed(*this, path, session.get());

  websocket::permessage_deflate deflate;
  deflate.server_enable = true;
  session->ws.set_option(deflate);
  auto [accepted] = co_await session->ws.async_accept(req, step);
  if (accepted) co_return;
  {
    std::lock_guard lock(mu_);
    ++ws_opens_[path];
  }
  changed_.notify_all();
  session->open(script.on_open, script.close_after_open);

  beast::flat_buffer frame;
  for (;;) {
    auto [read, n] = co_await session->ws.async_read(frame, step);
    if (read) co_return;  // closed by either side, or dropped
    std::string msg = beast::buffers_to_string(frame.data());
    frame.consume(frame.size());
    {
      std::lock_guard lock(mu_);
      received_[path].push_back(msg);
    }
    changed_.notify_all();
    if (!script.on_message) continue;
    try {
      for (std::string& reply : script.on_message(msg)) session->send(std::move(reply));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "mock venue: on_message for %s threw: %s\n", path.c_str(), e.what());
    }
  }
}

MockVenue::MockVenue() : MockVenue(Options{}) {}
MockVenue::MockVenue(Options options) : server_(std::make_unique<Server>(options)) {}
MockVenue::~MockVenue() = default;

std::uint16_t MockVenue::port() const { return server_->port_; }

std::string MockVenue::http_base() const {
  return (server_->options_.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

std::string MockVenue::ws_base() const {
  return (server_->options_.tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port());
}

std::string MockVenue::cert_file() const { return server_->cert_path_; }

void MockVenue::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), std::vector<Reply>{std::move(reply)});
}

void MockVenue::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(server_->mu_);
  server_->routes_[{std::move(method), std::move(path)}] = Server::Route{{}, 0, std::move(handler)};
}

void MockVenue::on(std::string method, std::string path, std::vector<Reply> queue) {
  if (queue.empty()) queue.push_back(not_scripted());
  std::lock_guard lock(server_->mu_);
  server_->routes_[{std::move(method), std::move(path)}] = Server::Route{std::move(queue), 0, {}};
}

void MockVenue::on_ws(std::string path, WsScript script) {
  std::lock_guard lock(server_->mu_);
  server_->ws_scripts_[std::move(path)] = std::move(script);
}

std::vector<Request> MockVenue::requests() const {
  std::lock_guard lock(server_->mu_);
  return server_->requests_;
}

std::size_t MockVenue::accepts() const {
  std::lock_guard lock(server_->mu_);
  return server_->accepts_;
}

std::vector<std::string> MockVenue::received_ws(const std::string& path) const {
  std::lock_guard lock(server_->mu_);
  auto it = server_->received_.find(path);
  return it == server_->received_.end() ? std::vector<std::string>{} : it->second;
}

bool MockVenue::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  return server_->wait(timeout, [&] { return server_->requests_.size() >= n; });
}

bool MockVenue::wait_for_ws(const std::string& path, std::size_t n,
                            std::chrono::milliseconds timeout) const {
  return server_->wait(timeout, [&] {
    auto it = server_->ws_opens_.find(path);
    return it != server_->ws_opens_.end() && it->second >= n;
  });
}

bool MockVenue::wait_for_received(const std::string& path, std::size_t n,
                                  std::chrono::milliseconds timeout) const {
  return server_->wait(timeout, [&] {
    auto it = server_->received_.find(path);
    return it != server_->received_.end() && it->second.size() >= n;
  });
}

std::size_t MockVenue::push_ws(const std::string& path, std::string frame) {
  return server_->each_ws(path, [&](WsPeer& ws) { ws.send(frame); });
}

std::size_t MockVenue::close_ws(const std::string& path) {
  return server_->each_ws(path, [](WsPeer& ws) { ws.close(); });
}

std::size_t MockVenue::drop_ws(const std::string& path) {
  return server_->each_ws(path, [](WsPeer& ws) { ws.drop(); });
}

}  // namespace mock
