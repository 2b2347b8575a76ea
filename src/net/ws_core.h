// Inside the WebSocket client: the stream core shared by the plain and the
// TLS stream, and the two openers. Each Beast stream type is compiled apart
// (ws_plain.cpp; ws_tls.cpp and ws_tls_io.cpp), so that no file takes minutes.
#pragma once

#include "net/request_text.h"
#include "net/ws.h"
#include "net/ws_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace beast = boost::beast;

namespace ws_detail {

namespace websocket = beast::websocket;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

inline constexpr auto step = net::as_tuple(net::use_awaitable);
inline constexpr std::string_view kTimedOut = "OKX WebSocket handshake timed out";
inline constexpr auto kCloseWait = std::chrono::seconds(2);
// After one huge message the read buffer gives its memory back instead of
// holding up to 64 MiB for the life of the stream.
inline constexpr std::size_t kKeepBuffer = 4u << 20;

inline bool past(Clock::time_point deadline) { return Clock::now() >= deadline; }

// The stream's state lives in a Core shared with anything posted on its behalf
// (cancel from another thread), so a late handler never sees it destroyed.
// Every operation runs on the core's strand: the runtime has several threads,
// and Beast requires one read and one write in flight to share one.
struct WsCore {
  explicit WsCore(net::any_io_executor s) : strand(std::move(s)) {}
  virtual ~WsCore() = default;
  virtual net::awaitable<Result<WsMessage>> read() = 0;
  virtual net::awaitable<Result<>> write(std::string_view text) = 0;
  virtual net::awaitable<Result<>> ping(std::string_view payload) = 0;
  virtual net::awaitable<void> close() = 0;
  virtual void shut() = 0;

  net::any_io_executor strand;
};

// One WebSocket over the stream type Next. The member bodies are in
// ws_core_impl.h: each stream type is compiled in a file of its own.
template <class Next>
class Core final : public WsCore, public std::enable_shared_from_this<Core<Next>> {
 public:
  template <class... Args>
  Core(net::any_io_executor strand, std::shared_ptr<void> keep, Args&&... args)
      : WsCore(std::move(strand)), keep_(std::move(keep)), ws(std::forward<Args>(args)...) {}

  net::awaitable<Result<WsMessage>> read() override;
  net::awaitable<Result<>> write(std::string_view text) override;
  net::awaitable<Result<>> ping(std::string_view payload) override;
  net::awaitable<void> close() override;
  void shut() override;

 private:
  // What the stream needs alive beside it (the TLS context of a TLS stream;
  // nothing for a plain one).
  std::shared_ptr<void> keep_;

 public:
  websocket::stream<Next> ws;

 private:
  beast::flat_buffer buffer_;
  std::string close_text_;
  bool close_seen_ = false;
  bool shut_ = false;
};

// Options, the upgrade and its failure texts, the same over TCP and TLS.
template <class Next>
net::awaitable<Result<>> upgrade(websocket::stream<Next>& ws, const WsUrl& url, const WsRequest& request,
                                 bool add_user_agent, Clock::time_point deadline) {
  websocket::permessage_deflate deflate;
  deflate.client_enable = true;
  ws.set_option(deflate);
  ws.read_message_max(kWsMaxMessage);
  // The tcp_stream's deadline bounds the handshake; the read deadline starts
  // once it is done.
  websocket::stream_base::timeout none;
  none.handshake_timeout = websocket::stream_base::none();
  none.idle_timeout = websocket::stream_base::none();
  none.keep_alive_pings = false;
  ws.set_option(none);

  bool has_ua = false;
  for (const auto& [name, value] : request.headers) has_ua = has_ua || beast::iequals(name, "User-Agent");
  ws.set_option(websocket::stream_base::decorator(
      [headers = request.headers, ua = add_user_agent && !has_ua](websocket::request_type& req) {
        // A header the caller names replaces Beast's own of that name.
        for (const auto& h : headers) req.erase(h.first);
        for (const auto& [name, value] : headers) req.insert(name, value);
        if (ua) req.set(http::field::user_agent, "Vantrel-Terminal/1.0");
      }));

  // Beast writes host and target as they are: however this URL was made, no
  // line break of it reaches the request head.
  if (!fits_request_line(url.host_header) || !fits_request_line(url.target)) {
    co_return Error{"WebSocket handshake: a space or control character in the host or target"};
  }
  websocket::response_type reply;
  auto [ec] = co_await ws.async_handshake(reply, url.host_header, url.target, step);
  if (ec) {
    if (ec == beast::error::timeout || past(deadline)) co_return Error{std::string(kTimedOut)};
    if (reply.result_int() != 0 && reply.result_int() != 101) {
      co_return Error{fmt::format("WebSocket handshake: HTTP {} {}", reply.result_int(),
                                  std::string_view(reply.reason().data(), reply.reason().size()))};
    }
    co_return Error{"WebSocket handshake: " + ec.message()};
  }
  beast::get_lowest_layer(ws).expires_never();
  if (request.read_deadline > std::chrono::milliseconds(0)) {
    // Beast's idle timer: armed by every read, it sends a ping at half the
    // deadline and, when nothing at all came back by the deadline, closes the
    // socket; the pending read then ends with beast::error::timeout. Any
    // byte received (a pong too) counts.
    websocket::stream_base::timeout idle = none;
    idle.idle_timeout = std::min<Clock::duration>(request.read_deadline, std::chrono::hours(24));
    idle.keep_alive_pings = true;
    ws.set_option(idle);
  }
  co_return Result<>{};
}

// The failure of a read the deadline ended: "WebSocket stopped responding:
// no data for 30 s" (whole seconds), "... for 400 ms" otherwise.
inline std::string stopped_responding(Clock::duration deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
  if (ms % 1000 == 0) return fmt::format("WebSocket stopped responding: no data for {} s", ms / 1000);
  return fmt::format("WebSocket stopped responding: no data for {} ms", ms);
}

// The connected stream `tcp` (its deadline set) made a WebSocket: TLS first
// for a "wss" URL, then the upgrade. The caller runs on `strand` and awaits
// at once, so the references stay valid.
net::awaitable<Result<std::shared_ptr<WsCore>>> open_plain(const net::any_io_executor& strand,
                                                           beast::tcp_stream& tcp, const WsUrl& url,
                                                           const WsRequest& request, bool add_user_agent,
                                                           Clock::time_point deadline);
net::awaitable<Result<std::shared_ptr<WsCore>>> open_tls(const net::any_io_executor& strand,
                                                         beast::tcp_stream& tcp, const WsUrl& url,
                                                         const WsRequest& request, bool add_user_agent,
                                                         Clock::time_point deadline);

}  // namespace ws_detail
