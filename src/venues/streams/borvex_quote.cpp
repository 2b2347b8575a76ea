#include "venues/streams/borvex_quote.h"

#include "book/feed_control.h"
#include "book/frame_parser.h"
#include "book/stream_fields.h"
#include "net/ws.h"
#include "shell/inflate.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "venues/borvex_hosts.h"
#include "venues/streams/send_queue.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The quote service's path behind its host (venues/borvex_hosts.h); the
// service expects the web site's origin of its clients.
constexpr std::string_view kBorvexQuotePath = "/ws/quote/v1?lang=en-us";

// The client keeps the connection alive with a text "ping" this often.
constexpr std::uint32_t kPingSecs = 6;

// The merged depth is kept by deltas, so a venue that never removes what it
// pushed would grow it without end; past this the farthest levels go.
constexpr std::size_t kMaxMergedLevels = kMaxLevelsPerSide;

constexpr std::int64_t kMaxKey = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinKey = std::numeric_limits<std::int64_t>::min();

using DepthMap = std::map<std::int64_t, double>;

// A JSON integer in the i64 range; 0 for anything else (a fraction, a
// text, a larger number, nothing).
std::int64_t int64_or_zero(const json::value* v) {
  const std::int64_t* i = v ? v->if_int64() : nullptr;
  return i ? *i : 0;
}

// A trade id: a text of digits with an optional leading "+". Anything else,
// a sign alone or a number past u64 gives 0, which never skips a trade.
std::uint64_t trade_id(const json::value* v) {
  std::string_view s = json_text_view(v);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t id = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (id > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    id = id * 10 + digit;
  }
  return id;
}

// The bucket of a bid: the key rounded down to a multiple of `width`; of an
// ask: rounded up. Keys near the ends of the i64 range (saturated prices)
// stay at the end rather than wrap.
std::int64_t bid_bucket(std::int64_t key, std::int64_t width) {
  const std::int64_t rest = key % width;  // same sign as key
  if (rest == 0 || key > 0) return key - rest;
  const std::int64_t toward_zero = key - rest;
  return toward_zero < kMinKey + width ? kMinKey : toward_zero - width;
}

std::int64_t ask_bucket(std::int64_t key, std::int64_t width) {
  const std::int64_t rest = key % width;
  if (rest == 0 || key < 0) return key - rest;
  const std::int64_t toward_zero = key - rest;
  return toward_zero > kMaxKey - width ? kMaxKey : toward_zero + width;
}

std::int64_t bucket_width(const BorvexDepthState& q) { return q.bucket_e8 < 2 ? 1 : q.bucket_e8; }

// The first element of "data" when it is a non-empty array.
const json::value* first_of_data(const json::value& message) {
  const json::value* data = json_member(message, "data");
  const json::array* rows = data ? data->if_array() : nullptr;
  return rows && !rows->empty() ? &rows->front() : nullptr;
}

// Rebuilds one side of the full depth from `rows`: levels of positive
// quantity summed per bucket. The nodes of the side it replaces are reused,
// so a warm stream rebuilds without going to the heap.
void fill_full_side(DepthMap& side, const json::value* rows, std::int64_t width, bool is_bid) {
  DepthMap old;
  old.swap(side);
  const json::array* list = rows ? rows->if_array() : nullptr;
  if (!list) return;
  for (const json::value& row : *list) {
    std::optional<BookLevel> level = read_string_level(row);
    if (!level || !(level->qty > 0)) continue;
    const std::int64_t bucket = is_bid ? bid_bucket(level->price_e8, width) : ask_bucket(level->price_e8, width);
    if (auto it = side.find(bucket); it != side.end()) {
      it->second += level->qty;
    } else if (!old.empty()) {
      DepthMap::node_type node = old.extract(old.begin());
      node.key() = bucket;
      node.mapped() = level->qty;
      side.insert(std::move(node));
    } else {
      side.emplace(bucket, level->qty);
    }
  }
}

// Delta levels into one side of the merged depth: 0 removes, any other
// quantity (NaN too) sets.
void apply_merged_side(DepthMap& side, const json::value* rows, bool is_bid) {
  const json::array* list = rows ? rows->if_array() : nullptr;
  if (!list) return;
  for (const json::value& row : *list) {
    std::optional<BookLevel> level = read_string_level(row);
    if (!level) continue;
    if (level->qty == 0) {
      side.erase(level->price_e8);
    } else {
      side.insert_or_assign(level->price_e8, level->qty);
    }
  }
  while (side.size() > kMaxMergedLevels) side.erase(is_bid ? side.begin() : std::prev(side.end()));
}

