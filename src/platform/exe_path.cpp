#include "platform/exe_path.h"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> running_exe_path() {
  static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
  }();
  return path;
}

}  // namespace platform
