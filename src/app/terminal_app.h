// The application object that the window's frame loop runs: it owns the
// screen's state and runs the frame update in its fixed order.
#pragma once

#include "book/feed_control.h"
#include "keys/credentials.h"
#include "shell/log.h"
#include "ui/clipboard.h"
#include "ui/frame_jobs.h"
#include "ui/ladder_column.h"
#include "ui/theme.h"
#include "ui/window_shell.h"

#include <boost/asio/any_io_executor.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

struct TerminalAppOptions {
  // None: nothing is read or written.
  std::optional<std::filesystem::path> settings_dir;
  net::any_io_executor ex;  // the runtime every feed and task runs on
  FeedOptions feed_options;
  AppLog* log = nullptr;  // null: the process's terminal log
  // Replaced by tests; empty members are the system's clocks.
  ScreenClock clock;
  std::unique_ptr<OrderSink> order_sink;  // null: the order-task sink (the connection's client)
  std::unique_ptr<Clipboard> clipboard;   // null: the GLFW window's
  InstrumentFetcher fetch_instruments;    // empty: the venues' own lists
  // Fonts already in the atlas; none: the screen's fonts are added now.
  std::optional<UiFonts> fonts;
  // The Shabbat preference; none: prefs.json's (on unless the user turned
  // it off there).
  std::optional<bool> shabbat_mode;
  // As start-up read them; none: connections.json is read here.
  std::optional<std::vector<Connection>> connections;
  // proxies.json as start-up read it (passwords as the vault gave them);
  // none: read here.
  std::optional<std::vector<ProxySetting>> proxies;
  // main's vault step: the master-password window the screen opens with.
  StartupVaultWindow vault_window;
  KeyVault* vault = nullptr;  // null: the process's key vault
  // The maker services' states as start-up built them; null members leave
  // their windows and entries out.
  MakerStates maker;
  // The Borvex web session main built (null: none) and whether it may be
  // used; its start value is whether the session holds a token.
  BorvexSessionPtr borvex_session;
  std::shared_ptr<std::atomic<bool>> borvex_session_valid;
  // The window opened where the last run left it: the first frames do not
  // maximise it.
  bool window_placed = false;
};

class TerminalApp : public WindowApp {
 public:
  // Reads connections.json, layout.json, hotkeys.json and theme.json (each
  // damaged file gives its defaults and a log line, and stays as it is) and
  // starts the feeds of the columns. Needs the ImGui context (fonts).
  explicit TerminalApp(TerminalAppOptions options);
  ~TerminalApp() override;
  TerminalApp(const TerminalApp&) = delete;
  TerminalApp& operator=(const TerminalApp&) = delete;

  void update() override;
  // The shell asks every 30 seconds: layout.json is written when it changed
  // (the frame's own 2-second check usually got there first).
  void save() override;
  // Writes layout.json when it changed and stops a running recording.
  void on_exit() override;
  std::array<float, 4> clear_color() const override;

  // The screen's state, for the tests.
  ScreenState& screen() { return s_; }

 private:
  ScreenState s_;
};
