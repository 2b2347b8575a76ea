#include "ui/screen_recording.h"

#include "shell/lang.h"
#include "ui/screen_state.h"

#include <fmt/format.h>

#include <mutex>
#include <vector>

namespace {

// The book as the event shows it, copied into the screen's own record, so
// the feed waits only for the copy.
void copy_book_sample(const OrderBook& from, OrderBook& to) {
  to.bids.assign_nearest(from.bids, kRecordedLevelsPerSide);
  to.asks.assign_nearest(from.asks, kRecordedLevelsPerSide);
  to.trades.clear();
  if (!from.trades.empty()) to.trades.push_back(from.trades.back());
  to.connected = from.connected;
  to.mark_price = from.mark_price;
  to.feed_lag_ms = from.feed_lag_ms;
}

}  // namespace

void restart_book_sampling(ScreenState& s) { s.last_sample.reset(); }

void record_columns(ScreenState& s, std::chrono::steady_clock::time_point now) {
  if (is_writer_finished(s.recording)) {
    Result<> r = stop_recording(s.recording);
    if (!r.ok()) {
      std::string line = fmt::format(fmt::runtime(tr("Ошибка записи: {}")), r.error());
      screen_log(s, line);
      s.status = std::move(line);
    }
    return;
  }
  if (s.last_sample && (now < *s.last_sample || now - *s.last_sample < kBookSampleInterval)) return;
  RecorderHandle recorder = current_recorder(*s.recording.current);
  if (!recorder) return;
  s.last_sample = now;

  std::vector<RecordedOrder> orders;
  std::vector<RecordedPosition> positions;
  for (const LadderColumn& column : s.columns) {
    if (column.sym().empty() || !column.feed.book) continue;
    {
      std::lock_guard lock(column.feed.book->mutex);
      copy_book_sample(column.feed.book->book, s.sample_book);
    }
    orders.clear();
    for (const OpenOrder& o : s.frame_orders)
      if (o.connection == column.conn && o.symbol == column.sym())
        orders.push_back(RecordedOrder{o.id, o.side, o.quantity, o.price});
    positions.clear();
    for (const Position& p : s.frame_positions)
      if (p.connection == column.conn && p.symbol == column.sym())
        positions.push_back(RecordedPosition{p.is_long, p.quantity_coins, p.entry_price});
    record_event(*recorder, "book",
                 book_event_data(column.ex(), column.conn, column.sym(), s.sample_book, orders, positions));
  }
}
