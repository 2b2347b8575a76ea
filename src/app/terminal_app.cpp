#include "app/terminal_app.h"

#include "keys/connection.h"
#include "keys/proxy_secrets.h"
#include "results/finrez.h"
#include "scripts/lua_engine.h"
#include "services/update_install.h"
#include "shell/lang.h"
#include "shell/time.h"
#include "ui/account_jobs.h"
#include "ui/connecting.h"
#include "ui/connection_form.h"
#include "ui/connection_lifecycle.h"
#include "ui/hosted_windows.h"
#include "ui/hotkeys_file.h"
#include "ui/layout_file.h"
#include "ui/maker_screen.h"
#include "ui/prefs_file.h"
#include "ui/vault_window.h"
#include "ui/screen_layout.h"
#include "ui/screen_recording.h"
#include "ui/script_queue.h"
#include "ui/scripts_window.h"
#include "ui/settings_window.h"
#include "ui/shabbat.h"

#include <fmt/format.h>

#include <chrono>

namespace {

std::optional<std::filesystem::path> settings_file(const std::optional<std::filesystem::path>& dir,
                                                   std::string_view name) {
  if (!dir) return std::nullopt;
  return *dir / name;
}

}  // namespace

TerminalApp::TerminalApp(TerminalAppOptions options) {
  s_.ex = options.ex;
  s_.feed_options = options.feed_options;
  s_.log = options.log ? options.log : &app_log();
  s_.clock = options.clock;
  const ScreenClock system = system_clock();
  if (!s_.clock.wall_ms) s_.clock.wall_ms = system.wall_ms;
  if (!s_.clock.mono) s_.clock.mono = system.mono;
  s_.settings_dir = options.settings_dir;
  if (options.window_placed) s_.fit_frames = 180;
  s_.order_sink = std::move(options.order_sink);
  s_.clipboard = options.clipboard ? std::move(options.clipboard) : std::make_unique<GlfwClipboard>();
  s_.fetch_instruments = std::move(options.fetch_instruments);
  // prefs.json: the switches and the ladder view; what is in memory now is
  // what the file holds, so only a change of the user's writes it.
  apply_screen_prefs(s_, load_prefs_from(prefs_path(s_.settings_dir), *s_.log));
  if (options.shabbat_mode) s_.shabbat_mode = *options.shabbat_mode;
  s_.settings_window.saved_prefs = screen_prefs(s_);
  s_.tz_hours = tz_offset_hours();
  s_.maker = std::move(options.maker);
  s_.borvex_session = std::move(options.borvex_session);
  s_.borvex_session_valid =
      options.borvex_session_valid
          ? std::move(options.borvex_session_valid)
          : std::make_shared<std::atomic<bool>>(s_.borvex_session && borvex_session_present(*s_.borvex_session));

  if (options.fonts) {
    s_.fonts = *options.fonts;
  } else if (Result<UiFonts> fonts = load_screen_fonts(); fonts.ok()) {
    s_.fonts = *fonts;
  } else {
    // The shell's own font stays the default; the screen draws with it.
    log_line(*s_.log, fonts.error());
  }

  s_.connections = options.connections ? std::move(*options.connections)
                                       : load_connections(settings_file(s_.settings_dir, "connections.json"));
  s_.vault = options.vault;
  if (options.proxies)
    s_.proxies = std::move(*options.proxies);
  else if (s_.settings_dir)
    s_.proxies = load_proxies(VaultSecrets(screen_vault(s_)));
  s_.vault_window_mode = options.vault_window.mode;
  s_.vault_window.old_store_has_keys = options.vault_window.old_store_has_keys;
  const std::optional<std::filesystem::path> layout = settings_file(s_.settings_dir, "layout.json");
  LoadedLayout loaded = load_layout(layout, s_.ex, *s_.log, s_.feed_options);
  s_.columns = std::move(loaded.columns);
  s_.layout_saver.emplace(layout, std::move(loaded.text));
  s_.hotkeys = load_hotkeys_from(settings_file(s_.settings_dir, "hotkeys.json"), *s_.log);
  // The results' reference points and the trades window's reset time, read
  // once before the first frame.
  s_.account_jobs.finrez = load_finrez_state(finrez_path(s_.settings_dir));
  s_.account_jobs.trades_reset_ms = load_trades_reset(trades_reset_path(s_.settings_dir));
  // The scripts of scripts.json; a damaged file stays as it is until the
  // user saves the list.
  s_.scripts.file = settings_file(s_.settings_dir, "scripts.json");
  if (s_.scripts.file) {
    ScriptsLoad scripts = load_scripts(s_.scripts.file);
    if (!scripts.error.empty()) log_line(*s_.log, scripts.error);
    s_.scripts.records = std::move(scripts.scripts);
  }
  s_.script_engine = std::make_shared<LuaScriptEngine>();
  s_.theme_file = settings_file(s_.settings_dir, "theme.json");
  if (s_.theme_file) {
    ThemeLoad theme = load_theme(*s_.theme_file);
    s_.theme = std::move(theme.theme);
    s_.saved_theme = std::move(theme.saved);
  } else {
    s_.theme = default_theme();
    s_.saved_theme = s_.theme;  // nowhere to write it
  }
  log_line(*s_.log, std::string(tr("окно открыто")));
  // After main's vault step: the connections whose keys the vault holds.
  connect_autoconnect_connections(s_, stored_key_connection_ids(s_.connections));
}

