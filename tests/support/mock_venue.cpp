#include "support/mock_venue.h"

#include "support/mock_venue_server.h"
#include "support/test_cert.h"

namespace mock {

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

bool MockVenue::wait_for_accepts(std::size_t n, std::chrono::milliseconds timeout) const {
  return server_->wait(timeout, [&] { return server_->accepts_ >= n; });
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
