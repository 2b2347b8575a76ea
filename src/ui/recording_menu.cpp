#include "ui/recording_menu.h"

#include "platform/browser.h"

#include <imgui.h>

#include <string>

namespace {

bool draw_recording_menu(RecordingState& state, const std::filesystem::path& settings_dir,
                         std::string_view bingx_swap_symbol, std::string& status) {
  std::string label(recording_menu_label());
  if (!ImGui::BeginMenu(label.c_str())) return false;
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
  ImGui::EndMenu();
  return started;
}

}  // namespace

bool draw_menu_bar(RecordingState& state, const std::optional<std::filesystem::path>& settings_dir,
                   std::string_view bingx_swap_symbol, std::string& status) {
  if (std::optional<std::string> died = check_recording_writer(state)) status = *died;
  if (!ImGui::BeginMainMenuBar()) return false;
  bool started = settings_dir && draw_recording_menu(state, *settings_dir, bingx_swap_symbol, status);
  if (!status.empty()) {
    ImGui::Separator();
    ImGui::TextUnformatted(status.c_str());
  }
  ImGui::EndMainMenuBar();
  return started;
}
