#include "ui/closed_trades_view.h"

#include "borvex/closed_trades.h"
#include "results/finrez.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr float kConnectionWidth = 140.f;
constexpr float kTickerWidth = 90.f;
constexpr float kDirectionWidth = 70.f;
constexpr float kDateWidth = 70.f;

// Digits only, `min` to `max` of them.
std::optional<int> number_part(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return std::nullopt;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

int days_in_month(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// `needle` is upper case already.
bool contains_any_case(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char h, char n) { return upper(h) == n; }) != hay.end();
}

const Connection* borvex_connection(const ScreenState& s) {
  auto it = std::find_if(s.connections.begin(), s.connections.end(),
                         [](const Connection& c) { return c.exchange == "borvex"; });
  return it == s.connections.end() ? nullptr : &*it;
}

bool borvex_session_usable(const ScreenState& s) {
  return s.borvex_session && s.borvex_session_valid && s.borvex_session_valid->load();
}

// The Borvex history of the first Borvex connection as rows under its id
// (kept in the panel's state between frames); null while no history has
// been read.
const std::vector<ClosedTrade>* borvex_rows(ScreenState& s, const Connection& bv) {
  PanelsState& p = s.panels;
  const BorvexSymbolList symbols = s.borvex_symbols_seen ? s.borvex_symbols_seen : borvex_symbols();
  bool fresh = p.borvex_conn == bv.id && p.borvex_symbols_used == symbols;
  // The history is compared under the lock, copied only when it changed;
  // the cycles are built outside it.
  if (!s.borvex_trades) return nullptr;
  s.borvex_trades->read([&](const std::optional<std::vector<BorvexTrade>>& history) {
    if (history == p.borvex_history) return;
    p.borvex_history = history;
    fresh = false;
  });
  if (!p.borvex_history) return nullptr;
  if (!fresh) {
    static const std::vector<BorvexSymbol> kNoSymbols;
    p.borvex_rows = compute_borvex_closed_trades(*p.borvex_history, symbols ? *symbols : kNoSymbols);
    for (ClosedTrade& t : p.borvex_rows) t.conn = bv.id;
    p.borvex_symbols_used = symbols;
    p.borvex_conn = bv.id;
  }
  return &p.borvex_rows;
}

// Each connection with a running client, in the connections' order, with
// its entry of the results map (null: none yet). Runs under the map's lock.
template <class F>
void each_client_entry(const ScreenState& s, F&& visit) {
  if (!s.account_jobs.closed_trades_by_conn) return;
  s.account_jobs.closed_trades_by_conn->read([&](const auto& map) {
    for (const Connection& c : s.connections) {
      if (!s.clients.contains(c.id)) continue;
      auto it = map.find(c.id);
      visit(c, it == map.end() ? nullptr : &it->second);
    }
  });
}

bool combo_item(const std::string& label, bool selected) {
  return ImGui::Selectable(label.c_str(), selected) && !selected;
}

void same_line_label(std::string_view ru) {
  ImGui::SameLine();
  text_label(tr(ru));
  ImGui::SameLine();
}

}  // namespace

// ---- Dates ----------------------------------------------------------------------------------

