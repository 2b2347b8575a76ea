#include "shell/log.h"

#include "platform/files.h"
#include "shell/settings.h"
#include "shell/time.h"

AppLog::AppLog(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

void AppLog::append(std::string line) {
  std::lock_guard lock(mu_);
  if (file_) {
    line.push_back('\n');
    (void)platform::append_file(*file_, line);  // the log never stops the program
    line.pop_back();
  }
  lines_.push_back(std::move(line));
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::vector<std::string> AppLog::lines() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

void AppLog::set_file(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(mu_);
  file_ = std::move(file);
}

AppLog& app_log() {
  static AppLog log = [] {
    std::optional<std::filesystem::path> dir = settings_dir();
    return AppLog(dir ? std::optional(*dir / "terminal.log") : std::nullopt);
  }();
  return log;
}

void log_line(AppLog& log, std::string_view text) {
  char hms[9];
  format_hms(now_ms(), tz_offset_hours(), hms);
  std::string line;
  line.reserve(text.size() + 11);
  line.push_back('[');
  line.append(hms, 8);
  line.append("] ");
  line.append(text);
  log.append(std::move(line));
}

void log_line(std::string_view text) { log_line(app_log(), text); }
