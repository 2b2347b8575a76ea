#include "ui/window_shell.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>  // after the backends: it brings <GL/gl.h> for glClear and kin

#include "shell/file_write.h"
#include "ui/theme.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

// OpenGL 3.3 core is what every desktop driver of the last decade offers, Mesa's
// software renderer under Xvfb included. The backend picks its shader by this
// line.
constexpr int kGlMajor = 3;
constexpr int kGlMinor = 3;
constexpr const char* kGlslVersion = "#version 330 core";

// An idle window still redraws this often, so prices and the ladder keep moving
// with no input; input wakes the loop at once, and vsync caps the busy rate.
constexpr double kMaxFramePeriodS = 0.016;  // a repaint every 16 ms

// Set by request_window_close (possibly inside a signal handler), consumed by
// the frame loop. Only lock-free atomics may be touched from a handler.
std::atomic<bool> g_close_requested{false};
std::atomic<int> g_close_signals{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_close_signal(int sig) {
  if (g_close_signals.fetch_add(1, std::memory_order_relaxed) > 0) {
    // The second one: the clean close is stuck or too slow for the user. The
    // signal is blocked while we run, so it lands with its default action as
    // soon as we return.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  request_window_close();
}

// GLFW keeps the last error of the calling thread; this takes it (and clears it).
std::string glfw_error() {
  const char* text = nullptr;
  if (glfwGetError(&text) == GLFW_NO_ERROR || !text) return "no reason given";
  return text;
}

bool display_named() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// Owners for each layer, so an early return or an exception tears down exactly
// what was built, in reverse order.
struct GlfwLibrary {
  ~GlfwLibrary() { glfwTerminate(); }
};

struct GlfwWindow {
  GLFWwindow* window = nullptr;
  ~GlfwWindow() {
    if (window) glfwDestroyWindow(window);
  }
};

struct ImGuiLayer {
  bool platform = false;
  bool renderer = false;
  ImGuiLayer() { ImGui::CreateContext(); }
  ~ImGuiLayer() {
    if (renderer) ImGui_ImplOpenGL3_Shutdown();
    if (platform) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
};

// The window's fonts, loaded once before the app is built.
UiFonts g_fonts;

void draw_frame(GLFWwindow* window, WindowApp& app) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  app.update();
  ImGui::Render();

  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);  // pixels, not screen coordinates
  glViewport(0, 0, width, height);
  const std::array<float, 4> c = app.clear_color();
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

// Frames until the window is asked to close.
void run_frames(GLFWwindow* window, WindowApp& app) {
  double last_save = glfwGetTime();
  double last_frame = last_save - kMaxFramePeriodS;  // the first frame without waiting
  for (;;) {
    const double wait = last_frame + kMaxFramePeriodS - glfwGetTime();
    if (wait > 0)
      glfwWaitEventsTimeout(wait);
    else
      glfwPollEvents();

    if (g_close_requested.exchange(false)) glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (glfwWindowShouldClose(window)) return;

    last_frame = glfwGetTime();
    draw_frame(window, app);

    // Read every frame: the app may change its interval from its settings.
    const double interval = app.auto_save_interval_s();
    const double now = glfwGetTime();
    if (interval > 0 && now - last_save >= interval) {
      app.save();
      last_save = now;
    }
  }
}

// Names what escaped from the app's code for the error text.
std::string escaped() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace

bool display_available() {
  if (!display_named()) return false;
  // GLFW stays initialised for run_window, which then reuses this connection
  // to the display. Closing it here and opening another a moment later fails
  // on an X server whose only client this was: the server resets when its
  // last client leaves and refuses connections meanwhile.
  return glfwInit() == GLFW_TRUE;
}

void request_window_close() { g_close_requested.store(true); }

void install_close_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_close_signal;
  sigemptyset(&action.sa_mask);
  // Other threads' blocking calls (sockets, file writes) carry on rather than
  // fail with EINTR: only the frame loop needs to hear about the signal.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

Result<> run_window(const WindowOptions& options,
                    const std::function<std::unique_ptr<WindowApp>()>& create_app) {
  if (!display_named()) return Error{"no display: neither DISPLAY nor WAYLAND_DISPLAY is set"};
  if (!glfwInit()) return Error{"glfwInit failed: " + glfw_error()};
  GlfwLibrary glfw;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kGlMajor);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kGlMinor);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);  // macOS gives no core context without it

  // The work area of the primary monitor (the desktop less its panels):
  // the first window fills most of it, so the forms and lists fit.
  std::optional<WindowPlace> work_area;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    WindowPlace wa;
    glfwGetMonitorWorkarea(monitor, &wa.x, &wa.y, &wa.w, &wa.h);
    if (wa.w > 0 && wa.h > 0) work_area = wa;
  }
  const WindowPlace first = first_window_place(options, work_area);
  GlfwWindow owned;
  owned.window = glfwCreateWindow(first.w, first.h, options.title.c_str(), nullptr, nullptr);
  if (!owned.window)
    return Error{"window: no OpenGL " + std::to_string(kGlMajor) + "." + std::to_string(kGlMinor) +
                 " core window: " + glfw_error()};
  GLFWwindow* window = owned.window;
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  if (work_area || options.place) glfwSetWindowPos(window, first.x, first.y);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  ImGuiLayer imgui;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the terminal keeps its own layout file
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  // The screen's fonts (body, buttons, headings, small, mono) with the
  // Cyrillic and symbol glyphs the screen writes. Built here rather than
  // lazily on the first frame, so a bad font is an error text instead of an
  // assert deep in the renderer.
  Result<UiFonts> fonts = load_ui_fonts(*io.Fonts);
  if (!fonts.ok()) return Error{"font: " + fonts.error()};
  g_fonts = *fonts;

  imgui.platform = ImGui_ImplGlfw_InitForOpenGL(window, true);
  if (!imgui.platform) return Error{"imgui: the GLFW backend did not start"};
  imgui.renderer = ImGui_ImplOpenGL3_Init(kGlslVersion);
  if (!imgui.renderer) return Error{"imgui: the OpenGL 3 backend did not start"};

  // Declared after the layers, so it is destroyed while GL and ImGui still exist.
  std::unique_ptr<WindowApp> app;
  try {
    app = create_app();
  } catch (...) {
    return Error{"app: " + escaped()};
  }
  if (!app) return Error{"app: the creator returned no app"};

  try {
    run_frames(window, *app);
  } catch (...) {
    return Error{"app: frame: " + escaped()};
  }
  if (options.on_close_place && !glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
    WindowPlace last;
    glfwGetWindowPos(window, &last.x, &last.y);
    glfwGetWindowSize(window, &last.w, &last.h);
    if (last.w > 0 && last.h > 0) options.on_close_place(last);
  }
  try {
    app->on_exit();
  } catch (...) {
    return Error{"app: on_exit: " + escaped()};
  }
  return {};
}

