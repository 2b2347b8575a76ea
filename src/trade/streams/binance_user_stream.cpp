/*
 * Turns the private WebSocket events of Binance-family accounts into screen updates, in two
 * separate ways. The futures half requests a listen key, connects to each base that accepts it and
 * merges position and order events straight into the shared lists, then raises the live flag and
 * asks for a refresh. Its readers and its keep-alive loop share one cycle record on a strand, and
 * the loss of one reader restarts all connections with a new key. The spot half chooses a URL and
 * a first frame by venue and treats private events purely as a signal to refresh. Its attempts run
 * under a supervisor, and each returns the reason it ended.
 */
#include "trade/streams/binance_user_stream.h"

#include "trade/session/direct/bybit_client.h"
#include "trade/session/cancelled_orders.h"
#include "trade/session/reply.h"
#include "trade/streams/stream_control.h"
#include "trade/streams/stream_rows.h"
#include "book/feed_control.h"
#include "book/frame_parser.h"
#include "net/ws.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "venues/streams/send_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Bounds how much of a failed reply's body goes into the error text of keep_binance_listen_key.
constexpr std::size_t kKeyErrorChars = 200;
constexpr std::string_view kListenKeyPath = "/fapi/v1/listenKey";
constexpr std::string_view kMexcPing = R"({"method":"PING"})";

