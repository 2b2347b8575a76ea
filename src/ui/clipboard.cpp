#include "ui/clipboard.h"

#include <GLFW/glfw3.h>

#include <string>

std::optional<ClipboardKey> clipboard_key(std::string_view key_text) {
  if (key_text == "Ctrl+C") return ClipboardKey::copy;
  if (key_text == "Ctrl+V") return ClipboardKey::paste;
  return std::nullopt;
}

std::optional<std::string> GlfwClipboard::text() {
  GLFWwindow* window = glfwGetCurrentContext();
  if (!window) return std::nullopt;
  const char* text = glfwGetClipboardString(window);
  if (!text) return std::nullopt;
  return std::string(text);
}

void GlfwClipboard::set_text(std::string_view text) {
  GLFWwindow* window = glfwGetCurrentContext();
  if (!window) return;
  // GLFW copies the text; it needs the terminating zero a view lacks.
  const std::string owned(text);
  glfwSetClipboardString(window, owned.c_str());
}
