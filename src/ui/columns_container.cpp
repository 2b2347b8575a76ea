/*
 * Shares one rectangle among the ladder columns by weight and draws them with their dividers. Each
 * frame draw_ladder_columns counts the columns that fit, turns their weights into pixel edges,
 * handles the dividers, then draws headers and ladders between those edges. A drag or double click
 * writes new weights into the columns after the edges are computed, so it shows on the next frame.
 * Columns that do not fit stay in the vector undrawn, and a press in the notice only asks the
 * caller to cut them.
 */
#include "ui/columns_container.h"

#include "shell/lang.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDividerHalf = 4.f;  // the 8 px hit area, 4 px each side of the boundary
constexpr float kDividerLine = 3.f;
constexpr ImU32 kDividerColour = IM_COL32(121, 121, 121, 255);
constexpr ImU32 kAmber = IM_COL32(240, 185, 70, 255);
// The notice box: its size and where it sits from the screen's bottom right.
constexpr float kNoticeW = 392.f, kNoticeH = 30.f, kNoticeRight = 400.f, kNoticeBottom = 36.f;

// True when "Закрыть лишние" was pressed.
bool draw_hidden_notice(std::size_t hidden) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // On a 1920 by 1080 viewport at the origin the box spans 1520 to 1912 across and 1044 to 1074
  // down, which leaves 8 px at the right and 6 px below.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - kNoticeRight, vp->Pos.y + vp->Size.y - kNoticeBottom));
  ImGui::SetNextWindowSize(ImVec2(kNoticeW, kNoticeH));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.f);
  // Centres a row of framed widgets in the box: a frame height of 20 gives a padding of 5 above
  // and below.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.f, (kNoticeH - ImGui::GetFrameHeight()) * 0.5f));
  const bool open = ImGui::Begin("##hidden_columns", nullptr,
                                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(2);
  bool pressed = false;
  if (open) {
    const std::string text = hidden_columns_text(hidden);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, kAmber);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    const std::string label(tr("Закрыть лишние"));
    const float button_w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    // The offset counts from the window's left edge: a 90 px button starts at 292 and ends at 382,
    // 10 px short of the edge. The max keeps a very wide button from starting left of the content.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), kNoticeW - 10.f - button_w));
    pressed = ImGui::Button(label.c_str());
    if (ImGui::IsItemHovered()) {
      const std::string_view hint = tr("колонки шире окна закроются; оставшиеся — как были");
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
      ImGui::EndTooltip();
    }
  }
  // End pairs with Begin whatever Begin returned.
  ImGui::End();
  return pressed;
}

}  // namespace

// The comparison is false for NaN, so a broken weight also becomes the minimum.
float effective_weight(float weight) { return weight >= kMinColumnWeight ? weight : kMinColumnWeight; }

// The result is at least 1, even for a zero, negative or NaN width, so a lone column may be
// narrower than the minimum. Room for 2.9 minimum widths gives 2. The upper cap keeps the cast to
// an integer in range.
std::size_t columns_that_fit(float width) {
  const double n = std::floor(static_cast<double>(width) / kMinColumnWidth);
  if (!(n >= 1)) return 1;
  return n > 1e6 ? 1000000 : static_cast<std::size_t>(n);
}

// Gives one edge more than there are weights: column i lies between edges i and i + 1. Weights 1,
// 1, 2 over 400 px from 0, none below the minimum, give 0, 100, 200, 400. The last edge is set
// directly, so rounding leaves no gap at the right.
void column_edges(std::span<const float> weights, float left, float width, std::vector<float>& edges) {
  edges.clear();
  double sum = 0;
  for (float w : weights) sum += effective_weight(w);
  double acc = 0;
  for (float w : weights) {
    edges.push_back(static_cast<float>(left + acc * width / sum));
    acc += effective_weight(w);
  }
  edges.push_back(left + width);
}

bool drag_divider(float& left_weight, float& right_weight, float left_px, float right_px, float drag,
                  float weight_sum, float width) {
  // Two columns that together have no more than twice the minimum width cannot trade space. The
  // test also keeps the lower bound of the clamp below its upper one, which std::clamp requires.
  if (!(left_px + right_px > 2 * kMinColumnWidth) || !(width > 0) || drag == 0 || !std::isfinite(drag))
    return false;
  // If the minimum were 150, columns of 300 and 200 dragged by +80 would move just 50, as the
  // right one has no more to give. With a weight sum of 2 over 500 px that is a delta of 0.2.
  const float move = std::clamp(drag, kMinColumnWidth - left_px, right_px - kMinColumnWidth);
  if (move == 0) return false;
  const float delta = move * weight_sum / width;
  // Starts from the effective weights because the pixel edges were made from them. What one side
  // gains the other loses, so the sum holds and the remaining columns stay where they are.
  left_weight = effective_weight(left_weight) + delta;
  right_weight = effective_weight(right_weight) - delta;
  return true;
}

void equalise_weights(std::span<LadderColumn> columns) {
  for (LadderColumn& c : columns) c.weight = 1.0f;
}

std::string hidden_columns_text(std::size_t hidden) {
  std::string_view word = is_english() ? (hidden == 1 ? "column" : "columns") : (hidden == 1 ? "колонка" : "колонок");
  // The format string is known only at run time, hence fmt::runtime. A translation must not use
  // more than the two arguments given, or fmt throws.
  return fmt::format(fmt::runtime(tr("ещё {} {} не помещается")), hidden, word);
}

