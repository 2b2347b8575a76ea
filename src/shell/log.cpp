#include "shell/log.h"

#include "platform/files.h"
#include "shell/settings.h"
#include "shell/time.h"

AppLog::AppLog(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::size_t log_escape(unsigned char c, char* out) {
  if (c >= 0x20 && c != 0x7F) return 0;
  out[0] = '\\';
  switch (c) {
    case '\n': out[1] = 'n'; return 2;
    case '\r': out[1] = 'r'; return 2;
    case '\t': out[1] = 't'; return 2;
    default: break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out[1] = 'x';
  out[2] = kHex[c >> 4];
  out[3] = kHex[c & 0xF];
  return 4;
}

void escape_log_text(std::string& text) {
  char esc[4];
  std::size_t first = 0;
  while (first < text.size() && log_escape(static_cast<unsigned char>(text[first]), esc) == 0) ++first;
  if (first == text.size()) return;  // the usual line: nothing to copy
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, first);
  for (std::size_t i = first; i < text.size(); ++i) {
    if (std::size_t n = log_escape(static_cast<unsigned char>(text[i]), esc)) {
      out.append(esc, n);
    } else {
      out.push_back(text[i]);
    }
  }
  text = std::move(out);
}

void AppLog::append(std::string line) {
  escape_log_text(line);  // here, so no caller can write a raw line feed or escape sequence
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
