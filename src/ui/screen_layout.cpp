#include "ui/screen_layout.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/account_jobs.h"
#include "ui/column_toolbar.h"
#include "ui/connecting.h"
#include "ui/connection_lifecycle.h"
#include "ui/hosted_windows.h"
#include "ui/maker_screen.h"
#include "ui/columns_container.h"
#include "ui/menu_bar.h"
#include "ui/screen_recording.h"
#include "ui/shabbat.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

const Connection* enabled_connection(const ScreenState& s, std::uint32_t id) {
  for (const Connection& c : s.connections)
    if (c.id == id && c.enabled) return &c;
  return nullptr;
}

// The venue id a connection's columns take: its own when the venue table
// knows it, else Borvex's, as for a connection that is gone.
std::string connection_venue(const ScreenState& s, std::uint32_t id) {
  for (const Connection& c : s.connections)
    if (c.id == id) return venue_info(c.exchange) ? c.exchange : std::string(venue_id(Venue::borvex));
  return std::string(venue_id(Venue::borvex));
}

void remove_column(ScreenState& s, std::size_t i) {
  stop_column_feed(s.columns[i].feed);
  s.columns.erase(s.columns.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

// ---- Actions -------------------------------------------------------------------

namespace {

// What the hosted windows asked for this frame joins the panels' requests,
// and the windows' slot is empty for the next frame. One click a frame
// leaves at most one close and one cancel between them; should both ask,
// the window's goes at once rather than be lost.
void merge_window_requests(ScreenState& s, FrameRequests& requests) {
  FrameRequests w = std::exchange(s.window_requests, FrameRequests{});
  requests.add_column = requests.add_column || w.add_column;
  requests.keep_first_column = requests.keep_first_column || w.keep_first_column;
  requests.cancel_all = requests.cancel_all || w.cancel_all;
  if (w.truncate_columns && (!requests.truncate_columns || *w.truncate_columns < *requests.truncate_columns))
    requests.truncate_columns = w.truncate_columns;
  if (!requests.ticker_pick) requests.ticker_pick = std::move(w.ticker_pick);
  if (w.close_position) {
    if (!requests.close_position) {
      requests.close_position = std::move(w.close_position);
    } else {
      const FrameRequests::ClosePosition& c = *w.close_position;
      close_position_at_market(s, c.connection, c.symbol, c.is_long ? CloseSide::longs : CloseSide::shorts);
    }
  }
  if (w.cancel_order) {
    if (!requests.cancel_order)
      requests.cancel_order = std::move(w.cancel_order);
    else
      cancel_column_orders(s, *w.cancel_order);
  }
}

}  // namespace

void truncate_columns(ScreenState& s, std::size_t from) {
  while (s.columns.size() > from) remove_column(s, s.columns.size() - 1);
}

void apply_frame_actions(ScreenState& s, std::vector<ColumnActions>& actions, FrameRequests& requests) {
  merge_window_requests(s, requests);
  if (requests.truncate_columns && s.columns.size() >= *requests.truncate_columns)
    truncate_columns(s, *requests.truncate_columns);

  std::optional<std::size_t> to_close;
  const std::size_t n = std::min(actions.size(), s.columns.size());
  for (std::size_t i = 0; i < n; ++i) {
    ColumnActions& a = actions[i];
    if (a.pick) {
      open_ticker_in_column(s.columns, i, *a.pick, s.ex, s.feed_options);
      screen_log(s, tr_format("колонка {} → {}: размер ордера проверь", i + 1, a.pick->symbol));
    }
    if (a.step_change) {
      LadderColumn& column = s.columns[i];
      if (const Instrument* instrument = find_instrument(s.instruments, column.ex(), column.sym())) {
        const std::string steps[] = {instrument->tick};
        resubscribe_ladder_column(column, s.ex, column.sym(), steps, *a.step_change, s.feed_options);
      }
    }
    if (a.leverage_change) {
      LadderColumn& column = s.columns[i];
      column.lev = *a.leverage_change;
      // Columns of one account and coin share the venue's one leverage.
      if (is_listed_venue(column.ex())) {
        for (LadderColumn& other : s.columns)
          if (other.conn == column.conn && other.sym() == column.sym()) other.lev = column.lev;
      }
      // A finished send of this very value would keep it from being sent
      // again (after a refusal, say): forget it.
      forget_finished_leverage(s, column.conn, column.sym(), column.lev);
    }
    for (const ClickRequest& click : a.orders) send_click_order(s, i, click.side, click.price, false);
    if (a.close_column) to_close = i;
    for (const OpenOrder& order : a.cancels) cancel_column_orders(s, order);
    if (a.connection_change && *a.connection_change != s.columns[i].conn) {
      LadderColumn& column = s.columns[i];
      stop_column_feed(column.feed);
      column.conn = *a.connection_change;
      column.feed.venue_id = connection_venue(s, column.conn);
      // The old coin may not even be listed on the new venue: the column
      // waits for a coin to be picked.
      column.feed.symbol.clear();
      column.feed.step_e8 = 0;
      column.top_e8 = 0;
      column.follow = true;
    }
  }
  if (to_close && *to_close < s.columns.size()) remove_column(s, *to_close);
  if (requests.keep_first_column) truncate_columns(s, 1);

  const Connection* first_enabled = nullptr;
  for (const Connection& c : s.connections)
    if (c.enabled) {
      first_enabled = &c;
      break;
    }

  if (requests.add_column && s.columns.size() >= s.max_columns) {
    screen_log(s, tr_format("колонка не поместится: в окне сейчас помещается {} — закрой одну или растяни окно",
                            s.max_columns));
    requests.add_column = false;
  }
  if (!first_enabled && (requests.add_column || requests.ticker_pick)) {
    screen_log(s, tr("нет включённых подключений: Настройки → Подключения"));
    s.menu.open.settings = true;
    s.settings_tab = 0;
  }
  if (first_enabled && requests.ticker_pick) {
    const Instrument& pick = *requests.ticker_pick;
    auto empty =
        std::find_if(s.columns.begin(), s.columns.end(), [](const LadderColumn& c) { return c.sym().empty(); });
    if (empty != s.columns.end()) {
      open_ticker_in_column(s.columns, static_cast<std::size_t>(empty - s.columns.begin()), pick, s.ex, s.feed_options);
    } else if (s.columns.size() < s.max_columns) {
      const std::string venue = connection_venue(s, first_enabled->id);
      s.columns.push_back(make_ladder_column(s.ex, first_enabled->id, venue, pick.symbol,
                                             pick.tick.empty() ? "0.01" : pick.tick, s.feed_options));
    } else {
      screen_log(s, tr_format("{}: новая колонка не поместится — закрой одну или растяни окно", pick.symbol));
    }
  }
  if (first_enabled && requests.add_column) {
    const std::string venue = connection_venue(s, first_enabled->id);
    s.columns.push_back(make_ladder_column(s.ex, first_enabled->id, venue, "", "0.01", s.feed_options));
  }
  if (requests.close_position) {
    const FrameRequests::ClosePosition& c = *requests.close_position;
    close_position_at_market(s, c.connection, c.symbol, c.is_long ? CloseSide::longs : CloseSide::shorts);
  }
  if (requests.cancel_order) cancel_column_orders(s, *requests.cancel_order);
  if (requests.cancel_all)
    for (const OpenOrder& order : s.frame_orders) cancel_column_orders(s, order);
}

namespace {

void draw_toasts(ScreenState& s) {
  if (s.toasts.empty()) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x - 8.f, screen.y - 8.f), ImGuiCond_Always, ImVec2(1.f, 1.f));
  ImGui::SetNextWindowSize(ImVec2(300.f, 0.f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##toasts", nullptr, flags)) {
    std::optional<std::size_t> clicked;
    TextSize size(&s.fonts, 13.f);
    for (std::size_t i = 0; i < s.toasts.size(); ++i) {
      if (i > 0) ImGui::Separator();
      ImGui::PushID(static_cast<int>(i));
      ImGui::TextWrapped("%s", s.toasts[i].text.c_str());
      if (ImGui::IsItemClicked()) clicked = i;
      ImGui::PopID();
    }
    if (clicked) s.toasts.erase(s.toasts.begin() + static_cast<std::ptrdiff_t>(*clicked));
  }
  ImGui::End();
}

// The symbol of the first column on BingX swaps, for the recording menu.
std::string_view bingx_swap_symbol(const ScreenState& s) {
  for (const LadderColumn& c : s.columns)
    if (c.ex() == "bingx_swap") return c.sym();
  return {};
}

// The own orders and positions of each column, in the painter's form; the
// vectors keep their capacity from frame to frame.
void fill_column_lists(ScreenState& s) {
  s.ladder_orders.resize(s.columns.size());
  s.ladder_positions.resize(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    const LadderColumn& c = s.columns[i];
    s.ladder_orders[i].clear();
    s.ladder_positions[i].clear();
    for (const OpenOrder& o : s.frame_orders) {
      if (o.connection != c.conn || o.symbol != c.sym()) continue;
      double qty = 0;
      if (!parse_decimal(o.quantity, qty)) qty = 0;
      s.ladder_orders[i].push_back(LadderOrder{o.id, o.side.starts_with("BUY"), o.price, qty});
    }
    for (const Position& p : s.frame_positions) {
      if (p.connection != c.conn || p.symbol != c.sym()) continue;
      s.ladder_positions[i].push_back(
          LadderPosition{p.is_long, p.quantity_coins, p.entry_price,
                         // 0: the venue gives none, drawn as "—"
                         p.liquidation_price > 0 ? std::optional<double>(p.liquidation_price) : std::nullopt,
                         p.leverage});
    }
  }
}

// The index of the drawn column under the pointer.
std::optional<std::size_t> column_under_pointer(const std::vector<float>& edges, std::size_t visible, LadderRect rect) {
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (p.y < rect.y || p.y >= rect.y + rect.h || edges.size() < visible + 1) return std::nullopt;
  for (std::size_t i = 0; i < visible; ++i)
    if (p.x >= edges[i] && p.x < edges[i + 1]) return i;
  return std::nullopt;
}

// `right`: the width the side panel takes at the right edge.
void draw_central_panel(ScreenState& s, float top, float right, std::vector<ColumnActions>& actions,
                        FrameRequests& requests) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, top));
  ImGui::SetNextWindowSize(ImVec2(std::max(screen.x - right, 1.f), std::max(screen.y - top, 1.f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.f, 4.f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(s.theme[AppColor::bg]));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;
  const bool open = ImGui::Begin("##central", nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (open) {
    fill_column_lists(s);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const LadderRect rect{origin.x, origin.y, std::max(avail.x, 1.f), std::max(avail.y, 1.f)};

    ColumnsFrameIn in;
    in.prefs = &s.view_prefs;
    in.theme = &s.theme;
    in.view = [&](std::size_t i) {
      ColumnView v;
      const LadderColumn& c = s.columns[i];
      v.connection_enabled = enabled_connection(s, c.conn) != nullptr;
      if (!v.connection_enabled) v.off_text = column_off_text(s, c.conn);
      if (const Instrument* instrument = find_instrument(s.instruments, c.ex(), c.sym()))
        v.contract = LadderContract{std::max(instrument->max_leverage, 1u), instrument->contract_size};
      v.orders = s.ladder_orders[i];
      v.positions = s.ladder_positions[i];
      return v;
    };
    ColumnHeaderIn header_in;
    header_in.connections = s.connections;
    header_in.instruments = &s.instruments;
    header_in.theme = &s.theme;
    header_in.fonts = &s.fonts;
    in.header = [&](LadderColumn& column, std::size_t i, LadderRect head) {
      ColumnHeaderActions asked = draw_column_header(column, i, head, header_in);
      ColumnActions& out = actions[i];
      out.pick = std::move(asked.pick);
      out.step_change = asked.step_change;
      out.leverage_change = asked.leverage_change;
      out.connection_change = asked.connection_change;
      out.close_column = asked.close_column;
    };
    std::vector<ClickRequest> clicks;
    std::vector<CancelRequest> cancels;
    const ColumnsFrameOut out = draw_ladder_columns(s.columns, rect, in, s.ladder_scratch, clicks, cancels);
    s.max_columns = out.fit;
    if (out.truncate_columns) requests.truncate_columns = out.truncate_columns;
    s.hovered_column = column_under_pointer(s.ladder_scratch.column_edges, out.visible, rect);

    for (ClickRequest& click : clicks)
      if (click.column < actions.size()) actions[click.column].orders.push_back(std::move(click));
    for (const CancelRequest& cancel : cancels) {
      if (cancel.column >= actions.size() || cancel.column >= s.columns.size()) continue;
      const LadderColumn& c = s.columns[cancel.column];
      for (const LadderOrder& o : cancel.orders)
        for (const OpenOrder& open_order : s.frame_orders)
          if (open_order.id == o.id && open_order.connection == c.conn && open_order.symbol == c.sym())
            actions[cancel.column].cancels.push_back(open_order);
    }
  }
  ImGui::End();
}

}  // namespace

void draw_screen(ScreenState& s) {
  // Kept between frames, so a frame without clicks allocates nothing here.
  std::vector<ColumnActions>& actions = s.frame_actions;
  actions.clear();
  actions.resize(s.columns.size());
  FrameRequests requests;

  float top = 0;
  if (!s.top_hidden) {
    MenuBarIn bar;
    bar.columns = &s.columns;
    bar.connections = s.connections;
    bar.instruments = &s.instruments;
    bar.theme = &s.theme;
    bar.fonts = &s.fonts;
    bar.now_ms = s.clock.wall_ms();
    bar.offset_hours = s.tz_hours;
    bar.recording = &s.recording;
    bar.settings_dir = s.settings_dir;
    bar.bingx_swap_symbol = bingx_swap_symbol(s);
    bar.status = &s.status;
    fill_maker_menu(s, bar);
    fill_hosted_menu(s, bar);
    MenuBarOut out = draw_menu_bar(s.menu, bar);
    apply_maker_menu(s, out);
    if (out.recording_started) {
      restart_book_sampling(s);
      restart_fills_snapshots(s);
    }
    requests.add_column = out.window.add_column;
    requests.keep_first_column = out.window.close_all_but_first;
    requests.ticker_pick = std::move(out.ticker_pick);
    top = ImGui::GetFrameHeight();
  }
  expire_toasts(s, s.clock.mono());
  draw_toasts(s);
  // The side panel (the community chat) and the maker's notice cards.
  const float right = draw_community_side_panel(s, top, requests);
  draw_central_panel(s, top, right, actions, requests);
  draw_maker_cards(s, top);
  draw_shabbat_veil(s);
  apply_frame_actions(s, actions, requests);
}
