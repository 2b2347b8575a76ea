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
  // Control characters are escaped first (see escape_log_text): a line is
  // always one line, whatever text a venue put into it. Thread-safe; a failed
  // file write is ignored.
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

// The escape a log line shows for byte `c`, into `out` (4 bytes): its length,
// or 0 when the byte passes as it is. C0 control characters and DEL become
// "\n", "\r", "\t" or "\xHH" ("\x1b", "\x7f"); every other byte, UTF-8
// text of any script included, passes. Async-signal-safe (the crash hook).
std::size_t log_escape(unsigned char c, char* out);

// `text` with every byte log_escape changes replaced by its escape.
void escape_log_text(std::string& text);

// "[HH:MM:SS] text": the local time shifted by the display hour offset.
void log_line(AppLog& log, std::string_view text);
void log_line(std::string_view text);
