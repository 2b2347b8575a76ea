#include "venues/streams/binance.h"

#include "book/feed_control.h"
#include "book/stream_fields.h"
#include "net/http_client.h"
#include "net/ws.h"
#include "shell/text.h"
#include "venues/binance_family.h"

#include <boost/json/value.hpp>

#include <functional>
#include <mutex>
#include <utility>

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The event of a combined-stream message: {"stream":..,"data":{..}}.
const json::object* event_of(const json::value& message) {
  const json::value* data = json_member(message, "data");
  return data ? data->if_object() : nullptr;
}

}  // namespace

double coinm_contract_usd(std::string_view symbol) {
  return symbol.size() >= 6 && symbol.starts_with("BTCUSD") ? 100.0 : 10.0;
}

std::string binance_depth_url(const BinanceFamilyVenue& venue, std::string_view symbol) {
  return std::string(venue.depth_stream_base) + percent_encode(lower(symbol)) + "@depth@100ms";
}

std::string binance_snapshot_url(const BinanceFamilyVenue& venue, std::string_view symbol) {
  return std::string(venue.rest_base) + std::string(venue.depth_path) + "?symbol=" + percent_encode(symbol) +
         "&limit=1000";
}

std::string binance_trade_url(const BinanceFamilyVenue& venue, std::string_view symbol) {
  std::string s = percent_encode(lower(symbol));
  std::string url = std::string(venue.trade_stream_base) + s + "@aggTrade";
  if (!venue.spot) url += "/" + s + "@markPrice@1s";
  return url;
}

// ---------------------------------------------------------------- depth

BinanceDepthReader::BinanceDepthReader(const BinanceFamilyVenue& venue, std::string_view symbol)
    : venue_(venue), contract_usd_(coinm_contract_usd(symbol)) {
  levels_.reserve(64);
}

std::span<const BookLevel> BinanceDepthReader::coins(std::span<const BookLevel> levels) {
  if (!venue_.coin_margined) return levels;
  // COIN-M quantities are contracts of a fixed USD value: coins = USD / price.
  if (levels.data() != levels_.data()) levels_.assign(levels.begin(), levels.end());
  for (BookLevel& l : levels_) {
    l.qty = l.price_e8 < 1 ? 0.0 : l.qty * contract_usd_ * 1e8 / static_cast<double>(l.price_e8);
  }
  return levels_;
}

void BinanceDepthReader::read_side(const json::value* side) {
  if (side) {
    levels_from_json(*side, levels_);
  } else {
    levels_.clear();
  }
}

Result<> BinanceDepthReader::apply_snapshot(const json::value& body, OrderBook& book) {
  std::optional<std::uint64_t> last = json_unsigned(json_member(body, "lastUpdateId"));
  if (!last) return Error{"depth snapshot without lastUpdateId"};
  read_side(json_member(body, "bids"));
  ::apply_snapshot(book.bids, coins(levels_));
  read_side(json_member(body, "asks"));
  ::apply_snapshot(book.asks, coins(levels_));
  sync_ = BinanceDepthSync{.last_update_id = *last, .synced = false, .prev_u = 0};
  if (std::optional<std::string> bad = guard_book(book)) return Error{*bad};
  book.connected = true;
  return {};
}

Result<> BinanceDepthReader::apply(OrderBook& book) {
  const DepthFrame& event = frames_.frame();
  if (!event.event || !event.depth_update) return {};
  // Ids of any other kind than an unsigned integer count as 0.
  const std::uint64_t first = event.first_id.value_or(0);
  const std::uint64_t final_id = event.final_id.value_or(0);
  const std::uint64_t prev = event.prev_id.value_or(0);
  // Futures events name the update before them in "pu". An event without the
  // member at all (Aster spot copies Binance spot, which never sends it) is
  // chained by U like spot; otherwise such a venue would resync on every
  // second event for ever.
  const bool chain_by_prev = venue_.uses_prev_update_id && event.has_prev;

  // A book that lost an update goes offline under the same lock, so the
  // screen never sees it online in between.
  auto refuse = [&](const char* why) {
    book.connected = false;
    return Error{why};
  };
  // Events the snapshot already holds; the one ending exactly at it is kept.
  if (final_id < sync_.last_update_id) return {};
  if (!sync_.synced) {
    if (first > sync_.last_update_id + 1) return refuse("depth gap after snapshot, resync");
  } else if (chain_by_prev ? prev != sync_.prev_u : first != sync_.prev_u + 1) {
    return refuse("depth sequence broken, resync");
  }
  sync_.synced = true;
  sync_.prev_u = final_id;
  apply_delta(book.bids, coins(event.bids));
  apply_delta(book.asks, coins(event.asks));
  if (std::optional<std::string> bad = guard_book(book)) return Error{*bad};
  return {};
}

Result<> BinanceDepthReader::apply_frame(std::string_view frame, OrderBook& book) {
  if (Result<> r = read(frame); !r) return r;
  return apply(book);
}