// The text of a member, or "" when it is missing or no text.
std::string_view text_of(const json::value& v, std::string_view key) {
  const json::value* m = json_member(v, key);
  const json::string* s = m ? m->if_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

// Adds the quotes and escapes the text, so a key holding a quote or a backslash cannot break the
// hand-written subscribe frame.
std::string json_quoted(std::string_view text) { return json::serialize(json::string_view(text.data(), text.size())); }

// Shared by the futures and spot key requests. A body that does not parse passes its parse error
// on; a missing or non-text member becomes "no listenKey".
Result<std::string> listen_key_of(std::string_view body) {
  Result<json::value> parsed = parse_json_text(body);
  if (!parsed) return Error{parsed.error()};
  const json::value* key = json_member(*parsed, "listenKey");
  if (!key || !key->is_string()) return Error{"no listenKey"};
  return std::string(key->get_string());
}

// The format is translated at run time, so fmt::runtime is needed: the compiler cannot check it. A
// translation must keep the {name} placeholder.
std::string connected_line(std::string_view name) {
  return fmt::format(fmt::runtime(tr("{name}: события аккаунта идут")), fmt::arg("name", name));
}

// ---- Event application ---------------------------------------------------------------

// The time of an event: its transaction time "T", else its event time "E".
std::int64_t event_time(const json::value& event, const json::value* inner) {
  // A time of 0 counts as missing and falls through to the next source. With no inner "T", an
  // event with T=1700 and E=1705 gives 1700; without either "T" it gives 1705.
  if (const std::int64_t t = inner ? row_time_ms(json_member(*inner, "T")) : 0) return t;
  if (const std::int64_t t = row_time_ms(json_member(event, "T"))) return t;
  return row_time_ms(json_member(event, "E"));
}

// Builds one PositionRow per entry of a.P and hands them to apply_position_rows in a single edit.
// All rows carry the event's one time, because the entries' own times are not read.
void apply_account_update(const json::value& event, const AccountStreamContext& ctx, std::string_view venue) {
  const json::value* a = json_member(event, "a");
  const json::value* p = a ? json_member(*a, "P") : nullptr;
  const json::array* list = p ? p->if_array() : nullptr;
  // An event without a position list changes nothing here, though read_binance_events still marks
  // the stream live and asks for a refresh after it.
  if (!list || !ctx.positions) return;
  const std::int64_t time_ms = event_time(event, nullptr);
  // Read before the list is locked: the lock is held for the merge alone.
  std::vector<PositionRow> rows;
  rows.reserve(list->size());
  std::size_t damaged = 0;
  for (const json::value& item : *list) {
    PositionRow row;
    row.symbol = std::string(text_of(item, "s"));
    row.time_ms = time_ms;
    // Hedge mode names the side of the row; a one-way row ("BOTH", none)
    // stands for the whole symbol and its sign gives the side.
    const std::string_view ps = text_of(item, "ps");
    if (ps == "LONG") row.sides = PositionRow::Sides::long_side;
    if (ps == "SHORT") row.sides = PositionRow::Sides::short_side;
    const RowFigure amount = row_figure(item, "pa", FigureForm::text);
    const RowFigure entry = row_figure(item, "ep", FigureForm::text);
    // The amount must be present and readable; the entry price may be missing, but not damaged or
    // below 0. A damaged row is still pushed, flagged, so the merge sees it, and it is counted for
    // the log.
    if (row.symbol.empty() || !amount.ok() || entry.bad() || entry.value < 0) {
      row.damaged = true;
      ++damaged;
    } else if (amount.value != 0) {
      // Only a nonzero amount fills in a position. A row with "pa" of "0" reaches the merge with
      // its symbol, sides and time but no position, which is how a closed one differs from a
      // damaged one.
      Position pos;
      pos.symbol = row.symbol;
      pos.quantity_coins = std::fabs(amount.value);
      pos.available_coins = pos.quantity_coins;
      pos.entry_price = entry.value;
      // The stored quantity is unsigned, so the direction must be kept here. An amount of "-0.5"
      // on a one-way row becomes 0.5 short; on a row marked "LONG" it stays long whatever the
      // sign.
      pos.is_long = row.sides == PositionRow::Sides::both ? amount.value > 0
                                                          : row.sides == PositionRow::Sides::long_side;
      row.position = std::move(pos);
    }
    rows.push_back(std::move(row));
  }
  // The same frame values as for OKX positions in apply.cpp, not those of Bitget, whose message is
  // the connection's whole set: this list may name just some of the positions.
  const PositionFrame frame{ctx.connection, true, false, 0};
  ctx.positions->edit([&](std::vector<Position>& positions) {
    apply_position_rows(positions, ctx.guards->positions, frame, rows);
  });
  // Logged after the edit has returned, so the list's lock is not held while the log is written.
  log_damaged_rows(ctx, venue, damaged);
}

// Members for the id, price, size and filled amount, in the order apply.cpp gives them for the
// other venues.
constexpr OrderRowNames kOrderNames{"i", "p", "q", "z", FigureForm::text, true};

// Applies the single order in "o". Whatever its status, the connection's old entry with that id
// goes; a resting limit order with something left to fill is then added back with its new figures.
void apply_order_update(const json::value& event, const AccountStreamContext& ctx, std::string_view venue) {
  const json::value* o = json_member(event, "o");
  if (!o || !o->is_object() || !ctx.open_orders) return;
  const std::string_view status = text_of(*o, "X");
  // Decides between updating and removing. LIMIT with PARTIALLY_FILLED rests; LIMIT with FILLED,
  // or NEW with another order type, does not, so its entry is removed and none is appended.
  const bool resting = (status == "NEW" || status == "PARTIALLY_FILLED") && text_of(*o, "o") == "LIMIT";
  std::optional<SoundOrder> sound = read_sound_order(*o, kOrderNames, resting);
  // Returns before admit is reached, so a damaged event neither changes the list nor moves the
  // order's event clock.
  if (!sound || text_of(*o, "s").empty()) {
    log_damaged_rows(ctx, venue, 1);
    return;
  }
  OpenOrder order;
  order.id = std::move(sound->id);
  order.symbol = std::string(text_of(*o, "s"));
  order.side = std::string(text_of(*o, "S"));
  order.price = sound->price;
  order.connection = ctx.connection;
  // Left empty for an order that is not resting, since such an order is never appended.
  if (resting) order.quantity = fmt_num(sound->left);
  const std::int64_t time_ms = event_time(event, o);
  // The age check and the list change happen under the same lock. The guards are shared by the
  // connection's stream tasks, so checking outside would let a newer event slip in between and be
  // overwritten by this one.
  ctx.open_orders->edit([&](std::vector<OpenOrder>& orders) {
    if (!ctx.guards->orders.admit(order.id, time_ms)) return;  // a late, older event
    // Computed before the order is moved away, because it still needs order.id. An order cancelled
    // from here may be reported as resting by a push already under way; it is then removed, not
    // shown again.
    const bool keep = resting && sound->left > 0 && !is_order_cancelled(ctx.connection, order.id);
    replace_streamed_order(orders, std::move(order), keep);
  });
}

}  // namespace

