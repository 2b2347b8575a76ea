#include "venues/streams/bitget.h"

#include "book/stream_fields.h"
#include "net/http_client.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "venues/public_request.h"
#include "venues/streams/stream_apply.h"
#include "venues/streams/stream_runner.h"

#include <boost/json.hpp>

#include <cmath>
#include <functional>
#include <mutex>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Hosts are settings; the paths are Bitget's own.
constexpr std::string_view kBitgetPublicWs = "wss://ws.bitget.com/v2/ws/public";
constexpr std::string_view kBitgetRest = "https://api.bitget.com";

// A ticker book older than this no longer stands in for a failed REST poll.
constexpr auto kTickerBookFresh = 10s;

json::object channel_arg(std::string_view channel, std::string_view symbol, std::string_view inst_type) {
  return json::object{{"channel", channel}, {"instId", symbol}, {"instType", inst_type}};
}

// The book and the trades; bitget_spot also takes the ticker, whose best
// bid and ask are the last resort when neither depth source delivers.
std::string subscribe_text(bool spot, std::string_view symbol) {
  const std::string_view inst_type = spot ? "SPOT" : "USDT-FUTURES";
  json::array args;
  args.push_back(channel_arg("books", symbol, inst_type));
  args.push_back(channel_arg("trade", symbol, inst_type));
  if (spot) args.push_back(channel_arg("ticker", symbol, "SPOT"));
  return write_json(json::object{{"args", std::move(args)}, {"op", "subscribe"}});
}

constexpr TradeRowFields kTradeFields{"ts", "price", "size", "side", "buy"};

// The levels sit in the first element of "data"; a push without one (the
// subscription answer) applies nothing.
void apply_books(const json::value& message, const json::value* data, OrderBook& book) {
  const json::array* rows = data ? data->if_array() : nullptr;
  if (!rows || rows->empty() || !rows->front().is_object()) return;
  const json::value& levels = rows->front();
  const bool snapshot = json_text_view(json_member(message, "action")) == "snapshot";
  apply_book_sides(book, json_member(levels, "bids"), json_member(levels, "asks"), snapshot);
}

// The best of one side of a REST reply as given, before anything is applied:
// bids highest, asks lowest. None for a side without a readable level.
std::optional<std::int64_t> best_of(const json::array& rows, bool bids) {
  std::optional<std::int64_t> best;
  for (const json::value& row : rows) {
    std::optional<BookLevel> level = parse_trade_or_level(row);
    if (!level) continue;
    if (!best || (bids ? level->price_e8 > *best : level->price_e8 < *best)) best = level->price_e8;
  }
  return best;
}

// bitget_spot: the REST order book every 2 seconds while the stream's depth
// is not live. The first poll comes one period after the start. One client
// for the whole feed, so the polls share its connections.
net::awaitable<void> poll_bitget_spot_book(std::shared_ptr<FeedControl> control, std::string symbol, BookHandle book) {
  // The period counts in plan seconds, like the stream's ping period, so
  // tests can shorten it.
  const std::chrono::milliseconds period = control->options().plan_second * 2;
  std::string url = std::string(kBitgetRest) + "/api/v3/market/orderbook?category=SPOT&symbol=" +
                    percent_encode(symbol) + "&limit=100";
  PreparedRequest poll = fetch_public_json("bitget_spot", std::move(url));
  for (;;) {
    bool more = co_await control->pause(period);
    if (!more) co_return;
    bool depth_live = false;
    {
      std::lock_guard lock(book->mutex);
      depth_live = book->book.ws_depth_live;
    }
    if (depth_live) continue;
    HttpRequest request = poll.request;
    Result<json::value> reply = co_await get_json(*poll.client, std::move(request));
    if (control->stopped()) co_return;
    // A failed request or body reaches the book as null: the book then
    // says it is unavailable.
    json::value body = reply ? std::move(reply).value() : json::value(nullptr);
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) co_return;
    apply_bitget_rest_book(book->book, body);
  }
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_bitget_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  plan.url = std::string(kBitgetPublicWs);
  plan.messages.push_back(subscribe_text(venue == "bitget_spot", symbol));
  plan.ping_text = "ping";
  plan.ping_secs = 25;
  co_return plan;
}

