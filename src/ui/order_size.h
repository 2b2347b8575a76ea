// The size check of every order the screen sends: the column's working size
// (coins or USD, as typed) becomes the quantity text in coins, whole
// quantity steps only, or a short error text that the sender shows after the
// symbol. Pure: it locks nothing and starts nothing.
#pragma once

#include "shell/result.h"
#include "ui/ladder_column.h"

#include <optional>
#include <string>
#include <string_view>

struct OrderSize {
  std::string quantity;  // coins, with the step's decimals
  double notional = 0;   // price × quantity
};

// How a venue sizes one market: its quantity step in coins as the venue
// writes it, and its minimum order in coins (0: none).
struct SizeRule {
  std::string step;
  double min_qty = 0;
  std::string base;        // the coin, as the venue names it; may be empty
  bool contracts = false;  // the venue counts contracts (more or less than one coin each)
};

// The rule of `symbol` on `venue_id` from that venue's own instrument list.
// None when the venue's list is not loaded, lacks the symbol, or gives a
// step that is not a positive number: another venue's row of the same name
// never stands in, and neither does a guessed step.
std::optional<SizeRule> find_size_rule(const InstrumentLists& lists, std::string_view venue_id,
                                       std::string_view symbol);

// Checks the column's size at `price` against a quantity step text and a
// minimum in coins. The size may be written with a comma; a USD size is
// divided by the price. The result is cut down to whole steps, never rounded
// up past what the user asked for. Errors (through the English flag): "введи
// число", "размер должен быть > 0", "ждём цену", "меньше одного контракта
// ({step})" on a market of `contracts`, else "меньше минимального размера
// {step} {base}" (the coin left out when unknown), "меньше минимума биржи
// {min} = ${price × min, 2 decimals}".
Result<OrderSize> validate_order_size(const LadderColumn& column, double price, std::string_view step,
                                      double min_qty, std::string_view base = {}, bool contracts = true);

// validate_order_size with the rule of the column's own venue and symbol;
// without one the order is refused ("нет данных контракта {symbol} на
// {venue}") rather than sized on a guess. `no_minimum`: the venue's minimum
// is not asked (an order that only closes may be smaller).
Result<OrderSize> check_column_order_size(const LadderColumn& column, double price, const InstrumentLists& lists,
                                          bool no_minimum = false);

// Quantity texts never carry more decimals than this, whatever step a venue
// lists: a step of 1e-40 must not write a 40-digit text.
inline constexpr int kMaxQuantityDecimals = 16;

// Decimals of a quantity written on `step`: those of the step text after
// its first point (up to a second one), trailing zeros dropped: "0.001" 3,
// "0.10" 1, "1" 0; a step in exponent form counts by its value. At most
// kMaxQuantityDecimals.
int quantity_step_decimals(std::string_view step);

// Whole steps of `step` in `value`, cut down, with a slack of 1e-9 of the
// count so that 0.3 / 0.1 is three steps, not two.
double whole_steps(double value, double step);

// floor(value / step) × step with exactly `decimals` digits after the point
// (within 0 .. kMaxQuantityDecimals). It rounds down, with a slack of 1e-9
// of a step so that a value that is a whole multiple up to float noise
// (0.3 / 0.1) keeps its last step. A step that is not a positive number
// counts as 1; a value that is not a positive number gives zero.
std::string round_to_step(int decimals, double step, double value);

// The quantity text of a close at market of `available` coins: whole steps
// of the rule's step, cut down, written with the step's own decimals, so a
// free 0.01234567 at a step of 0.00000001 goes out as 0.01234567, never
// rounded up past what the account holds. Without a rule: the amount cut to
// ten decimals, in its shortest plain form. Empty when that leaves nothing
// (a holding below one step, or none): such a close is never sent.
std::string close_quantity_text(double available, const std::optional<SizeRule>& rule);
