// The seam of the script engine: a script's text compiled into something a
// thread can run, or the compiler's error text. The product has no engine
// of its own yet; tests put theirs here.
#pragma once

#include "book/order_book.h"
#include "feed/feed.h"
#include "scripts/scripts.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/open_order.h"
#include "trade/position.h"

#include <cstdint>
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
};

// A script never runs more often than this.
inline constexpr std::int64_t kMinScriptIntervalMs = 100;

// What the runner's thread runs until the stop flag is set.
class CompiledScript {
 public:
  virtual ~CompiledScript() = default;
  // Runs on the script's own thread; returns when `runtime.stop` is set or
  // the script has ended.
  virtual void run(ScriptRuntime& runtime, const ScriptRun& run) = 0;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  virtual Result<std::shared_ptr<CompiledScript>> compile(const ScriptRecord& record) = 0;
};
