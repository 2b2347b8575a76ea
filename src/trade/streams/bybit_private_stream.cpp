/*
 * Keeps a connection's open orders and positions in step with Bybit's private WebSocket. The
 * supervisor starts one run after another; a run connects, sends login and subscription, starts
 * the pings and then hands text frames to on_bybit_frame until something ends it. Order and
 * position frames are turned into rows, checked, compared with the newest time already applied
 * through the shared guards, and merged into the context's lists. A frame that does not parse or a
 * refused login ends the run, and the reason goes back to the supervisor with key and secret
 * hidden.
 */
#include "trade/streams/bybit_private_stream.h"

#include "trade/reads/direct_positions.h"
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

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kBybitPing = R"({"op":"ping"})";
// How far ahead of the venue's clock the login expires, in milliseconds.
constexpr std::int64_t kAuthValidityMs = 10000;

std::string_view text_of(const json::value& v, std::string_view key) {
  const json::value* m = json_member(v, key);
  const json::string* s = m ? m->if_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

std::string json_quoted(std::string_view text) { return json::serialize(json::string_view(text.data(), text.size())); }

// Anything but an array gives an empty span, which the callers take as nothing to do. The span
// points into the parsed message and must not outlive it.
std::span<const json::value> rows_of(const json::value& data) {
  const json::array* rows = data.if_array();
  return rows ? std::span<const json::value>(rows->data(), rows->size()) : std::span<const json::value>();
}

// The sides a position row stands for: positionIdx 0, 1, 2 give both, the
// long, the short; without a usable index the row's "side" decides, and
// any other side gives none (the row is skipped).
enum class RowSide { both, long_side, short_side };
std::optional<RowSide> position_row_side(const json::value& row) {
  if (const json::value* idx = json_member(row, "positionIdx")) {
    std::optional<std::int64_t> n;
    if (idx->is_int64()) n = idx->get_int64();
    // The range check comes before the cast, so a huge unsigned index cannot turn into a small or
    // negative one.
    if (idx->is_uint64() && idx->get_uint64() <= 2) n = static_cast<std::int64_t>(idx->get_uint64());
    if (n == 0) return RowSide::both;
    if (n == 1) return RowSide::long_side;
    if (n == 2) return RowSide::short_side;
  }
  const std::string_view side = text_of(row, "side");
  if (side == "Buy") return RowSide::long_side;
  if (side == "Sell") return RowSide::short_side;
  return std::nullopt;
}

}  // namespace

std::string bybit_auth_frame(std::string_view api_key, std::string_view api_secret, std::int64_t expires) {
  // For expires 1700000010000 the signed text is GET/realtime1700000010000; the frame carries the
  // same number unquoted.
  const std::string signature = hmac_sha256_hex(api_secret, fmt::format("GET/realtime{}", expires));
  return fmt::format(R"({{"args":[{},{},{}],"op":"auth"}})", json_quoted(api_key), expires, json_quoted(signature));
}

namespace {

constexpr OrderRowNames kOrderNames{"orderId", "price", "qty", "cumExecQty", FigureForm::text, false};
constexpr std::string_view kVenue = "Bybit";

// A figure that may be missing but not damaged.
bool sound_or_missing(const json::value& row, std::string_view key) {
  const RowFigure f = row_figure(row, key, FigureForm::text);
  // Present but unreadable and negative figures both fail.
  return !f.bad() && f.value >= 0;
}

}  // namespace

void apply_bybit_order_rows(const json::value& data, const AccountStreamContext& ctx) {
  const std::span<const json::value> rows = rows_of(data);
  if (rows.empty() || !ctx.open_orders) return;
  std::size_t damaged = 0;
  // The whole frame is applied in one edit, so readers of the list do not see it half done.
  ctx.open_orders->edit([&](std::vector<OpenOrder>& orders) {
    for (const json::value& row : rows) {
      if (text_of(row, "category") != "linear") continue;
      const std::string_view status = text_of(row, "orderStatus");
      // Any other status or order type makes the row a removal: it still runs through the steps
      // below, but nothing is listed again.
      const bool resting = (status == "New" || status == "PartiallyFilled") && text_of(row, "orderType") == "Limit";
      std::optional<SoundOrder> sound = read_sound_order(row, kOrderNames, resting);
      if (!sound || text_of(row, "symbol").empty()) {
        ++damaged;
        continue;
      }
      // Asked only after the row has proved sound, so a damaged row cannot move the newest time
      // forward and shut out a good one. From here on the id lives in order.id, because sound->id
      // is moved from next.
      if (!ctx.guards->orders.admit(sound->id, row_time_ms(json_member(row, "updatedTime")))) continue;
      OpenOrder order;
      order.id = std::move(sound->id);
      order.symbol = std::string(text_of(row, "symbol"));
      order.side = text_of(row, "side") == "Buy" ? "BUY" : "SELL";
      order.price = sound->price;
      order.connection = ctx.connection;
      // What is left, not the original size: qty 5 with cumExecQty 2 lists 3.
      if (resting) order.quantity = fmt_num(sound->left);
      // Worked out before the call below, which moves the order away. The check for a known cancel
      // stops a late "New" row from bringing back an order already cancelled here.
      const bool keep = resting && sound->left > 0 && !is_order_cancelled(ctx.connection, order.id);
      replace_streamed_order(orders, std::move(order), keep);
    }
  });
  log_damaged_rows(ctx, kVenue, damaged);
}