// ---------------------------------------------------------------- trades

BinanceTradeReader::BinanceTradeReader(const BinanceFamilyVenue& venue, std::string_view symbol)
    : coin_margined_(venue.coin_margined), contract_usd_(coinm_contract_usd(symbol)) {}

void BinanceTradeReader::apply_message(const json::value& message, OrderBook& book, std::int64_t now) {
  const json::object* event = event_of(message);
  if (!event) return;
  std::string_view kind = json_text_view(event->if_contains("e"));
  if (kind == "markPriceUpdate") {
    if (std::optional<double> mark = json_decimal_text(event->if_contains("p"))) book.mark_price = *mark;
    return;
  }
  if (kind != "aggTrade") return;
  if (std::optional<std::int64_t> sent = json_time_ms(event->if_contains("E"))) book.feed_lag_ms = now - *sent;
  std::optional<double> price = json_decimal_text(event->if_contains("p"));
  std::optional<double> qty = json_decimal_text(event->if_contains("q"));
  std::optional<std::int64_t> at = json_time_ms(event->if_contains("T"));
  // A trade at no price would put a zero on the tape and in the last price.
  if (!price || !qty || !at || !(*price > 0)) return;
  double coins = coin_margined_ ? *qty * contract_usd_ / *price : *qty;
  const json::value* maker = event->if_contains("m");
  bool seller_took = maker && maker->is_bool() && maker->get_bool();
  push_trade(book, *at, *price, coins, !seller_took);
}

Result<> BinanceTradeReader::apply_frame(std::string_view frame, OrderBook& book, std::int64_t now) {
  Result<const json::value*> parsed = parser_.parse(frame);
  if (!parsed) return Error{parsed.error()};
  apply_message(**parsed, book, now);
  return {};
}

// ---------------------------------------------------------------- tasks

namespace {

void mark_disconnected(const FeedControl& control, SharedBook& shared) {
  std::unique_lock lock = control.lock_book(shared);
  if (lock) shared.book.connected = false;
}

net::awaitable<std::string> depth_attempt(std::shared_ptr<FeedControl> control, const std::string& symbol,
                                          const BinanceFamilyVenue& venue, const BookHandle& book) {
  // 1. The stream first: events that arrive while the snapshot loads wait
  // unread in the connection.
  std::string url = binance_depth_url(venue, symbol);
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, venue.id, std::move(url));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  // 2. The snapshot, through a client of the venue's proxy made for this connection.
  HttpRequest snapshot;
  snapshot.url = binance_snapshot_url(venue, symbol);
  // Named, never a temporary inside the co_await: g++ 12 destroys such
  // temporaries twice.
  PreparedRequest prepared{http_client_for(venue.id), std::move(snapshot)};
  Result<json::value> body = co_await get_json(std::move(prepared));
  if (!body) co_return body.error();
  if (control->stopped()) co_return std::string();

  BinanceDepthReader reader(venue, symbol);
  {
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) co_return std::string("stopped");
    if (Result<> r = reader.apply_snapshot(*body, book->book); !r) co_return r.error();
  }

  // 3. The events, chained on the snapshot.
  std::function<Result<>(std::string_view)> on_text = [&](std::string_view frame) -> Result<> {
    if (Result<> r = reader.read(frame); !r) return r;
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) return Error{"stopped"};
    return reader.apply(book->book);
  };
  co_return co_await read_until_failure(*control, *stream, on_text);
}

net::awaitable<std::string> trade_attempt(std::shared_ptr<FeedControl> control, const std::string& symbol,
                                          const BinanceFamilyVenue& venue, const BookHandle& book) {
  std::string url = binance_trade_url(venue, symbol);
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, venue.id, std::move(url));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);
  BinanceTradeReader reader(venue, symbol);
  std::function<Result<>(std::string_view)> on_text = [&](std::string_view frame) -> Result<> {
    const std::int64_t arrived = now_ms();
    Result<const json::value*> parsed = reader.parse(frame);
    if (!parsed) return Error{parsed.error()};
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) return Error{"stopped"};
    reader.apply_message(**parsed, book->book, arrived);
    return {};
  };
  co_return co_await read_until_failure(*control, *stream, on_text);
}

}  // namespace

net::awaitable<void> run_binance_depth_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                              const BinanceFamilyVenue& venue, BookHandle book) {
  control->spawn(run_binance_trade_stream(control, symbol, venue, book));
  std::string prefix = "binance depth " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [&] { return depth_attempt(control, symbol, venue, book); };
  std::function<void()> on_failure = [&] { mark_disconnected(*control, *book); };
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}

net::awaitable<void> run_binance_trade_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                              const BinanceFamilyVenue& venue, BookHandle book) {
  // The trade task never changes `connected`: the depth task owns it.
  std::string prefix = "binance trades " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [&] { return trade_attempt(control, symbol, venue, book); };
  std::function<void()> on_failure = [] {};
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}
