// MockVenue: a loopback stand-in for an exchange. One HTTP/1.1 + WebSocket
// server on 127.0.0.1 with an ephemeral port, plain or TLS, that answers what
// the test scripted and records what the client sent.
//
// Threads: the server runs its own io_context on its own thread, started by the
// constructor and joined by the destructor, which also closes every connection
// still open. Every public method may be called from any thread while the
// server runs. Handlers (Reply and WsScript callbacks) run on the server thread:
// they may call the recording methods, but must not block.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mock {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the client sent it: HTTP requests and WebSocket upgrades alike.
struct Request {
  std::string method;
  std::string target;  // path and query, as on the request line
  std::string path;
  std::string query;  // the text after '?', still percent-encoded
  Headers headers;    // in the order and letter case sent
  std::string body;
  std::uint64_t connection = 0;  // 1 for the first TCP accept, 2 for the next...

  // First value of a header, names compared without case; "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  // Members without a default of their own get `{}`: g++ 12 warns about every
  // member a designated initializer leaves out unless it has one.
  std::string body{};
  Headers headers{};  // added after Content-Type, duplicates kept (Set-Cookie)
  std::string content_type = "application/json";  // "" sends none
  int delay_ms = 0;     // wait before answering, to provoke client time-outs
  bool close = false;   // answer with Connection: close, then close the socket
  bool silent = false;  // record the request, never answer, keep the socket open
  // Record the request, then close the connection without a byte of reply:
  // a venue that read the request and went away.
  bool drop = false;

  // A body sent in timed pieces (a slow or stalling server): each piece
  // after its pause, `body` ignored, the connection closed after the last.
  // Content-Length announces the pieces' total plus `short_by` (a body cut
  // short), or nothing with `no_length` (the body ends with the connection).
  struct Piece {
    int delay_ms = 0;
    std::string bytes{};
  };
  std::vector<Piece> pieces{};
  std::size_t short_by = 0;
  bool no_length = false;
};

using Handler = std::function<Reply(const Request&)>;

struct WsScript {
  std::vector<std::string> on_open{};  // frames sent right after the handshake
  // Replies to each received frame, sent in order.
  std::function<std::vector<std::string>(const std::string& msg)> on_message{};
  bool close_after_open = false;  // a normal close frame after on_open
  bool binary = false;            // send binary frames instead of text
  // Once the path has received this many frames, the venue reads nothing
  // more but keeps the socket open (a peer that stopped reading); 0: reads
  // to the end.
  std::size_t read_limit = 0;
  bool deaf = false;  // reads nothing at all (read_limit 0 aside)
};

struct Options {
  bool tls = false;
  // TLS (implied) with a certificate for "wrong.example": the chain is trusted
  // through cert_file(), the host name is not.
  bool wrong_name = false;
  // Accept TCP, then read nothing and answer nothing (not even a TLS handshake).
  bool silent = false;
};

class MockVenue {
 public:
  // Throws std::runtime_error when the venue cannot be set up (no port, no
  // certificate): a test without its venue should fail at the line that made it.
  MockVenue();
  explicit MockVenue(Options options);
  ~MockVenue();
  MockVenue(const MockVenue&) = delete;
  MockVenue& operator=(const MockVenue&) = delete;

  std::uint16_t port() const;
  std::string http_base() const;  // "http://127.0.0.1:PORT", https with TLS
  std::string ws_base() const;    // "ws://127.0.0.1:PORT", wss with TLS
  // PEM of the self-signed certificate the server presents, for the client to
  // trust (curl CAINFO, ssl::context::load_verify_file); "" without TLS.
  std::string cert_file() const;

  // Scripts for `method path` (path without the query; replaces an earlier
  // script). The queue form answers successive requests with successive
  // replies and repeats the last. Unscripted paths get 404 {"error":"not scripted"}.
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, std::vector<Reply> queue);

  // WebSocket upgrades to `path` (query ignored) are accepted with this
  // script, permessage-deflate offered; upgrades elsewhere get the 404.
  void on_ws(std::string path, WsScript script);

  std::vector<Request> requests() const;
  std::size_t accepts() const;  // TCP connections accepted so far
  // Frames received on every WebSocket to `path`, in arrival order.
  std::vector<std::string> received_ws(const std::string& path) const;

  // Waits until that many TCP accepts, requests, WebSocket opens on `path`, or
  // frames received on `path` have been seen since start; false on time-out.
  // A client's connect can end before the mock's accept has run: count
  // connections with wait_for_accepts, not accepts() alone.
  bool wait_for_accepts(std::size_t n, std::chrono::milliseconds timeout) const;
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  bool wait_for_ws(const std::string& path, std::size_t n,
                   std::chrono::milliseconds timeout) const;
  bool wait_for_received(const std::string& path, std::size_t n,
                         std::chrono::milliseconds timeout) const;

  // To every WebSocket open on `path`, after its on_open frames; returns how
  // many sockets it reached. close_ws sends a normal close frame; drop_ws cuts
  // the TCP connection without one, as a failing venue does.
  std::size_t push_ws(const std::string& path, std::string frame);
  std::size_t close_ws(const std::string& path);
  std::size_t drop_ws(const std::string& path);

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace mock
