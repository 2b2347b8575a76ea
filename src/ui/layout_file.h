// layout.json: the ladder columns, one JSON object per column in screen
// order. Each object writes its keys in the column record's own order
// ("conn", "ex", "sym", "scale", "factor", "qty", "qty_usd", "lev",
// "usd_presets", "coin_presets", "pnl_alt", "cluster_frac", "vol_extra",
// "weight"), so a file the terminal wrote reads back and writes again byte
// for byte.
//
// A damaged file is never replaced on its own: loading gives no columns and
// one log line, and the saver only writes once the columns differ from what
// was loaded, that is once the user has changed something.
#pragma once

#include "shell/log.h"
#include "shell/result.h"
#include "ui/ladder_column.h"

#include <boost/json/fwd.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

// "<settings folder>/layout.json"; none without a settings folder.
std::optional<std::filesystem::path> layout_path();

// One column object, keys in the record's order.
json::value column_json(const LadderColumn& column);

// The whole file's text for `columns` (2-space indent).
std::string layout_json_text(std::span<const LadderColumn> columns);

// One entry of the file: none when it is not an object with a non-negative
// whole "conn" and a text "ex". Every other key is optional; a missing one,
// or one of the wrong kind, keeps the record's default. The column is marked
// restored and its feed starts at once when "sym" is not empty.
std::optional<LadderColumn> read_column(const json::value& entry, net::any_io_executor ex,
                                        FeedOptions options = {});

struct LoadedLayout {
  std::vector<LadderColumn> columns;
  // layout_json_text of `columns`: what the saver compares against, so
  // loading alone never rewrites the file.
  std::string text;
};

// Reads the file at `path`. No path or no file: no columns, silently. A file
// that cannot be read, is not JSON or is not an array: no columns and one
// line in `log`; the file stays as it is. Entries that are not columns are
// dropped, each with a line.
LoadedLayout load_layout(const std::optional<std::filesystem::path>& path, net::any_io_executor ex,
                         AppLog& log, FeedOptions options = {});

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
