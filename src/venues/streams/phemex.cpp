#include "venues/streams/phemex.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/instrument.h"
#include "venues/streams/stream_apply.h"
#include "venues/venue.h"

#include <boost/json.hpp>

#include <atomic>
#include <cmath>
#include <utility>

namespace {

// Spot and perpetuals share the public data gateway; it takes no path.
constexpr std::string_view kPublicUrl = "wss://ws.phemex.com";

constexpr std::string_view kPing = R"({"id":0,"method":"server.ping","params":[]})";
// The gateway drops a socket that stays quiet for 30 s.
constexpr std::uint32_t kSpotPingSecs = 20;
constexpr std::uint32_t kPerpPingSecs = 25;

// Spot prices are integers scaled by 1e8 ("priceEp"); spot quantities by the
// symbol's own scale, which the spot instrument list stores.
constexpr double kSpotPriceScale = 1e8;

// Set once a spot instrument load has stored the symbol scales. Checked and
// set without any lock held across the load: concurrent first plans may
// each load the list, and every load stores the same scales.
std::atomic<bool> spot_scales_loaded{false};

net::awaitable<void> load_spot_scales_once() {
  if (spot_scales_loaded.load()) co_return;
  // The result itself is not needed: the load fills the symbol table. A
  // failed load leaves the flag clear, so the next plan tries again.
  const std::string_view id = "phemex_spot";
  Result<std::vector<Instrument>> loaded = co_await fetch_instruments(id);
  if (loaded.ok() && !loaded.value().empty()) spot_scales_loaded.store(true);
}

std::string subscription(int id, std::string_view method, json::array params) {
  json::object o;
  o["id"] = id;
  o["method"] = method;
  o["params"] = std::move(params);
  return write_json(o);
}

// Element i of a row read as a number (a number, or a text holding one); 0
// when the row is too short or the element is anything else.
double element(const json::array& row, std::size_t i) { return i < row.size() ? json_f64(row[i]) : 0; }

// A value a scale turned into infinity or NaN (a scale of 0, a huge text)
// reads as 0, as a null element would.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

// [time ns, side, price, quantity], price and quantity divided by their
// scales (1 for the perpetuals).
void apply_trade_rows(const json::array& trades, double price_scale, double qty_scale, OrderBook& book,
                      std::int64_t now) {
  for (const json::value& t : trades) {
    const json::array* row = t.if_array();
    if (!row) continue;
    // Trade times are nanoseconds.
    const std::int64_t ms = row->empty() ? 0 : ns_to_ms(&(*row)[0]);
    set_feed_lag(book, now, ms);
    const bool is_buy = row->size() > 1 && json_text_view(&(*row)[1]) == "Buy";
    const double price = finite_or_zero(element(*row, 2) / price_scale);
    const double qty = finite_or_zero(element(*row, 3) / qty_scale);
    (void)push_venue_trade(book, ms, price, qty, is_buy);
  }
}

bool is_snapshot(const json::value& message) { return json_text_view(json_member(message, "type")) == "snapshot"; }

void apply_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  const double scale = symbol_table_value(json_text_view(json_member(message, "symbol")));
  if (const json::value* levels = json_member(message, "book")) {
    auto read_row = [scale](const json::value& v) -> std::optional<BookLevel> {
      const json::array* row = v.if_array();
      if (!row || row->size() < 2) return std::nullopt;
      const double price = finite_or_zero(element(*row, 0) / kSpotPriceScale);
      if (!(price > 0)) return std::nullopt;
      return BookLevel{price_key(price), finite_or_zero(element(*row, 1) / scale)};
    };
    apply_book_rows(book, json_member(*levels, "bids"), json_member(*levels, "asks"), is_snapshot(message), read_row);
    return;
  }
  // The trades that come with the subscription are history, not live prints.
  const json::value* trades = json_member(message, "trades");
  if (trades && trades->is_array() && !is_snapshot(message))
    apply_trade_rows(trades->get_array(), kSpotPriceScale, scale, book, now);
}

void apply_perp(const json::value& message, OrderBook& book, std::int64_t now) {
  if (const json::value* levels = json_member(message, "orderbook_p")) {
    apply_book_sides(book, json_member(*levels, "bids"), json_member(*levels, "asks"), is_snapshot(message));
    return;
  }
  const json::value* trades = json_member(message, "trades_p");
  if (trades && trades->is_array()) apply_trade_rows(trades->get_array(), 1, 1, book, now);
}

}  // namespace

void reset_phemex_spot_scales_loaded() { spot_scales_loaded.store(false); }

net::awaitable<Result<StreamPlan>> prepare_phemex_stream(std::string venue, std::string symbol) {
  const bool spot = venue == "phemex_spot";
  // The reader scales spot quantities by the symbol table: the first spot
  // plan of the process fills it, whether or not that load succeeds.
  if (spot) co_await load_spot_scales_once();
  StreamPlan plan;
  plan.url = std::string(kPublicUrl);
  if (spot) {
    plan.messages = {subscription(1, "orderbook.subscribe", json::array{json::string(symbol), true}),
                     subscription(2, "trade.subscribe", json::array{json::string(symbol)})};
  } else {
    plan.messages = {subscription(1, "orderbook_p.subscribe", json::array{json::string(symbol)}),
                     subscription(2, "trade_p.subscribe", json::array{json::string(symbol)})};
  }
  plan.ping_text = std::string(kPing);
  plan.ping_secs = spot ? kSpotPingSecs : kPerpPingSecs;
  co_return plan;
}

std::optional<std::string> apply_phemex_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                std::int64_t now) {
  if (venue == "phemex_spot") {
    apply_spot(message, book, now);
  } else {
    apply_perp(message, book, now);
  }
  return std::nullopt;
}
