#include "ui/recording_menu.h"

#include "platform/browser.h"

#include <imgui.h>

#include <string>

bool draw_recording_menu_items(RecordingState& state, const std::filesystem::path& settings_dir,
                               std::string_view bingx_swap_symbol, std::string& status) {
  bool started = false;
  for (const RecordingMenuItem& item : recording_menu_items(state)) {
    if (item.separator_before) ImGui::Separator();
    std::string text(item.label);
    if (!ImGui::MenuItem(text.c_str())) continue;
    RecordingOutcome out = run_recording_command(item.command, state, settings_dir, bingx_swap_symbol);
    if (out.status) status = *out.status;
    if (out.clipboard) ImGui::SetClipboardText(out.clipboard->c_str());
    if (out.open_url) {
      std::string error = platform::open_in_browser(*out.open_url);
      if (!error.empty()) status = error;
    }
    started = started || out.reset_sampling;
  }
  return started;
}
