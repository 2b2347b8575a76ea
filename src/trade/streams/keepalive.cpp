// The keep-alive frame of every venue's private stream.
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"
#include "trade/streams/venue_stream.h"

#include <boost/json.hpp>

#include <cmath>
#include <string>

namespace {

// Chooses the frame that keeps a venue's private stream open and the interval that goes with it.
// send_stream_keepalive maps the venue id to a Venue, and one switch then gives a JSON frame, a
// plain text or nothing. No state is kept between calls, so frames that hold a time take it from
// the now_ms of that call.
std::optional<StreamKeepAlive> frame_of(json::object o, std::uint64_t interval) {
  return StreamKeepAlive{write_json(json::value(std::move(o))), interval};
}

std::optional<StreamKeepAlive> plain(std::string_view text, std::uint64_t interval) {
  return StreamKeepAlive{std::string(text), interval};
}

}  // namespace

std::optional<StreamKeepAlive> send_stream_keepalive(std::string_view venue_id, std::int64_t now_ms) {
  // Whole seconds, cut down: 20999 ms gives 20. Gate and Bitunix take this value, while ApeX takes
  // the milliseconds.
  const std::int64_t s = now_ms / 1000;
  const std::optional<Venue> venue = venue_from_id(venue_id);
  // An unknown id ends like a venue that needs no frame: the caller gets nullopt and cannot tell
  // the two apart.
  if (!venue) return std::nullopt;
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a newly added venue that has no case here.
  switch (*venue) {
    case Venue::xt_usdt:
    case Venue::xt_spot:
      // These venues take the bare word ping, not a JSON text, so it must not go through frame_of,
      // which would write an object.
      return plain("ping", 20);
    case Venue::okx_swap:
    case Venue::okx_spot:
    case Venue::bitget_usdt:
    case Venue::bitget_spot:
    case Venue::blofin_usdt:
      return plain("ping", 25);
    case Venue::gate_usdt:
      return frame_of({{"channel", "futures.ping"}, {"time", s}}, 20);
    case Venue::gate_spot:
      return frame_of({{"channel", "spot.ping"}, {"time", s}}, 20);
    case Venue::apex_usdt:
      // ApeX gets the time as a string inside an array: at 20999 ms, args is ["20999"].
      return frame_of({{"args", json::array{json::string(std::to_string(now_ms))}}, {"op", "ping"}}, 15);
    case Venue::mexc_usdt:
      return frame_of({{"method", "ping"}}, 20);
    case Venue::coinw_usdt:
    case Venue::coinw_spot:
      return frame_of({{"event", "ping"}}, 20);
    case Venue::kucoin_spot:
    case Venue::kucoin_usdt:
      // 18 is also the default in kucoin.cpp, where the set-up prefers the period named in the
      // bullet reply.
      return frame_of({{"id", "ping"}, {"type", "ping"}}, 18);
    case Venue::phemex_usdt:
    case Venue::phemex_spot:
      return frame_of({{"id", 0}, {"method", "server.ping"}, {"params", json::array{}}}, 20);
    case Venue::kraken_perp:
      // Kraken Futures keeps a connection by its heartbeat feed, not a ping.
      return frame_of({{"event", "subscribe"}, {"feed", "heartbeat"}}, 50);
    case Venue::kraken_spot:
      return frame_of({{"method", "ping"}}, 30);
    case Venue::hyperliquid:
    case Venue::hl_spot:
      return frame_of({{"method", "ping"}}, 30);
    case Venue::orangex_usdt:
      return frame_of({{"id", 0}, {"jsonrpc", "2.0"}, {"method", "/public/ping"}, {"params", json::object{}}}, 20);
    case Venue::lighter_perp:
      return frame_of({{"type", "ping"}}, 30);
    case Venue::bitunix_usdt:
      return frame_of({{"op", "ping"}, {"ping", s}}, 20);
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot:
      return frame_of({{"id", 0}, {"method", "ping"}, {"params", json::array{}}}, 25);
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot:
      return frame_of({{"event", "ping"}}, 30);
    // No frame is sent for these venues. HTX is among them because its server does the pinging and
    // read_htx_message replies.
    case Venue::binance_usdm:
    case Venue::binance_coinm:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::aster_usdm:
    case Venue::aster_spot:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    case Venue::mexc_spot:
    case Venue::bingx_swap:
    case Venue::bingx_spot:
    case Venue::cdc_perp:
    case Venue::cdc_spot:
    case Venue::htx_linear:
    case Venue::htx_spot:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::bitunix_spot:
    case Venue::weex_usdt:
    case Venue::weex_spot:
    case Venue::lbank_usdt:
    case Venue::lbank_spot:
    case Venue::ourbit_usdt:
    case Venue::ourbit_spot:
    case Venue::edgex_perp:
    case Venue::grvt_perp:
    case Venue::borvex:
      return std::nullopt;
  }
  // Reached only if the value matches no enumerator listed above; it also gives every path a
  // return.
  return std::nullopt;
}
