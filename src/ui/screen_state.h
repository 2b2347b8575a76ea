// What the trading screen keeps between frames and the slots background
// tasks leave their results in. The windows and jobs that work on it
// declare their functions in their own headers; this one holds data only,
// each window's part coming from its own small *_state.h.
//
// Tasks never call back into the screen. A task holds a shared handle to a
// slot and writes its result there under the slot's lock; the frame reads
// the slot on a later frame. The screen state itself belongs to the GUI
// thread: nothing here may be touched from a task.
#pragma once

#include "accounts/account_client.h"
#include "borvex/polls.h"
#include "borvex/session.h"
#include "borvex/symbols.h"
#include "feed/feed.h"
#include "feed/recorder.h"
#include "keys/connection.h"
#include "net/proxy.h"
#include "scripts/scripts.h"
#include "services/maker_states.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/streams/account_stream.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"
#include "ui/account_jobs_state.h"
#include "ui/connection_state.h"
#include "ui/hosted_windows_state.h"
#include "ui/hotkey_state.h"
#include "ui/ladder_column_state.h"
#include "ui/ladder_view_state.h"
#include "ui/layout_state.h"
#include "ui/menu_bar_state.h"
#include "ui/positions_panel_state.h"
#include "ui/proxies_tab_state.h"
#include "ui/scripts_window_state.h"
#include "ui/settings_window_state.h"
#include "ui/theme_state.h"
#include "ui/vault_window_state.h"
#include "venues/instrument.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AppLog;
class Clipboard;
class KeyVault;
class OrderSink;
class ScriptEngine;

namespace net = boost::asio;

// ---- Instrument lists -----------------------------------------------------------

using InstrumentFetcher = std::function<net::awaitable<Result<std::vector<Instrument>>>(std::string venue_id)>;

// What a load task leaves in its slot.
struct InstrumentLoadOutcome {
  bool done = false;
  std::vector<Instrument> list;
  std::string error;  // empty on success
};

struct PendingInstrumentLoad {
  std::chrono::steady_clock::time_point started;
  Shared<InstrumentLoadOutcome> outcome;
  std::string logged{};  // the last error written to the log for this venue
};

// ---- The screen ------------------------------------------------------------------

// The clocks the frame reads; tests replace them.
struct ScreenClock {
  std::function<std::int64_t()> wall_ms;                        // Unix ms
  std::function<std::chrono::steady_clock::time_point()> mono;  // the monotonic clock
};
ScreenClock system_clock();

// What column i asked for while it was drawn; carried out after drawing.
struct ColumnActions {
  std::optional<Instrument> pick;                // a coin chosen in its picker
  std::optional<std::uint32_t> step_change;      // a new compression factor
  std::optional<std::uint32_t> leverage_change;  // a new leverage
  std::vector<ClickRequest> orders;              // clicks on its rows
  bool close_column = false;
  std::vector<OpenOrder> cancels;                  // own orders to cancel
  std::optional<std::uint32_t> connection_change;  // another connection id
};

// What the other panels asked for.
struct FrameRequests {
  bool add_column = false;
  bool keep_first_column = false;
  std::optional<std::size_t> truncate_columns;
  std::optional<Instrument> ticker_pick;
  struct ClosePosition {
    std::uint32_t connection = 0;
    std::string symbol;
    bool is_long = true;
  };
  std::optional<ClosePosition> close_position;
  std::optional<OpenOrder> cancel_order;
  bool cancel_all = false;
};

// A short message drawn in the bottom-right corner for 10 seconds.
struct Toast {
  std::string text;
  std::chrono::steady_clock::time_point created;
};

// The last leverage sent for one (connection, symbol) and whether the task
// that sends it has ended.
struct LeverageTask {
  std::uint32_t leverage = 0;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// Orders (connection, symbol) keys and finds them by a symbol view, so the
// frame's look-up copies no symbol.
struct ConnectionSymbolLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (a.first != b.first) return a.first < b.first;
    return std::string_view(a.second) < std::string_view(b.second);
  }
};

