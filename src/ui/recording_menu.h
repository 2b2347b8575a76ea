// The window's menu bar: the "Запись" menu and the status line.
#pragma once

#include "feed/recording_setup.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Draws the menu bar and runs the clicked item of the "Запись" menu: status
// texts go to `status` (shown at the bar's right), the path to the clipboard,
// links to the system browser. Also reports, once, a writer that died on its
// own. Without a settings folder there is nowhere to record, so the menu is
// left out. Returns true when a recording has just started, so the caller
// restarts its sampling clocks.
bool draw_menu_bar(RecordingState& state, const std::optional<std::filesystem::path>& settings_dir,
                   std::string_view bingx_swap_symbol, std::string& status);