ColumnsFrameOut draw_ladder_columns(std::vector<LadderColumn>& columns, LadderRect rect, const ColumnsFrameIn& in,
                                    LadderScratch& scratch, std::vector<ClickRequest>& clicks,
                                    std::vector<CancelRequest>& cancels) {
  ColumnsFrameOut out;
  static const Theme kDefaultTheme = default_theme();
  const Theme& th = in.theme ? *in.theme : kDefaultTheme;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 rmin(rect.x, rect.y), rmax(rect.x + rect.w, rect.y + rect.h);

  // How many fit; the rest stay hidden.
  out.fit = columns_that_fit(rect.w);
  out.visible = std::min(out.fit, columns.size());
  // Returns before any id is pushed, so the ImGui stacks stay balanced. Past this point at least
  // one column is visible.
  if (columns.empty()) {
    const std::string_view text =
        tr("нет колонок: нажми + в меню\n(биржа включается в Настройки → Подключения)");
    const ImVec2 ts = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::SetCursorScreenPos(ImVec2(rect.x + (rect.w - ts.x) * 0.5f, rect.y + (rect.h - ts.y) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    return out;
  }

  // Edges from the weights of the visible columns.
  std::vector<float>& weights = scratch.column_weights;
  weights.clear();
  // Covers the visible columns only, the same set that column_edges divides the width by;
  // drag_divider needs that sum to turn pixels into weight.
  float sum = 0;
  for (std::size_t i = 0; i < out.visible; ++i) {
    weights.push_back(columns[i].weight);
    sum += effective_weight(columns[i].weight);
  }
  // Lives in the scratch that draw_ladder_column also receives. The loops below read it to the
  // end, so the ladder drawing must leave column_edges alone.
  std::vector<float>& edges = scratch.column_edges;
  column_edges(weights, rect.x, rect.w, edges);

  ImGui::PushID("cols");

  // Dividers between visible columns.
  ImGui::PushID("col_div");
  // Divider i separates columns i - 1 and i, so a single column has none.
  for (std::size_t i = 1; i < out.visible; ++i) {
    const float x = edges[i];
    const ImRect bb(std::max(x - kDividerHalf, rmin.x), rmin.y, std::min(x + kDividerHalf, rmax.x), rmax.y);
    const ImGuiID id = window->GetID(static_cast<int>(i - 1));
    if (!ImGui::ItemAdd(bb, id)) continue;
    bool hovered = false, held = false;
    // Once pressed, `held` stays true while the button is down, even when the pointer leaves the
    // narrow hit area.
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      // Resets the hidden columns as well, since the whole vector is passed. The drag step is
      // skipped so that it cannot alter the fresh weights.
      equalise_weights(columns);
      continue;
    }
    // The press frame's delta is the pointer's way to the divider, not a drag.
    if (held && io.MouseDelta.x != 0 && !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      const float l = edges[i] - edges[i - 1], r = edges[i + 1] - edges[i];
      drag_divider(columns[i - 1].weight, columns[i].weight, l, r, io.MouseDelta.x, sum, rect.w);
    }
  }
  ImGui::PopID();

  // Each visible column: its header strip and its ladder.
  for (std::size_t i = 0; i < out.visible; ++i) {
    const float x0 = edges[i], x1 = edges[i + 1];
    const LadderRect head{x0, rect.y, x1 - x0, std::min(kColumnHeaderHeight, rect.h)};
    if (in.header) in.header(columns[i], i, head);
    // The header height is subtracted in full, so when the area is no higher than the header, the
    // header is still drawn and the ladder skipped.
    const LadderRect body{x0, rect.y + kColumnHeaderHeight, x1 - x0, rect.h - kColumnHeaderHeight};
    if (body.h <= 0) continue;
    const ColumnView view = in.view ? in.view(i) : ColumnView{};
    LadderFrameIn fin;
    fin.prefs = in.prefs;
    fin.theme = &th;
    fin.connection_enabled = view.connection_enabled;
    fin.off_text = view.off_text;
    fin.contract = view.contract;
    fin.orders = view.orders;
    fin.positions = view.positions;
    draw_ladder_column(columns[i], i, body, fin, scratch, clicks, cancels);
  }

  // Divider lines over the columns' edges.
  dl->PushClipRect(rmin, rmax, true);
  for (std::size_t i = 1; i < out.visible; ++i) {
    const float x = std::floor(edges[i]);
    dl->AddRectFilled(ImVec2(x - kDividerLine * 0.5f, rmin.y), ImVec2(x + kDividerLine * 0.5f, rmax.y),
                      kDividerColour);
  }

  dl->PopClipRect();
  ImGui::PopID();

  // The notice of the hidden columns: a window of its own at the screen's
  // bottom right, over the columns, so a press on it never reaches a ladder row.
  const std::size_t hidden = columns.size() - out.visible;
  // With 5 columns of which 3 fit, the notice counts 2 and a press returns 3 as the number to
  // keep. The vector itself is not changed here.
  if (hidden > 0 && draw_hidden_notice(hidden)) out.truncate_columns = out.visible;
  return out;
}
