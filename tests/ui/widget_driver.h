// Drives widgets drawn in a HeadlessGui the way a user would: finds a text
// where the last frame drew it, moves there, presses and releases, types,
// presses keys. Every step runs whole frames of the same draw function.
#pragma once

#include "ui/headless_gui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class WidgetDriver {
 public:
  explicit WidgetDriver(HeadlessGui& gui, std::function<void()> draw) : gui_(gui), draw_(std::move(draw)) {
    ImGuiIO& io = gui_.io();
    // ImGui 1.86 reads keys through the backend's map; these indices stand
    // in for the GLFW codes.
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Backspace] = kBackspace;
    io.KeyMap[ImGuiKey_Tab] = kTab;
    io.KeyMap[ImGuiKey_A] = 'A';
    gui_.mouse(-100, -100);
    frame();
  }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) gui_.frame(draw_);
  }

  // Where the last frame drew exactly `text` (the first such string).
  bool where(const std::string& text, float& x, float& y) const {
    std::vector<DrawnText> hits = gui_.find(text);
    if (hits.empty()) return false;
    x = hits.front().x + 2;
    y = hits.front().y + hits.front().size / 2;
    return true;
  }
  // The same for the first string that contains `fragment` (a caption clipped
  // by its button).
  bool where_containing(const std::string& fragment, float& x, float& y) const {
    for (const DrawnText& t : gui_.texts()) {
      if (t.text.find(fragment) == std::string::npos) continue;
      x = t.x + 2;
      y = t.y + t.size / 2;
      return true;
    }
    return false;
  }
  bool shows(const std::string& text) const { return gui_.shows(text); }
  // Every string of the last frame, for failure messages.
  std::string dump() const {
    std::string out;
    for (const DrawnText& t : gui_.texts()) out += "[" + t.text + "] ";
    return out;
  }
  // Whether some string of the last frame contains `fragment`.
  bool shows_containing(const std::string& fragment) const {
    for (const DrawnText& t : gui_.texts())
      if (t.text.find(fragment) != std::string::npos) return true;
    return false;
  }

  void hover(float x, float y, int frames = 2) {
    gui_.mouse(x, y);
    frame(frames);
  }
  void click_at(float x, float y) {
    gui_.mouse(x, y);
    frame();
    gui_.button(0, true);
    frame();
    gui_.button(0, false);
    frame();
  }
  // Two clicks inside the double-click time.
  void double_click_at(float x, float y) {
    gui_.mouse(x, y);
    frame();
    for (int i = 0; i < 2; ++i) {
      gui_.button(0, true);
      frame();
      gui_.button(0, false);
      frame();
    }
  }
  // Clicks the text; fails the test when the last frame did not draw it.
  void click(const std::string& text) {
    float x = 0, y = 0;
    ASSERT_TRUE(where(text, x, y)) << "not drawn: " << text << "\ndrawn: " << dump();
    click_at(x, y);
  }
  void click_containing(const std::string& fragment) {
    float x = 0, y = 0;
    ASSERT_TRUE(where_containing(fragment, x, y)) << "not drawn: " << fragment << "\ndrawn: " << dump();
    click_at(x, y);
  }
  void double_click(const std::string& text) {
    float x = 0, y = 0;
    ASSERT_TRUE(where(text, x, y)) << "not drawn: " << text;
    double_click_at(x, y);
  }
  void hover_text(const std::string& text) {
    float x = 0, y = 0;
    ASSERT_TRUE(where(text, x, y)) << "not drawn: " << text;
    hover(x, y);
  }

  void type(const char* utf8) {
    gui_.io().AddInputCharactersUTF8(utf8);
    frame();
  }
  void key(int index) {
    gui_.io().KeysDown[index] = true;
    frame();
    gui_.io().KeysDown[index] = false;
    frame();
  }
  void escape() { key(kEscape); }
  void enter() { key(kEnter); }

  static constexpr int kEscape = 256, kEnter = 257, kBackspace = 258, kTab = 259;

 private:
  HeadlessGui& gui_;
  std::function<void()> draw_;
};