// The visible book: the merged depth, with the full depth laid over the
// range it covers once it is at least as new and has both sides.
//
// Each part goes in from its farthest level to its best (bids by ascending
// key, asks by descending key), so every level lands at the best end of the
// side and nothing moves.
void rebuild_visible(OrderBook& book) {
  const BorvexDepthState& q = book.quote_depth;
  book.bids.clear();
  book.asks.clear();
  auto add_bids = [&](DepthMap::const_iterator first, DepthMap::const_iterator last) {
    for (; first != last; ++first) book.bids.set(first->first, first->second);
  };
  auto add_asks = [&](DepthMap::const_iterator first, DepthMap::const_iterator last) {
    while (last != first) {
      --last;
      book.asks.set(last->first, last->second);
    }
  };
  const bool overlay = q.full_version >= q.merged_version && !q.full_bids.empty() && !q.full_asks.empty();
  if (!overlay) {
    add_bids(q.merged_bids.begin(), q.merged_bids.end());
    add_asks(q.merged_asks.begin(), q.merged_asks.end());
    return;
  }
  // Merged levels inside the full depth's range give way to it.
  const std::int64_t lowest_bid = q.full_bids.begin()->first;
  const std::int64_t highest_ask = q.full_asks.rbegin()->first;
  add_bids(q.merged_bids.begin(), q.merged_bids.lower_bound(lowest_bid));
  add_bids(q.full_bids.begin(), q.full_bids.end());
  add_asks(q.merged_asks.upper_bound(highest_ask), q.merged_asks.end());
  add_asks(q.full_asks.begin(), q.full_asks.end());
}

void apply_depth(const json::value& message, OrderBook& book, std::uint32_t mode) {
  const json::value* first = first_of_data(message);
  if (!first) return;
  BorvexDepthState& q = book.quote_depth;
  const std::int64_t version = int64_or_zero(json_member(*first, "t"));
  if (q.full_version >= version) return;  // not newer than what the book shows
  const std::int64_t width = bucket_width(q);
  fill_full_side(q.full_bids, json_member(*first, "b"), width, true);
  fill_full_side(q.full_asks, json_member(*first, "a"), width, false);
  q.full_version = version;
  std::int32_t& count = q.depth_counts[std::min<std::uint32_t>(mode, 2)];
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
  rebuild_visible(book);
}

void apply_merged_depth(const json::value& message, OrderBook& book) {
  const json::value* first = first_of_data(message);
  if (!first) return;
  BorvexDepthState& q = book.quote_depth;
  // A full dump (flagged, or the answer to the subscription) starts afresh.
  const json::value* full = json_member(message, "f");
  if ((full && full->is_bool() && full->get_bool()) || json_member(message, "params")) {
    q.merged_bids.clear();
    q.merged_asks.clear();
  }
  apply_merged_side(q.merged_bids, json_member(*first, "b"), true);
  apply_merged_side(q.merged_asks, json_member(*first, "a"), false);
  q.merged_version = std::max(q.merged_version, int64_or_zero(json_member(*first, "t")));
  rebuild_visible(book);
}

void apply_trades(const json::value& message, OrderBook& book) {
  const json::value* data = json_member(message, "data");
  const json::array* rows = data ? data->if_array() : nullptr;
  if (!rows) return;
  for (const json::value& row : *rows) {
    // The venue resends recent trades on every subscription.
    const std::uint64_t id = trade_id(json_member(row, "v"));
    if (id != 0 && id <= book.last_trade_id) continue;
    std::optional<double> price = json_decimal_text(json_member(row, "p"));
    std::optional<double> qty = json_decimal_text(json_member(row, "q"));
    const json::value* t = json_member(row, "t");
    const std::int64_t* at = t ? t->if_int64() : nullptr;
    if (!price || !qty || !at) continue;
    const json::value* m = json_member(row, "m");
    // A damaged print (no price above 0) is skipped and raises no id.
    if (!push_venue_trade(book, *at, *price, *qty, m && m->is_bool() && m->get_bool())) continue;
    book.last_trade_id = std::max(book.last_trade_id, id);
  }
}

}  // namespace

std::vector<std::string> borvex_quote_subscriptions(std::string_view symbol, std::string_view step_text,
                                                    std::uint32_t mode) {
  const std::string sym(symbol);
  std::vector<std::string> out;
  json::value depth = {{"event", "sub"},  {"id", "depth" + sym + ":real"},   {"limit", 30},
                       {"params", {{"binary", true}}}, {"symbol", sym}, {"topic", "depth"}};
  out.push_back(write_json(depth));
  json::value trade = {{"event", "sub"},
                       {"id", "trade." + sym + ":real"},
                       {"limit", 50},
                       {"params", {{"binary", true}, {"reduceSerial", true}}},
                       {"symbol", sym},
                       {"topic", "trade"}};
  out.push_back(write_json(trade));
  if (mode != 0) return out;
  json::value merged = {
      {"event", "sub"},
      {"id", "diffMergedDepth" + sym + ":real"},
      {"limit", 30},
      {"params", {{"binary", true}, {"newDumpScale", step_text}, {"reduceSerial", true}}},
      {"symbol", sym},
      {"topic", "diffMergedDepth"}};
  out.push_back(write_json(merged));
  // The mark-price id names no symbol, and its limit sits inside "params".
  json::value mark = {{"event", "sub"},
                      {"id", "markPrice:real"},
                      {"params", {{"binary", true}, {"limit", 1500}, {"reduceSerial", true}}},
                      {"symbol", sym},
                      {"topic", "markPrice"}};
  out.push_back(write_json(mark));
  return out;
}

