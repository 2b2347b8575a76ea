// The financial results map the screen shows: one entry per connection,
// filled by the results tasks of the trading clients and, for the Borvex
// web session, by the Borvex snapshot poll.
//
// Threads: a task takes the map's lock only to replace its own
// connection's entry; nothing else is locked meanwhile.
#pragma once

#include "results/income.h"
#include "shell/shared_slot.h"
#include "trade/reads/position.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

// One connection's results as a trading client reads them.
struct FinrezResult {
  std::optional<std::string> status_text{};  // set when a read failed
  IncomeSummary summary{};                   // zero when the results read failed
  MarginSummary margin{};                    // zero when the balance read failed
  bool loaded = false;                       // a run has completed
  bool operator==(const FinrezResult&) const = default;
};

// The Borvex balance: the first row of the available-balance reply.
struct BorvexBalance {
  double total = 0;      // "total"
  double available = 0;  // "availableMargin"
  double used = 0;       // "positionMargin" + "orderMargin"
  bool operator==(const BorvexBalance&) const = default;
};

// The sums over the Borvex trade history.
struct BorvexIncome {
  double pnl_sum = 0;
  double fee_sum = 0;
  std::uint64_t trade_count = 0;  // every row, opening and closing
  bool operator==(const BorvexIncome&) const = default;
};

// What the Borvex snapshot poll stores for a connection.
struct BorvexSnapshot {
  std::optional<std::string> error{};  // the later failure of the two reads
  BorvexIncome income{};               // zeros until read
  BorvexBalance balance{};             // zeros until read
  bool loaded = false;
  bool operator==(const BorvexSnapshot&) const = default;
};

// A connection's entry: a trading client's results, or the Borvex
// session's snapshot.
using FinrezValue = std::variant<FinrezResult, BorvexSnapshot>;
using FinrezResults = Shared<std::map<std::uint32_t, FinrezValue>>;
