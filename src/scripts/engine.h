// The seam of the script engine: a script's text compiled into something a
// thread can run, or the compiler's error text. The product's engine is
// LuaScriptEngine (scripts/lua_engine.h); tests may put their own here.
#pragma once

#include "book/order_book.h"
#include "feed/feed.h"
#include "scripts/scripts.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The contract of the script's coin on its connection's venue, as the
// screen found it when the script started.
struct ScriptMarket {
  std::string venue_id;              // the connection's venue; "borvex" when the connection is gone
  std::string price_step = "0.01";   // the instrument's price step text
  double tick = 0;                   // the price step as a number; 0 when it does not read
  double lot = 0;                    // the quantity step as a number; 0 when it does not read
  int tick_decimals = 0;
  int lot_decimals = 0;
  double min_qty = 0;
  double contract_size = 1;          // never below or at 0
  std::uint32_t max_leverage = 1;    // at least 1
  // Unbounded but on Borvex, whose risk tiers give the largest order.
  double max_order_qty = std::numeric_limits<double>::infinity();
};

// The reference price a script follows (Binance USD-M best bid and ask),
// kept by its reference task; `changes` counts the best-price changes.
struct ScriptReference {
  double bid = 0;
  double ask = 0;
  double bid_qty = 0;
  double ask_qty = 0;
  std::int64_t changed_ms = -1;  // steady_clock ms of the last change; -1 before any
  std::uint64_t changes = 0;
};

// Everything one run of a script gets besides its running state. The book
// is fed for the script's coin by `feed`, which ends with the run.
struct ScriptRun {
  ScriptRecord record;
  ScriptMarket market;
  std::int64_t interval_ms = 1000;  // at least kMinScriptIntervalMs
  std::string reference_symbol;     // trimmed; empty when the script follows none
  BookHandle book;
  FeedTask feed;
  // The screen's shared lists (read under their locks).
  Shared<std::vector<OpenOrder>> open_orders;
  Shared<std::vector<Position>> positions;
  // Filled by the reference task; null without a reference symbol.
  Shared<ScriptReference> reference;
  // The terminal log the stop line goes to; null: the process-wide log.
  AppLog* log = nullptr;
  std::int64_t tz_hours = 3;  // the display offset of the script log's times
  // A dry run: when set, every command and every log line of the script
  // comes here instead of its queue and log, in the order the script made
  // them, on the script's thread.
  std::function<void(const ScriptCommand&)> dry_command;
  std::function<void(std::string_view)> dry_log;
};

// A script never runs more often than this.
inline constexpr std::int64_t kMinScriptIntervalMs = 100;

// What the runner's thread runs until the stop flag is set.
class CompiledScript {
 public:
  virtual ~CompiledScript() = default;
  // Runs on the script's own thread; returns when `runtime.stop` is set or
  // the script has ended, its status, end reason and log lines written.
  virtual void run(ScriptRuntime& runtime, const ScriptRun& run) = 0;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  virtual Result<std::shared_ptr<CompiledScript>> compile(const ScriptRecord& record) = 0;
};
