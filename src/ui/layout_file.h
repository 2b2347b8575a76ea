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
#include "ui/layout_state.h"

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

