// A real GLFW window running one TerminalApp at a time, for the tests that
// try the screen as a user would under Xvfb: the frame's texts read back
// from the draw data, the pointer and the keys handed to ImGui by the test.
//
// VANTREL_SCREENSHOT=dir/shot.ppm keeps every checked frame beside it as
// dir/shot-<tag>.ppm for a person to look at.
#pragma once

#include "app/terminal_app.h"
#include "ui/headless_gui.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>  // after the backends: it brings <GL/gl.h> for glReadPixels

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr int kWidth = 1280, kHeight = 720;

// A GLFW window with the GL backends over the ImGui context of a
// HeadlessGui (its fonts and glyph map read the texts back), running one
// TerminalApp at a time. X has no way to press a button or a key for the
// test, so the frame takes the pointer and the keys over the backend's
// reading.
class AppWindow {
 public:
  AppWindow() {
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
  ~AppWindow() {
    app_.reset();
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    if (window_) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
  }
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  bool ok() const { return gl_backend_; }
  const UiFonts& fonts() const { return gui_.fonts(); }

  // A new application (the old one is gone first, as at a restart).
  TerminalApp& start(TerminalAppOptions options) {
    if (app_) app_->on_exit();
    app_.reset();
    options.fonts = gui_.fonts();
    app_.emplace(std::move(options));
    return *app_;
  }
  void stop() {
    if (app_) app_->on_exit();
    app_.reset();
  }
  ScreenState& screen() { return app_->screen(); }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) one_frame();
  }
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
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
  void type(const std::string& utf8) {
    typed_ = utf8;
    frame();
  }

  std::optional<DrawnText> find(const std::string& text) const {
    for (const DrawnText& t : texts_)
      if (t.text == text) return t;
    return std::nullopt;
  }
  bool shows(const std::string& text) const { return find(text).has_value(); }
  bool shows_containing(const std::string& fragment) const {
    for (const DrawnText& t : texts_)
      if (t.text.find(fragment) != std::string::npos) return true;
    return false;
  }
  const std::vector<DrawnText>& texts() const { return texts_; }
  std::string dump() const {
    std::string out;
    for (const DrawnText& t : texts_)
      out += std::to_string(static_cast<int>(t.x)) + "," + std::to_string(static_cast<int>(t.y)) + " [" + t.text +
             "]\n";
    return out;
  }

  // Keeps the last frame under VANTREL_SCREENSHOT's name with "-<tag>" put
  // before its extension.
  void keep(const std::string& tag) const {
    const char* keep = std::getenv("VANTREL_SCREENSHOT");
    if (!keep || !*keep) return;
    fs::path file = keep;
    file.replace_filename(file.stem().string() + "-" + tag + file.extension().string());
    std::ofstream ppm(file, std::ios::binary);
    ppm << "P6\n" << fb_w_ << " " << fb_h_ << "\n255\n";
    for (int y = fb_h_ - 1; y >= 0; --y)  // GL reads rows bottom first
      ppm.write(reinterpret_cast<const char*>(pixels_.data()) + static_cast<std::size_t>(y) * fb_w_ * 3, fb_w_ * 3);
  }

 private:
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
    if (app_) app_->update();
    ImGui::Render();
    glfwGetFramebufferSize(window_, &fb_w_, &fb_h_);
    glViewport(0, 0, fb_w_, fb_h_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    texts_ = gui_.texts();
    if (std::getenv("VANTREL_SCREENSHOT")) {
      pixels_.assign(static_cast<std::size_t>(fb_w_) * fb_h_ * 3, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, fb_w_, fb_h_, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
    }
    glfwSwapBuffers(window_);
  }

  HeadlessGui gui_{kWidth, kHeight};
  GLFWwindow* window_ = nullptr;
  bool glfw_ = false, glfw_backend_ = false, gl_backend_ = false;
  std::optional<TerminalApp> app_;
  ImVec2 pointer_{-100, -100};
  bool pressed_[2] = {false, false};
  std::optional<int> key_;
  std::string typed_;
  std::vector<DrawnText> texts_;
  std::vector<unsigned char> pixels_;
  int fb_w_ = 0, fb_h_ = 0;
};

}  // namespace apptest
