// Inside the mock venue: the server behind MockVenue and the helpers of its
// connections. The connection code is compiled once per stream type, plain
// TCP in mock_venue_plain.cpp and TLS in mock_venue_tls.cpp, so that no single
// file takes minutes to build.
#pragma once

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
#include <boost/asio/write.hpp>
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


namespace mock {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace detail {


inline constexpr auto step = net::as_tuple(net::use_awaitable);

// Order-book snapshots and batch orders run to megabytes; Beast's 1 MB default
// would turn a big test body into a mysterious reset.
inline constexpr std::uint64_t kBodyLimit = 64u << 20;
inline constexpr std::uint32_t kHeaderLimit = 64u << 10;

inline constexpr char kNotScripted[] = R"({"error":"not scripted"})";

inline bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Whatever escapes a connection's coroutine ends that connection only; the line
// on stderr is the test author's clue.
inline void report(std::exception_ptr e) {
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

inline Reply not_scripted() { return Reply{.status = 404, .body = kNotScripted}; }

inline Request make_request(const http::request<http::string_body>& req, std::uint64_t connection) {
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
inline net::awaitable<void> idle(beast::tcp_stream& stream) {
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

  static net::awaitable<void> write_queue(std::shared_ptr<WsSession> self);

  bool binary_;
  std::deque<Out> queue_;
  bool open_ = false;
  bool writing_ = false;
  bool done_ = false;  // closed or failed: later frames are dropped
};

template <class Stream>
net::awaitable<void> WsSession<Stream>::write_queue(std::shared_ptr<WsSession> self) {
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

// The TLS writer is compiled in mock_venue_tls_write.cpp.
extern template net::awaitable<void> WsSession<TlsStream>::write_queue(std::shared_ptr<WsSession<TlsStream>>);

}  // namespace detail

using namespace detail;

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
  net::awaitable<bool> write_pieces(Stream& stream, net::steady_timer& timer, const Reply& reply);
  template <class Stream>
  net::awaitable<void> serve_ws(Stream stream, Conn& conn, http::request<http::string_body> req,
                                std::string path, WsScript script);
  // The read half of an open WebSocket, until it closes. The session, path and
  // script are serve_ws's own, alive while it awaits this.
  template <class Stream>
  net::awaitable<void> read_ws(detail::WsSession<Stream>& session, const std::string& path,
                               const WsScript& script);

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
    if (reply.drop) {
      we_close = true;
      break;
    }
    if (reply.delay_ms > 0 && !stopping_) {
      timer.expires_after(std::chrono::milliseconds(reply.delay_ms));
      co_await timer.async_wait(step);
    }
    if (stopping_) co_return;

    if (!reply.pieces.empty()) {
      if (!co_await write_pieces(stream, timer, reply)) co_return;
      we_close = true;
      break;
    }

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

// The head by hand, then each piece after its pause: Beast would send a
// body whole. False when the client went away or the venue stops.
template <class Stream>
net::awaitable<bool> MockVenue::Server::write_pieces(Stream& stream, net::steady_timer& timer, const Reply& reply) {
  std::size_t total = reply.short_by;
  for (const Reply::Piece& p : reply.pieces) total += p.bytes.size();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(reply.status))) + "\r\n";
  if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!reply.no_length) head += "Content-Length: " + std::to_string(total) + "\r\n";
  head += "Connection: close\r\n\r\n";
  auto [wrote, n] = co_await net::async_write(stream, net::buffer(head), step);
  if (wrote) co_return false;
  for (const Reply::Piece& p : reply.pieces) {
    if (p.delay_ms > 0) {
      timer.expires_after(std::chrono::milliseconds(p.delay_ms));
      co_await timer.async_wait(step);
    }
    if (stopping_) co_return false;
    auto [ec, m] = co_await net::async_write(stream, net::buffer(p.bytes), step);
    if (ec) co_return false;
  }
  co_return true;
}

template <class Stream>
net::awaitable<void> MockVenue::Server::serve_ws(Stream stream, Conn& conn,
                                                 http::request<http::string_body> req,
                                                 std::string path, WsScript script) {
  auto session = std::make_shared<detail::WsSession<Stream>>(std::move(stream), script.binary);
  // Where a venue that stopped reading waits until its socket is shut.
  struct Deaf {
    net::steady_timer timer;
    bool shut = false;
  };
  auto deaf = std::make_shared<Deaf>(Deaf{net::steady_timer(co_await net::this_coro::executor,
                                                            net::steady_timer::time_point::max())});
  conn.shut = [session, deaf] {
    session->drop();
    deaf->shut = true;
    deaf->timer.cancel();
  };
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
  if (!script.deaf) co_await read_ws(*session, path, script);
  // Shut already (the wait would miss the cancel): over.
  if ((script.deaf || script.read_limit) && !deaf->shut) (void)co_await deaf->timer.async_wait(step);
}

template <class Stream>
net::awaitable<void> MockVenue::Server::read_ws(detail::WsSession<Stream>& session, const std::string& path,
                                                const WsScript& script) {
  beast::flat_buffer frame;
  for (;;) {
    if (script.read_limit) {
      std::lock_guard lock(mu_);
      if (received_[path].size() >= script.read_limit) co_return;
    }
    auto [read, n] = co_await session.ws.async_read(frame, step);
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
      for (std::string& reply : script.on_message(msg)) session.send(std::move(reply));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "mock venue: on_message for %s threw: %s\n", path.c_str(), e.what());
    }
  }
}

// Each stream type's connection code lives in its own file.
extern template net::awaitable<void> MockVenue::Server::serve<beast::tcp_stream>(beast::tcp_stream, std::uint64_t);
extern template net::awaitable<void> MockVenue::Server::serve<TlsStream>(TlsStream, std::uint64_t);
extern template net::awaitable<void> MockVenue::Server::serve_ws<TlsStream>(TlsStream, Conn&,
                                                                         http::request<http::string_body>,
                                                                         std::string, WsScript);
extern template net::awaitable<void> MockVenue::Server::read_ws<TlsStream>(detail::WsSession<TlsStream>&,
                                                                        const std::string&, const WsScript&);

}  // namespace mock