const UiFonts& window_fonts() { return g_fonts; }

WindowPlace first_window_place(const WindowOptions& options, std::optional<WindowPlace> work_area) {
  WindowPlace p;
  if (options.place && options.place->w > 0 && options.place->h > 0) {
    p = *options.place;
  } else if (work_area) {
    const int mx = work_area->w / 25, my = work_area->h / 25;
    p = {work_area->x + mx, work_area->y + my, work_area->w - 2 * mx, work_area->h - 2 * my};
  } else {
    p = {0, 0, options.width, options.height};
  }
  if (work_area) {
    // A remembered place from a larger or another desktop comes back on
    // this one whole.
    p.w = std::min(p.w, work_area->w);
    p.h = std::min(p.h, work_area->h);
    p.x = std::clamp(p.x, work_area->x, work_area->x + work_area->w - p.w);
    p.y = std::clamp(p.y, work_area->y, work_area->y + work_area->h - p.h);
  }
  // The first size honours the minimum too, or the window would open smaller
  // than the user can ever make it again.
  p.w = std::max(p.w, options.min_width);
  p.h = std::max(p.h, options.min_height);
  return p;
}

std::optional<WindowPlace> load_window_place(const std::filesystem::path& file) {
  Result<std::string> text = read_file(file);
  if (!text.ok()) return std::nullopt;
  boost::json::error_code ec;
  const boost::json::value v = boost::json::parse(*text, ec);
  const boost::json::object* o = ec ? nullptr : v.if_object();
  if (!o) return std::nullopt;
  WindowPlace p;
  for (auto [key, field] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}, std::pair{"w", &p.w}, std::pair{"h", &p.h}}) {
    const boost::json::value* n = o->if_contains(key);
    if (!n || !n->is_int64()) return std::nullopt;
    const std::int64_t value = n->get_int64();
    if (value < -100000 || value > 100000) return std::nullopt;
    *field = static_cast<int>(value);
  }
  if (p.w <= 0 || p.h <= 0) return std::nullopt;
  return p;
}

Result<> save_window_place(const std::filesystem::path& file, const WindowPlace& place) {
  return write_file_whole(file, fmt::format(R"({{"h":{},"w":{},"x":{},"y":{}}})", place.h, place.w, place.x, place.y));
}
