// The ladder columns side by side: widths shared out by the columns' weights,
// draggable dividers between them, and a notice for the columns the window is
// too narrow to show. The widths and weights rules are pure and declared first;
// draw_ladder_columns works on the current ImGui window and the GUI thread.
#pragma once

#include "ui/ladder_column.h"
#include "ui/ladder_view.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr float kMinColumnWidth = 120.f;
inline constexpr float kColumnHeaderHeight = 26.f;
inline constexpr float kMinColumnWeight = 0.05f;

// A weight below 0.05 (NaN too) counts as 0.05.
float effective_weight(float weight);

// floor(width / 120), at least 1.
std::size_t columns_that_fit(float width);

// The edges of the first `weights.size()` columns: column i spans
// [edges[i], edges[i + 1]); edges.front() = left, edges.back() = left + width
// exactly. `edges` is reused (cleared first).
void column_edges(std::span<const float> weights, float left, float width, std::vector<float>& edges);

// A divider dragged by `drag` pixels between columns of `left_px` and
// `right_px` pixels: when the two together are wider than 240 px, the move
// is clamped so both stay at least 120 px and moves `left_weight` up and
// `right_weight` down by move × sum / width (sum: the visible columns'
// effective weights). False, and nothing changed, otherwise.
bool drag_divider(float& left_weight, float& right_weight, float left_px, float right_px, float drag,
                  float weight_sum, float width);

// Every column's weight set to 1.
void equalise_weights(std::span<LadderColumn> columns);

// "ещё {} {} не помещается" with the count and "колонка" or "колонок".
std::string hidden_columns_text(std::size_t hidden);

// What one column is drawn with besides its record.
struct ColumnView {
  bool connection_enabled = false;
  std::string_view off_text;  // LadderFrameIn::off_text
  std::optional<LadderContract> contract;
  std::span<const LadderOrder> orders;
  std::span<const LadderPosition> positions;
};

struct ColumnsFrameIn {
  const LadderViewPrefs* prefs = nullptr;
  const Theme* theme = nullptr;
  // The inputs of column i; called once per visible column per frame. The
  // spans it returns must live until draw_ladder_columns returns.
  std::function<ColumnView(std::size_t)> view;
  // Fills the 26 px header strip of column i (its toolbar and pickers);
  // optional.
  std::function<void(LadderColumn&, std::size_t, LadderRect)> header;
};

struct ColumnsFrameOut {
  std::size_t fit = 1;      // how many columns the width holds (for the menu bar and toolbar)
  std::size_t visible = 0;  // how many were drawn
  // Set when the user asked to close the hidden columns: keep this many.
  std::optional<std::size_t> truncate_columns;
};

// Draws the columns into `rect` of the current window; clicks and cancels of
// every column are appended to the two lists. Weights change in the records
// at once; closing columns is left to the caller (truncate_columns).
ColumnsFrameOut draw_ladder_columns(std::vector<LadderColumn>& columns, LadderRect rect, const ColumnsFrameIn& in,
                                    LadderScratch& scratch, std::vector<ClickRequest>& clicks,
                                    std::vector<CancelRequest>& cancels);
