// A real GLFW window for the tests that try the screen as a user would under
// Xvfb: each frame draws the test's callable, the frame's texts are read back
// from the draw data and its pixels from the framebuffer, and the pointer and
// the keys are handed to ImGui by the test.
//
// VANTREL_SCREENSHOT=dir/shot.ppm keeps every checked frame beside it as
// dir/shot-<tag>.ppm for a person to look at.
#pragma once

#include "ui/headless_gui.h"
#include "ui/theme.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>  // after the backends: it brings <GL/gl.h> for glReadPixels

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace apptest {

inline constexpr int kWidth = 1280, kHeight = 720;

struct Pixel {
  int r = 0, g = 0, b = 0;
};

// A GLFW window with the GL backends over the ImGui context of a
// HeadlessGui (its fonts and glyph map read the texts back). X has no way to
// press a button or a key for the test, so the frame takes the pointer, the
// keys and the typed characters over the backend's reading.
class GlWindow {
 public:
  // Over a HeadlessGui of its own, or over the test's `gui` (whose fonts the
  // test's state already holds). `read_pixels` reads every frame's pixels
  // back for pixels(), pixel() and shows_colour(); otherwise they are read
  // only when VANTREL_SCREENSHOT asks to keep them.
  explicit GlWindow(bool read_pixels = false)
      : own_gui_(std::in_place, kWidth, kHeight), gui_(*own_gui_), read_pixels_(read_pixels) {
    open();
  }
  GlWindow(HeadlessGui& gui, bool read_pixels) : gui_(gui), read_pixels_(read_pixels) { open(); }
  ~GlWindow() {
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    if (window_) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  bool ok() const { return gl_backend_; }
  const UiFonts& fonts() const { return gui_.fonts(); }
  // What every following frame draws between NewFrame and Render.
  void show(std::function<void()> draw) { draw_ = std::move(draw); }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) one_frame();
  }
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15),
                    std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(pause);
    }
    return false;
  }
  // One frame to arrive, one pressed, one released.
  void click_at(float x, float y, int button = 0) {
    pointer_ = ImVec2(x, y);
    frame();
    pressed_[button] = true;
    frame();
    pressed_[button] = false;
    frame();
  }
  // The pointer rests at (x, y) from the next frame on.
  void hover(float x, float y) { pointer_ = ImVec2(x, y); }
  void click(const DrawnText& t) { click_at(t.x + 2, t.y + t.size / 2); }
  // Clicks the text; false when the last frame did not draw it.
  bool click(const std::string& text) {
    const std::optional<DrawnText> t = find(text);
    if (!t) return false;
    click(*t);
    return true;
  }
  // A key down for one frame, then up.
  void key(int glfw_key) {
    key_ = glfw_key;
    frame();
    key_.reset();
    frame();
  }
  // A key pressed as a keyboard does it: the key down and its character in
  // one frame, then the key up.
  void press_key(int glfw_key, const std::string& utf8) {
    key_ = glfw_key;
    typed_ = utf8;
    frame();
    key_.reset();
    frame();
  }
  void type(const std::string& utf8) {
    typed_ = utf8;
    frame();
  }

  const std::vector<DrawnText>& texts() const { return texts_; }
  std::optional<DrawnText> find(const std::string& text) const {
    for (const DrawnText& t : texts_)
      if (t.text == text) return t;
    return std::nullopt;
  }
  // `text` drawn on the line of `other` (a row's button beside its caption).
  std::optional<DrawnText> find_beside(const std::string& text, const DrawnText& other) const {
    for (const DrawnText& t : texts_)
      if (t.text == text && std::abs(t.y + t.size / 2 - (other.y + other.size / 2)) < other.size / 2) return t;
    return std::nullopt;
  }
  bool shows(const std::string& text) const { return find(text).has_value(); }
  bool shows_containing(const std::string& fragment) const {
    for (const DrawnText& t : texts_)
      if (t.text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string dump() const {
    std::string out;
    for (const DrawnText& t : texts_)
      out += std::to_string(static_cast<int>(t.x)) + "," + std::to_string(static_cast<int>(t.y)) + " [" + t.text +
             "]\n";
    return out;
  }

  // The last frame's pixels as GL reads them (rows bottom first, RGB), and
  // its size; empty unless they are read back.
  const std::vector<unsigned char>& pixels() const { return pixels_; }
  int frame_width() const { return fb_w_; }
  int frame_height() const { return fb_h_; }
  // The last frame's pixel at (x, y) in window coordinates, top left origin.
  Pixel pixel(float x, float y) const {
    const int px = static_cast<int>(x), py = fb_h_ - 1 - static_cast<int>(y);
    if (px < 0 || py < 0 || px >= fb_w_ || py >= fb_h_ || pixels_.empty()) return {};
    const std::size_t i = (static_cast<std::size_t>(py) * fb_w_ + px) * 3;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }
  // Whether some pixel of the last frame has `c` (an opaque fill), give or
  // take the rounding of the rasteriser.
  bool shows_colour(Rgba c) const {
    for (std::size_t i = 0; i + 2 < pixels_.size(); i += 3)
      if (std::abs(pixels_[i] - c.r) <= 1 && std::abs(pixels_[i + 1] - c.g) <= 1 && std::abs(pixels_[i + 2] - c.b) <= 1)
        return true;
    return false;
  }

  // Keeps the last frame under VANTREL_SCREENSHOT's name with "-<tag>" put
  // before its extension.
  void keep(const std::string& tag) const {
    const char* keep = std::getenv("VANTREL_SCREENSHOT");
    if (!keep || !*keep) return;
    std::filesystem::path file = keep;
    file.replace_filename(file.stem().string() + "-" + tag + file.extension().string());
    std::ofstream ppm(file, std::ios::binary);
    ppm << "P6\n" << fb_w_ << " " << fb_h_ << "\n255\n";
    for (int y = fb_h_ - 1; y >= 0; --y)  // GL reads rows bottom first
      ppm.write(reinterpret_cast<const char*>(pixels_.data()) + static_cast<std::size_t>(y) * fb_w_ * 3, fb_w_ * 3);
  }

 private:
  void open() {
    if (glfwInit() != GLFW_TRUE) return;
    glfw_ = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    window_ = glfwCreateWindow(kWidth, kHeight, "Vantrel Terminal", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    glfw_backend_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
    gl_backend_ = glfw_backend_ && ImGui_ImplOpenGL3_Init("#version 330 core");
  }

  void one_frame() {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer_;
    io.MouseDown[0] = pressed_[0];
    io.MouseDown[1] = pressed_[1];
    for (int k = GLFW_KEY_SPACE; k <= GLFW_KEY_LAST; ++k) io.KeysDown[k] = key_ && *key_ == k;
    if (!typed_.empty()) io.AddInputCharactersUTF8(typed_.c_str());
    typed_.clear();
    ImGui::NewFrame();
    if (draw_) draw_();
    ImGui::Render();
    glfwGetFramebufferSize(window_, &fb_w_, &fb_h_);
    glViewport(0, 0, fb_w_, fb_h_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    texts_ = gui_.texts();
    if (read_pixels_ || std::getenv("VANTREL_SCREENSHOT")) {
      pixels_.assign(static_cast<std::size_t>(fb_w_) * fb_h_ * 3, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, fb_w_, fb_h_, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
    }
    glfwSwapBuffers(window_);
  }

  std::optional<HeadlessGui> own_gui_;
  HeadlessGui& gui_;
  GLFWwindow* window_ = nullptr;
  bool glfw_ = false, glfw_backend_ = false, gl_backend_ = false;
  bool read_pixels_ = false;
  std::function<void()> draw_;
  ImVec2 pointer_{-100, -100};
  bool pressed_[2] = {false, false};
  std::optional<int> key_;
  std::string typed_;
  std::vector<DrawnText> texts_;
  std::vector<unsigned char> pixels_;
  int fb_w_ = 0, fb_h_ = 0;
};

}  // namespace apptest
