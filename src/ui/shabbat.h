// Shabbat mode: with the switch on (the default), the terminal neither
// trades nor connects nor starts scripts from 00:00 to 24:00 of Saturday in
// the display time (Unix time shifted by the display hour offset). At the
// start the enabled connections are switched off and remembered; at the end
// they are switched on again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct ScreenState;

// The weekday of `unix_ms` shifted by `tz_hours`: 0 Sunday .. 6 Saturday.
// Correct before 1970 too (the day number is rounded down).
int display_weekday(std::int64_t unix_ms, std::int64_t tz_hours);
bool is_shabbat(std::int64_t unix_ms, std::int64_t tz_hours);

// The frame's Shabbat test, while the switch is on: when the answer differs
// from `shabbat_active`, it takes the new value and the start or the end
// actions run once. With the switch off nothing changes, not even a Shabbat
// that is still marked active.
void shabbat_step(ScreenState& s);

// What Shabbat blocks, and the line each refusal writes (through tr).
enum class ShabbatGate { trading, connecting, scripts };
std::string_view shabbat_refusal(ShabbatGate gate);
// The refusal while Shabbat holds, else none.
std::optional<std::string_view> shabbat_block(const ScreenState& s, ShabbatGate gate);

// The veil over the screen while Shabbat holds and the settings window is
// closed: it fades in over 0.8 s, takes every click, and shows the greeting
// with a button that opens the settings on their fifth tab ("Настройки"),
// where the switch is. Draws on the foreground of the current ImGui frame.
void draw_shabbat_veil(ScreenState& s);

// The settings tab the veil's button opens.
inline constexpr int kSettingsTabPrefs = 4;
