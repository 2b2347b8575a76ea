// The terminal log: the last 200 lines in memory for the screen, and every
// line appended to terminal.log in the settings folder.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppLog {
 public:
  static constexpr std::size_t kMaxLines = 200;

  // `file`: where lines are appended; none keeps them in memory only.
  explicit AppLog(std::optional<std::filesystem::path> file = std::nullopt);

  // Appends one finished line (time stamp included) to memory and the file.
  // Thread-safe; a failed file write is ignored.
  void append(std::string line);

  // A copy of the lines, oldest first, taken under the lock.
  std::vector<std::string> lines() const;

  void set_file(std::optional<std::filesystem::path> file);

 private:
  mutable std::mutex mu_;
  std::deque<std::string> lines_;
  std::optional<std::filesystem::path> file_;
};

// The process-wide log, writing to terminal.log of the settings folder.
AppLog& app_log();

// "[HH:MM:SS] text": the local time shifted by the display hour offset.
void log_line(AppLog& log, std::string_view text);
void log_line(std::string_view text);
