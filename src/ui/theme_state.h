// The colour theme and the window's fonts as the screen keeps them: the
// colours by key, the theme record and the font handles. Pure data; the
// theme file, the blends and the fonts' loading are theme.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ImFont;

// One colour, straight (not premultiplied) alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// The application colours, in the order of kAppColorKeys.
enum class AppColor : std::size_t {
  bg,           // behind every window
  panel,        // side panels, popups, the menu bar
  card,         // text fields and framed boxes
  card_header,  // headers of cards and windows
  border,
  separator,
  text,
  text_weak,    // secondary labels
  text_strong,  // highlighted values (the chosen preset)
  accent,
  warning,
  error,
  buy,          // buy trades, long, bid prices
  sell,         // sell trades, short, ask prices
  ask_row,      // fill of the best ask row
  bid_row,      // fill of the best bid row
  ask_volume,   // ask volumes and their bars
  bid_volume,   // bid volumes and their bars
  ladder_bg,
  grid,         // the line every ten rows
  button,
  row_a,        // alternating table rows
  row_b,
  cluster_buy,
  cluster_sell,
};
inline constexpr std::size_t kAppColorCount = 25;
inline constexpr std::array<std::string_view, kAppColorCount> kAppColorKeys = {
    "bg",         "panel",     "card",      "card_header", "border",     "separator",  "text",
    "text_weak",  "text_strong", "accent",  "warning",     "error",      "buy",        "sell",
    "ask_row",    "bid_row",   "ask_volume", "bid_volume", "ladder_bg",  "grid",       "button",
    "row_a",      "row_b",     "cluster_buy", "cluster_sell"};

// Kept for the candle charts to come; nothing draws them yet.
inline constexpr std::size_t kChartColorCount = 12;
inline constexpr std::array<std::string_view, kChartColorCount> kChartColorKeys = {
    "background", "grid",      "axis",        "text",        "up",        "down",
    "wick_up",    "wick_down", "volume_up",   "volume_down", "crosshair", "line"};

struct Theme {
  std::string name = "dark";
  std::array<Rgba, kAppColorCount> app{};
  std::array<Rgba, kChartColorCount> chart{};

  Rgba operator[](AppColor c) const { return app[static_cast<std::size_t>(c)]; }
  Rgba& operator[](AppColor c) { return app[static_cast<std::size_t>(c)]; }
  bool operator==(const Theme&) const = default;
};

// The fonts of the window, all in one atlas. `mono` is the monospace family:
// with no monospace font of its own it is the body font.
struct UiFonts {
  ImFont* body = nullptr;
  ImFont* button = nullptr;
  ImFont* heading = nullptr;
  ImFont* small = nullptr;
  ImFont* mono = nullptr;
};