std::optional<std::int64_t> parse_date_text(std::string_view text, std::int64_t tz_hours) {
  text = trim(text);
  const std::size_t first = text.find_first_of("./-");
  if (first == std::string_view::npos) return std::nullopt;
  const char sep = text[first];
  const std::size_t second = text.find(sep, first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<int> day = number_part(text.substr(0, first), 1, 2);
  const std::optional<int> month = number_part(text.substr(first + 1, second - first - 1), 1, 2);
  const std::string_view year_text = text.substr(second + 1);
  std::optional<int> year = number_part(year_text, 2, 2);
  if (year) {
    *year += 2000;
  } else {
    year = number_part(year_text, 4, 4);
  }
  if (!day || !month || !year) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return days_from_civil(*year, *month, *day) * kDayMs - tz_hours * kHourMs;
}

// ---- Gathering -------------------------------------------------------------------------------

void gather_closed_trades(ScreenState& s, GatheredTrades& out) {
  out.rows.clear();
  out.errors.clear();
  out.loading = false;
  if (const Connection* bv = borvex_connection(s)) {
    if (const std::vector<ClosedTrade>* rows = borvex_rows(s, *bv)) {
      out.rows.insert(out.rows.end(), rows->begin(), rows->end());
    } else if (borvex_session_usable(s)) {
      out.loading = true;
    }
  }
  each_client_entry(s, [&](const Connection& c, const Result<std::vector<ClosedTrade>>* entry) {
    if (!entry) {
      out.loading = true;
    } else if (!entry->ok()) {
      out.errors.push_back({connection_label(s.connections, c.id), entry->error()});
    } else {
      out.rows.insert(out.rows.end(), entry->value().begin(), entry->value().end());
    }
  });
}

std::size_t closed_trades_count(ScreenState& s) {
  const std::int64_t reset = s.account_jobs.trades_reset_ms;
  const auto shown = [reset](const ClosedTrade& t) { return t.close_ms >= reset; };
  std::size_t n = 0;
  if (const Connection* bv = borvex_connection(s)) {
    if (const std::vector<ClosedTrade>* rows = borvex_rows(s, *bv))
      n += static_cast<std::size_t>(std::count_if(rows->begin(), rows->end(), shown));
  }
  each_client_entry(s, [&](const Connection&, const Result<std::vector<ClosedTrade>>* entry) {
    if (entry && entry->ok())
      n += static_cast<std::size_t>(std::count_if(entry->value().begin(), entry->value().end(), shown));
  });
  return n;
}

// ---- Filter, order, pages --------------------------------------------------------------------

TradesFilterBounds trades_filter_bounds(const TradesFilter& filter, std::int64_t reset_ms, std::int64_t tz_hours) {
  TradesFilterBounds b;
  b.connection = filter.connection;
  b.reset_ms = reset_ms;
  b.ticker.reserve(filter.ticker.size());
  for (const char c : filter.ticker) b.ticker.push_back(upper(c));
  b.direction = filter.direction;
  b.from_ms = parse_date_text(filter.from, tz_hours);
  if (std::optional<std::int64_t> to = parse_date_text(filter.to, tz_hours)) b.until_ms = *to + kDayMs;
  return b;
}

bool trade_passes(const ClosedTrade& t, const TradesFilterBounds& b) {
  if (b.connection && t.conn != *b.connection) return false;
  if (t.close_ms < b.reset_ms) return false;
  if (!contains_any_case(t.symbol, b.ticker)) return false;
  if (b.direction == 1 && !t.is_long) return false;
  if (b.direction == 2 && t.is_long) return false;
  if (b.from_ms && t.close_ms < *b.from_ms) return false;
  if (b.until_ms && t.close_ms >= *b.until_ms) return false;
  return true;
}

void filter_closed_trades(std::span<const ClosedTrade> rows, const TradesFilterBounds& bounds,
                          std::vector<std::uint32_t>& kept) {
  kept.clear();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (trade_passes(rows[i], bounds)) kept.push_back(static_cast<std::uint32_t>(i));
}

TradesPage trades_page(std::size_t rows, TradesPager& pager) {
  pager.per_page = std::max<std::size_t>(pager.per_page, 1);
  TradesPage page;
  page.pages = trade_page_count(rows, pager);
  pager.page = std::min(pager.page, page.pages - 1);
  page.first = std::min(pager.page * pager.per_page, rows);
  page.count = std::min(pager.per_page, rows - page.first);
  return page;
}

TradesTotals sum_closed_trades(std::span<const ClosedTrade> rows) {
  TradesTotals t;
  for (const ClosedTrade& r : rows) {
    t.net_pnl += r.net_pnl;
    t.fee += r.fee;
  }
  return t;
}

// ---- Files ------------------------------------------------------------------------------------

void save_screen_trades_reset(const ScreenState& s, std::int64_t ms) {
  const std::optional<std::filesystem::path> file = trades_reset_path(s.settings_dir);
  if (!file) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);  // a failure shows in the write
  Result<> written = write_file_whole(*file, std::to_string(ms));
  if (!written.ok() && s.log)
    log_line(*s.log, fmt::format(fmt::runtime(tr("сброс сделок не сохранён: {}")), written.error()));
}

// ---- Drawing ----------------------------------------------------------------------------------

