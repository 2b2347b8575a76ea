/*
 * Starts an update installation, watches it to its end and draws its window. start_update_install
 * marks the state as installing and spawns the task under watched_install, which turns an escaped
 * exception or an early destruction into a status text and a failure notice. update_frame picks
 * that notice up on the GUI side, opens the window, and runs the window's requests through the
 * hooks. The two sides share only UpdateState, so its fields are read and written under its mutex.
 */
#include "ui/update_panel.h"

#include "services/update_install.h"
#include "shell/crash.h"
#include "shell/lang.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "ui/widgets.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace {

constexpr float kUpdateWindowWidth = 460.f;
constexpr float kInstallButtonW = 220.f, kInstallButtonH = 30.f;
constexpr float kProgressBarW = 160.f;

// Lives in the watched task's frame: destroyed before the task reached its
// end (the runtime went away mid-download), it reports the interruption.
struct InstallWatch {
  // Shared ownership, so the state still exists when the destructor reports, even if the GUI has
  // let go of it.
  std::shared_ptr<UpdateState> state;
  // Goes up on both the normal and the throwing path, so the destructor speaks only for a task
  // that never got that far.
  bool done = false;
  ~InstallWatch() {
    if (!done) report_update_failure(*state, InstallEnd::interrupted);
  }
};

// Rethrowing is the way to get at the exception's type. `e` must not be null. The text is copied
// into the result before the exception object is released.
std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Both parameters are taken by value: the coroutine outlives the call that spawned it, and
// references would dangle. Holding `task` in this frame also keeps the captures of a lambda
// coroutine alive while its body runs.
net::awaitable<void> watched_install(std::shared_ptr<UpdateState> state, UpdateInstallTask task) {
  InstallWatch watch{state};
  std::exception_ptr escaped;
  try {
    net::awaitable<void> body = task(state);
    co_await std::move(body);
  } catch (...) {
    // Reported below: nothing may be awaited inside a handler.
    escaped = std::current_exception();
  }
  // Set before the report, or the destructor would add "interrupted" to a failure already reported
  // as thrown. After a normal end nothing here touches `installing`.
  watch.done = true;
  if (escaped) report_update_failure(*state, InstallEnd::threw, exception_text(escaped));
}

void card_row(std::string_view label, std::string_view value, const Theme& theme) {
  text_label(label, theme[AppColor::text_weak]);
  ImGui::SameLine();
  text_label(value, theme[AppColor::text]);
}

}  // namespace

bool start_update_install(std::shared_ptr<UpdateState> state, net::any_io_executor ex, UpdateInstallTask task) {
  {
    // The lock covers only the test and the flag and is released before the spawn, so the new task
    // never has to wait for this function.
    std::lock_guard lock(state->mu);
    if (state->installing) return false;
    state->installing = true;
  }
  if (!task) task = download_and_install_update;
  // With net::detached no completion handler receives an exception, so the watcher is the only
  // place where a failure is noticed.
  net::co_spawn(ex, watched_install(state, std::move(task)), net::detached);
  return true;
}

void report_update_failure(UpdateState& state, InstallEnd end, std::string_view what) {
  if (end == InstallEnd::finished) return;
  std::string message;
  if (end == InstallEnd::threw) {
    write_crash_line(fmt::format("update installation failed: {}", what));
    message = std::string(tr("внутренняя ошибка (подробности в crash.log)"));
  } else {
    message = std::string(tr("прервано"));
  }
  // The text is set before `installing` falls and the notice goes up, so the window the notice
  // opens already has the reason to show.
  set_update_status(state, fmt::format(fmt::runtime(tr("не установлено: {}")), message));
  std::lock_guard lock(state.mu);
  state.installing = false;
  state.failure_notice = true;
}

// The lock ends before the hooks run, because the window's drawing takes the same mutex again in
// draw_update_section.
std::optional<std::filesystem::path> update_frame(UpdateState& state, bool& window_open,
                                                  const UpdateFrameHooks& hooks) {
  std::optional<std::filesystem::path> restart;
  {
    std::lock_guard lock(state.mu);
    if (state.failure_notice) {
      // The notice is used up here, so a window the user closes afterwards is not reopened by the
      // same failure.
      state.failure_notice = false;
      window_open = true;
    }
    // Once per process: a window that was already open does not use it up.
    if (state.offer && state.offer->required && !state.required_prompted && !window_open) {
      window_open = true;
      state.required_prompted = true;
    }
    // Takes the path and leaves nullopt behind, so one installation hands its restart to the
    // caller once.
    restart = std::exchange(state.restart_path, std::nullopt);
  }
  UpdateRequests asked;
  // The hook gets `window_open` by reference and may clear it. With the window closed or the hook
  // empty, `asked` stays all false and the next two lines do nothing.
  if (window_open && hooks.window) asked = hooks.window(window_open);
  if (asked.install && hooks.install) hooks.install();
  if (asked.check && hooks.check) hooks.check();
  // A required update holds the window only where it can be installed.
  if (!window_open && update_blocks_trading(state)) window_open = true;
  return restart;
}

