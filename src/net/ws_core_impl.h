// The bodies of the WebSocket core's members. Included by the one file that
// compiles each stream type (ws_plain.cpp, ws_tls_io.cpp).
#pragma once

#include "net/ws_core.h"

namespace ws_detail {

template <class Next>
net::awaitable<Result<WsMessage>> Core<Next>::read() {
  if (close_seen_) co_return Error{"WebSocket closed"};
  buffer_.consume(buffer_.size());  // the last message's view ends here
  if (buffer_.capacity() > kKeepBuffer) buffer_.shrink_to_fit();
  auto [ec, n] = co_await ws.async_read(buffer_, step);
  if (ec == websocket::error::closed) {
    close_seen_ = true;
    const websocket::close_reason& why = ws.reason();
    close_text_.assign(why.reason.data(), why.reason.size());
    WsMessage msg;
    msg.kind = WsKind::close;
    msg.data = close_text_;
    msg.close_code = why.code == websocket::close_code::none ? 1005 : static_cast<std::uint16_t>(why.code);
    co_return msg;
  }
  if (ec == websocket::error::message_too_big) co_return Error{"message too big"};
  if (ec == beast::error::timeout) {
    websocket::stream_base::timeout limits;
    ws.get_option(limits);
    co_return Error{stopped_responding(limits.idle_timeout)};
  }
  if (ec) co_return Error{ec.message()};
  WsMessage msg;
  msg.kind = ws.got_text() ? WsKind::text : WsKind::binary;
  auto bytes = buffer_.cdata();
  msg.data = std::string_view(static_cast<const char*>(bytes.data()), bytes.size());
  co_return msg;
}

template <class Next>
net::awaitable<Result<>> Core<Next>::write(std::string_view text) {
  ws.text(true);
  auto [ec, n] = co_await ws.async_write(net::buffer(text.data(), text.size()), step);
  if (ec) co_return Error{ec.message()};
  co_return Result<>{};
}

template <class Next>
net::awaitable<Result<>> Core<Next>::ping(std::string_view payload) {
  if (payload.size() > websocket::ping_data::static_capacity) co_return Error{"ping payload longer than 125 bytes"};
  auto [ec] = co_await ws.async_ping(websocket::ping_data(payload.data(), payload.size()), step);
  if (ec) co_return Error{ec.message()};
  co_return Result<>{};
}

template <class Next>
net::awaitable<void> Core<Next>::close() {
  if (!shut_ && ws.is_open()) {
    // A peer that never answers the close (or the TLS goodbye) loses the
    // socket when the guard fires; the close below then ends with an error.
    net::steady_timer guard(strand, kCloseWait);
    guard.async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->shut();
    });
    auto [ec] = co_await ws.async_close(websocket::close_code::normal, step);
    (void)ec;  // closing never fails for the caller
    guard.cancel();
  }
  shut();
}

template <class Next>
void Core<Next>::shut() {
  shut_ = true;
  beast::get_lowest_layer(ws).close();
}

}  // namespace ws_detail