void apply_bybit_position_rows(const json::value& data, const AccountStreamContext& ctx) {
  const std::span<const json::value> list = rows_of(data);
  if (list.empty() || !ctx.positions) return;
  // Read before the list is locked: the lock is held for the merge alone.
  std::vector<PositionRow> rows;
  rows.reserve(list.size());
  std::size_t damaged = 0;
  for (const json::value& item : list) {
    if (text_of(item, "category") != "linear") continue;
    // A row without a recognisable side is passed over and not counted as damaged.
    const std::optional<RowSide> side = position_row_side(item);
    if (!side) continue;
    PositionRow row;
    row.symbol = std::string(text_of(item, "symbol"));
    row.sides = *side == RowSide::both ? PositionRow::Sides::both
                : *side == RowSide::long_side ? PositionRow::Sides::long_side
                                              : PositionRow::Sides::short_side;
    row.time_ms = row_time_ms(json_member(item, "updatedTime"));
    const RowFigure size = row_figure(item, "size", FigureForm::text);
    // Symbol and size are required; the prices and leverage may be missing but must be sound when
    // present.
    const bool sound = !row.symbol.empty() && size.ok() && size.value >= 0 && sound_or_missing(item, "avgPrice") &&
                       sound_or_missing(item, "entryPrice") && sound_or_missing(item, "liqPrice") &&
                       sound_or_missing(item, "leverage");
    if (!sound) {
      // A damaged row is still handed on, flagged and without a position, so the merge knows which
      // side it named.
      row.damaged = true;
      ++damaged;
    } else if (size.value != 0) {
      // Reached only for a size other than 0. With size 0 the position stays empty, which makes
      // the row a pure removal of its side.
      row.position = read_bybit_position(item, ctx.connection);
      // A one-side row holds its own side, whatever "side" says.
      if (row.position && row.sides != PositionRow::Sides::both)
        row.position->is_long = row.sides == PositionRow::Sides::long_side;
    }
    rows.push_back(std::move(row));
  }
  const PositionFrame frame{ctx.connection, false, false, 0};
  // Time checks against the guards and the merge itself happen in this one edit.
  ctx.positions->edit([&](std::vector<Position>& positions) {
    apply_position_rows(positions, ctx.guards->positions, frame, rows);
  });
  log_damaged_rows(ctx, kVenue, damaged);
}

namespace {

// What one text frame does to the connection: an error ends it.
Result<> on_bybit_frame(FrameParser& parser, std::string_view frame, BybitClient& client,
                        const AccountStreamContext& ctx, bool& reported) {
  Result<const json::value*> parsed = parser.parse(frame);
  // The caller ends the connection on this, so one unparsable frame leads to a reconnect.
  if (!parsed) return Error{parsed.error()};
  const json::value& v = **parsed;
  if (text_of(v, "op") == "auth") {
    const json::value* success = json_member(v, "success");
    // Only an explicit false is a refusal; an auth answer without a boolean "success" does not end
    // the run.
    if (success && success->is_bool() && !success->get_bool())
      return Error{"auth: " + hide_secrets(std::string(text_of(v, "ret_msg")), {client.api_key, client.api_secret})};
  }
  const std::string_view topic = text_of(v, "topic");
  const json::value* data = json_member(v, "data");
  // Stands in for missing "data". It is null, so the row readers find no rows and change nothing,
  // yet the message still counts as an event below.
  static const json::value kNone;
  if (topic == "order") {
    apply_bybit_order_rows(data ? *data : kNone, ctx);
  } else if (topic == "position") {
    // The modes first, under the client's lock alone.
    update_bybit_position_modes(client, data ? *data : kNone);
    apply_bybit_position_rows(data ? *data : kNone, ctx);
  } else {
    return {};  // the auth and subscribe answers, pongs
  }
  // The flag belongs to the supervisor, so a reconnect does not write the line again.
  if (!reported) {
    log_stream_line(ctx, tr("Bybit: события аккаунта идут"));
    reported = true;
  }
  // The stream counts as live from its first order or position message, not from the login,
  // because the other answers returned above.
  set_stream_live(ctx, true);
  request_refresh(ctx);
  return {};
}

}  // namespace

