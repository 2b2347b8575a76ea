#include "ui/theme.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "ui/embedded_font.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

static_assert(std::is_same_v<ImWchar, unsigned short>, "ui_glyph_ranges hands out 16-bit ImWchar");

namespace {

constexpr std::string_view kThemeNote = "Свечных графиков в терминале пока нет: эти цвета сохраняются на будущее";

constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (« » ·)
    0x0400, 0x052F,  // Cyrillic, Cyrillic Supplement
    0x2000, 0x206F,  // General Punctuation (— … “ ” and thin spaces)
    0x20A0, 0x20CF,  // Currency Symbols
    0x2190, 0x21FF,  // Arrows (→ ↑ ↓)
    0x2200, 0x22FF,  // Mathematical Operators (− of negative amounts)
    0x25A0, 0x25FF,  // Geometric Shapes (▶ ▲ ▼)
    0x2DE0, 0x2DFF,  // Cyrillic Extended-A
    0xA640, 0xA69F,  // Cyrillic Extended-B
    0,
};

std::uint8_t channel(double v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
  return channel(std::round(a + (static_cast<double>(b) - a) * t));
}

void hex_colour(std::string& out, Rgba c) {
  out = fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Rgba> colour_from_text(std::string_view s) {
  if (s.size() != 7 && s.size() != 9) return std::nullopt;
  if (s[0] != '#') return std::nullopt;
  std::uint8_t ch[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    ch[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgba{ch[0], ch[1], ch[2], ch[3]};
}

std::optional<Rgba> colour_from_json(const json::value& v) {
  if (const json::string* s = v.if_string()) return colour_from_text(*s);
  const json::array* a = v.if_array();
  if (!a || (a->size() != 3 && a->size() != 4)) return std::nullopt;
  std::uint8_t ch[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < a->size(); ++i) {
    const json::value& x = (*a)[i];
    std::int64_t n = -1;
    if (const std::int64_t* p = x.if_int64()) n = *p;
    else if (const std::uint64_t* u = x.if_uint64()) n = *u > 255 ? 256 : static_cast<std::int64_t>(*u);
    if (n < 0 || n > 255) return std::nullopt;
    ch[i] = static_cast<std::uint8_t>(n);
  }
  return Rgba{ch[0], ch[1], ch[2], ch[3]};
}

template <std::size_t N>
void read_colours(const json::value* group, const std::array<std::string_view, N>& keys,
                  std::array<Rgba, N>& out) {
  const json::object* o = group ? group->if_object() : nullptr;
  if (!o) return;
  for (std::size_t i = 0; i < N; ++i) {
    auto it = o->find(keys[i]);
    if (it == o->end()) continue;
    if (std::optional<Rgba> c = colour_from_json(it->value())) out[i] = *c;
  }
}

template <std::size_t N>
json::object write_colours(const std::array<std::string_view, N>& keys, const std::array<Rgba, N>& colours) {
  json::object o;
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    hex_colour(text, colours[i]);
    o[keys[i]] = text;
  }
  return o;
}

ImVec4 im(Rgba c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }

ImFont* add_font(ImFontAtlas& atlas, const unsigned char* data, std::size_t size, float px, const char* name,
                 bool merge) {
  ImFontConfig config;
  // The bytes live in the program's read-only data; the atlas must not free them.
  config.FontDataOwnedByAtlas = false;
  config.MergeMode = merge;
  std::strncpy(config.Name, name, sizeof(config.Name) - 1);
  // ImGui takes void* though stb_truetype only reads the bytes in place.
  void* bytes = const_cast<unsigned char*>(data);
  return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(size), px, &config, kGlyphRanges);
}

}  // namespace

Rgba blend(Rgba a, Rgba b, double t) {
  return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
}