UpdateRequests draw_update_window(UpdateState& state, bool& open, const Theme& theme, const UiFonts* fonts) {
  UpdateRequests asked;
  ImGui::SetNextWindowSize(ImVec2(kUpdateWindowWidth, 0), ImGuiCond_FirstUseEver);
  // ImGui builds the window's identity from the part after ###, so a change of language changes
  // the title but not the window.
  const std::string title = std::string(tr("Обновление")) + "###update_window";
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    draw_update_section(state, theme, fonts, asked.install, asked.check);
  // End belongs to every Begin, also when Begin returned false for a window that is not visible.
  ImGui::End();
  return asked;
}

void draw_update_section(UpdateState& state, const Theme& theme, const UiFonts* fonts, bool& install_requested,
                         bool& check_requested) {
  // Locked for the whole drawing: the installer's progress waits for it.
  std::lock_guard lock(state.mu);
  section_card_update(tr("Обновление"), "upd_main", state, install_requested, check_requested, theme, fonts);
  ImGui::Dummy(ImVec2(0, 8));
}

// Takes no lock itself: the caller must hold the state's mutex. It only ever raises the two
// request flags, so the caller has to start them at false.
void section_card_update(std::string_view title, std::string_view section_id, const UpdateState& locked,
                         bool& install_requested, bool& check_requested, const Theme& theme, const UiFonts* fonts) {
  ImGui::PushID("section");
  const std::string id(section_id);
  ImGui::PushID(id.c_str());
  framed_block(theme, [&] {
    {
      // Lives in its own braces so that the heading size ends before the body size begins.
      TextSize size(fonts, kHeadingTextPx);
      text_label(title, theme[AppColor::text_strong]);
    }
    TextSize size(fonts, kBodyTextPx);
    card_row(tr("Установлена версия"), kVersion, theme);
    if (!locked.offer) {
      const std::string check(tr("Проверить"));
      if (ImGui::Button(check.c_str())) check_requested = true;
    } else {
      const UpdateInfo& offer = *locked.offer;
      card_row(tr("Новая версия"), offer.latest, theme);
      // Trimmed only for the test, so notes made of blanks get no heading; the notes themselves
      // are drawn as they came.
      if (!trim(offer.notes).empty()) {
        text_label(tr("Что нового"), theme[AppColor::text_weak]);
        ImGui::PushTextWrapPos(0.f);
        ImGui::TextUnformatted(offer.notes.c_str());
        ImGui::PopTextWrapPos();
      }
      draw_install_row(locked, install_requested);
      const std::string note(
          tr("Файл обновления проверяется по подписи разработчика; неподписанный или изменённый файл не устанавливается."));
      ImGui::PushStyleColor(ImGuiCol_Text, im_color(theme[AppColor::text_weak]));
      ImGui::PushTextWrapPos(0.f);
      ImGui::TextUnformatted(note.c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
    if (!locked.status.empty()) {
      ImGui::PushTextWrapPos(0.f);
      ImGui::TextUnformatted(locked.status.c_str());
      ImGui::PopTextWrapPos();
    }
  });
  ImGui::PopID();
  ImGui::PopID();
}

void draw_install_row(const UpdateState& locked, bool& install_requested) {
  const std::string label = std::string(tr("Установить и перезапустить")) + "##install_update";
  // The last argument leaves the part from ## out of the measurement, or the button would be too
  // wide.
  const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  // The wider of the two wins: a text of 210 with a frame padding of 8 needs 226, more than the
  // minimum of 220, so a long translation is not cut.
  const ImVec2 size(std::max(kInstallButtonW, text.x + 2 * ImGui::GetStyle().FramePadding.x), kInstallButtonH);
  ImGui::BeginDisabled(locked.installing);
  if (ImGui::Button(label.c_str(), size) && !locked.installing) install_requested = true;
  ImGui::EndDisabled();
  if (locked.installing) {
    // std::clamp does not catch a NaN, so a value that is not finite becomes 0 first; 1.2 is drawn
    // as a full bar.
    const float p = std::isfinite(locked.progress) ? std::clamp(locked.progress, 0.f, 1.f) : 0.f;
    ImGui::ProgressBar(p, ImVec2(kProgressBarW, 0));
  }
}
