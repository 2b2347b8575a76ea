// The desktop window: a GLFW window with an OpenGL 3.3 core context, Dear ImGui
// on top, and a frame loop that drives one WindowApp. Callers never see ImGui or
// GLFW types here; the app's update() draws with ImGui calls of its own.
//
// Threads: run_window and every WindowApp method run on the thread that called
// run_window, which must be the process's main thread (GLFW's rule on every
// platform). request_window_close may be called from any thread or from a
// signal handler.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "shell/result.h"

// A window's place on the desktop: its content area's position and size,
// in screen coordinates.
struct WindowPlace {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const WindowPlace&) const = default;
};

struct WindowOptions {
  std::string title = "Vantrel Terminal";
  // The first size without a work area to fit, in screen coordinates;
  // grown to the minimum if smaller.
  int width = 900;
  int height = 540;
  // The user cannot drag the window smaller than this.
  int min_width = 640;
  int min_height = 420;
  // Where the last run closed (window.json); none: fit the work area.
  std::optional<WindowPlace> place;
  // Told the window's place as it closes, before the app's on_exit.
  std::function<void(const WindowPlace&)> on_close_place;
};

// The first place: the remembered one kept inside the monitor's work area
// (moved in, cut to its size); else the work area less 4 % each side; else
// the options' size at the origin. Never below the minimum size.
WindowPlace first_window_place(const WindowOptions& options, std::optional<WindowPlace> work_area);

// window.json in the settings folder: {"x":..,"y":..,"w":..,"h":..}. None for
// a missing or damaged file, or a size of zero.
std::optional<WindowPlace> load_window_place(const std::filesystem::path& file);
Result<> save_window_place(const std::filesystem::path& file, const WindowPlace& place);

// What the window shows. Built by run_window's creator after the GL context and
// the ImGui context exist, destroyed before either goes, so an app may own
// textures and ImGui state for its whole life.
class WindowApp {
 public:
  virtual ~WindowApp() = default;

  // Every frame, between ImGui::NewFrame and ImGui::Render. Frames come at
  // least every 16 ms even with no input, so live data keeps moving.
  virtual void update() = 0;

  // Every auto_save_interval_s() seconds of running; a value <= 0 turns the
  // periodic save off. Not called at close: on_exit is the place for that.
  virtual void save() {}
  virtual double auto_save_interval_s() const { return 30.0; }

  // Once, when the window is closing (by the user, or by request_window_close),
  // while the window, GL and ImGui are still alive. Not called when run_window
  // fails before the loop or when update() throws: a half-changed state is not
  // written over good files.
  virtual void on_exit() {}

  // RGBA behind every ImGui window, read each frame.
  virtual std::array<float, 4> clear_color() const { return {0.08f, 0.08f, 0.09f, 1.f}; }
};

// True when a window could be opened: DISPLAY or WAYLAND_DISPLAY is set and
// GLFW initialises. GLFW stays initialised for run_window (and ends with it).
// Main thread only.
bool display_available();

// Opens the window, builds the app with create_app, runs frames until the window
// is closed, then calls on_exit and tears everything down in reverse order.
// Returns ok after a normal close; an error names the failed step ("glfwInit
// failed: ...", "window: ...", "app: ..."). Exceptions from the app are caught
// and returned as errors. Main thread only; not reentrant.
Result<> run_window(const WindowOptions& options,
                    const std::function<std::unique_ptr<WindowApp>()>& create_app);

struct UiFonts;
// The fonts the window loaded (ui/theme.h); all null before run_window has
// built the window. GUI thread only.
const UiFonts& window_fonts();

// Asks the running (or the next) window to close as if the user had closed it,
// within one frame. Async-signal-safe: it only stores an atomic flag.
void request_window_close();

// Makes SIGTERM and SIGINT call request_window_close, so a terminated terminal
// still runs on_exit and writes its files. A second such signal ends the process
// at once with that signal's default action: a stuck close must stay killable
// with a second Ctrl+C. Fatal signals (SIGSEGV and kin) are left alone.
// Cannot fail: sigaction refuses only invalid signals and SIGKILL/SIGSTOP.
void install_close_on_signals();
