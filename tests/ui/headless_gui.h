// An ImGui context without a window or GL, for drawing tests and benchmarks:
// frames run NewFrame to Render and the draw data is read back. The texts a
// frame drew are recovered from the glyph quads, so a test can check what a
// user would read on the screen.
#pragma once

#include "ui/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A string as a frame drew it: `x`, `y` the top left of its line box.
struct DrawnText {
  std::string text;
  float x = 0, y = 0, size = 0;
};

class HeadlessGui {
 public:
  explicit HeadlessGui(float width = 1200, float height = 700) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.f / 60.f;
    Result<UiFonts> fonts = load_ui_fonts(*io.Fonts);
    if (!fonts.ok()) throw std::runtime_error(fonts.error());
    fonts_ = *fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (ImFont* font : io.Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) glyphs_[{g.U0, g.V0}] = {&g, font};
    apply_theme(default_theme(), fonts_);
  }
  ~HeadlessGui() { ImGui::DestroyContext(ctx_); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  const UiFonts& fonts() const { return fonts_; }
  ImGuiIO& io() { return ImGui::GetIO(); }

  // One frame with `draw` inside a borderless window that covers the display.
  void frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("screen", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    draw();
    ImGui::End();
    ImGui::Render();
    io().MouseWheel = 0;
  }

  void mouse(float x, float y) { io().MousePos = ImVec2(x, y); }
  void button(int b, bool down) { io().MouseDown[b] = down; }

  // The strings of the last frame, one per text call: a glyph continues the
  // string before it when it sits exactly where that string's pen ended, or
  // whole blanks further on (blanks leave no quads).
  std::vector<DrawnText> texts() const {
    std::vector<DrawnText> out;
    const ImFont* prev_font = nullptr;
    float pen_end = 0, line_top = 0, scale_prev = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
      const ImDrawList* list = dd->CmdLists[l];
      prev_font = nullptr;
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.ElemCount == 0) continue;
        unsigned lo = ~0u, hi = 0;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          unsigned v = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        for (unsigned v = lo; v + 3 <= hi; ++v) {
          const ImDrawVert& a = list->VtxBuffer[static_cast<int>(v)];
          auto it = glyphs_.find({a.uv.x, a.uv.y});
          if (it == glyphs_.end()) continue;
          const ImFontGlyph& g = *it->second.first;
          const ImFont* font = it->second.second;
          const ImDrawVert& c = list->VtxBuffer[static_cast<int>(v + 2)];
          if (c.uv.x != g.U1 || c.uv.y != g.V1) continue;
          v += 3;
          const float scale = (c.pos.y - a.pos.y) / (g.Y1 - g.Y0);
          const float cx = (a.pos.x + c.pos.x) * 0.5f, cy = (a.pos.y + c.pos.y) * 0.5f;
          if (cx < cmd.ClipRect.x || cx > cmd.ClipRect.z || cy < cmd.ClipRect.y || cy > cmd.ClipRect.w) continue;
          const float pen = a.pos.x - g.X0 * scale, top = a.pos.y - g.Y0 * scale;
          bool joined = false;
          if (font == prev_font && std::fabs(scale - scale_prev) < 1e-4f && std::fabs(top - line_top) < 0.05f) {
            const float blank = font->FindGlyph(' ')->AdvanceX * scale;
            for (int k = 0; k < 4 && !joined; ++k) {
              if (std::fabs(pen - (pen_end + blank * k)) < 0.05f) {
                out.back().text.append(static_cast<std::size_t>(k), ' ');
                joined = true;
              }
            }
          }
          if (!joined) out.push_back({"", pen, top, font->FontSize * scale});
          append_utf8(out.back().text, g.Codepoint);
          prev_font = font;
          scale_prev = scale;
          line_top = top;
          pen_end = pen + g.AdvanceX * scale;
        }
      }
    }
    return out;
  }

  // The texts that are exactly `s`.
  std::vector<DrawnText> find(const std::string& s) const {
    std::vector<DrawnText> all = texts(), hits;
    for (DrawnText& t : all)
      if (t.text == s) hits.push_back(std::move(t));
    return hits;
  }
  bool shows(const std::string& s) const { return !find(s).empty(); }

 private:
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  ImGuiContext* ctx_ = nullptr;
  UiFonts fonts_;
  std::map<std::pair<float, float>, std::pair<const ImFontGlyph*, const ImFont*>> glyphs_;
};

// True when some vertex of the last frame has exactly `color`: a button's
// fill, a badge's background, the glyphs of a coloured text.
inline bool drew_color(Rgba color) {
  const unsigned want = IM_COL32(color.r, color.g, color.b, color.a);
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      if (v.col == want) return true;
  return false;
}