// Other kinds are ignored. read_binance_events filters for the same two kinds before calling this,
// so support for a new kind has to be added in both places.
void apply_binance_user_event(const json::value& event, const AccountStreamContext& ctx, std::string_view venue) {
  const std::string_view kind = text_of(event, "e");
  if (kind == "ACCOUNT_UPDATE") apply_account_update(event, ctx, venue);
  else if (kind == "ORDER_TRADE_UPDATE") apply_order_update(event, ctx, venue);
}

// ---- Futures -------------------------------------------------------------------------

net::awaitable<Result<std::string>> keep_binance_listen_key(BinanceClientPtr client, std::string method) {
  // Serves both uses of the key: "POST" to obtain it, "PUT" to extend it. Transport errors, a
  // status outside 200 to 299 and a body without a key all come back as an Error. That text may
  // quote the reply, so the caller hides secrets before logging it.
  HttpRequest request;
  request.method = std::move(method);
  request.url = client->base_url + std::string(kListenKeyPath);
  request.headers.emplace_back(client->key_header, client->api_key);
  Result<HttpResponse> reply = co_await client->transport->send(std::move(request));
  if (!reply) co_return Error{reply.error()};
  if (reply->status < 200 || reply->status > 299)
    co_return Error{fmt::format("HTTP {}: {}", reply->status, truncate_chars(reply->body, kKeyErrorChars))};
  co_return listen_key_of(reply->body);
}

namespace {

// What the readers of one connection cycle share with the task: all on the
// strand, so no lock.
struct BinanceCycle {
  explicit BinanceCycle(const net::any_io_executor& ex) : wake(ex) {}
  net::steady_timer wake;  // the task waits here for the keep-alive or a loss
  bool lost = false;       // a reader ended: every base restarts
  bool over = false;       // the task gave the cycle up: readers apply nothing more
};

// Outlives the single cycles, so a reconnect does not log again. It is held by shared_ptr because
// the spawned readers use it too and may finish after the coroutine that made it.
struct BinanceTask {
  BinanceClientPtr client;
  AccountStreamContext ctx;
  // Set by the first of two lines, "events are flowing" or "stream unavailable"; the other is then
  // not written either.
  bool reported = false;  // one terminal-log line in the task's life
};

// One reader per open base. However its loop ends, it marks the cycle lost and wakes the waiting
// task, which then starts over with a new key.
net::awaitable<void> read_binance_events(std::shared_ptr<FeedControl> control, std::shared_ptr<BinanceCycle> cycle,
                                         std::shared_ptr<WsStream> stream, std::shared_ptr<BinanceTask> task) {
  FrameParser parser;
  for (;;) {
    Result<WsMessage> m = co_await stream->read();
    // The cycle may have been given up while the read was pending; a message that arrives then
    // must not touch the lists or the live flag.
    if (cycle->over || control->stopped()) break;
    // Binance sends only text: a binary or close frame, an error or the end
    // all mean this key's connections start over.
    if (!m || m->kind != WsKind::text) break;
    Result<const json::value*> parsed = parser.parse(m->data);
    // Text that does not parse is skipped and does not cost the connection.
    if (!parsed) continue;
    const json::value& event = **parsed;
    const std::string_view kind = text_of(event, "e");
    // Ending the reader is enough: the task drops every connection of this key and requests
    // another.
    if (kind == "listenKeyExpired") break;
    if (kind != "ACCOUNT_UPDATE" && kind != "ORDER_TRADE_UPDATE") continue;
    if (!task->reported) {
      log_stream_line(task->ctx, connected_line(task->client->display_name));
      task->reported = true;
    }
    apply_binance_user_event(event, task->ctx, task->client->display_name);
    // Raised by a delivered event, not by the connection opening, so a quiet account stays on the
    // periodic refresh until its first event. The lists are already updated when the flag goes up.
    set_stream_live(task->ctx, true);
    request_refresh(task->ctx);
  }
  // The flag is set before the cancel because the task may be busy extending the key, with no wait
  // to cancel; it then sees the flag when it returns to its loop condition.
  cycle->lost = true;
  cycle->wake.cancel();
}

}  // namespace