TerminalApp::~TerminalApp() {
  // A dropped feed handle leaves the feed running on the runtime.
  for (LadderColumn& column : s_.columns) column.feed.task.abort();
  for (auto& [id, task] : s_.stream_tasks) task.abort();
  for (auto& [id, task] : s_.account_checks) task.abort();
  s_.borvex_stream.abort();
}

void TerminalApp::update() {
  const std::chrono::steady_clock::time_point now = s_.clock.mono();
  // The window shell redraws continuously (and at once on input), so no
  // repaint has to be asked for.

  // Theme and text styles.
  if (s_.theme_file) {
    ThemeSave saved = save_theme_if_changed(s_.theme, s_.saved_theme, *s_.theme_file);
    if (saved.written && !saved.result.ok()) log_line(*s_.log, saved.result.error());
  }
  apply_theme(s_.theme, s_.fonts);

  // The master-password window and what follows its outcome; an update's
  // restart comes with the update window below.
  vault_window_step(s_, screen_vault_chain());

  // The restart into an installed update.
  if (run_restart_step(s_)) request_window_close();

  start_column_feeds(s_);

  // The Borvex user stream in step with the session; the refresh blocks and
  // the connectivity checks; the watched symbols and the leverage of each
  // (connection, symbol) of the columns.
  borvex_stream_step(s_);
  run_account_refresh(s_, now);
  column_symbols_step(s_);

  shabbat_step(s_);

  // What the running scripts queued, and their balances.
  drain_script_commands(s_, now);

  copy_frame_lists(s_);
  run_periodic_work(s_, now);
  record_columns(s_, now);

  // The settings window; what the connection screens asked for is carried
  // out right after it, and after a request the frame's copies of the
  // lists are taken again so a disconnect's rows leave the panels in this
  // frame. Only those requests drop rows; a frame without one keeps the
  // copies taken above.
  settings_window_step(s_);
  const bool connection_requests = !s_.connect_requests.empty() || s_.apply_keys_request || s_.delete_request;
  process_connection_requests(s_);
  apply_pasted_borvex_session(s_);
  if (connection_requests) copy_frame_lists(s_);

  // The hosted windows: results, trades, logs, the scripts with a script's
  // start, the help; then the update's steps and window, the notices feed
  // and the support chat.
  hosted_windows_step(s_);
  scripts_window_step(s_);
  help_window_step(s_);
  if (std::optional<std::filesystem::path> restart = run_maker_windows(s_)) {
    // The waiter starts the new release once this process has gone; the
    // close saves the layout and stops a recording as any close does.
    s_.restart_pending = true;
    s_.restart_path = std::move(restart);
    if (run_restart_step(s_)) request_window_close();
  }

  draw_screen(s_);
}

void TerminalApp::save() {
  if (!s_.layout_saver) return;
  Result<> r = s_.layout_saver->save_if_changed(s_.columns);
  if (!r.ok()) log_line(*s_.log, fmt::format("layout.json: {}", r.error()));
}

void TerminalApp::on_exit() {
  if (s_.layout_saver) {
    Result<> r = s_.layout_saver->save_if_changed(s_.columns);
    if (!r.ok()) log_line(*s_.log, fmt::format("layout.json: {}", r.error()));
  }
  // An orderly close ends a running recording with its stop line; a writer
  // failure has already reached the log.
  (void)stop_recording(s_.recording);
  log_line(*s_.log, std::string(tr("окно закрыто")));
}

std::array<float, 4> TerminalApp::clear_color() const {
  const Rgba bg = s_.theme[AppColor::bg];
  return {bg.r / 255.f, bg.g / 255.f, bg.b / 255.f, 1.f};
}
