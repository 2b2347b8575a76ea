#include "cli/console.h"

#include "cli/book_console.h"
#include "cli/modes.h"

#include <array>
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

int run_console_mode(ConsoleMode mode, Runtime& runtime, std::span<const std::string> args) {
  switch (mode) {
    case ConsoleMode::wsprobe: run_wsprobe_console(runtime, args); return 0;
    case ConsoleMode::proxy_check: run_proxy_check_console(runtime, args); return 0;
    case ConsoleMode::bnsyms: run_bnsyms_console(runtime); return 0;
    case ConsoleMode::feeds: run_feeds_console(runtime, args); return 0;
    case ConsoleMode::book: run_book_console(runtime, args); return 0;
    case ConsoleMode::self_update: return run_self_update_console(runtime);
    // The modes of the parts not built yet run nothing and print nothing.
    case ConsoleMode::chat:
    case ConsoleMode::check:
    case ConsoleMode::trades:
    case ConsoleMode::bvuser:
    case ConsoleMode::bvbook:
    case ConsoleMode::sprobe:
    case ConsoleMode::vprobe:
    case ConsoleMode::account:
    case ConsoleMode::lbank_check: return 0;
  }
  return 0;
}