net::awaitable<std::string> run_bybit_private_stream(std::shared_ptr<FeedControl> control, BybitClientPtr client,
                                                     const AccountStreamContext& ctx,
                                                     const AccountStreamOptions& options, bool& reported) {
  // However the run ends, the stream is no longer live.
  struct NotLive {
    const AccountStreamContext& ctx;
    // Runs on every exit, a failed connect included. Being declared first, it is destroyed last,
    // after the queue has been ended.
    ~NotLive() { set_stream_live(ctx, false); }
  } not_live{ctx};
  auto hidden = [&](std::string text) { return hide_secrets(std::move(text), {client->api_key, client->api_secret}); };

  std::string url(kBybitPrivateWs);
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, client->venue_id, std::move(url));
  if (!opened) co_return hidden(opened.error());
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  // Taken after the connect, so a slow handshake does not use up the login's validity.
  const std::int64_t local = options.clock ? options.clock() : client->local_ms();
  // Local time is shifted to the venue's clock first: local 1700000000000 with an offset of -250
  // gives 1700000009750.
  const std::int64_t expires = local + client->time_offset_ms.load(std::memory_order_relaxed) + kAuthValidityMs;
  std::string auth = bybit_auth_frame(client->api_key, client->api_secret, expires);
  Result<> authed = co_await stream->send_text(std::move(auth));
  if (!authed) co_return hidden(authed.error());
  // Bybit takes the subscription right behind the login; its answer is not
  // awaited.
  std::string subscribe(kBybitPrivateSubscribe);
  Result<> subscribed = co_await stream->send_text(std::move(subscribe));
  if (!subscribed) co_return hidden(subscribed.error());

  auto queue = std::make_shared<SendQueue>(control, stream);
  struct EndQueue {
    SendQueue& q;
    // Ends the queue and its pings on whichever way the run leaves.
    ~EndQueue() { q.end(); }
  } end_queue{*queue};
  queue->post(std::string(kBybitPing));  // the first tick falls at once
  queue->start_pings(std::string(kBybitPing), options.ping_interval);

  FrameParser parser;
  // Captures locals by reference, which holds because the read loop is awaited inside this same
  // coroutine.
  std::function<Result<>(std::string_view)> on_text = [&](std::string_view frame) {
    return on_bybit_frame(parser, frame, *client, ctx, reported);
  };
  std::string why = co_await read_until_failure(*control, *stream, on_text);
  // A failed send is reported in preference to the read loop's reason, which may be no more than
  // its consequence.
  co_return hidden(queue->failure() ? *queue->failure() : why);
}

net::awaitable<void> supervise_bybit_private_stream(std::shared_ptr<FeedControl> control, BybitClientPtr client,
                                                    AccountStreamContext ctx, AccountStreamOptions options) {
  // Lives across attempts, so the connected line appears once per supervisor.
  bool reported = false;
  std::string prefix = "bybit private stream";
  std::function<net::awaitable<std::string>()> attempt = [&] {
    // The run takes ctx and options by reference; they are this coroutine's own parameters and
    // stay alive while run_attempts is awaited.
    return run_bybit_private_stream(control, client, ctx, options, reported);
  };
  // Nothing to undo here: the run clears the live flag itself when it ends.
  std::function<void()> on_failure = [] {};
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}

FeedTask start_bybit_private_stream(net::any_io_executor ex, BybitClientPtr client, AccountStreamContext ctx,
                                    AccountStreamOptions options) {
  const std::chrono::milliseconds pause = options.bybit_pause;
  return start_account_task(std::move(ex), options, pause, [&](std::shared_ptr<FeedControl> control) {
    // Client, context and options are copied into the supervisor's parameters, so the coroutine,
    // once created, no longer needs this function's locals.
    return supervise_bybit_private_stream(std::move(control), client, ctx, options);
  });
}