void start_borvex_quote_connection(OrderBook& book, std::string_view step_text) {
  BorvexDepthState& q = book.quote_depth;
  book.connected = true;
  q.merged_version = 0;
  // The new subscriptions deliver both depths afresh; what the last
  // connection left would otherwise stay laid over the new book, and a
  // version that restarted lower would keep the full depth out for good.
  q.full_version = 0;
  q.full_bids.clear();
  q.full_asks.clear();
  q.merged_bids.clear();
  q.merged_asks.clear();
  book.bids.clear();
  book.asks.clear();
  double step = 0;
  const std::int64_t key = parse_decimal(step_text, step) ? price_key(step) : 1;
  q.bucket_e8 = key < 2 ? 1 : key;
}

void parse_borvex_quote_message(const json::value& message, OrderBook& book, std::uint32_t mode, std::int64_t now) {
  if (!message.is_object()) return;
  if (const json::value* sent = json_member(message, "sendTime"); sent && sent->is_int64()) {
    set_feed_lag(book, now, sent->get_int64());
  }
  const std::string_view topic = json_text_view(json_member(message, "topic"));
  if (topic == "depth") {
    apply_depth(message, book, mode);
  } else if (topic == "diffMergedDepth") {
    apply_merged_depth(message, book);
  } else if (topic == "markPrice") {
    const json::value* first = first_of_data(message);
    if (std::optional<double> mark = json_decimal_text(first ? json_member(*first, "price") : nullptr)) {
      book.mark_price = *mark;
    }
  } else if (topic == "trade") {
    apply_trades(message, book);
  }
}

net::awaitable<std::string> run_borvex_quote_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                                    std::string step_text, std::uint32_t mode, BookHandle book) {
  // Connect, with the site's origin.
  // A placeholder host nobody replaced is never dialled.
  if (std::optional<std::string> refused = borvex_host_refusal(kBorvexQuoteBase)) co_return std::move(*refused);
  WsRequest request;
  request.url = std::string(kBorvexQuoteBase) + std::string(kBorvexQuotePath);
  request.headers.emplace_back("Origin", borvex_web_origin());
  request.read_deadline = control->options().read_deadline;
  std::string venue = "borvex";
  Result<std::shared_ptr<WsStream>> opened = co_await ws_connect(std::move(venue), std::move(request));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  // Subscribe.
  std::vector<std::string> subscriptions = borvex_quote_subscriptions(symbol, step_text, mode);
  for (std::string& text : subscriptions) {
    Result<> sent = co_await stream->send_text(std::move(text));
    if (!sent) co_return sent.error();
  }
  if (mode == 0) {
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) co_return std::string("stopped");
    start_borvex_quote_connection(book->book, step_text);
  }

  // Keep alive: the pings and the pongs queue here.
  auto sender = std::make_shared<SendQueue>(control, stream);
  // However the connection ends, its pinger ends with it.
  struct EndSender {
    SendQueue& s;
    ~EndSender() { s.end(); }
  } end_sender{*sender};
  sender->start_pings("ping", control->options().plan_second * kPingSecs);

  // Read and apply.
  FrameParser parser;
  std::string inflated;  // grows to the largest frame once
  for (;;) {
    Result<WsMessage> got = co_await stream->read();
    if (control->stopped()) co_return std::string("stopped");
    if (sender->failure()) co_return *sender->failure();
    if (!got) co_return got.error();
    const WsMessage& frame = *got;
    if (frame.kind == WsKind::close) co_return std::string("closed by server");

    const std::int64_t arrived = now_ms();
    std::string_view text = frame.data;
    std::string lossy;
    if (frame.kind == WsKind::binary) {
      InflateResult as = inflate_frame_checked(frame.data, inflated);
      if (as == InflateResult::too_big) co_return std::string("compressed frame inflates past 64 MiB");
      if (as == InflateResult::text) {
        text = inflated;
      } else {
        lossy = utf8_lossy(frame.data);
        text = lossy;
      }
    }
    if (text == "ping") {
      sender->post("pong");
      continue;
    }
    Result<const json::value*> parsed = parser.parse(text);
    if (!parsed) continue;  // not JSON: dropped

    std::unique_lock lock = control->lock_book(*book);
    if (!lock) co_return std::string("stopped");
    parse_borvex_quote_message(**parsed, book->book, mode, arrived);
    // Offline under the same lock: the screen never sees it crossed and online.
    if (std::optional<std::string> bad = guard_book(book->book)) co_return *bad;
  }
}

net::awaitable<void> run_borvex_quote_feed(std::shared_ptr<FeedControl> control, std::string symbol,
                                           std::string step_text, BookHandle book) {
  // Named, never temporaries inside the co_await: g++ 12 destroys such
  // temporaries twice.
  std::string prefix = "borvex feed " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [&] {
    return run_borvex_quote_stream(control, symbol, step_text, 0, book);
  };
  std::function<void()> on_failure = [&] {
    std::unique_lock lock = control->lock_book(*book);
    if (lock) book->book.connected = false;
  };
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}
