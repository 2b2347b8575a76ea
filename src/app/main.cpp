// Vantrel Terminal: start-up, then a console mode or the window.
#include "app/startup.h"
#include "app/terminal_app.h"
#include "borvex/session.h"
#include "borvex/symbols.h"
#include "cli/console.h"
#include "net/runtime.h"
#include "platform/credential_store.h"
#include "platform/exe_path.h"
#include "services/loop_stop.h"
#include "services/maker_states.h"
#include "shell/crash.h"
#include "shell/log.h"
#include "ui/window_shell.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

int run_gui(const Startup& s, StartupFiles files, Runtime& runtime, BorvexSessionPtr borvex) {
  if (!display_available()) {
    std::fprintf(stderr,
                 "Vantrel Terminal: no display (DISPLAY is not set); console modes: --book, --chat, "
                 "--feeds, --check, --trades, --bnsyms, --bvuser, --bvbook, --sprobe, --vprobe, "
                 "--wsprobe, --account, --lbank-check, --self-update, --proxy-check\n");
    return 1;
  }
  if (s.settings) report_previous_crash(*s.settings);
  // The first application-wide task: the Borvex contracts, before the window.
  // Without a Borvex connection a failure is no error of the user's.
  const bool quiet = std::none_of(files.connections.begin(), files.connections.end(),
                                  [](const Connection& c) { return c.exchange == "borvex"; });
  net::co_spawn(runtime.executor(), load_borvex_symbols(borvex, &app_log(), quiet), net::detached);
  // Which master-password window the screen opens with; the screen's
  // start-up connects the connections whose keys the vault gives after it.
  const StartupVaultWindow vault_window = startup_vault_step(platform::system_credential_store(), files);
  install_close_on_signals();
  // The maker services: their states (the credential store answers here,
  // before the window), the old program file of an earlier update removed,
  // then their five loops, which end with the window.
  MakerStates maker = load_maker_states(platform::system_credential_store());
  auto stop = std::make_shared<LoopStop>();
  start_maker_loops(maker, runtime.executor(), stop);
  auto borvex_valid = std::make_shared<std::atomic<bool>>(borvex_session_present(*borvex));
  // The window opens where the last run closed it, as the layout comes back.
  WindowOptions window;
  if (s.settings) {
    const std::filesystem::path place_file = *s.settings / "window.json";
    window.place = load_window_place(place_file);
    window.on_close_place = [place_file](const WindowPlace& place) {
      if (Result<> w = save_window_place(place_file, place); !w.ok()) log_line("window.json: " + w.error());
    };
  }
  const bool placed = window.place.has_value();
  Result<> r = run_window(window, [&s, &runtime, &files, &maker, &borvex, &borvex_valid, &vault_window, placed] {
    TerminalAppOptions options;
    options.connections = std::move(files.connections);
    options.proxies = std::move(files.proxies);
    options.vault_window = vault_window;
    options.settings_dir = s.settings;
    options.ex = runtime.executor();
    options.fonts = window_fonts();  // the window has loaded them by now
    options.maker = maker;
    options.borvex_session = borvex;
    options.borvex_session_valid = borvex_valid;
    options.window_placed = placed;
    return std::make_unique<TerminalApp>(std::move(options));
  });
  stop->stop();
  if (!r.ok()) {
    std::fprintf(stderr, "Error: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Read once, first: after an update's swap the link would name the
  // replaced file, not the program's path.
  (void)platform::running_exe_path();
  Startup s = start_process();
  std::string first = argc > 1 ? argv[1] : "";
  Runtime runtime;
  StartupFiles files = read_startup_files();
  install_startup_proxies(files);
  // After the proxies: the session's client takes the Borvex one.
  BorvexSessionPtr borvex = new_borvex_session();
  if (std::optional<ConsoleMode> mode = console_mode(first)) {
    // A diagnostic line of the console modes only; the window keeps the
    // console quiet.
    std::fprintf(stderr, "session: %s\n", describe_borvex_session(*borvex).c_str());
    std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
    const int status = run_console_mode(*mode, runtime, args, borvex);
    std::fflush(stdout);
    return status;
  }
  return run_gui(s, std::move(files), runtime, std::move(borvex));
}
