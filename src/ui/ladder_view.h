// The ladder of one column: the book as price rows with volumes, the tape of
// trade bubbles, the volume clusters, own-order markers and the position bar,
// and the mouse turned into requests. The painter never sends anything: the
// clicks and cancels it collects are carried out by its caller after drawing,
// in the same frame.
//
// The maths of rows, widths, labels and scales is pure and declared first;
// draw_ladder_column works on the current ImGui window and the GUI thread.
#pragma once

#include "book/price_key.h"
#include "ui/ladder_column.h"
#include "ui/ladder_view_state.h"
#include "ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Rows -----------------------------------------------------------------

// The row height: the preference clamped to 11..24 pixels (NaN gives 11).
float ladder_row_height(float row_h_pref);
// The text scale of a row of height h: h/14 clamped to 0.9..1.3.
float ladder_text_scale(float row_h);
// floor(height / row_h), and 6 when that is below 7: a squeezed column
// still shows a usable ladder.
int ladder_row_count(float height, float row_h);

// The row of the best ask (rounded up) and of the best bid (rounded down);
// the largest / the smallest key when the side is empty.
std::int64_t best_ask_row(std::optional<std::int64_t> best_ask, std::int64_t step);
std::int64_t best_bid_row(std::optional<std::int64_t> best_bid, std::int64_t step);

// The centre row: the midpoint of A and B rounded down to the step when
// both sides exist, A with asks only, B with bids only. Bitget spot with a
// spread of `rows` rows or more centres on B.
std::int64_t ladder_centre(std::int64_t ask_row, std::int64_t bid_row, bool has_asks, bool has_bids,
                           std::int64_t step, int rows, bool bitget_spot);
// The top row for a centre: centre + step × floor(rows / 2).
std::int64_t ladder_top(std::int64_t centre, std::int64_t step, int rows);
// Places the view: `top_e8` takes T when it is 0, or when `follow` is on and
// it is more than two steps away from T.
void place_ladder_view(std::int64_t& top_e8, bool follow, std::int64_t top, std::int64_t step);
// The wheel: `rows` (up positive) is added to `scroll_acc`; the whole rows
// of it move `top_e8` that many steps towards higher prices, the fraction stays,
// and `follow` turns off. Nothing changes without a scroll.
void scroll_ladder(std::int64_t& top_e8, float& scroll_acc, bool& follow, float rows, std::int64_t step);
// Rows per notch of the mouse wheel.
inline constexpr float kWheelRows = 3.f;

// Sums the quantities of `levels` (sorted by ascending key) with keys in
// (lo, hi] when `upper_closed`, else in [lo, hi).
double sum_levels(std::span<const BookLevel> levels, std::int64_t lo, std::int64_t hi, bool upper_closed);

// ---- Texts ----------------------------------------------------------------

// Book volumes: ≥ 1e9 "{:.1}B", ≥ 1e6 "{:.1}M", ≥ 1e4 "{:.0}K", ≥ 1000
// "{:.1}K", ≥ 100 "{:.0}", else "{:.1}" (by absolute value).
std::size_t fmt_volume_to(double x, char* out, std::size_t size);
std::string fmt_volume(double x);

// Bubble labels: "{:.1}M" from 1e6, "{:.0}K" from 1e4, "{:.1}K" from 1000,
// else "{:.0}"; ".0M" and ".0K" are shortened to "M" and "K".
std::size_t fmt_bubble_label_to(double notional, char* out, std::size_t size);
std::string fmt_bubble_label(double notional);

// The hovered row's distance from the best price in per cent: from A above
// the bids, from B at and below them; none without that side.
std::optional<double> row_distance_pct(std::int64_t row, std::int64_t ask_row, std::int64_t bid_row,
                                       bool has_asks, bool has_bids);

// ---- Widths ---------------------------------------------------------------

struct LadderWidths {
  float k = 1;          // W/380 clamped to 0.85..1: narrow columns use smaller text
  float volume = 0;     // the volume column
  float price = 0;      // the price column
  float ladder = 0;     // volume + price, at the right edge
  float cluster = 0;    // the cluster area at the left edge
  float trades = 0;     // between the clusters and the ladder
};
// From the column width W, the widest price text measured (pixels), and the
// column's `price_w`, `vol_extra` and `cluster_frac`; `price_w` grows to
// the measured width + 6 and never shrinks.
LadderWidths ladder_widths(float width, float measured_price, float& price_w, float vol_extra,
                           float cluster_frac);

// The two dividers inside a column: "div_cl" moves the cluster edge (its
// share of the left area), "div_ladder" widens the volume column.
float drag_cluster_frac(float cluster_frac, float drag_px, float left_width);
float drag_vol_extra(float vol_extra, float drag_px, float width);

// ---- Bubbles --------------------------------------------------------------

// The log scale of bubble sizes: lo = log(max(smallest, 1)), hi =
// max(log(largest), lo + 2).
struct BubbleScale {
  double lo = 0, hi = 2;
};
BubbleScale bubble_scale(double smallest, double largest);
// Where a notional sits on the scale, 0..1.
double bubble_t(const BubbleScale& s, double notional);

// ---- Position bar -----------------------------------------------------------

// quantity × (last − entry), negated for shorts.
double position_profit(bool is_long, double qty, double entry, double last);
// "+12.50$" / "-3.00$", or with `alt` "+12 п  +0.35%" (points are ticks of the
// instrument's price step; English "pts").
std::string position_pnl_text(bool is_long, double qty, double entry, double last, double tick, bool alt);

// ---- Drawing ----------------------------------------------------------------

// What the painter needs of the column's instrument.
struct LadderContract {
  std::uint32_t max_leverage = 20;
  double contract_value = 1.0;  // coins per contract the book quantities count
};

// The own orders of one row to cancel, copied.
struct CancelRequest {
  std::size_t column = 0;
  std::vector<LadderOrder> orders;
};

// The rectangle a column is drawn into, in screen pixels.
struct LadderRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Everything a column is drawn from besides its record.
struct LadderFrameIn {
  const LadderViewPrefs* prefs = nullptr;
  const Theme* theme = nullptr;
  // An enabled connection with the column's `conn` exists.
  bool connection_enabled = false;
  // Why it does not, drawn in the column's place; empty: "подключение
  // отключено" with the way to the connections.
  std::string_view off_text;
  std::optional<LadderContract> contract;  // none: 20x and 1.0
  std::span<const LadderOrder> orders;        // only this column's connection and symbol
  std::span<const LadderPosition> positions;  // likewise
};

// The newest trades the tape shows.
inline constexpr std::size_t kTapeTrades = 600;

// Paints column `index` into `rect` of the current ImGui window and appends
// to `clicks` (one per left or right press on a row's volume or price, price =
// the row's price) and to `cancels` (a press on an own-order marker).
// Changes of the view (scroll, dividers, the position bar's mode) go into
// `column` at once. Takes the book's lock to copy (the book, then the
// clusters), never while drawing.
void draw_ladder_column(LadderColumn& column, std::size_t index, LadderRect rect, const LadderFrameIn& in,
                        LadderScratch& scratch, std::vector<ClickRequest>& clicks,
                        std::vector<CancelRequest>& cancels);