// Each lap requests a key, opens the bases, starts their readers and stays in the keep-alive loop
// until a loss or a stop. Every pause between laps returns false when the task should end.
net::awaitable<void> run_binance_user_events(std::shared_ptr<FeedControl> control, BinanceClientPtr client,
                                             AccountStreamContext ctx, AccountStreamOptions options) {
  auto task = std::make_shared<BinanceTask>(BinanceTask{client, ctx, false});
  for (;;) {
    if (control->stopped()) break;
    std::string post = "POST";
    Result<std::string> key = co_await keep_binance_listen_key(client, std::move(post));
    if (control->stopped()) break;
    if (!key) {
      // Without a stream the periodic refresh has to take over again, so the flag is lowered
      // before the pause.
      set_stream_live(ctx, false);
      if (!task->reported) {
        // The error can quote the venue's reply, so both credentials are hidden before it reaches
        // the terminal log.
        std::string error = hide_secrets(key.error(), {client->api_key, client->api_secret});
        log_stream_line(ctx, fmt::format(fmt::runtime(tr("{name}: поток событий аккаунта недоступен ({error})")),
                                         fmt::arg("name", client->display_name), fmt::arg("error", error)));
        task->reported = true;
      }
      bool more = co_await control->pause(options.binance_key_retry);
      if (!more) break;
      continue;
    }
    const std::string encoded = percent_encode(*key);

    // Every base that accepts takes part; one that does not is skipped
    // without a word.
    auto cycle = std::make_shared<BinanceCycle>(control->executor());
    std::vector<std::shared_ptr<WsStream>> streams;
    std::vector<std::unique_ptr<FeedControl::StreamHold>> holds;
    for (const std::string& base : client->stream_bases) {
      // Named, never temporaries inside the co_await: g++ 12 destroys such
      // temporaries twice.
      std::string url = base + encoded;
      Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, client->venue_id, std::move(url));
      if (control->stopped()) break;
      if (!opened) continue;
      streams.push_back(*opened);
      holds.push_back(std::make_unique<FeedControl::StreamHold>(control, *opened));
    }
    if (control->stopped()) break;
    // With no base open there is no reader to report a loss, so the lap ends here and the next one
    // begins with a new key.
    if (streams.empty()) {
      set_stream_live(ctx, false);
      bool more = co_await control->pause(options.binance_no_stream);
      if (!more) break;
      continue;
    }
    // Started once all bases have been tried. They share one cycle, so the first reader to end
    // restarts the others as well.
    for (const std::shared_ptr<WsStream>& s : streams) control->spawn(read_binance_events(control, cycle, s, task));

    // The key is extended right after connecting, then every period; the
    // result does not matter: an expired key shows as "listenKeyExpired".
    auto next_put = std::chrono::steady_clock::now();
    while (!cycle->lost && !control->stopped()) {
      if (std::chrono::steady_clock::now() >= next_put) {
        std::string put = "PUT";
        Result<std::string> extended = co_await keep_binance_listen_key(client, std::move(put));
        (void)extended;
        // Counted from the planned time, not from the reply, so slow replies do not shift the
        // schedule: with the default 1500000 ms the key is extended at 0, 25 and 50 minutes. The
        // loop condition is then checked again, which catches a loss that happened during the
        // request.
        next_put += options.binance_keepalive;
        continue;
      }
      // Nothing suspends between the loop condition and this wait, so on the strand a reader
      // cannot cancel unnoticed in between. Expiry and cancel are not told apart: the condition
      // and the clock decide what follows.
      cycle->wake.expires_at(next_put);
      auto [ec] = co_await cycle->wake.async_wait(net::as_tuple(net::use_awaitable));
      (void)ec;
    }
    // Set before the live flag is lowered. The old connections stay held through the pause, and a
    // reader that still received an event would otherwise raise the flag again.
    cycle->over = true;
    set_stream_live(ctx, false);
    if (control->stopped()) break;
    bool more = co_await control->pause(options.binance_loss_pause);
    if (!more) break;
    // The holds go here: every connection of this key closes.
  }
  // Each break of the loop leads here, including a stop during the key request, so the flag is
  // down when the run ends.
  set_stream_live(ctx, false);
}

