#include "cli/console.h"

#include "borvex/console.h"
#include "borvex/session.h"

#include "cli/account_console.h"
#include "cli/book_console.h"
#include "cli/bvbook_console.h"
#include "cli/chat_console.h"
#include "cli/check_console.h"
#include "cli/console_args.h"
#include "cli/lbank_check_console.h"
#include "cli/modes.h"
#include "cli/script_console.h"
#include "cli/sprobe_console.h"
#include "cli/trades_console.h"
#include "cli/vprobe_console.h"

#include <array>
#include <iostream>
#include <utility>

std::optional<ConsoleMode> console_mode(std::string_view arg) {
  using M = ConsoleMode;
  // Grouped by length, then tried in this order: only these lengths can name
  // a mode, and within one the first equal option wins.
  static constexpr std::pair<std::string_view, M> kOptions[] = {
      {"--book", M::book},         {"--chat", M::chat},
      {"--feeds", M::feeds},       {"--check", M::check},
      {"--trades", M::trades},     {"--bnsyms", M::bnsyms},
      {"--bvuser", M::bvuser},     {"--bvbook", M::bvbook},
      {"--sprobe", M::sprobe},     {"--vprobe", M::vprobe},
      {"--script", M::script},
      {"--wsprobe", M::wsprobe},   {"--account", M::account},
      {"--lbank-check", M::lbank_check}, {"--self-update", M::self_update},
      {"--proxy-check", M::proxy_check},
  };
  switch (arg.size()) {
    case 6: case 7: case 8: case 9: case 13: break;
    default: return std::nullopt;
  }
  for (const auto& [option, mode] : kOptions) {
    if (option == arg) return mode;
  }
  return std::nullopt;
}

int run_console_mode(ConsoleMode mode, Runtime& runtime, std::span<const std::string> args,
                     std::shared_ptr<BorvexSession> borvex) {
  auto session = [&borvex] { return borvex ? borvex : new_borvex_session(); };
  switch (mode) {
    case ConsoleMode::wsprobe: run_wsprobe_console(runtime, args); return 0;
    case ConsoleMode::proxy_check: run_proxy_check_console(runtime, args); return 0;
    case ConsoleMode::bnsyms: run_bnsyms_console(runtime); return 0;
    case ConsoleMode::feeds: run_feeds_console(runtime, args); return 0;
    case ConsoleMode::book: run_book_console(runtime, args); return 0;
    case ConsoleMode::self_update: return run_self_update_console(runtime);
    case ConsoleMode::account: run_account_console(runtime, args); return 0;
    case ConsoleMode::chat: run_chat_console(runtime, args); return 0;
    case ConsoleMode::lbank_check: run_lbank_check_console(runtime); return 0;
    case ConsoleMode::check: run_check_console(runtime, session()); return 0;
    case ConsoleMode::trades: return run_trades_console(runtime, session());
    case ConsoleMode::bvbook: run_bvbook_console(runtime, args); return 0;
    // The stream's own status (1 after an error) is not the process's.
    case ConsoleMode::bvuser:
      run_bvuser_console(runtime, console_seconds_arg(args, 0, 20), std::cout, session());
      std::cout.flush();
      return 0;
    case ConsoleMode::sprobe: run_sprobe_console(runtime, args); return 0;
    case ConsoleMode::vprobe: run_vprobe_console(runtime); return 0;
    case ConsoleMode::script: return run_script_console(runtime, args);
  }
  return 0;
}
