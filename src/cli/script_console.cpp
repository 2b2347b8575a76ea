#include "cli/script_console.h"

#include "cli/book_console.h"
#include "cli/console_args.h"
#include "feed/feed.h"
#include "net/runtime.h"
#include "scripts/engine.h"
#include "scripts/lua_engine.h"
#include "scripts/reference_feed.h"
#include "shell/file_write.h"
#include "shell/text.h"
#include "venues/instrument.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr std::string_view kUsage =
    "usage: vantrel --script FILE VENUE:SYMBOL [SECONDS [INTERVAL_MS [REF_SYMBOL]]]\n";
constexpr std::uint64_t kDefaultSeconds = 10;
constexpr std::uint64_t kDefaultIntervalMs = 1000;
// As the queue: no step gives 8 decimals, and no double holds more than 17.
constexpr std::size_t kDefaultDecimals = 8;
constexpr std::size_t kMaxDecimals = 17;

std::size_t step_decimals(std::string_view step) {
  if (step.empty()) return kDefaultDecimals;
  const std::size_t dot = step.find('.');
  return dot == std::string_view::npos ? 0 : std::min(step.size() - dot - 1, kMaxDecimals);
}

double step_number(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v) ? v : 0;
}

void print(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

ScriptMarket market_of(std::string_view venue_id, const Instrument& i) {
  ScriptMarket m;
  m.venue_id = std::string(venue_id);
  if (!i.tick.empty()) m.price_step = i.tick;
  m.tick = step_number(i.tick);
  m.lot = step_number(i.step);
  m.tick_decimals = static_cast<int>(step_decimals(m.price_step));
  m.lot_decimals = static_cast<int>(step_decimals(i.step));
  m.min_qty = std::isfinite(i.min_qty) ? i.min_qty : 0;
  m.contract_size = i.contract_size > 0 && std::isfinite(i.contract_size) ? i.contract_size : 1;
  m.max_leverage = std::max<std::uint32_t>(1, i.max_leverage);
  return m;
}

}  // namespace

Result<ScriptMarketChoice> choose_script_market(std::string_view arg) {
  const std::size_t colon = arg.find(':');
  if (colon == std::string_view::npos || colon + 1 == arg.size())
    return Error{fmt::format("{}: VENUE:SYMBOL expected", arg)};
  std::string_view venue = arg.substr(0, colon);
  const std::string symbol(arg.substr(colon + 1));
  // The --book names first, then any id of the venue table.
  if (venue == "binance" || venue == "bybit") return ScriptMarketChoice{choose_book_feed(arg).venue_id, symbol};
  if (!venue_from_id(venue) || venue == "borvex") return Error{fmt::format("{}: unknown venue", venue)};
  return ScriptMarketChoice{std::string(venue), symbol};
}

std::string dry_run_line(const ScriptCommand& command, std::string_view price_step, std::string_view qty_step) {
  struct Line {
    std::string_view price_step, qty_step;
    std::string operator()(const ScriptOrder& o) const {
      return fmt::format("order {} {:.{}f} {:.{}f} {}", o.buy ? "BUY" : "SELL", o.price, step_decimals(price_step),
                         o.size, step_decimals(qty_step), o.ioc ? "IOC" : "GTC");
    }
    std::string operator()(const ScriptCancel& c) const { return "cancel " + c.id; }
    std::string operator()(const ScriptCancelAll&) const { return "cancel_all"; }
    std::string operator()(const ScriptClose&) const { return "close"; }
    std::string operator()(const ScriptAlert& a) const { return "alert " + a.text; }
    std::string operator()(const ScriptSetLeverage& l) const { return fmt::format("leverage {}", l.leverage); }
  };
  return std::visit(Line{price_step, qty_step}, command);
}

int run_script_console(Runtime& runtime, std::span<const std::string> args, std::FILE* out, std::FILE* err) {
  if (args.size() < 2 || args.size() > 5) {
    print(err, kUsage);
    return 2;
  }
  Result<std::string> code = read_file(args[0]);
  if (!code.ok()) {
    print(err, fmt::format("{}: {}\n", args[0], code.error()));
    return 2;
  }
  Result<ScriptMarketChoice> choice = choose_script_market(args[1]);
  if (!choice.ok()) {
    print(err, choice.error() + "\n" + std::string(kUsage));
    return 2;
  }
  const std::string& venue = choice.value().venue_id;
  const std::string& symbol = choice.value().symbol;
  const std::uint64_t seconds = console_seconds_arg(args, 2, kDefaultSeconds);
  const std::uint64_t interval = console_seconds_arg(args, 3, kDefaultIntervalMs);
  const std::string reference_symbol = args.size() > 4 ? std::string(trim(args[4])) : std::string();

  Result<std::vector<Instrument>> list = block_on(runtime, fetch_venue_instruments(venue));
  if (!list.ok()) {
    print(err, fmt::format("{}: {}\n", venue, list.error()));
    return 2;
  }
  const Instrument* instrument = nullptr;
  for (const Instrument& i : list.value())
    if (i.symbol == symbol) instrument = &i;
  if (!instrument) {
    print(err, fmt::format("{}: no symbol {}\n", venue, symbol));
    return 2;
  }

  ScriptRecord record{.id = 1, .name = std::string(args[0]), .code = std::move(code).value(), .sym = symbol};
  LuaScriptEngine engine;
  Result<std::shared_ptr<CompiledScript>> compiled = engine.compile(record);
  if (!compiled.ok()) {
    print(out, "error: " + compiled.error() + "\n");
    return 1;
  }

  ScriptRuntime rt;
  rt.symbol = symbol;
  ScriptRun run;
  run.record = record;
  run.market = market_of(venue, *instrument);
  run.interval_ms = std::max<std::int64_t>(
      kMinScriptIntervalMs, static_cast<std::int64_t>(std::min<std::uint64_t>(interval, 86'400'000)));
  run.book = new_book();
  FeedOptions quiet;
  quiet.error_line = [err](std::string_view line) { print(err, std::string(line) + "\n"); };
  run.feed = start_feed(runtime.executor(), venue, symbol, run.market.price_step, run.book, quiet);
  run.open_orders = make_shared_slot<std::vector<OpenOrder>>();
  run.positions = make_shared_slot<std::vector<Position>>();
  FeedTask reference;
  if (!reference_symbol.empty()) {
    run.reference_symbol = reference_symbol;
    run.reference = make_shared_slot<ScriptReference>();
    reference = start_reference_feed(runtime.executor(), reference_symbol, run.reference, rt.wake, quiet);
  }
  const std::string price_step = instrument->tick;
  const std::string qty_step = instrument->step;
  run.dry_command = [&](const ScriptCommand& c) { print(out, dry_run_line(c, price_step, qty_step) + "\n"); };
  run.dry_log = [&](std::string_view text) { print(out, fmt::format("log {}\n", text)); };

  // The book gets its first frames while the script already runs: a script
  // sees price() 0 until then, as it would on the screen.
  std::thread thread([&] { compiled.value()->run(rt, run); });
  const auto deadline = saturating_deadline(std::chrono::steady_clock::now(), seconds);
  while (!rt.stop->load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rt.request_stop();
  thread.join();
  run.feed.abort();
  reference.abort();

  const ScriptStatus status = rt.status->get();
  if (status.state == ScriptState::failed) {
    print(out, "error: " + status.error + "\n");
    return 1;
  }
  print(out, fmt::format("runs: {}\n", rt.runs.load()));
  return 0;
}