// Everything the frame update works on, owned by the application object
// and touched by the GUI thread only (the Shared slots excepted, which tasks
// hold too).
struct ScreenState {
  // Out of line: the clipboard and the order sink are only declared here.
  ScreenState();
  ~ScreenState();

  net::any_io_executor ex;  // the runtime every task and feed is spawned on
  FeedOptions feed_options;
  AppLog* log = nullptr;  // the terminal log; never null once built
  ScreenClock clock;
  std::optional<std::filesystem::path> settings_dir;

  std::vector<LadderColumn> columns;
  std::vector<Connection> connections;
  // The trading client of each running connection, by connection id. A copy
  // shares the client, so a task takes its own copy and keeps it alive.
  std::map<std::uint32_t, AccountClient> clients;

  // The connections' running parts and the requests of the connection
  // screens (connecting.h carries them out once a frame).
  std::map<std::uint32_t, KeyTextEntry> key_texts;   // typed or loaded keys; never saved
  std::map<std::uint32_t, FeedTask> stream_tasks;    // the private stream of each connection
  std::map<std::uint32_t, FeedTask> account_checks;  // the pending account check of each
  std::vector<ConnectRequest> connect_requests;      // in the order given
  std::optional<std::uint32_t> apply_keys_request;
  std::optional<std::uint32_t> delete_request;
  std::optional<std::uint32_t> open_settings;  // the connection whose form is open
  bool connections_changed = false;            // save connections.json and re-apply proxies
  // The connections tab between frames (connections_tab.h): the picker's
  // fold and search, the Delete waiting for its confirmation, and the
  // Borvex session pasted into the form with its request to apply it.
  bool picker_open = false;
  std::string picker_search;
  std::optional<std::uint32_t> delete_confirm;
  std::string borvex_cookie_text;  // a secret: masked unless shown, emptied once applied
  bool show_borvex_cookie = false;
  bool apply_session_request = false;
  std::vector<ProxySetting> proxies;           // proxies.json, passwords from the vault
  ProxiesTabState proxies_tab;                 // the proxies tab's editor and check results
  VaultWindowMode vault_window_mode = VaultWindowMode::hidden;
  VaultWindowState vault_window;               // its texts (vault_window.h)
  KeyVault* vault = nullptr;                   // null: the process's key vault
  // An unlock or set succeeded: the connection requests apply the proxies,
  // connect the automatic connections and restore the Borvex session.
  bool unlocked_vault_request = false;
  AccountStreamOptions stream_options;         // the private streams' timings

  // Filled by the trading clients' refresh tasks and private streams, read
  // by the ladder and the recording. A copy of each is taken once a frame.
  Shared<std::vector<OpenOrder>> open_orders = make_shared_slot<std::vector<OpenOrder>>();
  Shared<std::vector<Position>> positions = make_shared_slot<std::vector<Position>>();
  std::vector<OpenOrder> frame_orders;
  std::vector<Position> frame_positions;
  // Raised by tasks that changed an account; the refresh of the trading
  // clients consumes it.
  std::shared_ptr<std::atomic<bool>> refresh_requested = std::make_shared<std::atomic<bool>>(false);

  // The Borvex web session (null: none built) and whether it may be used:
  // cleared by an order leg or the open-order poll that met an
  // authentication failure, set again when a session is applied.
  BorvexSessionPtr borvex_session;
  std::shared_ptr<std::atomic<bool>> borvex_session_valid = std::make_shared<std::atomic<bool>>(false);
  bool bv_ioc = false;  // Borvex ladder clicks go immediate-or-cancel
  // The Borvex trade history (poll_borvex_trades replaces it whole; none
  // until the first read), which the closed-trades tab turns into rows.
  BorvexTradeList borvex_trades = make_shared_slot<std::optional<std::vector<BorvexTrade>>>();

