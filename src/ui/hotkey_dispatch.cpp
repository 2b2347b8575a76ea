/*
 * Turns the keyboard state of a frame into actions on the ladder screen. read_frame_keys collects
 * the modifiers and pressed keys; dispatch_hotkeys then either feeds them to a running key capture
 * or matches them against the binding table and hands each matched id to run_action. Between
 * frames `hotkey_state` keeps the capture in progress, the previous modifiers and the last pasted
 * text. Dispatch has to see every frame's modifiers, because a modifier press is found by
 * comparing them with the previous ones. Price and compression arithmetic sits in functions that
 * take plain values and touch no screen state.
 */
#include "ui/hotkey_dispatch.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "ui/clipboard.h"
#include "ui/columns_container.h"
#include "ui/hotkeys_file.h"
#include "ui/ladder_column.h"
#include "ui/screen_layout.h"
#include "ui/screen_state.h"
#include "ui/script_queue.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <imgui.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

namespace {

// compression_after can return more than this; set_column_compression cuts the factor down to it.
constexpr std::uint32_t kMaxCompression = 100000;
// The fixed sizes of size_1 .. size_5, in USD.
constexpr std::array<std::uint32_t, 5> kHotkeySizesUsd = {10, 25, 50, 100, 250};

bool any_mod(KeyMods m) { return m.ctrl || m.alt || m.shift || m.super; }

// The key text a clipboard event stands for.
std::string_view event_text(const KeyEvent& e) {
  switch (e.kind) {
    case KeyEvent::copy:
      return "Ctrl+C";
    case KeyEvent::paste:
      return "Ctrl+V";
    case KeyEvent::key:
      break;
  }
  return e.text;
}

// Without a settings folder the result is nullopt, which run_capture passes on to save_hotkeys_to
// unchanged.
std::optional<std::filesystem::path> hotkeys_file(const ScreenState& s) {
  if (!s.settings_dir) return std::nullopt;
  return *s.settings_dir / "hotkeys.json";
}

// Finishes a capture when this frame brought its key. True when the capture
// is over (taken or cancelled).
void run_capture(ScreenState& s, const FrameKeys& keys) {
  // Only the first event that is not a repeat counts, and a modifier on its own is taken when it
  // is released. A return before the end leaves `capture_id` set, so the capture goes on in the
  // next frame.
  HotkeyState& st = s.hotkey_state;
  std::optional<std::string> text;
  bool cancelled = false;
  for (const KeyEvent& e : keys.events) {
    // A key already held down when the capture began arrives as a repeat and must not become the
    // binding.
    if (e.repeat) continue;
    // The test is on the key name, not the combination, so Escape cancels with modifiers held too
    // and cannot be bound here.
    if (e.kind == KeyEvent::key && e.name == "Escape") {
      cancelled = true;
      break;
    }
    text = std::string(event_text(e));
    break;
  }
  // A held modifier may still be the start of a combination, so it is only remembered. Once all
  // are up with no key pressed, the modifier becomes the binding: Ctrl down, then up, gives
  // "Ctrl".
  if (!text && !cancelled) {
    if (any_mod(keys.mods)) {
      // Super is recorded as Ctrl, so releasing it alone binds "Ctrl".
      st.capture_mods.ctrl = st.capture_mods.ctrl || keys.mods.ctrl || keys.mods.super;
      st.capture_mods.alt = st.capture_mods.alt || keys.mods.alt;
      st.capture_mods.shift = st.capture_mods.shift || keys.mods.shift;
      return;
    }
    if (!any_mod(st.capture_mods)) return;  // nothing pressed yet
    // One name is kept when several modifiers were held: Ctrl wins over Alt, and Alt over Shift.
    text = st.capture_mods.ctrl ? "Ctrl" : st.capture_mods.alt ? "Alt" : "Shift";
  }
  if (text) {
    // A key another row holds would make one press run two actions: the
    // capture refuses it, names the holder and waits for another key.
    if (std::optional<std::string_view> holder = hotkey_conflict(s.hotkeys, *st.capture_id, *text)) {
      s.settings_window.capture_refusal =
          fmt::format(fmt::runtime(tr("клавиша {} уже занята: {}")), key_combo_text(*text), tr(*holder));
      screen_log(s, s.settings_window.capture_refusal);
      st.capture_mods = KeyMods{};
      return;
    }
    s.settings_window.capture_refusal.clear();
    if (HotkeyBinding* binding = s.hotkeys.find(*st.capture_id)) {
      binding->key = *text;
      // Capturing a key also switches on a row that was off.
      binding->on = true;
      // A failed write keeps the table in memory; the next change writes again.
      (void)save_hotkeys_to(hotkeys_file(s), s.hotkeys);
    }
  }
  st.capture_id.reset();
  st.capture_mods = KeyMods{};
}

// The column under the pointer, or the refusal line naming the action.
LadderColumn* column_for(ScreenState& s, const HotkeyAction& action) {
  // An index past the end of the columns counts as no column under the pointer.
  if (s.hovered_column && *s.hovered_column < s.columns.size()) return &s.columns[*s.hovered_column];
  refuse_order(s, fmt::format(fmt::runtime(tr("{}: наведи мышь на колонку")), tr(action.label)));
  return nullptr;
}

// The floor of 1 keeps the step usable for rounding when the tick converts to zero.
std::int64_t tick_key(const LadderColumn& column) { return std::max<std::int64_t>(1, price_key(column.feed.tick)); }

// book_action_price on the column's book, which is locked only to read the
// two best prices.
std::optional<ActionPrice> column_action_price(ScreenState& s, const LadderColumn& column, std::string_view id) {
  std::optional<std::int64_t> bid, ask;
  {
    std::lock_guard lock(column.feed.book->mutex);
    const OrderBook& book = column.feed.book->book;
    if (!book.bids.empty()) bid = book.bids.best().first;
    if (!book.asks.empty()) ask = book.asks.best().first;
  }
  // Both sides are required even for an action that uses one: with bids but no asks, buy_bid is
  // refused as well.
  if (!bid || !ask) {
    refuse_order(s, fmt::format(fmt::runtime(tr("{}: стакан ещё пуст")), column.sym()));
    return std::nullopt;
  }
  return book_action_price(bid, ask, tick_key(column), id);
}

// `column` must be an element of `s.columns` itself; a copy would make the pointer difference
// meaningless.
std::size_t index_of(const ScreenState& s, const LadderColumn& column) {
  return static_cast<std::size_t>(&column - s.columns.data());
}

// Every check refuses and returns before the column is touched. After them the column's quantity
// fields are borrowed for one order of twice the position: a long of 0.5 coins sells 1 coin, which
// leaves a short of 0.5 once filled.
void reverse_position(ScreenState& s, LadderColumn& column) {
  // In hedge mode Bybit keeps the two sides apart: one double order would
  // open a second position instead of turning the first.
  if (auto client = s.clients.find(column.conn); client != s.clients.end()) {
    const BybitClientPtr& bybit = client->second.bybit();
    if (bybit && bybit_position_mode(*bybit, column.sym()) == PositionMode::hedge) {
      refuse_order(s, fmt::format(fmt::runtime(tr("Bybit {}: разворот двойным ордером доступен только в одностороннем "
                                                "режиме; в хедж-режиме стороны закрываются отдельно")),
                                column.sym()));
      return;
    }
  }
  const VenueInfo* venue = venue_info(column.ex());
  if (!is_listed_venue(column.ex()) || !venue || venue->kind != 'F') {
    refuse_order(s, std::string(tr("разворот: только для фьючерсов на биржах с API-ключами")));
    return;
  }
  // The match is returned by value, so nothing points into the shared list after edit returns.
  std::optional<Position> position =
      s.positions->edit([&](const std::vector<Position>& list) -> std::optional<Position> {
        for (const Position& p : list)
          if (p.connection == column.conn && p.symbol == column.sym()) return p;
        return std::nullopt;
      });
  if (!position) {
    refuse_order(s, fmt::format(fmt::runtime(tr("{}: нет позиции для разворота")), column.sym()));
    return;
  }
  // The order goes against the position: a long is priced as a market sell, a short as a market
  // buy.
  std::optional<ActionPrice> price = column_action_price(s, column, position->is_long ? "sell_market" : "buy_market");
  if (!price) return;
  // The reversal is one order of twice the position, sized in coins; the
  // column's own size comes back right after.
  std::string kept_qty = column.qty;
  const bool kept_usd = column.qty_usd;
  column.qty = fmt_num(2 * position->quantity_coins);
  column.qty_usd = false;
  const std::size_t index = index_of(s, column);
  send_click_order(s, index, position->is_long ? "SELL_OPEN" : "BUY_OPEN", key_price(price->price_e8), true);
  // The column is fetched again by index because `column` would dangle if the send reallocated
  // `s.columns`.
  LadderColumn& after = s.columns[index];
  after.qty = std::move(kept_qty);
  after.qty_usd = kept_usd;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Makes "BTC-USDT", "BTC_USDT" and "BTC/USDT" all compare as "BTCUSDT".
std::string without_separators(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '-' && c != '_' && c != '/') out.push_back(c);
  return out;
}

// The result is a view into the argument's characters, so the caller must keep that text alive.
std::string_view trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// Pasted " btc/usdt " becomes "BTC/USDT" and, bare, "BTCUSDT", which finds a listed "BTC-USDT".
// With no match the column stays as it is and a log line says so.
void paste_ticker(ScreenState& s, LadderColumn& column, std::string pasted) {
  const std::string text = upper_ascii(trimmed(pasted));
  const std::string bare = without_separators(text);
  const Instrument* found = nullptr;
  // Only the column's own venue: another venue's market of the same name is
  // another contract.
  if (auto list = s.instruments.find(column.ex()); list != s.instruments.end()) {
    for (const Instrument& i : list->second) {
      // The full symbol, the base coin and the symbol without separators are tried on each
      // instrument in turn. The first instrument to match wins, so a bare "BTC" picks the first
      // one listed with that base.
      if (upper_ascii(i.symbol) == text || (!i.base.empty() && upper_ascii(i.base) == text) ||
          without_separators(i.symbol) == bare) {
        found = &i;
        break;
      }
    }
  }
  if (!found) {
    screen_log(s, fmt::format(fmt::runtime(tr("тикер «{}» не найден на бирже колонки")), text));
    return;
  }
  // Copied so that the call below does not work through a pointer into `s.instruments`.
  const Instrument pick = *found;
  open_ticker_in_column(s.columns, index_of(s, column), pick, s.ex, s.feed_options);
}

// Every cancel of the copied list that `keep` selects.
template <class Pred>
void cancel_where(ScreenState& s, const std::vector<OpenOrder>& orders, Pred keep) {
  for (const OpenOrder& o : orders)
    if (keep(o)) cancel_column_orders(s, o);
}

// Actions on the whole screen run directly. Those meant for one column go through column_for,
// which refuses with a message when the pointer is over none. An id that fits no branch does
// nothing.
void run_action(ScreenState& s, const HotkeyAction& action) {
  const std::string_view id = action.id;
  // Each action sees the list as it stands when it runs.
  const std::vector<OpenOrder> orders = s.open_orders->get();
  if (id == "hide_menu") {
    s.top_hidden = !s.top_hidden;
  } else if (id == "center") {
    for (LadderColumn& c : s.columns) {
      c.top_e8 = 0;
      c.follow = true;
    }
  } else if (id == "cancel_limits" || id == "cancel_all") {
    cancel_where(s, orders, [](const OpenOrder&) { return true; });
  } else if (id == "cancel_sells") {
    cancel_where(s, orders, [](const OpenOrder& o) { return o.side.starts_with("SELL"); });
  } else if (id == "cancel_buys") {
    cancel_where(s, orders, [](const OpenOrder& o) { return o.side.starts_with("BUY"); });
  } else if (id == "close_all") {
    // The set merges columns that show the same symbol on the same connection, so a position gets
    // one close request instead of one per column. Symbols without a column are left alone.
    std::set<std::pair<std::uint32_t, std::string>> pairs;
    for (const LadderColumn& c : s.columns)
      if (!c.sym().empty()) pairs.emplace(c.conn, c.sym());
    for (const auto& [conn, sym] : pairs) close_position_at_market(s, conn, sym, CloseSide::both);
  } else if (id == "win_settings") {
    s.menu.open.settings = !s.menu.open.settings;
  } else if (id == "win_finrez") {
    s.menu.open.results = !s.menu.open.results;
  } else if (id == "win_trades") {
    s.menu.open.trades = !s.menu.open.trades;
  } else if (id == "scripts_stop") {
    stop_screen_scripts(s);
  } else if (id == "equal_widths") {
    equalise_weights(s.columns);
  } else if (id == "copy_ticker") {
    if (LadderColumn* c = column_for(s, action)) {
      if (s.clipboard) s.clipboard->set_text(c->sym());
      screen_log(s, fmt::format(fmt::runtime(tr("тикер {} скопирован")), c->sym()));
    }
  } else if (id == "paste_ticker") {
    if (LadderColumn* c = column_for(s, action)) {
      // Taking the text also empties `pasted`, so one paste is used once; with no text waiting,
      // nothing happens.
      if (std::optional<std::string> pasted = std::exchange(s.hotkey_state.pasted, std::nullopt))
        paste_ticker(s, *c, std::move(*pasted));
    }
  } else if (id == "buy_market" || id == "sell_market" || id == "buy_bid" || id == "buy_before_bid" ||
             id == "sell_ask" || id == "sell_before_ask") {
    if (LadderColumn* c = column_for(s, action)) {
      if (std::optional<ActionPrice> p = column_action_price(s, *c, id)) {
        const bool market = id == "buy_market" || id == "sell_market";
        // The market actions go out as OPEN orders at a price already moved past the best one; the
        // other four rest as GTC at the price computed from the book.
        std::string_view side = p->is_buy ? (market ? "BUY_OPEN" : "BUY_GTC") : (market ? "SELL_OPEN" : "SELL_GTC");
        send_click_order(s, index_of(s, *c), side, key_price(p->price_e8), false);
      }
    }
  } else if (id == "reverse") {
    if (LadderColumn* c = column_for(s, action)) reverse_position(s, *c);
  } else if (id == "close_pos") {
    if (LadderColumn* c = column_for(s, action)) {
      const std::string sym = c->sym();
      close_position_at_market(s, c->conn, sym, CloseSide::both);
    }
  } else if (id == "col_cancel" || id == "col_cancel_sells" || id == "col_cancel_buys") {
    if (LadderColumn* c = column_for(s, action)) {
      const std::uint32_t conn = c->conn;
      const std::string sym = c->sym();
      cancel_where(s, orders, [&](const OpenOrder& o) {
        // Connection and symbol must both match, so orders for the same symbol on another
        // connection survive.
        if (o.connection != conn || o.symbol != sym) return false;
        if (id == "col_cancel_sells") return o.side.starts_with("SELL");
        if (id == "col_cancel_buys") return !o.side.starts_with("SELL");
        return true;
      });
    }
  } else if (compression_after(id, 1)) {
    if (LadderColumn* c = column_for(s, action)) {
      // The branch condition passed a factor of 1 just to learn whether the id is a compression
      // action; this call works from the column's real factor.
      if (std::optional<std::uint32_t> f = compression_after(id, c->factor)) set_column_compression(s, *c, *f);
    }
  } else if (id == "compress_all") {
    if (LadderColumn* c = column_for(s, action)) {
      // Read before the loop, since the loop resubscribes the source column along with the others.
      const std::uint32_t factor = c->factor;
      for (LadderColumn& each : s.columns) set_column_compression(s, each, factor);
    }
  } else if (id.starts_with("size_")) {
    if (LadderColumn* c = column_for(s, action)) {
      const std::string_view digits = id.substr(5);
      std::uint32_t n = 1;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // Text that is not wholly a number, or one too large for `n`, falls back to 1: "size_2x"
      // acts as size_1.
      if (ec != std::errc() || end != digits.data() + digits.size()) n = 1;
      // Keeps the table index in range: size_3 gives 50 USD, size_0 becomes size_1 (10 USD) and
      // size_9 becomes size_5 (250 USD).
      const std::uint32_t k = n == 0 ? 1 : std::min(n, 5u);
      c->qty_usd = true;
      c->qty = std::to_string(kHotkeySizesUsd[k - 1]);
    }
  }
}

}  // namespace

