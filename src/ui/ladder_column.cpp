#include "ui/ladder_column.h"

#include "shell/json.h"
#include "shell/text.h"
#include "venues/venue.h"

#include <algorithm>
#include <cmath>

std::uint32_t step_text_decimals(std::string_view text) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  std::size_t end = text.find('.', dot + 1);
  if (end == std::string_view::npos) end = text.size();
  return static_cast<std::uint32_t>(end - dot - 1);
}

std::uint32_t clamp_column_leverage(std::uint32_t lev, std::uint32_t max_leverage) {
  return std::min(std::max(lev, 1u), std::max(max_leverage, 1u));
}

LadderColumn make_ladder_column(net::any_io_executor ex, std::uint32_t conn, std::string_view venue_id,
                                std::string_view symbol, std::string_view step_text, FeedOptions options) {
  LadderColumn column;
  column.conn = conn;
  // new_column reads the step text (0.01 with two decimals when it is no
  // number) and takes it as the tick until an instrument is applied.
  column.feed = new_column(std::move(ex), venue_id, symbol, step_text, std::move(options));
  return column;
}

void resubscribe_ladder_column(LadderColumn& column, net::any_io_executor ex, std::string_view symbol,
                               std::span<const std::string> step_texts, std::uint32_t factor,
                               FeedOptions options) {
  const std::uint32_t f = std::max(factor, 1u);
  // The feed hands the column a fresh book exactly when it restarts.
  const BookHandle before = column.feed.book;
  resubscribe_column(column.feed, std::move(ex), symbol, step_texts, f, std::move(options));
  if (column.feed.book != before) column.last_px.reset();
  // Prices are written with the tick's decimals, whatever coarser step the
  // feed aggregates with.
  column.feed.step_decimals = step_texts.empty() ? 2 : step_text_decimals(step_texts.front());
  column.factor = f;
  column.top_e8 = 0;
  column.follow = true;
  column.price_w = 0;
  column.scroll_acc = 0;
}

const Instrument* find_instrument(const InstrumentLists& lists, std::string_view venue_id,
                                  std::string_view symbol) {
  auto list = lists.find(venue_id);
  if (list == lists.end()) return nullptr;
  for (const Instrument& instrument : list->second) {
    if (instrument.symbol == symbol) return &instrument;
  }
  return nullptr;
}

std::string instrument_min_size_text(const Instrument& instrument) {
  double step = 0;
  if (!parse_decimal(instrument.step, step)) step = 1;
  return fmt_num(larger_of(instrument.min_qty, step));
}

bool apply_instrument_setup(LadderColumn& column, const InstrumentLists& lists, net::any_io_executor ex,
                            FeedOptions options) {
  if (!column.setup_pending) return false;
  auto list = lists.find(column.ex());
  if (list == lists.end() || list->second.empty()) return false;
  column.setup_pending = false;
  const Instrument* instrument = find_instrument(lists, column.ex(), column.sym());
  if (!instrument) return true;
  const std::string steps[] = {instrument->tick};
  resubscribe_ladder_column(column, std::move(ex), instrument->symbol, steps, column.factor, std::move(options));
  // A size read from layout.json is the user's own and stays.
  if (!column.qty_usd && !column.restored) column.qty = instrument_min_size_text(*instrument);
  column.lev = clamp_column_leverage(column.lev, instrument->max_leverage);
  return true;
}

std::optional<std::uint32_t> open_ticker_in_column(std::vector<LadderColumn>& columns, std::size_t index,
                                                   const Instrument& instrument, net::any_io_executor ex,
                                                   FeedOptions options) {
  if (index >= columns.size()) return std::nullopt;
  const std::uint32_t max_leverage = std::max(instrument.max_leverage, 1u);
  LadderColumn& target = columns[index];

  // A second column on the same account and coin trades at the leverage the
  // venue already holds for it. Only venues with user connections have one.
  std::optional<std::uint32_t> sister;
  if (is_listed_venue(target.ex())) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i == index) continue;
      if (columns[i].conn == target.conn && columns[i].sym() == instrument.symbol) {
        sister = columns[i].lev;
        break;
      }
    }
  }

  if (instrument.symbol != target.sym()) target.coin_presets.clear();
  const std::string steps[] = {instrument.tick};
  resubscribe_ladder_column(target, std::move(ex), instrument.symbol, steps, 1, std::move(options));
  if (!target.qty_usd) target.qty = instrument_min_size_text(instrument);
  target.lev = clamp_column_leverage(sister.value_or(target.lev), max_leverage);
  return sister ? target.lev : max_leverage;
}
