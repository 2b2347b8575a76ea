#include "ui/order_size.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

// Decimals of the quantity text: those of the step text after its first
// point (up to a second one), trailing zeros dropped: "0.001" 3, "0.10" 1,
// "1" 0. A step in exponent form ("1e-05") has no point to count, so its
// value decides, or the quantity would be written as "0".
int quantity_decimals(std::string_view text, double step) {
  if (text.find_first_of("eE") != std::string_view::npos) {
    for (int d = 0; d < 12; ++d) {
      double scaled = step * std::pow(10.0, d);
      if (std::abs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) return d;
    }
    return 12;
  }
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  std::size_t end = text.find('.', dot + 1);
  std::string_view digits = text.substr(dot + 1, end == std::string_view::npos ? end : end - dot - 1);
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  return std::min(static_cast<int>(digits.size()), kMaxQuantityDecimals);
}

std::string text_of(std::string_view ru) { return std::string(tr(ru)); }

}  // namespace

std::optional<SizeRule> find_size_rule(const InstrumentLists& lists, std::string_view venue_id,
                                       std::string_view symbol) {
  const Instrument* instrument = find_instrument(lists, venue_id, symbol);
  if (!instrument) return std::nullopt;
  double step = 0;
  if (!parse_decimal(instrument->step, step) || !(step > 0) || !std::isfinite(step)) return std::nullopt;
  return SizeRule{instrument->step, instrument->min_qty, instrument->base, instrument->contract_size != 1};
}

Result<OrderSize> validate_order_size(const LadderColumn& column, double price, std::string_view step,
                                      double min_qty, std::string_view base, bool contracts) {
  double e = 0;
  if (!parse_decimal(step, e) || !(e > 0) || !std::isfinite(e)) e = 1;
  const int decimals = quantity_decimals(step, e);

  std::string typed = column.qty;
  std::replace(typed.begin(), typed.end(), ',', '.');
  double size = 0;
  // An infinite size would go out as "inf": it is no number to trade.
  if (!parse_decimal(trim(typed), size) || std::isinf(size)) return Error{text_of("введи число")};
  if (!(size > 0)) return Error{text_of("размер должен быть > 0")};
  if (column.qty_usd) {
    if (!(price > 0)) return Error{text_of("ждём цену")};
    size /= price;
  }

  // Whole steps, cut down: an order never grows past what was asked. The
  // slack keeps 0.3 / 0.1 = 2.9999999999999996 at three steps.
  const double q = whole_steps(size, e) * e;
  if (q < 0.999 * e) {
    if (contracts)
      return Error{is_english() ? fmt::format("less than one contract ({})", step)
                                : fmt::format("меньше одного контракта ({})", step)};
    // A market sized in coins has no contract to speak of: its smallest
    // order is one step of the coin.
    const std::string amount = base.empty() ? std::string(step) : fmt::format("{} {}", step, base);
    return Error{is_english() ? fmt::format("below the minimum size {}", amount)
                              : fmt::format("меньше минимального размера {}", amount)};
  }
  if (q < 0.999 * min_qty) {
    const std::string min_text = fmt_num(min_qty);
    const double min_usd = price * min_qty;
    return Error{is_english() ? fmt::format("below exchange minimum {} = ${:.2f}", min_text, min_usd)
                              : fmt::format("меньше минимума биржи {} = ${:.2f}", min_text, min_usd)};
  }
  return OrderSize{fmt::format("{:.{}f}", q, decimals), price * q};
}

Result<OrderSize> check_column_order_size(const LadderColumn& column, double price, const InstrumentLists& lists,
                                          bool no_minimum) {
  std::optional<SizeRule> rule = find_size_rule(lists, column.ex(), column.sym());
  if (!rule) {
    return Error{is_english() ? fmt::format("no contract data for {} on {}", column.sym(), column.ex())
                              : fmt::format("нет данных контракта {} на {}", column.sym(), column.ex())};
  }
  return validate_order_size(column, price, rule->step, no_minimum ? 0 : rule->min_qty, rule->base, rule->contracts);
}

int quantity_step_decimals(std::string_view step) {
  double e = 0;
  if (!parse_decimal(step, e) || !(e > 0) || !std::isfinite(e)) e = 1;
  return quantity_decimals(step, e);
}

std::string round_to_step(int decimals, double step, double value) {
  decimals = std::clamp(decimals, 0, kMaxQuantityDecimals);
  if (!(step > 0) || !std::isfinite(step)) step = 1;
  double q = value > 0 && std::isfinite(value) ? whole_steps(value, step) * step : 0.0;
  if (!std::isfinite(q)) q = 0;  // a count of steps past the float range
  return fmt::format("{:.{}f}", q, decimals);
}

double whole_steps(double value, double step) {
  // The slack grows with the count, so a large multiple's float noise
  // cannot drop a step either.
  const double steps = value / step;
  return std::floor(steps + 1e-9 * std::max(1.0, steps));
}

std::string close_quantity_text(double available, const std::optional<SizeRule>& rule) {
  if (!(available > 0) || !std::isfinite(available)) return {};
  std::string text;
  if (rule) {
    double step = 0;
    if (!parse_decimal(rule->step, step) || !(step > 0) || !std::isfinite(step)) return {};
    text = round_to_step(quantity_step_decimals(rule->step), step, available);
  } else {
    // Ten decimals first, so 0.1 + 0.2 leaves as 0.3; cut, never rounded up.
    text = format_double_plain(std::floor(available * 1e10 + 1e-6) / 1e10);
  }
  double q = 0;
  if (!parse_decimal(text, q) || !(q > 0)) return {};
  return text;
}