// Needs a current ImGui context. `modal` is not worked out here; dispatch_hotkeys adds it.
FrameKeys read_frame_keys() {
  FrameKeys keys;
  ImGuiIO& io = ImGui::GetIO();
  keys.mods = KeyMods{io.KeyCtrl, io.KeyAlt, io.KeyShift, io.KeySuper};
  keys.text_input = io.WantTextInput;
  keys.widget_focus = io.WantCaptureKeyboard;
  // The GLFW backend of ImGui 1.86 keeps key states by GLFW key code.
  for (int key = GLFW_KEY_SPACE; key <= GLFW_KEY_LAST; ++key) {
    // The `true` also lets through ImGui's auto-repeat presses, which are marked as repeats below.
    if (!ImGui::IsKeyPressed(key, true)) continue;
    const std::string_view name = glfw_key_name(key);
    if (name.empty()) continue;
    KeyEvent e;
    e.name = name;
    e.text = key_text(keys.mods, name);
    // The duration is 0 on the frame a key goes down and positive while it stays held, which tells
    // a fresh press from a repeat.
    e.repeat = io.KeysDownDuration[key] > 0.f;
    // The kind makes event_text return the fixed "Ctrl+C" or "Ctrl+V", so bindings for these need
    // only that spelling.
    if (std::optional<ClipboardKey> c = clipboard_key(e.text))
      e.kind = *c == ClipboardKey::copy ? KeyEvent::copy : KeyEvent::paste;
    keys.events.push_back(std::move(e));
  }
  return keys;
}