Theme default_theme() {
  Theme t;
  auto set = [&t](AppColor c, std::uint8_t r, std::uint8_t g, std::uint8_t b) { t[c] = {r, g, b, 255}; };
  set(AppColor::bg, 24, 25, 29);
  set(AppColor::panel, 30, 32, 37);
  set(AppColor::card, 40, 43, 50);
  set(AppColor::card_header, 48, 52, 61);
  set(AppColor::border, 64, 68, 78);
  set(AppColor::separator, 58, 62, 72);
  set(AppColor::text, 222, 224, 228);
  set(AppColor::text_weak, 140, 145, 155);
  set(AppColor::text_strong, 255, 214, 102);
  set(AppColor::accent, 70, 120, 220);
  set(AppColor::warning, 240, 185, 70);
  set(AppColor::error, 232, 96, 96);
  set(AppColor::buy, 64, 190, 120);
  set(AppColor::sell, 230, 84, 84);
  set(AppColor::ask_row, 92, 40, 44);
  set(AppColor::bid_row, 36, 80, 56);
  set(AppColor::ask_volume, 238, 140, 140);
  set(AppColor::bid_volume, 130, 214, 160);
  set(AppColor::ladder_bg, 20, 21, 25);
  set(AppColor::grid, 121, 121, 121);
  set(AppColor::button, 52, 56, 66);
  set(AppColor::row_a, 34, 36, 42);
  set(AppColor::row_b, 28, 30, 35);
  set(AppColor::cluster_buy, 40, 120, 80);
  set(AppColor::cluster_sell, 140, 50, 50);
  const Rgba chart[kChartColorCount] = {
      {16, 17, 20, 255},  {44, 47, 54, 255},   {90, 95, 105, 255},  {200, 203, 210, 255},
      {64, 190, 120, 255}, {230, 84, 84, 255}, {64, 190, 120, 255}, {230, 84, 84, 255},
      {40, 110, 75, 255},  {130, 50, 50, 255}, {160, 165, 175, 255}, {70, 120, 220, 255}};
  std::copy(std::begin(chart), std::end(chart), t.chart.begin());
  return t;
}

ThemeVisuals derive_visuals(const Theme& t) {
  ThemeVisuals v;
  v.hovered = blend(t[AppColor::button], t[AppColor::text], kBlendHint);
  v.active = blend(t[AppColor::button], t[AppColor::text], kBlendStep);
  v.selection = blend(t[AppColor::panel], t[AppColor::accent], kBlendHalf);
  v.row_hover = blend(t[AppColor::ladder_bg], t[AppColor::text], kBlendHint);
  v.ask_bar = blend(t[AppColor::ladder_bg], t[AppColor::ask_volume], kBlendStep);
  v.bid_bar = blend(t[AppColor::ladder_bg], t[AppColor::bid_volume], kBlendStep);
  return v;
}

std::string theme_json_text(const Theme& theme) {
  json::object o;
  o["name"] = theme.name;
  o["app"] = write_colours(kAppColorKeys, theme.app);
  o["chart"] = write_colours(kChartColorKeys, theme.chart);
  o["note"] = kThemeNote;
  return write_json(o, JsonStyle::pretty);
}

Result<Theme> theme_from_json(const json::value& v) {
  const json::object* o = v.if_object();
  if (!o) return Error{"theme.json: не объект"};
  Theme t = default_theme();
  if (auto it = o->find("name"); it != o->end())
    if (const json::string* s = it->value().if_string()) t.name = std::string(*s);
  read_colours(o->if_contains("app"), kAppColorKeys, t.app);
  read_colours(o->if_contains("chart"), kChartColorKeys, t.chart);
  return t;
}

ThemeLoad load_theme(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {default_theme(), std::nullopt};
  // read_json_file names the file and the reason in the log when it fails.
  std::optional<json::value> v = read_json_file(file);
  if (!v) return {default_theme(), default_theme()};
  Result<Theme> t = theme_from_json(*v);
  if (!t.ok()) {
    log_line(fmt::format("{}, настройки по умолчанию", t.error()));
    return {default_theme(), default_theme()};
  }
  return {*t, *t};
}

ThemeSave save_theme_if_changed(const Theme& theme, std::optional<Theme>& saved,
                                const std::filesystem::path& file) {
  if (saved && *saved == theme) return {};
  saved = theme;
  return {true, write_file_whole(file, theme_json_text(theme))};
}

const unsigned short* ui_glyph_ranges() { return kGlyphRanges; }

