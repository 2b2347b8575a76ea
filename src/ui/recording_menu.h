// The "Запись" menu of the window's menu bar.
#pragma once

#include "feed/recording_setup.h"

#include <filesystem>
#include <string>
#include <string_view>

// The items of the "Запись" menu, inside a menu the menu bar has begun, and
// the clicked one carried out: status texts go to `status`, the path to the
// clipboard, links to the system browser. Returns true when a recording has
// just started, so the caller restarts its sampling clocks.
bool draw_recording_menu_items(RecordingState& state, const std::filesystem::path& settings_dir,
                               std::string_view bingx_swap_symbol, std::string& status);