// Goes through the modifiers first and the ordinary keys second, and returns ids in that order
// without running them. Table rows and actions are paired by index, so both must keep the same
// order.
std::vector<std::string_view> matched_hotkeys(const HotkeyTable& table, KeyMods previous, const FrameKeys& keys) {
  std::vector<std::string_view> out;
  const auto actions = hotkey_actions();
  for (std::string_view name : newly_pressed_modifiers(previous, keys.mods)) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const HotkeyBinding& b = table.at(i);
      if (!b.on || b.key != name) continue;
      // Shift held for a capital in a text field must not trade.
      if (actions[i].trades && keys.text_input) continue;
      // Under a modal only the ids answers_under_modal names get through, here and in the key pass
      // below.
      if (keys.modal && !answers_under_modal(actions[i].id)) continue;
      out.push_back(actions[i].id);
    }
  }
  // Stands after the modifier pass on purpose: a focused widget swallows ordinary keys, while a
  // bare modifier binding still answers, unless it trades and text is being typed.
  if (keys.widget_focus) return out;
  for (const KeyEvent& e : keys.events) {
    // Without this, holding a key down would send an order on each repeat.
    if (e.repeat) continue;
    const std::string_view text = event_text(e);
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const HotkeyBinding& b = table.at(i);
      // An empty key means the row is unbound.
      if (!b.on || b.key.empty() || b.key != text) continue;
      if (keys.modal && !answers_under_modal(actions[i].id)) continue;
      out.push_back(actions[i].id);
    }
  }
  return out;
}