// The lambda borrows this function's parameters, so it may be called only before the function
// returns. The coroutine takes client, context and options by value and keeps its own copies.
FeedTask start_binance_user_events(net::any_io_executor ex, BinanceClientPtr client, AccountStreamContext ctx,
                                   AccountStreamOptions options) {
  const std::chrono::milliseconds pause = options.binance_loss_pause;
  return start_account_task(std::move(ex), options, pause, [&](std::shared_ptr<FeedControl> control) {
    return run_binance_user_events(std::move(control), client, ctx, options);
  });
}

// ---- Spot ----------------------------------------------------------------------------

std::string binance_spot_subscribe_frame(std::string_view api_key, std::string_view api_secret, std::int64_t ts) {
  // The signed text must hold the same key and time as the frame, in this order: key "k" and ts 5
  // sign "apiKey=k&timestamp=5". The key is signed raw but quoted as JSON in the frame, where the
  // doubled braces stand for single ones.
  const std::string signature = hmac_sha256_hex(api_secret, fmt::format("apiKey={}&timestamp={}", api_key, ts));
  return fmt::format(R"({{"id":"1","method":"userDataStream.subscribe.signature","params":{{"apiKey":{},)"
                     R"("timestamp":{},"signature":{}}}}})",
                     json_quoted(api_key), ts, json_quoted(signature));
}

// An empty result means there is no frame to send, as run_binance_user_stream reads it.
std::string spot_user_subscribe_frame(std::string_view venue_id) {
  // MEXC pushes its private channels as protobuf; Ourbit, of the same
  // lineage, keeps the JSON channels without the ".pb".
  if (venue_id == "mexc_spot")
    return R"({"method":"SUBSCRIPTION","params":["spot@private.orders.v3.api.pb","spot@private.account.v3.api.pb"]})";
  if (venue_id == "ourbit_spot")
    return R"({"method":"SUBSCRIPTION","params":["spot@private.orders.v3.api","spot@private.account.v3.api"]})";
  return {};
}

