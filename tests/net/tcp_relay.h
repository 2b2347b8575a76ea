// TcpRelay: a loopback TCP relay between a client and a server port that can
// go silent, as a dead link on the way to a venue does: the connections stay
// open at both ends, but nothing more passes either way. Connections made
// after the silence pass again, so a client's reconnect works.
//
// Threads: the relay runs its own io_context on its own thread, started by
// the constructor and joined by the destructor. silence() and the counters may
// be called from any thread.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

namespace net = boost::asio;
using tcp = net::ip::tcp;

class TcpRelay {
 public:
  explicit TcpRelay(std::uint16_t target_port)
      : target_(net::ip::make_address("127.0.0.1"), target_port),
        acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    net::co_spawn(io_, accept_loop(), net::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TcpRelay() {
    net::post(io_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
      for (const std::weak_ptr<Link>& w : links_) {
        if (std::shared_ptr<Link> l = w.lock()) l->close();
      }
      io_.stop();
    });
    thread_.join();
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string ws_base() const { return "ws://127.0.0.1:" + std::to_string(port()); }

  // The connections open now pass nothing more, either way; what arrives on
  // them is read and dropped. Later connections are relayed.
  void silence() {
    std::atomic<bool> done{false};
    net::post(io_, [this, &done] {
      for (const std::weak_ptr<Link>& w : links_) {
        if (std::shared_ptr<Link> l = w.lock()) l->silent = true;
      }
      done = true;
    });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::size_t accepts() const { return accepts_.load(); }

 private:
  struct Link {
    explicit Link(net::io_context& io) : down(io), up(io) {}
    void close() {
      boost::system::error_code ec;
      down.close(ec);
      up.close(ec);
    }
    tcp::socket down;  // the client's side
    tcp::socket up;    // the server's side
    bool silent = false;
  };

  net::awaitable<void> accept_loop() {
    for (;;) {
      auto link = std::make_shared<Link>(io_);
      auto [ec] = co_await acceptor_.async_accept(link->down, net::as_tuple(net::use_awaitable));
      if (ec) co_return;
      auto [up_ec] = co_await link->up.async_connect(target_, net::as_tuple(net::use_awaitable));
      if (up_ec) {
        link->close();
        continue;
      }
      links_.push_back(link);
      ++accepts_;
      net::co_spawn(io_, pump(link, true), net::detached);
      net::co_spawn(io_, pump(link, false), net::detached);
    }
  }

  static net::awaitable<void> pump(std::shared_ptr<Link> link, bool downstream) {
    tcp::socket& from = downstream ? link->up : link->down;
    tcp::socket& to = downstream ? link->down : link->up;
    std::array<char, 16384> buf;
    for (;;) {
      auto [ec, n] = co_await from.async_read_some(net::buffer(buf), net::as_tuple(net::use_awaitable));
      if (ec) break;
      if (link->silent) continue;
      auto [wec, w] = co_await net::async_write(to, net::buffer(buf.data(), n), net::as_tuple(net::use_awaitable));
      if (wec) break;
    }
    // Without silence an end passes through; a silent link keeps the other
    // side open, as a dead path does.
    if (!link->silent) link->close();
  }

  net::io_context io_;
  tcp::endpoint target_;
  tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<Link>> links_;  // the io thread only
  std::atomic<std::size_t> accepts_{0};
  std::thread thread_;
};

}  // namespace relaytest
