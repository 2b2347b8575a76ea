// The reference points of the financial results per connection, kept in
// finrez.json of the settings folder, and the trades window's reset time
// (the file trades_reset). The state belongs to the screen's thread.
#pragma once

#include "shell/log.h"
#include "shell/result.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace json = boost::json;

struct FinrezEntry {
  std::vector<std::string> hidden{};  // coins hidden from the results table
  std::int64_t reset_ms = 0;          // counted from here; 0: never reset
  std::int64_t prev_reset_ms = 0;     // the point before the last reset; 0: none
  bool operator==(const FinrezEntry&) const = default;
};

// Connection id -> its entry; a connection without one counts as never reset.
using FinrezState = std::map<std::uint32_t, FinrezEntry>;

// <settings>/finrez.json; none without a settings folder.
std::optional<std::filesystem::path> finrez_path(const std::optional<std::filesystem::path>& settings_dir);

// Never fails: a missing, unreadable or damaged file gives less state.
// Members are read in the byte order of their names; a name is an unsigned
// 32-bit number in decimal digits ("+" and leading zeros allowed), and of
// two names of one number the later wins. The times take integers only.
FinrezState load_finrez_state(const std::optional<std::filesystem::path>& file);
FinrezState finrez_state_from_text(std::string_view text);

// One entry as the file's member: the id in digits, and its object.
std::pair<std::string, json::value> finrez_to_json(std::uint32_t id, const FinrezEntry& entry);
// The whole file: pretty, 2 spaces, names sorted byte by byte, no final
// line break.
std::string finrez_text(const FinrezState& state);

// Writes the whole state through write_file_whole. A file there that is not
// a JSON object is first copied to finrez.json.bak. A failure logs one line
// and is returned; the state in memory is the caller's and stays.
Result<> save_finrez_state(const FinrezState& state, const std::optional<std::filesystem::path>& file, AppLog& log);

// The reference point of a connection: its reset_ms when that is at least
// 1, else midnight of the current day at the display hour offset.
std::int64_t finrez_since(const FinrezState& state, std::uint32_t id, std::int64_t tz_hours, std::int64_t now);
std::int64_t finrez_since(const FinrezState& state, std::uint32_t id, std::int64_t tz_hours);

// The results window's actions; each changes one entry (adding it).
// Reset: the point in force becomes the previous one and now the new one.
void finrez_reset(FinrezState& state, std::uint32_t id, std::int64_t tz_hours, std::int64_t now);
// Undo: back to the previous point; false (nothing changed) without one.
bool finrez_undo(FinrezState& state, std::uint32_t id);
void finrez_hide_coin(FinrezState& state, std::uint32_t id, std::string coin);

// <settings>/trades_reset: one integer of Unix ms (white space around it, an
// optional "+" or "-", digits); 0 when the file is missing or holds no such
// integer, or one that overflows.
std::optional<std::filesystem::path> trades_reset_path(const std::optional<std::filesystem::path>& settings_dir);
std::int64_t load_trades_reset(const std::optional<std::filesystem::path>& file);