bool draw_trades_filter_bar(TradesFilter& f, std::span<const Connection> connections) {
  bool changed = false;

  text_label(tr("Подключения"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kConnectionWidth);
  const std::string chosen = f.connection ? connection_label(connections, *f.connection) : std::string(tr("Все"));
  if (ImGui::BeginCombo("##tf_conn", chosen.c_str())) {
    if (combo_item(std::string(tr("Все")) + "##all", !f.connection)) {
      f.connection.reset();
      changed = true;
    }
    for (const Connection& c : connections) {
      const std::string label = connection_label(connections, c.id) + "##conn" + std::to_string(c.id);
      if (combo_item(label, f.connection == c.id)) {
        f.connection = c.id;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }

  same_line_label("Тикер");
  ImGui::SetNextItemWidth(kTickerWidth);
  changed |= ImGui::InputText("##tf_ticker", &f.ticker);

  same_line_label("Направление");
  ImGui::SetNextItemWidth(kDirectionWidth);
  const std::array<std::string, 3> directions = {std::string(tr("Все")), "Long", "Short"};
  const std::size_t dir = f.direction >= 0 && f.direction < 3 ? static_cast<std::size_t>(f.direction) : 0;
  if (ImGui::BeginCombo("##tf_dir", directions[dir].c_str())) {
    for (std::size_t i = 0; i < directions.size(); ++i) {
      if (combo_item(directions[i] + "##dir" + std::to_string(i), i == dir)) {
        f.direction = static_cast<int>(i);
        changed = true;
      }
    }
    ImGui::EndCombo();
  }

  const std::string hint(tr("дд.мм.гг"));
  same_line_label("Время закрытия от");
  ImGui::SetNextItemWidth(kDateWidth);
  changed |= ImGui::InputTextWithHint("##tf_from", hint.c_str(), &f.from);
  same_line_label("до");
  ImGui::SetNextItemWidth(kDateWidth);
  changed |= ImGui::InputTextWithHint("##tf_to", hint.c_str(), &f.to);

  ImGui::SameLine();
  const std::string clear = std::string(tr("Очистить")) + "##tf_clear";
  if (ImGui::Button(clear.c_str())) {
    f.ticker.clear();
    f.from.clear();
    f.to.clear();
    f.connection.reset();
    f.direction = 0;
    changed = true;
  }
  return changed;
}

bool draw_closed_trades(ScreenState& s) {
  PanelsState& p = s.panels;
  std::int64_t& reset = s.account_jobs.trades_reset_ms;

  GatheredTrades gathered;
  gathered.rows.swap(p.spare);  // an old buffer's capacity
  gather_closed_trades(s, gathered);

  if (draw_trades_filter_bar(p.filter, s.connections)) p.pager.page = 0;
  // Thousands of rows: kept again only when the rows, the filter, the sort
  // or the reset time changed; the indices are sorted, not the rows, which
  // are then copied once in that order.
  const bool same = p.kept_filter && *p.kept_filter == p.filter && p.kept_sort == p.sort &&
                    p.kept_reset == reset && gathered.rows == p.gathered;
  if (!same) {
    filter_closed_trades(gathered.rows, trades_filter_bounds(p.filter, reset, s.tz_hours), p.order);
    sort_trade_indices(gathered.rows, p.order, p.sort);
    p.kept.clear();
    for (const std::uint32_t i : p.order) p.kept.push_back(gathered.rows[i]);
    p.kept_filter = p.filter;
    p.kept_sort = p.sort;
    p.kept_reset = reset;
  }
  p.spare.swap(p.gathered);
  p.gathered.swap(gathered.rows);
  const TradesTotals totals = sum_closed_trades(p.kept);
  const TradesPage page = trades_page(p.kept.size(), p.pager);

  TradesTable table;
  table.rows = std::span<const ClosedTrade>(p.kept).subspan(page.first, page.count);
  table.connections = s.connections;
  table.status = gathered.errors;
  table.loading = gathered.loading;
  table.borvex_connection = borvex_connection(s) != nullptr;
  table.borvex_session = borvex_session_usable(s);
  table.tz_hours = s.tz_hours;
  const bool mask_changed = trades_window(table, p.trades_mask, p.sort, s.theme);

  // The reset bar: hide what closed before now, or bring it all back.
  const std::string reset_all = std::string(tr("Сбросить все")) + "##trades_reset";
  if (ImGui::Button(reset_all.c_str())) {
    reset = s.clock.wall_ms ? s.clock.wall_ms() : now_ms();
    save_screen_trades_reset(s, reset);
  }
  hover_text(tr("скрыть все сделки, закрытые до этого момента"));
  if (reset > 0) {
    ImGui::SameLine();
    const std::string show_all = std::string(tr("показать все")) + "##trades_unreset";
    const bool clicked = ImGui::Button(show_all.c_str());
    hover_text(fmt::format(fmt::runtime(tr("сброшено {}")), format_ms_local(reset, s.tz_hours)));
    if (clicked) {
      reset = 0;
      save_screen_trades_reset(s, 0);
    }
  }
  ImGui::SameLine();
  text_label(tr("Чистая прибыль:"));
  ImGui::SameLine();
  text_label(fmt::format("{:.2f}", totals.net_pnl),
             totals.net_pnl >= 0 ? s.theme[AppColor::buy] : s.theme[AppColor::sell]);
  ImGui::SameLine();
  text_label(fmt::format(fmt::runtime(tr("Комиссия: {:.2f}")), totals.fee));

  if (s.log) export_trades_button(p.kept, s.connections, page.pages, p.pager, s.tz_hours, *s.log);

  return mask_changed;
}