std::optional<std::string> apply_bitget_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                std::int64_t now) {
  (void)venue;  // both ids read alike
  const json::value* arg = json_member(message, "arg");
  const json::value* channel = arg ? json_member(*arg, "channel") : nullptr;
  const std::string_view name = json_text_view(channel);
  // Only the two channels of five letters are read; "books5" and the
  // ticker are not.
  if (!channel || !channel->is_string() || name.size() != 5) return std::nullopt;
  const json::value* data = json_member(message, "data");
  if (name == "trade") {
    apply_trade_rows(book, data, kTradeFields, now);
  } else if (name == "books") {
    apply_books(message, data, book);
  }
  return std::nullopt;
}

std::optional<BookLevel> read_ticker_level(const json::value& object, std::string_view price_key_name,
                                           std::string_view size_key_name) {
  // Unreadable fields read as 0 and so fail the test too.
  const double price = json_f64(json_member(object, price_key_name));
  const double size = json_f64(json_member(object, size_key_name));
  if (!std::isfinite(price) || !std::isfinite(size) || !(price > 0) || !(size > 0)) return std::nullopt;
  return BookLevel{price_key(price), size};
}

void apply_book_ticker(OrderBook& book, const json::value* data) {
  if (!data) return;
  // A live depth source outranks the ticker: the stream's depth always, a
  // REST book while it keeps the column connected.
  if (book.ws_depth_live || (book.connected && !book.top_of_book_only)) return;
  std::optional<BookLevel> bid = read_ticker_level(*data, "bidPr", "bidSz");
  std::optional<BookLevel> ask = read_ticker_level(*data, "askPr", "askSz");
  if (!bid && !ask) return;
  book.bids.clear();
  book.asks.clear();
  if (bid) book.bids.set(bid->price_e8, bid->qty);
  if (ask) book.asks.set(ask->price_e8, ask->qty);
  book.book_updated_at = Clock::now();
  book.top_of_book_only = true;
  book.rest_book_unavailable = false;
  book.connected = true;
}

void apply_bitget_rest_book(OrderBook& book, const json::value& reply) {
  if (book.ws_depth_live) return;
  const json::value* data = json_member(reply, "data");
  const json::value* b = data ? json_member(*data, "b") : nullptr;
  const json::value* a = data ? json_member(*data, "a") : nullptr;
  bool usable = json_text_view(json_member(reply, "code")) == "00000" && b && a && b->is_array() && a->is_array();
  // A crossed reply is no book: it would be shown live with a bid above the
  // ask. It counts as a failed poll and the book stays as it was.
  if (usable) {
    std::optional<std::int64_t> best_bid = best_of(b->as_array(), true);
    std::optional<std::int64_t> best_ask = best_of(a->as_array(), false);
    if (best_bid && best_ask && *best_bid >= *best_ask) usable = false;
  }
  if (usable) {
    apply_book_sides(book, b, a, true);
    book.book_updated_at = Clock::now();
    book.top_of_book_only = false;
    book.rest_book_unavailable = false;
    book.connected = true;
    return;
  }
  // A young ticker book keeps the column alive through a failed poll; a
  // missing age counts as young.
  if (book.top_of_book_only && book.connected &&
      (!book.book_updated_at || Clock::now() - *book.book_updated_at < kTickerBookFresh))
    return;
  book.rest_book_unavailable = true;
  book.connected = false;
}

net::awaitable<void> run_bitget_spot_feed(std::shared_ptr<FeedControl> control, std::string symbol, BookHandle book) {
  control->spawn(poll_bitget_spot_book(control, symbol, book));
  std::string prefix = "bitget_spot feed " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [control, symbol, book] {
    return run_venue_stream(control, "bitget_spot", symbol, book);
  };
  // A book the REST poll alone is feeding stays live when the stream fails;
  // one the stream's depth or ticker fed goes offline until the poll or the
  // next connection takes over.
  std::function<void()> on_failure = [control, book] {
    std::unique_lock lock = control->lock_book(*book);
    if (lock && (book->book.ws_depth_live || book->book.top_of_book_only)) {
      book->book.connected = false;
      book->book.ws_depth_live = false;
    }
  };
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}