// True while a dialog or form should keep the keyboard to itself; dispatch_hotkeys then lets only
// a few actions through.
bool keyboard_modal_open(const ScreenState& s) {
  if (s.vault_window_mode != VaultWindowMode::hidden) return true;
  // The account flags count only while the settings window is open on tab 0, so a flag left set
  // behind another tab does not block the hotkeys.
  if (s.menu.open.settings && s.settings_tab == 0 && (s.open_settings || s.delete_confirm)) return true;
  if (s.scripts_window.start_script) return true;
  // The scripts window shows the selected script's editor form.
  if (s.menu.open.scripts && s.scripts_window.selected && !s.scripts_window.help_open) return true;
  // Any open popup counts, whatever its name. The context is tested first because IsPopupOpen
  // needs one.
  return ImGui::GetCurrentContext() && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

// Window toggles and stopping the scripts still work under a modal; orders, cancels and closes do
// not.
bool answers_under_modal(std::string_view id) { return id.starts_with("win_") || id == "scripts_stop"; }

// A running capture takes the whole frame, so the key being bound does not also run the action it
// is bound to.
void dispatch_hotkeys(ScreenState& s, FrameKeys keys) {
  HotkeyState& st = s.hotkey_state;
  if (st.capture_id) {
    run_capture(s, keys);
    // Also updated during a capture, so a modifier still held when it ends is not taken for a new
    // press.
    st.previous = keys.mods;
    return;
  }
  // A caller may have set `modal` already; the screen's own state can only add to it.
  keys.modal = keys.modal || keyboard_modal_open(s);
  if (!keys.widget_focus && !keys.modal) {
    // The clipboard is read before matching so that paste_ticker finds the text in the same frame
    // as its key press.
    for (const KeyEvent& e : keys.events)
      if (e.kind == KeyEvent::paste && !e.repeat) st.pasted = s.clipboard ? s.clipboard->text() : std::nullopt;
  }
  // Every id is matched before the first action runs, so an action that opens a window does not
  // hold back the others from this frame.
  const std::vector<std::string_view> ids = matched_hotkeys(s.hotkeys, st.previous, keys);
  st.previous = keys.mods;
  for (std::string_view id : ids)
    if (const HotkeyAction* action = hotkey_action(id)) run_action(s, *action);
}

// Works in whole price units and returns nothing when either side of the book is missing. With bid
// 10000, ask 10010 and step 25, buy_market computes 10010 * 1.002, rounds to 10030 and then steps
// up to 10050.
std::optional<ActionPrice> book_action_price(std::optional<std::int64_t> best_bid, std::optional<std::int64_t> best_ask,
                                             std::int64_t step, std::string_view id) {
  if (!best_bid || !best_ask) return std::nullopt;
  step = std::max<std::int64_t>(step, 1);
  const std::int64_t bid = *best_bid, ask = *best_ask;
  ActionPrice p;
  p.is_buy = id.starts_with("buy");
  if (id == "buy_bid") {
    p.price_e8 = bid;
  } else if (id == "sell_ask") {
    p.price_e8 = ask;
  } else if (id == "buy_market") {
    // Rounded to the price unit first, so float noise cannot add a step.
    p.price_e8 = round_up_to_step(std::llround(static_cast<double>(ask) * 1.002), step);
  } else if (id == "sell_market") {
    // Mirrors buy_market below the bid, rounding down so the price moves further through the book:
    // a bid of 10000 with step 25 gives 9980, then 9975.
    p.price_e8 = round_down_to_step(std::llround(static_cast<double>(bid) * 0.998), step);
  } else if (id == "buy_before_bid") {
    // Steps ahead of the bid only if that stays below the ask. With bid 10000 and ask 10010, step
    // 5 gives 10005, but step 10 would touch the ask, so the bid itself is used.
    p.price_e8 = bid + step < ask ? bid + step : bid;
  } else if (id == "sell_before_ask") {
    // The same rule from the other side: with bid 10000 and ask 10010, step 5 gives 10005, while
    // step 10 would reach the bid and leaves the price at 10010.
    p.price_e8 = ask - step > bid ? ask - step : ask;
  } else {
    return std::nullopt;
  }
  return p;
}

// Returns the factor that follows `f` for a compression id and nullopt for any other id, which
// run_action also uses to recognise these ids.
std::optional<std::uint32_t> compression_after(std::string_view id, std::uint32_t f) {
  // Held in 64 bits so that multiplying by up to 1000 cannot overflow before `cap` limits the
  // result to 32 bits.
  const std::uint64_t m = std::max(f, 1u);
  auto cap = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  // Moves to the first preset above the current factor and wraps round at the end: 1 gives 2, 7
  // gives 10, and 100 or more gives 1.
  if (id == "compress_next") {
    for (std::uint32_t step : {2u, 5u, 10u, 20u, 50u, 100u})
      if (f < step) return step;
    return 1;
  }
  if (id == "compress_10") return cap(m * 10);
  // Integer division can reach 0, as with 5 / 10; set_column_compression raises that to 1.
  if (id == "expand_10") return cap(m / 10);
  if (id == "compress_100") return cap(m * 100);
  if (id == "expand_100") return cap(m / 100);
  if (id == "compress_1000") return cap(m * 1000);
  if (id == "expand_1000") return cap(m / 1000);
  return std::nullopt;
}

void set_column_compression(ScreenState& s, LadderColumn& column, std::uint32_t factor) {
  const Instrument* instrument = find_instrument(s.instruments, column.ex(), column.sym());
  // A column whose symbol is not in the instrument list keeps its present factor, without a
  // message.
  if (!instrument) return;
  const std::string steps[] = {instrument->tick};
  // Passed as a separate copy because the call below is also handed the column to change.
  const std::string symbol = column.sym();
  // The clamp turns 0 into 1, and 5000000 (50000 after compress_100) into 100000.
  resubscribe_ladder_column(column, s.ex, symbol, steps, std::clamp(factor, 1u, kMaxCompression), s.feed_options);
}
