// The system clipboard and the keys that use it. ImGui 1.86 delivers no copy
// or paste events, so the screen makes them from key presses: Ctrl+C (or the
// command key with C) is a copy, Ctrl+V a paste, whose text is read from the
// clipboard only when the screen takes it. Text fields keep their own copy
// and paste through ImGui's clipboard hooks, which the GLFW backend installs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class ClipboardKey { copy, paste };

// Which clipboard key a key text names ("Ctrl+C", "Ctrl+V"), if any; the
// texts come from key_text, where the command key counts as Ctrl.
std::optional<ClipboardKey> clipboard_key(std::string_view key_text);

// The system clipboard. GUI thread only: GLFW answers only there.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; none when it holds no text.
  virtual std::optional<std::string> text() = 0;
  virtual void set_text(std::string_view text) = 0;
};

// The clipboard of the current GLFW window (glfwGetClipboardString and
// glfwSetClipboardString). Without a current window it holds nothing and
// ignores what it is given.
class GlfwClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override;
  void set_text(std::string_view text) override;
};
