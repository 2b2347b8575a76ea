// What the trading screen keeps between frames, the slots background tasks
// leave their results in, and the timed jobs of the frame update that keep
// the screen's data fresh: instrument lists, the window fit, instruments
// into waiting columns and the layout save.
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
#include "keys/credentials.h"
#include "keys/vault.h"
#include "net/proxy.h"
#include "services/maker_states.h"
#include "shell/connection_entries.h"
#include "shell/log.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/streams/account_stream.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"
#include "ui/account_jobs.h"
#include "ui/clipboard.h"
#include "ui/connection_state.h"
#include "ui/hotkey_dispatch.h"
#include "ui/hotkeys.h"
#include "ui/ladder_column.h"
#include "ui/ladder_view.h"
#include "ui/layout_file.h"
#include "ui/menu_bar.h"
#include "ui/positions_panel.h"
#include "ui/proxies_tab.h"
#include "ui/hosted_windows.h"
#include "ui/scripts_window.h"
#include "ui/settings_window.h"
#include "scripts/engine.h"
#include "scripts/scripts.h"
#include "ui/theme.h"
#include "ui/vault_window.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A venue whose load gave no instruments is asked again once this long has
// passed since that load started.
inline constexpr std::chrono::seconds kInstrumentRetry{15};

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

// The screen's fonts, added to the current ImGui context's atlas (before
// its first frame, so the renderer uploads them with the rest).
Result<UiFonts> load_screen_fonts();

// Logs one line to the screen's terminal log.
void screen_log(ScreenState& s, std::string_view text);

// Copies the shared open-orders and positions lists into the frame's own
// copies, one lock after the other.
void copy_frame_lists(ScreenState& s);

// Starts the feed of every column that has a symbol and no feed task. A
// column whose connection Shabbat switched off stays without one until
// Shabbat ends.
void start_column_feeds(ScreenState& s);

// Instrument lists, once a frame: every venue a connection or a column
// uses (Borvex aside) gets one load; a load that finished with instruments
// joins `instruments`, one that gave none is started again after
// kInstrumentRetry. A failure is logged once per venue and error text.
void run_instrument_loads(ScreenState& s, std::chrono::steady_clock::time_point now);

// The columns waiting for their instrument get it once their venue's list
// has arrived (apply_instrument_setup).
void apply_loaded_instruments(ScreenState& s);

// ---- Window fit ------------------------------------------------------------------

// The first 180 frames: maximise the window on frames 1, 9, 17, ...; at
// frame 90 pull a window that hangs off the monitor back onto it.
struct WindowFitView {
  bool maximised = false;
  int monitor_w = 0, monitor_h = 0;         // 0: not known
  std::optional<std::array<int, 4>> outer;  // x, y, width, height
};
struct WindowFitStep {
  enum Kind { none, maximise, place } kind = none;
  int x = 0, y = 0, w = 0, h = 0;  // for `place`: outer position, inner size
};
WindowFitStep window_fit_step(std::uint8_t& counter, const WindowFitView& view);

// window_fit_step on the current GLFW window, and carried out. Does nothing
// without a current window (tests without a display).
void fit_window(std::uint8_t& counter);

// ---- The periodic work -------------------------------------------------------------

// The timed jobs between the trading-client steps and the recording, in
// their order: instrument lists; the Borvex polls, the trades window's
// fills and the financial results (account_jobs.h); hotkey dispatch; window fit;
// instruments into waiting columns; layout save every 2 s when its text
// changed.
void run_periodic_work(ScreenState& s, std::chrono::steady_clock::time_point now);

// The restart into an installed update, when restart_pending is set: the
// flag is cleared and the waiter started for restart_path (the installed
// program when none); true when it started, and the caller closes the
// window. A failure is one line and the window stays open.
bool run_restart_step(ScreenState& s);