Result<UiFonts> load_ui_fonts(ImFontAtlas& atlas, std::optional<FontBytes> mono_ttf) {
  UiFonts f;
  f.body = add_font(atlas, kDejaVuSans, kDejaVuSansSize, kBodyTextPx, "DejaVu Sans 13", false);
  f.button = f.body;  // the same size: one font serves both
  f.heading = add_font(atlas, kDejaVuSans, kDejaVuSansSize, kHeadingTextPx, "DejaVu Sans 17", false);
  f.small = add_font(atlas, kDejaVuSans, kDejaVuSansSize, kSmallTextPx, "DejaVu Sans 11", false);
  if (!f.body || !f.heading || !f.small) return Error{"font: the embedded font was refused"};
  f.mono = f.body;
  if (mono_ttf) {
    ImFont* mono = add_font(atlas, mono_ttf->data, mono_ttf->size, kBodyTextPx, "mono 13", false);
    // Merged after the monospace glyphs: a merge adds only what is missing.
    if (!mono || !add_font(atlas, kDejaVuSans, kDejaVuSansSize, kBodyTextPx, "DejaVu Sans in mono", true))
      return Error{"font: the monospace font was refused"};
    f.mono = mono;
  }
  // Built here rather than on the first frame, so a bad font is an error
  // text instead of an assert deep in the renderer.
  if (!atlas.Build()) return Error{"font: the glyph atlas did not build"};
  return f;
}

void apply_theme(const Theme& t, const UiFonts& fonts) {
  ImGuiStyle& s = ImGui::GetStyle();
  s.ItemSpacing = ImVec2(kItemSpacingX, kItemSpacingY);
  s.FramePadding = ImVec2(kButtonPaddingX, kButtonPaddingY);
  if (fonts.body) ImGui::GetIO().FontDefault = fonts.body;

  const ThemeVisuals v = derive_visuals(t);
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = im(t[AppColor::text]);
  c[ImGuiCol_TextDisabled] = im(t[AppColor::text_weak]);
  c[ImGuiCol_WindowBg] = im(t[AppColor::bg]);
  c[ImGuiCol_ChildBg] = im(t[AppColor::panel]);
  c[ImGuiCol_PopupBg] = im(t[AppColor::panel]);
  c[ImGuiCol_Border] = im(t[AppColor::border]);
  c[ImGuiCol_FrameBg] = im(t[AppColor::card]);
  c[ImGuiCol_FrameBgHovered] = im(blend(t[AppColor::card], t[AppColor::text], kBlendHint));
  c[ImGuiCol_FrameBgActive] = im(blend(t[AppColor::card], t[AppColor::text], kBlendStep));
  c[ImGuiCol_TitleBg] = im(t[AppColor::card_header]);
  c[ImGuiCol_TitleBgActive] = im(t[AppColor::card_header]);
  c[ImGuiCol_TitleBgCollapsed] = im(t[AppColor::card_header]);
  c[ImGuiCol_MenuBarBg] = im(t[AppColor::panel]);
  c[ImGuiCol_ScrollbarBg] = im(t[AppColor::panel]);
  c[ImGuiCol_CheckMark] = im(t[AppColor::accent]);
  c[ImGuiCol_SliderGrab] = im(t[AppColor::accent]);
  c[ImGuiCol_SliderGrabActive] = im(blend(t[AppColor::accent], t[AppColor::text], kBlendStep));
  c[ImGuiCol_Button] = im(t[AppColor::button]);
  c[ImGuiCol_ButtonHovered] = im(v.hovered);
  c[ImGuiCol_ButtonActive] = im(v.active);
  c[ImGuiCol_Header] = im(t[AppColor::card_header]);
  c[ImGuiCol_HeaderHovered] = im(blend(t[AppColor::card_header], t[AppColor::text], kBlendHint));
  c[ImGuiCol_HeaderActive] = im(blend(t[AppColor::card_header], t[AppColor::text], kBlendStep));
  c[ImGuiCol_Separator] = im(t[AppColor::separator]);
  c[ImGuiCol_Tab] = im(t[AppColor::card]);
  c[ImGuiCol_TabHovered] = im(v.hovered);
  c[ImGuiCol_TabActive] = im(t[AppColor::card_header]);
  c[ImGuiCol_TableHeaderBg] = im(t[AppColor::card_header]);
  c[ImGuiCol_TableBorderStrong] = im(t[AppColor::border]);
  c[ImGuiCol_TableBorderLight] = im(t[AppColor::separator]);
  c[ImGuiCol_TableRowBg] = im(t[AppColor::row_a]);
  c[ImGuiCol_TableRowBgAlt] = im(t[AppColor::row_b]);
  c[ImGuiCol_TextSelectedBg] = im(v.selection);
}