  // Instrument lists by venue id: the frame's own copy, the loads under way
  // and the venues whose list arrived.
  InstrumentLists instruments;
  std::map<std::string, PendingInstrumentLoad, std::less<>> instrument_loads;
  InstrumentFetcher fetch_instruments;  // empty: fetch_venue_instruments
  // The Borvex contract list last taken into `instruments` (its own loader
  // fills it at start-up); a new list replaces the "borvex" entry.
  BorvexSymbolList borvex_symbols_seen;

  HotkeyTable hotkeys;
  HotkeyState hotkey_state;
  std::unique_ptr<Clipboard> clipboard;  // null: copy and paste do nothing
  // The column under the pointer in the last frame the ladders were drawn.
  std::optional<std::size_t> hovered_column;

  // Shabbat: the display hour offset, the preference, whether it holds now,
  // and the connections it switched off.
  std::int64_t tz_hours = 3;
  bool shabbat_mode = true;
  bool shabbat_active = false;
  std::vector<std::uint32_t> shabbat_restore;
  float shabbat_veil = 0;  // the veil's fade, 0 .. 1
  bool balances_due = false;

  // The refresh timers, the financial results and the trades window's
  // fills (account_jobs.h).
  AccountJobsState account_jobs;

  // The menu bar, with the open flags of the windows it opens; the windows
  // themselves come with their subsystems, the flags are kept for them.
  MenuBarState menu;
  bool top_hidden = false;  // the menu bar is hidden
  int settings_tab = 0;     // the tab the settings window opens on

  RecordingState recording;
  std::optional<std::chrono::steady_clock::time_point> last_sample;
  OrderBook sample_book;  // the recording's copy of one column's book, reused
  std::string status;     // the status line of the menu bar

  std::optional<LayoutSaver> layout_saver;
  std::uint8_t fit_frames = 0;  // the window fit of the first frames

  UiFonts fonts;
  Theme theme;
  std::optional<Theme> saved_theme;
  std::optional<std::filesystem::path> theme_file;
  LadderViewPrefs view_prefs;
  LadderScratch ladder_scratch;
  // Each column's own orders and positions in the painter's form.
  std::vector<std::vector<LadderOrder>> ladder_orders;
  std::vector<std::vector<LadderPosition>> ladder_positions;
  std::size_t max_columns = 1;  // how many columns the window holds

  std::vector<Toast> toasts;
  // The maker services' shared states; a member left null leaves its
  // windows, panel and menu entry out.
  MakerStates maker;
  std::unique_ptr<OrderSink> order_sink;     // null: the order-task sink
  std::vector<ColumnActions> frame_actions;  // what the columns asked for this frame
  // What the hosted windows asked for this frame (a close, a cancel,
  // cancel all); carried out with the panels' own requests at the end.
  FrameRequests window_requests;

  // The leverage sent per (connection, symbol) of the columns.
  std::map<std::pair<std::uint32_t, std::string>, LeverageTask, ConnectionSymbolLess> leverage_tasks;
  // The Borvex user stream: the session it runs for and its task; the flag
  // its handler sets once the stream is up.
  BorvexSessionPtr borvex_stream_for;
  FeedTask borvex_stream;
  std::shared_ptr<std::atomic<bool>> borvex_connected = std::make_shared<std::atomic<bool>>(false);
  // An installed update asks for a restart into this program (none: the
  // installed program). The restart step starts it (null spawner:
  // spawn_restart_script).
  bool restart_pending = false;
  std::optional<std::filesystem::path> restart_path;
  std::function<Result<>(const std::filesystem::path&)> spawn_restart;
  // "Односторонний режим": a counter-order first closes the open position.
  bool one_way_mode = false;

  // The scripts, their window and the engine that compiles them (null:
  // scripts cannot run).
  ScriptsState scripts;
  ScriptsWindowState scripts_window;
  std::shared_ptr<ScriptEngine> script_engine;
  SettingsWindowState settings_window;
  PanelsState panels;
  HostedWindowsState hosted;
};

// Logs one line to the screen's terminal log.
void screen_log(ScreenState& s, std::string_view text);

// The vault the screen works with: ScreenState::vault, else the process's.
KeyVault& screen_vault(ScreenState& s);
