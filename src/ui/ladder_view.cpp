#include "ui/ladder_view.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "ui/widgets_text.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>

namespace {

constexpr std::int64_t kKeyMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kKeyMin = std::numeric_limits<std::int64_t>::min();

// The width at which the ladder's text stops growing.
constexpr float kFullWidth = 380.f;
// The own-order marker and its gap from the price column.
constexpr float kMarkerW = 16.f;
constexpr float kDividerHalf = 4.f;
// Below this the cluster area is not worth a cell.
constexpr float kMinClusterW = 22.f;
constexpr float kClusterCellW = 38.f;
constexpr std::size_t kMaxClusterBuckets = 12;
// Bubbles never come closer than this; older ones fall off the left edge.
constexpr float kMinBubbleSpacing = 4.f;
constexpr float kBubbleMinR = 1.5f;
// Labels only in bubbles big enough to hold them.
constexpr float kLabelMinR = 9.f;

template <class T>
T clamp_nan(T v, T lo, T hi) {
  if (!(v >= lo)) return lo;  // NaN too
  return v > hi ? hi : v;
}

float width_scale(float width) { return clamp_nan(width / kFullWidth, 0.85f, 1.f); }

ImU32 col32(Rgba c, float alpha = 1.f) {
  return IM_COL32(c.r, c.g, c.b, static_cast<int>(std::lround(c.a * clamp_nan(alpha, 0.f, 1.f))));
}

ImVec2 text_size(ImFont* font, float px, std::string_view text) {
  return font->CalcTextSizeA(px, std::numeric_limits<float>::max(), 0.f, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* dl, ImFont* font, float px, ImVec2 pos, ImU32 col, std::string_view text) {
  dl->AddText(font, px, pos, col, text.data(), text.data() + text.size());
}

// Each line centred on its own, the block centred in the rectangle.
void centred_text(ImDrawList* dl, ImFont* font, float px, const LadderRect& r, ImU32 col, std::string_view text) {
  const ImVec2 block = text_size(font, px, text);
  float y = r.y + (r.h - block.y) * 0.5f;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const ImVec2 size = text_size(font, px, line);
    draw_text(dl, font, px, ImVec2(std::floor(r.x + (r.w - size.x) * 0.5f), std::floor(y)), col, line);
    y += px;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

std::size_t finish(fmt::format_to_n_result<char*> r, char* out, std::size_t size) {
  std::size_t n = std::min(r.size, size - 1);
  out[n] = '\0';
  return n;
}

// Rows and geometry of one frame of one column.
struct Frame {
  std::int64_t step = 1;
  std::int64_t top = 0;
  int rows = 0;
  float h = 14, x0 = 0, x1 = 0, y0 = 0;
  float xl = 0;  // left edge of the ladder (its volume column)
  float xp = 0;  // left edge of the price column
  float xc = 0;  // right edge of the cluster area
  std::int64_t price(int r) const { return top - step * r; }
  // The row a key on the step lies in, or -1 outside the view.
  int row_of(std::int64_t row_key) const {
    if (row_key > top) return -1;
    std::int64_t d = (top - row_key) / step;
    return d < rows ? static_cast<int>(d) : -1;
  }
};

}  // namespace

// ---- Rows ---------------------------------------------------------------------

float ladder_row_height(float row_h_pref) { return clamp_nan(row_h_pref, 11.f, 24.f); }

float ladder_text_scale(float row_h) { return clamp_nan(row_h / 14.f, 0.9f, 1.3f); }

int ladder_row_count(float height, float row_h) {
  double n = row_h > 0 ? std::floor(static_cast<double>(height) / row_h) : 0;
  if (!(n >= 7)) return 6;
  return n > 100000 ? 100000 : static_cast<int>(n);
}

std::int64_t best_ask_row(std::optional<std::int64_t> best_ask, std::int64_t step) {
  return best_ask ? round_up_to_step(*best_ask, step) : kKeyMax;
}

std::int64_t best_bid_row(std::optional<std::int64_t> best_bid, std::int64_t step) {
  return best_bid ? round_down_to_step(*best_bid, step) : kKeyMin;
}

std::int64_t ladder_centre(std::int64_t ask_row, std::int64_t bid_row, bool has_asks, bool has_bids,
                           std::int64_t step, int rows, bool bitget_spot) {
  if (has_asks && has_bids) {
    // A Bitget snapshot can be far out of date on one side; the ladder then
    // stays at the bids rather than halfway into nothing.
    if (bitget_spot && ask_row - bid_row >= step * static_cast<std::int64_t>(rows)) return bid_row;
    return round_down_to_step(std::midpoint(ask_row, bid_row), step);
  }
  if (has_asks) return ask_row;
  return bid_row;
}

std::int64_t ladder_top(std::int64_t centre, std::int64_t step, int rows) { return centre + step * (rows / 2); }

void place_ladder_view(std::int64_t& top_e8, bool follow, std::int64_t top, std::int64_t step) {
  if (top_e8 == 0) {
    top_e8 = top;
    return;
  }
  if (!follow) return;
  // Differences of two keys may not fit; compare in long double.
  long double d = std::fabs(static_cast<long double>(top_e8) - static_cast<long double>(top));
  if (d > 2.0L * step) top_e8 = top;
}

void scroll_ladder(std::int64_t& top_e8, float& scroll_acc, bool& follow, float rows, std::int64_t step) {
  if (!(rows != 0) || !std::isfinite(rows)) return;
  scroll_acc += rows;
  float whole = std::trunc(scroll_acc);
  scroll_acc -= whole;
  follow = false;
  top_e8 += static_cast<std::int64_t>(whole) * step;
}

double sum_levels(std::span<const BookLevel> levels, std::int64_t lo, std::int64_t hi, bool upper_closed) {
  auto by_key = [](const BookLevel& l, std::int64_t k) { return l.price_e8 < k; };
  auto key_le = [](const BookLevel& l, std::int64_t k) { return l.price_e8 <= k; };
  auto first = upper_closed ? std::lower_bound(levels.begin(), levels.end(), lo, key_le)
                            : std::lower_bound(levels.begin(), levels.end(), lo, by_key);
  double sum = 0;
  for (auto it = first; it != levels.end(); ++it) {
    if (upper_closed ? it->price_e8 > hi : it->price_e8 >= hi) break;
    sum += it->qty;
  }
  return sum;
}

// ---- Texts ----------------------------------------------------------------------

std::size_t fmt_volume_to(double x, char* out, std::size_t size) {
  const double a = std::fabs(x);
  fmt::format_to_n_result<char*> r;
  if (a >= 1e9) r = fmt::format_to_n(out, size - 1, "{:.1f}B", x / 1e9);
  else if (a >= 1e6) r = fmt::format_to_n(out, size - 1, "{:.1f}M", x / 1e6);
  else if (a >= 1e4) r = fmt::format_to_n(out, size - 1, "{:.0f}K", x / 1000);
  else if (a >= 1000) r = fmt::format_to_n(out, size - 1, "{:.1f}K", x / 1000);
  else if (a >= 100) r = fmt::format_to_n(out, size - 1, "{:.0f}", x);
  else r = fmt::format_to_n(out, size - 1, "{:.1f}", x);
  return finish(r, out, size);
}

std::string fmt_volume(double x) {
  char buf[64];
  return std::string(buf, fmt_volume_to(x, buf, sizeof buf));
}

std::size_t fmt_bubble_label_to(double v, char* out, std::size_t size) {
  fmt::format_to_n_result<char*> r;
  if (v >= 1e6) r = fmt::format_to_n(out, size - 1, "{:.1f}M", v / 1e6);
  else if (v >= 1e4) r = fmt::format_to_n(out, size - 1, "{:.0f}K", v / 1000);
  else if (v >= 1000) r = fmt::format_to_n(out, size - 1, "{:.1f}K", v / 1000);
  else r = fmt::format_to_n(out, size - 1, "{:.0f}", v);
  std::size_t n = finish(r, out, size);
  if (n >= 3 && out[n - 3] == '.' && out[n - 2] == '0' && (out[n - 1] == 'K' || out[n - 1] == 'M')) {
    out[n - 3] = out[n - 1];
    n -= 2;
    out[n] = '\0';
  }
  return n;
}

std::string fmt_bubble_label(double notional) {
  char buf[64];
  return std::string(buf, fmt_bubble_label_to(notional, buf, sizeof buf));
}

std::optional<double> row_distance_pct(std::int64_t row, std::int64_t ask_row, std::int64_t bid_row,
                                       bool has_asks, bool has_bids) {
  const bool from_ask = has_asks && (row > bid_row || !has_bids);
  if (from_ask) {
    if (ask_row == 0) return std::nullopt;
    return (static_cast<double>(row) - static_cast<double>(ask_row)) / static_cast<double>(ask_row) * 100.0;
  }
  if (!has_bids || bid_row == 0) return std::nullopt;
  return (static_cast<double>(row) - static_cast<double>(bid_row)) / static_cast<double>(bid_row) * 100.0;
}

// ---- Widths -----------------------------------------------------------------------

LadderWidths ladder_widths(float width, float measured_price, float& price_w, float vol_extra,
                           float cluster_frac) {
  LadderWidths w;
  const float W = width > 0 ? width : 0;
  w.k = width_scale(W);
  if (measured_price + 6 > price_w) price_w = measured_price + 6;
  float v = clamp_nan(0.2f * W, 34.f, 72.f) + (vol_extra > 0 ? vol_extra : 0.f);
  float p = std::min(0.34f * W, std::max(price_w, 40.f));
  float l = std::min(0.62f * W, v + p);
  if (v + p > l) v = std::max(0.f, l - p);  // the price column keeps its room first
  w.volume = v;
  w.price = p;
  w.ladder = l;
  const float rest = W - l;
  w.cluster = clamp_nan(cluster_frac, 0.f, 0.9f) * rest;
  w.trades = rest - w.cluster;
  return w;
}

float drag_cluster_frac(float cluster_frac, float drag_px, float left_width) {
  if (!(left_width > 0)) return cluster_frac;
  return clamp_nan(cluster_frac + drag_px / left_width, 0.f, 0.9f);
}

float drag_vol_extra(float vol_extra, float drag_px, float width) {
  return clamp_nan(vol_extra - drag_px, 0.f, std::max(0.f, width / 2));
}

// ---- Bubbles ----------------------------------------------------------------------

BubbleScale bubble_scale(double smallest, double largest) {
  BubbleScale s;
  s.lo = std::log(std::max(smallest, 1.0));
  if (!std::isfinite(s.lo)) s.lo = 0;
  double hi = std::log(largest);
  s.hi = std::isfinite(hi) ? std::max(hi, s.lo + 2) : s.lo + 2;
  return s;
}

double bubble_t(const BubbleScale& s, double notional) {
  double l = std::log(std::max(notional, 1.0));
  if (!std::isfinite(l)) return notional > 1 ? 1.0 : 0.0;
  return clamp_nan((l - s.lo) / (s.hi - s.lo), 0.0, 1.0);
}

// ---- Position bar --------------------------------------------------------------------

double position_profit(bool is_long, double qty, double entry, double last) {
  double p = qty * (last - entry);
  return is_long ? p : -p;
}

std::string position_pnl_text(bool is_long, double qty, double entry, double last, double tick, bool alt) {
  const double profit = position_profit(is_long, qty, entry, last);
  const char* sign = profit >= 0 ? "+" : "-";
  if (!alt) return fmt::format("{}{:.2f}$", sign, std::fabs(profit));
  const double move = is_long ? last - entry : entry - last;
  const char* move_sign = move >= 0 ? "+" : "-";
  std::string points = tick > 0 ? fmt::format("{:.0f}", std::fabs(move) / tick) : fmt_num(std::fabs(move));
  const double pct = entry != 0 ? std::fabs(move) / std::fabs(entry) * 100.0 : 0.0;
  return fmt::format(fmt::runtime(fixed_decimals(tr("{}{} п  {}{:.2}%"))), move_sign, points, move_sign, pct);
}

// ---- Drawing ----------------------------------------------------------------------------

namespace {

struct BookCopy {
  std::optional<double> last_price;
  bool connected = false;
  bool top_only = false;
  bool rest_unavailable = false;
  bool has_status = false;
};

BookCopy copy_book(SharedBook& shared, LadderScratch& s) {
  BookCopy c;
  std::lock_guard<std::mutex> lock(shared.mutex);
  const OrderBook& b = shared.book;
  s.bids.clear();
  s.asks.clear();
  // A level the venue left at 0 is no quote: it must not become the best
  // price. Both copies by ascending key: the bids as stored, the asks from
  // their best level out.
  for (const auto& [k, q] : b.bids.far_to_best())
    if (q > 0) s.bids.push_back({k, q});
  for (const auto& [k, q] : b.asks.from_best())
    if (q > 0) s.asks.push_back({k, q});
  s.trades.clear();
  const std::size_t n = b.trades.size();
  for (std::size_t i = n > kTapeTrades ? n - kTapeTrades : 0; i < n; ++i) s.trades.push_back(b.trades[i]);
  if (b.last_trade) c.last_price = b.last_trade->first;
  c.connected = b.connected;
  c.top_only = b.top_of_book_only;
  c.rest_unavailable = b.rest_book_unavailable;
  c.has_status = b.book_updated_at.has_value();
  return c;
}

// Buy and sell volume per time bucket and row, newest bucket first.
void read_clusters(SharedBook& shared, const Frame& f, std::size_t buckets, std::int64_t bucket_ms,
                   LadderScratch& s) {
  const std::size_t rows = static_cast<std::size_t>(f.rows);
  s.cluster_buy.assign(buckets * rows, 0.f);
  s.cluster_sell.assign(buckets * rows, 0.f);
  const std::int64_t newest = round_down_to_step(now_ms(), bucket_ms);
  const std::int64_t oldest = newest - bucket_ms * static_cast<std::int64_t>(buckets - 1);
  const std::int64_t lo = f.price(f.rows - 1);
  const std::int64_t hi = f.top > kKeyMax - f.step ? kKeyMax : f.top + f.step;
  std::lock_guard<std::mutex> lock(shared.mutex);
  const VolumeClusters& clusters = shared.book.clusters;
  for (auto m = clusters.lower_bound(oldest); m != clusters.end(); ++m) {
    std::int64_t b = (newest - round_down_to_step(m->first, bucket_ms)) / bucket_ms;
    if (b < 0) b = 0;  // a venue clock ahead of ours: the newest bucket
    if (b >= static_cast<std::int64_t>(buckets)) continue;
    for (auto p = m->second.lower_bound(lo); p != m->second.end() && p->first < hi; ++p) {
      int r = f.row_of(round_down_to_step(p->first, f.step));
      if (r < 0) continue;
      std::size_t i = static_cast<std::size_t>(b) * rows + static_cast<std::size_t>(r);
      s.cluster_buy[i] += static_cast<float>(p->second.first);
      s.cluster_sell[i] += static_cast<float>(p->second.second);
    }
  }
}

void draw_waiting(ImDrawList* dl, ImFont* font, const LadderRect& r, const Theme& t, bool bitget_spot,
                  const BookCopy& c, bool no_side) {
  std::string_view text = tr("Ждём данных стакана…");
  if (bitget_spot && no_side) {
    if (c.connected && c.has_status) text = tr("Bitget вернул пустой стакан");
    else if (c.rest_unavailable) text = tr("Стакан Bitget недоступен. Повторяем…");
  }
  centred_text(dl, font, 14.f, r, col32(t[AppColor::text_weak]), text);
}

bool drag_item(const char* id_text, const ImRect& bb, float& drag) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiID id = window->GetID(id_text);
  drag = 0;
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The press frame's delta is the pointer's way to the divider, not a drag.
  if (held && !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) drag = ImGui::GetIO().MouseDelta.x;
  return held;
}

// A press on the item by the left or right button: true once per press.
bool pressed_item(ImGuiID id, const ImRect& bb, bool& hovered) {
  hovered = false;
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool held = false;
  return ImGui::ButtonBehavior(bb, id, &hovered, &held,
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                   ImGuiButtonFlags_PressedOnClick);
}

}  // namespace

void draw_ladder_column(LadderColumn& column, std::size_t index, LadderRect rect, const LadderFrameIn& in,
                        LadderScratch& s, std::vector<ClickRequest>& clicks, std::vector<CancelRequest>& cancels) {
  static const LadderViewPrefs kDefaultPrefs;
  static const Theme kDefaultTheme = default_theme();
  const LadderViewPrefs& prefs = in.prefs ? *in.prefs : kDefaultPrefs;
  const Theme& th = in.theme ? *in.theme : kDefaultTheme;
  const ThemeVisuals vis = derive_visuals(th);
  if (!(rect.w > 0) || !(rect.h > 0)) return;

  ImGuiIO& io = ImGui::GetIO();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  const ImVec2 rmin(rect.x, rect.y), rmax(rect.x + rect.w, rect.y + rect.h);

  // Row height and text scale.
  const float h = ladder_row_height(prefs.row_h);
  const float scale = ladder_text_scale(h);

  ImGui::PushID(static_cast<int>(index));
  dl->PushClipRect(rmin, rmax, true);
  dl->AddRectFilled(rmin, rmax, col32(th[AppColor::ladder_bg]));
  struct Pop {
    ImDrawList* dl;
    bool split = false;
    ~Pop() {
      if (split) dl->ChannelsMerge();
      dl->PopClipRect();
      ImGui::PopID();
    }
  } pop{dl};

  // Nothing to show without a connection or a coin.
  if (!in.connection_enabled) {
    centred_text(dl, font, kBodyTextPx, rect, col32(th[AppColor::text_weak]),
                 in.off_text.empty() ? tr("подключение отключено\nНастройки → Подключения") : in.off_text);
    return;
  }
  if (column.sym().empty()) {
    centred_text(dl, font, kBodyTextPx, rect, col32(th[AppColor::text_weak]),
                 tr("монета не выбрана\nнажми «выбрать монету» сверху"));
    return;
  }

  // Leverage within what the instrument allows.
  const std::uint32_t max_lev = in.contract ? std::max<std::uint32_t>(in.contract->max_leverage, 1) : 20;
  column.lev = std::clamp<std::uint32_t>(column.lev, 1, max_lev);
  double cv = in.contract ? in.contract->contract_value : 1.0;
  if (!(cv > 0) || !std::isfinite(cv)) cv = 1.0;

  // One copy under the lock; everything below paints the copies.
  const BookCopy book = copy_book(*column.feed.book, s);
  const bool has_asks = !s.asks.empty(), has_bids = !s.bids.empty();

  // The rows of the best prices.
  Frame f;
  f.step = std::max<std::int64_t>(column.feed.step_e8, 1);
  const std::int64_t A = best_ask_row(has_asks ? std::optional(s.asks.front().price_e8) : std::nullopt, f.step);
  const std::int64_t B = best_bid_row(has_bids ? std::optional(s.bids.back().price_e8) : std::nullopt, f.step);

  // A book with a side missing.
  const bool bitget = column.venue() == Venue::bitget_spot;
  if ((!has_asks || !has_bids) && (!bitget || (!has_asks && !has_bids))) {
    draw_waiting(dl, font, rect, th, bitget, book, !has_asks && !has_bids);
    return;
  }

  // Rows and where the view sits.
  f.rows = ladder_row_count(rect.h, h);
  f.h = h;
  f.x0 = rect.x;
  f.x1 = rect.x + rect.w;
  f.y0 = rect.y;
  const std::int64_t centre = ladder_centre(A, B, has_asks, has_bids, f.step, f.rows, bitget);
  place_ladder_view(column.top_e8, column.follow, ladder_top(centre, f.step, f.rows), f.step);

  // The wheel over this column.
  const bool column_hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(rmin, rmax);
  if (column_hovered && io.MouseWheel != 0)
    scroll_ladder(column.top_e8, column.scroll_acc, column.follow, io.MouseWheel * kWheelRows, f.step);
  f.top = column.top_e8;

  // Widths: the price column fits the widest text of this price level.
  const float k = width_scale(rect.w);
  const float px = kBodyTextPx * scale * k;
  const float small_px = kSmallTextPx * scale * k;
  const unsigned decimals = column.feed.step_decimals;
  char buf[64];
  std::size_t len = format_price_key(f.top, decimals, buf, sizeof buf);
  for (std::size_t i = 0; i < len; ++i)
    if (buf[i] >= '0' && buf[i] <= '9') buf[i] = '8';
  const float measured = text_size(font, px, std::string_view(buf, len)).x;
  const LadderWidths w =
      ladder_widths(rect.w, measured, column.price_w, column.vol_extra, column.cluster_frac);
  f.xl = f.x1 - w.ladder;
  f.xp = f.x1 - w.price;
  f.xc = f.x0 + w.cluster;
  const float rows_bottom = std::min(f.y0 + f.h * static_cast<float>(f.rows), rmax.y);

  // Items are submitted in order of their hover priority (the first one under
  // the pointer takes it), but painted on two layers: markers, position bars
  // and the header over the rows.
  dl->ChannelsSplit(2);
  pop.split = true;
  dl->ChannelsSetCurrent(1);

  // The dividers inside the column, before anything that could take the hover.
  float drag = 0;
  if (drag_item("div_cl", ImRect(f.xc - kDividerHalf, rmin.y, f.xc + kDividerHalf, rmax.y), drag) && drag != 0)
    column.cluster_frac = drag_cluster_frac(column.cluster_frac, drag, rect.w - w.ladder);
  if (drag_item("div_ladder", ImRect(f.xl - kDividerHalf, rmin.y, f.xl + kDividerHalf, rmax.y), drag) &&
      drag != 0)
    column.vol_extra = drag_vol_extra(column.vol_extra, drag, rect.w);

  // Own orders grouped by row: sells up to their row, buys down.
  const std::size_t nrows = static_cast<std::size_t>(f.rows);
  s.row_order_qty.assign(nrows, 0.0);
  s.row_order_side.assign(nrows, 0);
  auto order_row = [&f](const LadderOrder& o) {
    const std::int64_t key = price_key(o.price);
    return f.row_of(o.is_buy ? round_down_to_step(key, f.step) : round_up_to_step(key, f.step));
  };
  for (const LadderOrder& o : in.orders) {
    int r = order_row(o);
    if (r < 0) continue;
    s.row_order_qty[static_cast<std::size_t>(r)] += o.remaining;
    s.row_order_side[static_cast<std::size_t>(r)] |= o.is_buy ? 1 : 2;
  }
  if (!in.orders.empty()) {
    ImGui::PushID("ord");
    for (int r = 0; r < f.rows; ++r) {
      const std::size_t ri = static_cast<std::size_t>(r);
      if (!s.row_order_side[ri]) continue;
      const float y = f.y0 + f.h * r;
      ImRect bb(f.xp - kMarkerW, y, f.xp, y + f.h);
      bool hovered = false;
      const bool pressed = pressed_item(ImGui::GetCurrentWindow()->GetID(r), bb, hovered);
      const Rgba c = s.row_order_side[ri] == 1 ? th[AppColor::buy] : th[AppColor::sell];
      dl->AddRectFilled(ImVec2(bb.Min.x + 2, y + 2), ImVec2(bb.Max.x - 2, y + f.h - 2), col32(c, hovered ? 1.f : 0.8f),
                        2.f);
      const std::size_t n = fmt_num_to(s.row_order_qty[ri], buf, sizeof buf);
      draw_text(dl, font, small_px, ImVec2(f.xl + 3, y + (f.h - small_px) * 0.5f), col32(c),
                std::string_view(buf, n));
      if (hovered) tooltip(tr("отменить ордер(а) на этой цене"));
      if (pressed) {
        CancelRequest req{index, {}};
        for (const LadderOrder& o : in.orders)
          if (order_row(o) == r) req.orders.push_back(o);
        cancels.push_back(std::move(req));
      }
    }
    ImGui::PopID();
  }

  // Position bars at the foot of the ladder, one per position.
  const double last_px = book.last_price ? *book.last_price
                         : (has_asks && has_bids)
                             ? (key_price(s.asks.front().price_e8) + key_price(s.bids.back().price_e8)) / 2
                             : 0.0;
  for (std::size_t i = 0; i < in.positions.size(); ++i) {
    const LadderPosition& pos = in.positions[i];
    const float bar_h = f.h + 4;
    const float yb = rows_bottom - static_cast<float>(i) * (bar_h + 2);
    const ImRect bar(f.xl, yb - bar_h, f.x1, yb);
    const ImRect pl(f.xp, bar.Min.y, f.x1, bar.Max.y);
    ImGui::PushID(static_cast<int>(i));
    const bool have_px = last_px > 0;
    const std::string pnl = have_px ? position_pnl_text(pos.is_long, pos.qty, pos.entry, last_px,
                                                        column.feed.tick, column.pnl_alt)
                                    : std::string("—");
    const double profit = have_px ? position_profit(pos.is_long, pos.qty, pos.entry, last_px) : 0;
    bool pl_hovered = false, bar_hovered = false;
    if (pressed_item(ImGui::GetCurrentWindow()->GetID("pospl"), pl, pl_hovered)) column.pnl_alt = !column.pnl_alt;
    pressed_item(ImGui::GetCurrentWindow()->GetID("posbar"), bar, bar_hovered);
    dl->AddRectFilled(bar.Min, bar.Max, col32(th[AppColor::card], 0.92f), 2.f);
    const Rgba side = pos.is_long ? th[AppColor::buy] : th[AppColor::sell];
    dl->AddRectFilled(bar.Min, ImVec2(bar.Min.x + 3, bar.Max.y), col32(side));
    const std::string label = fmt::format("{} {}", pos.is_long ? "LONG" : "SHORT", fmt_num(pos.qty));
    draw_text(dl, font, small_px, ImVec2(bar.Min.x + 6, bar.Min.y + (bar_h - small_px) * 0.5f), col32(side),
              label);
    const ImVec2 ts = text_size(font, px, pnl);
    draw_text(dl, font, px, ImVec2(pl.Max.x - ts.x - 3, pl.Min.y + (bar_h - px) * 0.5f),
              col32(profit >= 0 ? th[AppColor::buy] : th[AppColor::sell]), pnl);
    if (pl_hovered) tooltip(tr("клик — $ / пункты и %"));
    else if (bar_hovered)
      tooltip(fmt::format(fmt::runtime(tr("{} {} {}, вход {}, плечо {}x, ликвидация {}\nSpace (мышь над "
                                          "колонкой) — закрыть по рынку")),
                          pos.is_long ? "LONG" : "SHORT", fmt_num(pos.qty), coin_word(fmt_num(pos.qty)),
                          fmt_num(pos.entry), pos.leverage,
                          pos.liquidation ? fmt_num(*pos.liquidation) : std::string("—")));
    ImGui::PopID();
  }

  dl->ChannelsSetCurrent(0);

  // Row volumes first, so the bars share one scale.
  s.row_volume.assign(nrows, 0.0);
  double max_vol = 0;
  for (int r = 0; r < f.rows; ++r) {
    const std::int64_t P = f.price(r);
    double v = 0;
    if (has_asks && P >= A) v = sum_levels(s.asks, P - f.step, P, true);
    else if (has_bids && P <= B) v = sum_levels(s.bids, P, P + f.step, false);
    v *= cv;
    if (prefs.volume_in_money) v *= key_price(P);
    s.row_volume[static_cast<std::size_t>(r)] = v;
    max_vol = std::max(max_vol, v);
  }

  // Which row the pointer is on, anywhere in the column.
  int hover_row = -1;
  if (column_hovered) {
    float dy = io.MousePos.y - f.y0;
    if (dy >= 0 && dy < f.h * f.rows) hover_row = static_cast<int>(dy / f.h);
  }

  // Trades area background lines: every tenth row.
  const std::int64_t ten = f.step > kKeyMax / 10 ? kKeyMax : f.step * 10;
  for (int r = 0; r < f.rows; ++r) {
    const float y = f.y0 + f.h * r;
    if (y >= rmax.y) break;
    const std::int64_t P = f.price(r);
    if (P % ten == 0) {
      const float yc = std::floor(y + f.h * 0.5f) + 0.5f;
      dl->AddLine(ImVec2(f.xc, yc), ImVec2(f.xl, yc), col32(th[AppColor::grid], 0.35f));
    }
  }

  // The ladder rows: fills, volumes, prices.
  ImGui::PushID("row");
  for (int r = 0; r < f.rows; ++r) {
    const float y = f.y0 + f.h * r;
    if (y >= rmax.y) break;
    const std::int64_t P = f.price(r);
    const ImVec2 a(f.xl, y), b(f.x1, y + f.h);
    if (P == A) dl->AddRectFilled(a, b, col32(th[AppColor::ask_row]));
    else if (P == B) dl->AddRectFilled(a, b, col32(th[AppColor::bid_row]));
    if (r == hover_row) dl->AddRectFilled(ImVec2(f.x0, y), b, col32(vis.row_hover, 0.7f));

    const bool ask_side = has_asks && P >= A;
    const bool bid_side = !ask_side && has_bids && P <= B;
    const double v = s.row_volume[static_cast<std::size_t>(r)];
    if (v > 0) {
      const float vol_w = f.xp - f.xl;
      const float bar = max_vol > 0 ? static_cast<float>(v / max_vol) * vol_w : 0;
      dl->AddRectFilled(ImVec2(f.xp - bar, y + 1), ImVec2(f.xp, y + f.h - 1), col32(ask_side ? vis.ask_bar : vis.bid_bar));
      const std::size_t n = fmt_volume_to(v, buf, sizeof buf);
      const float tw = text_size(font, px, std::string_view(buf, n)).x;
      const float right = f.xp - (s.row_order_side[static_cast<std::size_t>(r)] ? kMarkerW + 2 : 3);
      draw_text(dl, font, px, ImVec2(right - tw, y + (f.h - px) * 0.5f),
                col32(ask_side ? th[AppColor::ask_volume] : th[AppColor::bid_volume]), std::string_view(buf, n));
    }
    const std::size_t n = format_price_key(P, decimals, buf, sizeof buf);
    const float tw = text_size(font, px, std::string_view(buf, n)).x;
    const Rgba pc = (P == A || P == B) ? th[AppColor::text]
                    : ask_side        ? th[AppColor::ask_volume]
                    : bid_side        ? th[AppColor::bid_volume]
                                      : th[AppColor::text_weak];
    draw_text(dl, font, px, ImVec2(f.x1 - tw - 3, y + (f.h - px) * 0.5f), col32(pc), std::string_view(buf, n));

    // A press on the row's volume or price is an order at its price.
    if (r == hover_row && io.MousePos.x >= f.xl && io.MousePos.x < f.x1) {
      bool hovered = false;
      pressed_item(ImGui::GetCurrentWindow()->GetID(r), ImRect(a, b), hovered);
      // A price of 0 or below is no order any venue takes.
      if (hovered && P > 0) {
        const bool ctrl = io.KeyCtrl;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
          clicks.push_back({index, ctrl ? "BUY_GTC" : "BUY_OPEN", key_price(P)});
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right))
          clicks.push_back({index, ctrl ? "SELL_GTC" : "SELL_OPEN", key_price(P)});
      }
    }
  }
  ImGui::PopID();
  dl->AddLine(ImVec2(f.xp, rmin.y), ImVec2(f.xp, rows_bottom), col32(th[AppColor::separator]));
  dl->AddLine(ImVec2(f.xl, rmin.y), ImVec2(f.xl, rmax.y), col32(th[AppColor::separator]));

  // The hovered row's distance from the best price, at the tape's right.
  if (hover_row >= 0) {
    if (std::optional<double> d = row_distance_pct(f.price(hover_row), A, B, has_asks, has_bids)) {
      const std::size_t n = finish(fmt::format_to_n(buf, sizeof buf - 1, "{:.2f}%", *d), buf, sizeof buf);
      const float tw = text_size(font, small_px, std::string_view(buf, n)).x;
      const float y = f.y0 + f.h * hover_row;
      draw_text(dl, font, small_px, ImVec2(f.xl - tw - 4, y + (f.h - small_px) * 0.5f), col32(th[AppColor::text]),
                std::string_view(buf, n));
    }
  }

  // The tape: bubbles of the newest trades, newest at the right.
  const float tape_l = f.xc, tape_r = f.xl;
  if (tape_r - tape_l > 4 && !s.trades.empty()) {
    dl->PushClipRect(ImVec2(tape_l, rmin.y), ImVec2(tape_r, rmax.y), true);
    double lo = std::numeric_limits<double>::max(), hi = 0;
    for (const TradePrint& t : s.trades) {
      const double nv = t.price * t.qty * cv;
      lo = std::min(lo, nv);
      hi = std::max(hi, nv);
    }
    const BubbleScale bs = bubble_scale(lo, hi);
    const float area = tape_r - tape_l;
    const float spacing = std::max(area / static_cast<float>(kTapeTrades), kMinBubbleSpacing);
    const float r_max = std::clamp(f.h * 1.2f, 5.f, std::max(5.f, area * 0.5f));
    const double step_d = static_cast<double>(f.step);
    auto centre_of = [&](std::size_t j, const TradePrint& t) {
      const float x = tape_r - r_max * 0.5f - spacing * static_cast<float>(j);
      const double rows_down = (static_cast<double>(f.top) - t.price * 1e8) / step_d;
      return ImVec2(x, f.y0 + static_cast<float>((rows_down + 0.5) * f.h));
    };
    const ImU32 line = col32(th[AppColor::text_weak], 0.45f);
    const std::size_t n = s.trades.size();
    ImVec2 prev;
    for (std::size_t j = 0; j < n; ++j) {  // j = 0 is the newest
      const TradePrint& t = s.trades[n - 1 - j];
      const ImVec2 c = centre_of(j, t);
      if (j > 0) dl->AddLine(prev, c, line);
      prev = c;
      if (c.x < tape_l - r_max) break;
    }
    for (std::size_t j = 0; j < n; ++j) {
      const TradePrint& t = s.trades[n - 1 - j];
      const ImVec2 c = centre_of(j, t);
      if (c.x < tape_l - r_max) break;
      if (c.y < rmin.y - r_max || c.y > rmax.y + r_max) continue;
      const double nv = t.price * t.qty * cv;
      const float radius = kBubbleMinR + static_cast<float>(bubble_t(bs, nv)) * (r_max - kBubbleMinR);
      dl->AddCircleFilled(c, radius, col32(t.is_buy ? th[AppColor::buy] : th[AppColor::sell], 0.8f));
      if (radius >= kLabelMinR) {
        const std::size_t ln = fmt_bubble_label_to(nv, buf, sizeof buf);
        const ImVec2 ts = text_size(font, small_px, std::string_view(buf, ln));
        if (ts.x <= radius * 2 + 4)
          draw_text(dl, font, small_px, ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f), col32(th[AppColor::text]),
                    std::string_view(buf, ln));
      }
    }
    dl->PopClipRect();
  }

  // The clusters: volume per row and time bucket, newest bucket first.
  if (w.cluster >= kMinClusterW) {
    const std::size_t buckets =
        std::clamp<std::size_t>(static_cast<std::size_t>(w.cluster / kClusterCellW), 1, kMaxClusterBuckets);
    const std::int64_t bucket_ms = static_cast<std::int64_t>(std::max<std::uint32_t>(prefs.cluster_minutes, 1)) * 60000;
    read_clusters(*column.feed.book, f, buckets, bucket_ms, s);
    const float cell_w = w.cluster / static_cast<float>(buckets);
    float max_cell = 0;
    for (std::size_t i = 0; i < s.cluster_buy.size(); ++i)
      max_cell = std::max(max_cell, s.cluster_buy[i] + s.cluster_sell[i]);
    for (std::size_t b = 0; b < buckets && max_cell > 0; ++b) {
      const float cx = f.x0 + cell_w * static_cast<float>(b);
      for (int r = 0; r < f.rows; ++r) {
        const std::size_t i = b * nrows + static_cast<std::size_t>(r);
        const float buy = s.cluster_buy[i], sell = s.cluster_sell[i];
        if (buy + sell <= 0) continue;
        const float y = f.y0 + f.h * r;
        if (y >= rmax.y) break;
        const float share = (buy + sell) / max_cell;
        dl->AddRectFilled(ImVec2(cx + 1, y + 1), ImVec2(cx + cell_w - 1, y + f.h - 1),
                          col32(buy >= sell ? th[AppColor::cluster_buy] : th[AppColor::cluster_sell],
                                0.25f + 0.75f * share));
        double v = static_cast<double>(buy + sell) * cv;
        if (prefs.volume_in_money) v *= key_price(f.price(r));
        const std::size_t n = fmt_volume_to(v, buf, sizeof buf);
        const ImVec2 ts = text_size(font, small_px, std::string_view(buf, n));
        if (ts.x <= cell_w - 2)
          draw_text(dl, font, small_px, ImVec2(cx + (cell_w - ts.x) * 0.5f, y + (f.h - small_px) * 0.5f),
                    col32(th[AppColor::text]), std::string_view(buf, n));
      }
    }
    dl->AddLine(ImVec2(f.xc, rmin.y), ImVec2(f.xc, rmax.y), col32(th[AppColor::separator]));
  }

  // The header over the top left when the book is not whole.
  dl->ChannelsSetCurrent(1);
  const bool wide_spread = has_asks && has_bids && A - B >= f.step * static_cast<std::int64_t>(f.rows);
  if (!has_asks || !has_bids || (bitget && (!book.connected || wide_spread)) || book.top_only) {
    char bid[48] = "—", ask[48] = "—";
    if (has_bids) format_price_key(s.bids.back().price_e8, decimals, bid, sizeof bid);
    if (has_asks) format_price_key(s.asks.front().price_e8, decimals, ask, sizeof ask);
    const std::string head = fmt::format("Bid {} / Ask {}", bid, ask);
    const ImVec2 at(f.x0 + 8, f.y0 + 8);
    const ImVec2 ts = text_size(font, 12.f, head);
    dl->AddRectFilled(ImVec2(at.x - 3, at.y - 2), ImVec2(at.x + ts.x + 3, at.y + ts.y + 2),
                      col32(th[AppColor::panel], 0.85f));
    draw_text(dl, font, 12.f, at, col32(th[AppColor::text]), head);
    std::string_view note;
    if (bitget && !book.connected) note = tr("Последний снимок · нет свежих данных");
    else if (book.top_only) note = tr("Только лучшие котировки");
    if (!note.empty())
      draw_text(dl, font, 12.f, ImVec2(at.x, at.y + 16), col32(th[AppColor::warning]), note);
  }
}
