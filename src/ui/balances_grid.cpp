#include "ui/balances_grid.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "ui/widgets.h"
#include "ui/widgets_text.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace {

constexpr std::string_view kMaskedResult = " **** ";
constexpr std::string_view kMaskedValue = "****";
constexpr const char* kHideCoinButton = "\xE2\x88\x92";  // U+2212, the minus sign

double four_places(double x) { return std::round(x * 10000.0) / 10000.0; }

bool coin_hidden(const FinrezState& coins, std::uint32_t connection) {
  auto it = coins.find(connection);
  if (it == coins.end()) return false;
  return std::find(it->second.hidden.begin(), it->second.hidden.end(), kBalancesCoin) != it->second.hidden.end();
}

void header_cells(const BalancesGridIn& in, BalancesGridOut& out) {
  const Rgba text = (*in.theme)[AppColor::text];
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  text_label(tr("Монета"), text);
  for (std::string_view column : kBalanceColumns) {
    ImGui::TableNextColumn();
    text_label(tr(column));
    ImGui::SameLine();
    if (hide_values_toggle(in.hidden, column)) out.column_toggled = std::string(column);
  }
  ImGui::TableNextColumn();
  text_label(tr("Скрыть"), text);
}

void coin_row(const BalancesGridIn& in, const BalancesFigures& f, BalancesGridOut& out) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  text_label(kBalancesCoin);

  ImGui::TableNextColumn();
  const ResultCell result = balances_result_cell(in.hidden, f);
  if (result.color) {
    text_label(result.text, *result.color);
  } else {
    text_label(result.text);
  }
  hover_text(result.hover);

  const double values[] = {f.fees, f.total, f.available, f.used};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ImGui::TableNextColumn();
    text_label(balances_value_cell(in.hidden, kBalanceColumns[i + 1], values[i]));
  }

  ImGui::TableNextColumn();
  if (ImGui::SmallButton(kHideCoinButton)) {
    finrez_hide_coin(*in.coins, in.connection, std::string(kBalancesCoin));
    out.coins_changed = true;
  }
  hover_text(tr("скрыть монету"));
}

}  // namespace

BalancesFigures balances_figures(const FinrezValue& record) {
  return std::visit(
      [](const auto& r) {
        BalancesFigures f;
        f.loaded = r.loaded;
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BorvexSnapshot>) {
          f.borvex = true;
          f.pnl = r.income.pnl_sum;
          f.fees = r.income.fee_sum;
          f.trades = r.income.trade_count;
          f.more_trades = r.income.trade_count >= kBorvexTradesPage;
          f.total = r.balance.total;
          f.available = r.balance.available;
          f.used = r.balance.used;
        } else {
          f.pnl = r.summary.realized_pnl;
          f.fees = r.summary.fees;
          f.trades = r.summary.closed_count;
          // The venues' results reads stop at pages of 500 and more: the
          // count may stop short on every connection, as on Borvex.
          f.more_trades = r.summary.closed_count >= kBorvexTradesPage;
          f.total = r.margin.total;
          f.available = r.margin.available;
          f.used = r.margin.used_margin;
        }
        return f;
      },
      record);
}

ResultCell balances_result_cell(std::span<const std::string> hidden, const BalancesFigures& f) {
  if (is_hidden(hidden, kBalanceColumns[0])) return ResultCell{std::string(kMaskedResult), std::nullopt, {}};
  double net = f.pnl - f.fees;
  if (net == 0) net = 0;  // no "-0.00"
  const std::string_view mark = f.more_trades ? "+" : "";
  ResultCell cell;
  cell.text = fmt::format(" {:.2f}{} ", net, mark);
  cell.color = net >= 0 ? kResultGainColor : kResultLossColor;
  cell.hover =
      fmt::format(fmt::runtime(fixed_decimals(tr("PnL {:.4} − комиссия {:.4}, сделок: {}{}"))), f.pnl, f.fees,
                  f.trades, mark);
  return cell;
}

std::string balances_value_cell(std::span<const std::string> hidden, std::string_view column, double value) {
  if (is_hidden(hidden, column)) return std::string(kMaskedValue);
  return fmt_num(four_places(value));
}

std::string_view balances_waiting_text(bool borvex, bool session_present) {
  if (!borvex || session_present) return tr("загрузка…");
  return tr("нет сессии");
}

std::vector<std::string> keep_balance_columns(std::span<const std::string> stored) {
  std::vector<std::string> kept;
  for (const std::string& entry : stored)
    if (std::find(kBalanceColumns.begin(), kBalanceColumns.end(), entry) != kBalanceColumns.end())
      kept.push_back(entry);
  return kept;
}

void toggle_balance_column(std::vector<std::string>& hidden, std::string_view column) {
  if (std::find(hidden.begin(), hidden.end(), kHideAll) != hidden.end()) {
    hidden.clear();
    for (std::string_view c : kBalanceColumns)
      if (c != column) hidden.emplace_back(c);
    return;
  }
  if (auto it = std::find(hidden.begin(), hidden.end(), column); it != hidden.end()) {
    std::erase(hidden, std::string(column));
  } else {
    hidden.emplace_back(column);
  }
}

BalancesGridOut draw_balances_grid(const BalancesGridIn& in) {
  BalancesGridOut out;
  header_cells(in, out);
  const BalancesFigures f = balances_figures(*in.record);
  if (!f.loaded) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text_label(balances_waiting_text(in.borvex || f.borvex, in.session_present), (*in.theme)[AppColor::text_weak]);
    return out;
  }
  if (coin_hidden(*in.coins, in.connection)) return out;
  coin_row(in, f, out);
  return out;
}
