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

#include "ui/theme.h"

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

  // The first size honours the minimum too, or the window would open smaller
  // than the user can ever make it again.
  const int width = std::max(options.width, options.min_width);
  const int height = std::max(options.height, options.min_height);
  GlfwWindow owned;
  owned.window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
  if (!owned.window)
    return Error{"window: no OpenGL " + std::to_string(kGlMajor) + "." + std::to_string(kGlMinor) +
                 " core window: " + glfw_error()};
  GLFWwindow* window = owned.window;
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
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
  try {
    app->on_exit();
  } catch (...) {
    return Error{"app: on_exit: " + escaped()};
  }
  return {};
}

const UiFonts& window_fonts() { return g_fonts; }