namespace {

// The transport's texts for a connection that ended without a Close frame.
bool is_stream_end(std::string_view text) { return text == "End of file" || text == "stream truncated"; }

// An error reply inside the stream: a "status" other than 200, else a
// "code" other than 0 (integers only).
bool is_error_reply(const json::value& v) {
  // A status of 200 does not settle it: the code is still checked, so status 200 with code 5 is an
  // error. Both integer kinds of Boost.JSON are tested; a status given as text is not counted.
  const json::value* status = json_member(v, "status");
  if (status && status->is_int64() && status->get_int64() != 200) return true;
  if (status && status->is_uint64() && status->get_uint64() != 200) return true;
  const json::value* code = json_member(v, "code");
  if (code && code->is_int64() && code->get_int64() != 0) return true;
  if (code && code->is_uint64() && code->get_uint64() != 0) return true;
  return false;
}

// Prefers the nested error.msg to a top-level "msg", and is empty when neither is text. The view
// points into the message, so it must be copied before the next frame is parsed.
std::string_view error_reply_text(const json::value& v) {
  const json::value* error = json_member(v, "error");
  const json::value* msg = error ? json_member(*error, "msg") : nullptr;
  if (msg && msg->is_string()) return msg->get_string();
  return text_of(v, "msg");
}

// Accepts the event kind inside an "event" object or at the top level, or else a private channel
// name in "c". A subscription reply such as {"id":"1","status":200} matches none of these and asks
// for no refresh.
bool is_private_event(const json::value& v) {
  std::string_view kind;
  if (const json::value* event = json_member(v, "event"); event && event->is_object()) kind = text_of(*event, "e");
  if (kind.empty()) kind = text_of(v, "e");
  if (kind == "balanceUpdate" || kind == "outboundAccountPosition" || kind == "executionReport") return true;
  const std::string_view channel = text_of(v, "c");
  return channel.size() > 11 && channel.starts_with("spot@private");
}

// What one attempt needs to connect. It is built anew for each attempt, so a listen key or a
// signed timestamp is not reused after a loss.
struct SpotPlan {
  std::string url;
  std::string frame;  // empty: nothing to send
  std::string secret; // the listen key, hidden from every error text
  bool pings = false;
};

net::awaitable<Result<std::string>> spot_listen_key(BinanceClientPtr client, std::string path) {
  std::string post = "POST";
  std::string query;
  Result<std::string> body = co_await send_binance_request(client, std::move(post), std::move(path), std::move(query));
  if (!body) co_return Error{body.error()};
  co_return listen_key_of(*body);
}

// Three cases by venue id: a listen key plus a subscribe frame and pings, a listen key in the URL
// alone, or, for any other id, a signed subscribe frame without a key. The options are held by
// reference, so they must outlive the await.
net::awaitable<Result<SpotPlan>> spot_plan(BinanceClientPtr client, const AccountStreamOptions& options) {
  SpotPlan plan;
  const std::string_view id = client->venue_id;
  if (id == "mexc_spot" || id == "ourbit_spot") {
    std::string path = "/api/v3/userDataStream";
    Result<std::string> key = co_await spot_listen_key(client, std::move(path));
    if (!key) co_return Error{key.error()};
    plan.url = std::string(id == "mexc_spot" ? kMexcSpotUserWs : kOurbitSpotUserWs) + "?listenKey=" + percent_encode(*key);
    plan.frame = spot_user_subscribe_frame(id);
    // Moved out last, because the URL above is still built from the key.
    plan.secret = std::move(key).value();
    plan.pings = true;
  } else if (id == "aster_spot") {
    std::string path = "/api/v1/listenKey";
    Result<std::string> key = co_await spot_listen_key(client, std::move(path));
    if (!key) co_return Error{key.error()};
    // The key at the end of the URL is all this venue needs: the frame stays empty and no pings
    // are sent.
    plan.url = std::string(kAsterSpotUserWs) + percent_encode(*key);
    plan.secret = std::move(key).value();
  } else {
    // The signed time is the local clock plus the client's offset: local 10000 with an offset of
    // -250 signs 9750. Relaxed order is enough, as the offset is read as a lone number.
    const std::int64_t local = options.clock ? options.clock() : client->local_ms();
    const std::int64_t ts = local + client->time_offset_ms.load(std::memory_order_relaxed);
    plan.url = std::string(kBinanceSpotWsApi);
    plan.frame = binance_spot_subscribe_frame(client->api_key, client->api_secret, ts);
  }
  co_return plan;
}

}  // namespace

