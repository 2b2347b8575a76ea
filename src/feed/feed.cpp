#include "feed/feed.h"

#include "venues/streams/binance.h"
#include "venues/streams/bybit.h"
#include "shell/json.h"
#include "venues/binance_family.h"
#include "venues/streams/borvex_quote.h"
#include "venues/streams/stream_plan.h"
#include "venues/streams/stream_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

using namespace std::chrono_literals;

double read_step(std::string_view text, double fallback) {
  double v = 0;
  return parse_decimal(text, v) ? v : fallback;
}

std::uint32_t decimals_of(std::string_view text) {
  std::size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<std::uint32_t>(text.size() - dot - 1);
}

void restart(ColumnFeed& column, net::any_io_executor ex, FeedOptions options) {
  column.task.abort();
  column.task = FeedTask();
  column.book = new_book();
  if (!column.symbol.empty()) {
    column.task = start_feed(std::move(ex), column.venue_id.text(), column.symbol, column.step_text, column.book,
                             std::move(options));
  }
}

}  // namespace

bool is_generic_feed_venue(std::string_view venue_id) { return has_venue_stream(venue_id); }

FeedKind feed_kind(std::string_view venue_id) {
  if (binance_family_venue(venue_id)) return FeedKind::binance_family;
  if (venue_id == "bybit_spot" || venue_id == "bybit_linear") return FeedKind::bybit;
  if (is_generic_feed_venue(venue_id)) return FeedKind::generic;
  return FeedKind::borvex;
}

FeedTask start_feed(net::any_io_executor ex, std::string_view venue_id, std::string_view symbol,
                    std::string_view step_text, BookHandle book, FeedOptions options) {
  const FeedKind kind = feed_kind(venue_id);
  // Borvex retries sooner than the other feeds; a shorter pause asked for
  // (tests) stays.
  if (kind == FeedKind::borvex) options.reconnect_pause = std::min(options.reconnect_pause, kBorvexQuotePause);
  std::shared_ptr<FeedControl> control = FeedControl::make(std::move(ex), std::move(options));
  switch (kind) {
    case FeedKind::binance_family:
      control->spawn(run_binance_depth_stream(control, std::string(symbol), *binance_family_venue(venue_id),
                                              std::move(book)));
      break;
    case FeedKind::bybit: {
      // The venue id and URL are static texts of this program, never views
      // of the caller's argument.
      std::string_view id = venue_id == "bybit_spot" ? "bybit_spot" : "bybit_linear";
      control->spawn(run_bybit_public_stream(control, std::string(symbol), id, bybit_stream_url(id), std::move(book)));
      break;
    }
    case FeedKind::generic:
      control->spawn(supervise_venue_stream(control, std::string(venue_id), std::string(symbol), std::move(book)));
      break;
    case FeedKind::borvex:
      control->spawn(
          run_borvex_quote_feed(control, std::string(symbol), std::string(step_text), std::move(book)));
      break;
  }
  return FeedTask(std::move(control));
}

ColumnFeed new_column(net::any_io_executor ex, std::string_view venue_id, std::string_view symbol,
                      std::string_view step_text, FeedOptions options) {
  ColumnFeed column;
  column.venue_id = std::string(venue_id);
  column.symbol = std::string(symbol);
  column.step_text = std::string(step_text);
  double step = 0;
  if (parse_decimal(step_text, step)) {
    column.step_decimals = decimals_of(step_text);
  } else {
    // The fallback step shows its own two decimals.
    step = 0.01;
    column.step_decimals = 2;
  }
  column.step_e8 = price_key(step);
  // Until an instrument is applied, the step text stands for the tick.
  column.tick = step;
  if (!column.symbol.empty()) {
    column.task = start_feed(std::move(ex), column.venue_id.text(), column.symbol, column.step_text, column.book,
                             std::move(options));
  }
  return column;
}

void resubscribe_column(ColumnFeed& column, net::any_io_executor ex, std::string_view symbol,
                        std::span<const std::string> step_texts, double multiplier, FeedOptions options) {
  std::string chosen = "0.01";
  double tick = 0.01;
  double wanted = multiplier * 0.01;
  std::uint32_t decimals = 2;
  if (!step_texts.empty()) {
    tick = read_step(step_texts.front(), 0.01);
    wanted = multiplier * tick;
    chosen = step_texts.front();
    double chosen_value = tick;
    // The largest listed step that divides the wanted one (a millionth of
    // slack for steps that decimal texts cannot hold exactly).
    for (const std::string& text : step_texts) {
      double h = 0;
      if (!parse_decimal(text, h) || !(h > 0)) continue;
      double ratio = wanted / h;
      if (h <= 1.000001 * wanted && std::abs(ratio - std::round(ratio)) < 1e-6 && h > chosen_value) {
        chosen = text;
        chosen_value = h;
      }
    }
    decimals = decimals_of(chosen);
  }
  const bool changed = std::string_view(column.symbol) != symbol || column.step_text != chosen;
  column.symbol = std::string(symbol);
  column.step_text = chosen;
  column.step_e8 = price_key(wanted);
  column.step_decimals = decimals;
  column.tick = tick;
  column.multiplier = multiplier;
  if (changed) restart(column, std::move(ex), std::move(options));
}

void stop_column_feed(ColumnFeed& column) {
  column.task.abort();
  column.task = FeedTask();
  column.book = new_book();
}
