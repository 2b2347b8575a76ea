// The saver the screen keeps for layout.json: the text the file holds and
// the time of its last check (layout_file.h reads and writes the file).
#pragma once

#include "shell/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

struct LadderColumn;

// Writes layout.json when the columns' text changed. Screen thread.
class LayoutSaver {
 public:
  static constexpr std::chrono::milliseconds kCheckPeriod{2000};

  // `written`: the text the file is taken to hold (LoadedLayout::text).
  LayoutSaver(std::optional<std::filesystem::path> path, std::string written);

  // Writes the columns' text whole when it differs from the text last
  // written, and keeps it on success. A failed write is returned and tried
  // again at the next call, since the text still differs. Used on exit.
  Result<> save_if_changed(std::span<const LadderColumn> columns);

  // The frame's layout check: save_if_changed once more than kCheckPeriod
  // has passed since the previous check (the first call always checks).
  // Failures are dropped; the next check retries.
  void check(std::span<const LadderColumn> columns, std::chrono::steady_clock::time_point now);

  const std::string& written() const { return written_; }

 private:
  std::optional<std::filesystem::path> path_;
  std::string written_;
  std::optional<std::chrono::steady_clock::time_point> checked_at_;
};