// One attempt from key to lost connection. It has no success result: the returned text is the
// reason it ended, with secrets hidden. The reference parameters live in the supervisor's
// coroutine, which waits for this one.
net::awaitable<std::string> run_binance_user_stream(std::shared_ptr<FeedControl> control, BinanceClientPtr client,
                                                    const AccountStreamContext& ctx,
                                                    const AccountStreamOptions& options, bool& reported) {
  Result<SpotPlan> plan = co_await spot_plan(client, options);
  // No listen key is known yet, so two secrets suffice; the helper below also hides plan->secret
  // and can exist only once the plan does.
  if (!plan) co_return hide_secrets(plan.error(), {client->api_key, client->api_secret});
  auto hidden = [&](std::string text) {
    return hide_secrets(std::move(text), {client->api_key, client->api_secret, plan->secret});
  };

  std::string url = plan->url;
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, client->venue_id, std::move(url));
  if (!opened) co_return hidden(opened.error());
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);
  // Sent directly and awaited before the queue exists, so the subscription goes out ahead of any
  // ping.
  if (!plan->frame.empty()) {
    std::string frame = plan->frame;
    Result<> sent = co_await stream->send_text(std::move(frame));
    if (!sent) co_return hidden(sent.error());
  }

  auto queue = std::make_shared<SendQueue>(control, stream);
  // Ends the queue on every way out of the function. Declared after the hold, it is destroyed
  // first, so the queue is ended before the connection's hold goes.
  struct EndQueue {
    SendQueue& q;
    ~EndQueue() { q.end(); }
  } end_queue{*queue};
  if (plan->pings) {
    // The first tick falls at once.
    queue->post(std::string(kMexcPing));
    queue->start_pings(std::string(kMexcPing), options.ping_interval);
  }

  // Binary frames of the other venues are skipped.
  const bool binary_counts = client->venue_id == "mexc_spot";
  // Leaves the lists and the live flag alone, so the periodic refresh goes on and an event merely
  // brings the next one forward.
  auto on_event = [&] {
    if (!reported) {
      log_stream_line(ctx, connected_line(client->display_name));
      reported = true;
    }
    request_refresh(ctx);
  };
  FrameParser parser;
  for (;;) {
    Result<WsMessage> m = co_await stream->read();
    // The order matters: a stop or a failed send is returned as itself, not as the read error it
    // may bring with it.
    if (control->stopped()) co_return std::string("stopped");
    if (queue->failure()) co_return hidden(*queue->failure());
    if (!m) co_return is_stream_end(m.error()) ? std::string("stream ended") : hidden(m.error());
    if (m->kind == WsKind::close) co_return std::string("closed by server");
    if (m->kind == WsKind::binary) {
      // MEXC's private pushes are protobuf: their arrival is the event.
      if (binary_counts) on_event();
      continue;
    }
    Result<const json::value*> parsed = parser.parse(m->data);
    if (!parsed) continue;
    const json::value& v = **parsed;
    // An error reply is logged each time but does not end the attempt: the connection is kept and
    // reading goes on.
    if (is_error_reply(v)) {
      std::string text = hidden(std::string(error_reply_text(v)));
      log_stream_line(ctx, fmt::format(fmt::runtime(tr("{venue}: поток событий: {text}")),
                                       fmt::arg("venue", client->display_name), fmt::arg("text", text)));
    }
    if (is_private_event(v)) on_event();
  }
}

net::awaitable<void> supervise_binance_user_stream(std::shared_ptr<FeedControl> control, BinanceClientPtr client,
                                                   AccountStreamContext ctx, AccountStreamOptions options) {
  // This venue id gets no stream from here; the task ends without an attempt.
  if (client->venue_id == "binance_margin") co_return;
  // Kept outside the attempts, so the connected line is logged once and not after each reconnect.
  bool reported = false;
  std::string prefix = client->display_name + " private stream";
  // Captures by reference the parameters and the flag in this coroutine's frame. They stay valid
  // because the frame is suspended in run_attempts for as long as attempts are made.
  std::function<net::awaitable<std::string>()> attempt = [&] {
    return run_binance_user_stream(control, client, ctx, options, reported);
  };
  // Nothing to undo: unlike the futures run, these attempts do not raise the live flag.
  std::function<void()> on_failure = [] {};
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}

// The pause between attempts is the spot one, 5 seconds by default. As in
// start_binance_user_events, the lambda borrows the parameters while the coroutine copies them.
FeedTask start_binance_user_stream(net::any_io_executor ex, BinanceClientPtr client, AccountStreamContext ctx,
                                   AccountStreamOptions options) {
  const std::chrono::milliseconds pause = options.binance_spot_pause;
  return start_account_task(std::move(ex), options, pause, [&](std::shared_ptr<FeedControl> control) {
    return supervise_binance_user_stream(std::move(control), client, ctx, options);
  });
}
