/*
 * Turns the per-connection reset points and hidden coins into JSON text and back, and tells from
 * which moment a connection's results are counted. Loading goes from file to parsed document to
 * members in name order to the map; saving goes from the map to JSON text to one whole-file write,
 * after a look at what the old file held. The query and the actions work on the caller's map alone
 * and touch no disk, so a change outlives the process only once save_finrez_state has run on that
 * map. The trades reset time is a separate text file with one number, which is only read here.
 */
#include "results/finrez.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

// "+12", "012" and "4294967295" are ids; "", "+", "-1", "1x" and anything
// above 2^32 - 1 are not.
std::optional<std::uint32_t> read_id(std::string_view name) {
  // Only one plus is dropped: the second one of "++5" fails the digit check below.
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is at most 2^32 - 1 before the next multiplication and 64
    // bits cannot wrap, however long the name is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Integers of the signed 64-bit range only: a fraction, an exponent, a
// larger unsigned number, a text or any other type reads 0.
std::int64_t read_time(const json::object* entry, std::string_view key) {
  if (!entry) return 0;
  const json::value* v = entry->if_contains(key);
  return v && v->is_int64() ? v->get_int64() : 0;
}

// Wide enough for any offset and any time; the result saturates.
std::int64_t clamp_i64(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
  constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

// Division toward minus infinity: C++ truncates toward zero, so a time
// before 1970 would land on the midnight after it.
__int128 floor_div(__int128 a, __int128 d) {
  __int128 q = a / d;
  // With a = -1 and d = 86,400,000 the quotient is 0 and the remainder -1, so q becomes -1, the
  // day before 1970. Exact multiples stay as they are. Testing the sign of a alone is enough only
  // for a positive d.
  if (a % d != 0 && a < 0) --q;
  return q;
}

}  // namespace

std::optional<std::filesystem::path> finrez_path(const std::optional<std::filesystem::path>& settings_dir) {
  if (!settings_dir) return std::nullopt;
  return *settings_dir / "finrez.json";
}

FinrezState finrez_state_from_text(std::string_view text) {
  FinrezState state;
  json::error_code ec;
  // A syntax error comes back in ec instead of as an exception, and then leads to the same empty
  // state as a document that is no object.
  const json::value doc = json::parse(text, ec);
  const json::object* top = ec ? nullptr : doc.if_object();
  if (!top) return state;
  // Pointers into doc, which lives until the return, so sorting moves no JSON values.
  std::vector<const json::key_value_pair*> members;
  members.reserve(top->size());
  for (const json::key_value_pair& m : *top) members.push_back(&m);
  // std::string_view compares as unsigned bytes.
  std::stable_sort(members.begin(), members.end(),
                   [](const json::key_value_pair* a, const json::key_value_pair* b) { return a->key() < b->key(); });
  for (const json::key_value_pair* m : members) {
    const std::optional<std::uint32_t> id = read_id(m->key());
    if (!id) continue;
    const json::object* o = m->value().if_object();
    // A member whose value is no object still gives its id an entry, with zero times and nothing
    // hidden; finrez_since treats that like no entry.
    FinrezEntry entry;
    entry.reset_ms = read_time(o, "reset_ms");
    entry.prev_reset_ms = read_time(o, "prev_reset_ms");
    if (const json::value* hidden = o ? o->if_contains("hidden") : nullptr; hidden && hidden->is_array()) {
      for (const json::value& coin : hidden->get_array()) {
        // Elements that are not texts are dropped; the rest keep their order and their duplicates.
        if (coin.is_string()) entry.hidden.emplace_back(coin.get_string());
      }
    }
    // Replaces the whole entry, so the hidden lists of two names are not merged. "+7", "007" and
    // "7" arrive in this order, and the entry of "7" stays.
    state[*id] = std::move(entry);
  }
  return state;
}

FinrezState load_finrez_state(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  std::error_code ec;
  // With ec a failed check gives false instead of throwing, so a missing file and a folder of that
  // name both end here.
  if (!std::filesystem::is_regular_file(*file, ec)) return {};
  Result<std::string> text = read_file(*file);
  if (!text.ok()) return {};
  return finrez_state_from_text(*text);
}

std::pair<std::string, json::value> finrez_to_json(std::uint32_t id, const FinrezEntry& entry) {
  json::array hidden;
  hidden.reserve(entry.hidden.size());
  for (const std::string& coin : entry.hidden) hidden.emplace_back(coin);
  json::object o;
  o["reset_ms"] = entry.reset_ms;
  o["prev_reset_ms"] = entry.prev_reset_ms;
  o["hidden"] = std::move(hidden);
  // The digits carry no sign or leading zeros, so an entry read from "+007" is written back as
  // "7".
  return {std::to_string(id), std::move(o)};
}

std::string finrez_text(const FinrezState& state) {
  json::object top;
  for (const auto& [id, entry] : state) {
    auto [name, value] = finrez_to_json(id, entry);
    // The map runs by number and inserts 2 before 10, while byte order puts "10" before "2": the
    // order of the names in the text rests with write_json.
    top[name] = std::move(value);
  }
  return write_json(top, JsonStyle::pretty);
}

Result<> save_finrez_state(const FinrezState& state, const std::optional<std::filesystem::path>& file, AppLog& log) {
  // No path counts as success: nothing is written and nothing is logged.
  if (!file) return {};
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);  // a failure shows in the write
  // A file the loader could not read as an object would be lost to the
  // write: keep it where the user can find it.
  if (std::filesystem::is_regular_file(*file, ec)) {
    if (Result<std::string> old = read_file(*file); old.ok() && !old->empty()) {
      json::error_code jec;
      const json::value doc = json::parse(*old, jec);
      // The same test by which finrez_state_from_text gives up on a document; the two have to
      // change together.
      if (jec || !doc.is_object()) {
        std::filesystem::path bak = *file;
        bak += ".bak";
        // A failed copy is only logged; the save goes on.
        if (Result<> copied = write_file_whole(bak, *old); !copied.ok()) {
          log_line(log, fmt::format("finrez.json: {}: {}", is_english() ? "backup not saved" : "копия не сохранена",
                                    copied.error()));
        }
      }
    }
  }
  Result<> written = write_file_whole(*file, finrez_text(state));
  if (!written.ok())
    log_line(log, fmt::format("finrez.json: {}: {}", is_english() ? "not written" : "не записан", written.error()));
  return written;
}

std::int64_t finrez_since(const FinrezState& state, std::uint32_t id, std::int64_t tz_hours, std::int64_t now) {
  if (auto it = state.find(id); it != state.end() && it->second.reset_ms >= 1) return it->second.reset_ms;
  const __int128 shift = static_cast<__int128>(tz_hours) * kHourMs;
  // Shift to local time, cut to the day, shift back. With tz_hours 3 and now 79,200,000 (22:00
  // UTC) the sum is 90,000,000, the day number 1, and the result 86,400,000 - 10,800,000 =
  // 75,600,000, which is 21:00 UTC or local midnight. The 128-bit shift widens the whole
  // expression.
  return clamp_i64(floor_div(now + shift, kDayMs) * kDayMs - shift);
}

std::int64_t finrez_since(const FinrezState& state, std::uint32_t id, std::int64_t tz_hours) {
  return finrez_since(state, id, tz_hours, now_ms());
}

void finrez_reset(FinrezState& state, std::uint32_t id, std::int64_t tz_hours, std::int64_t now) {
  // Read before the entry changes, since afterwards finrez_since would answer now. For a
  // connection never reset this is the current midnight, so an undo returns to that fixed moment.
  const std::int64_t in_force = finrez_since(state, id, tz_hours, now);
  FinrezEntry& e = state[id];
  e.prev_reset_ms = in_force;
  e.reset_ms = now;
}

bool finrez_undo(FinrezState& state, std::uint32_t id) {
  auto it = state.find(id);
  if (it == state.end() || it->second.prev_reset_ms <= 0) return false;
  it->second.reset_ms = it->second.prev_reset_ms;
  // Clearing it makes the undo a single step: a second call returns false until the next reset.
  it->second.prev_reset_ms = 0;
  return true;
}

void finrez_hide_coin(FinrezState& state, std::uint32_t id, std::string coin) {
  // An entry added here has zero times, so finrez_since still answers midnight for it. A coin
  // already in the list is appended again.
  state[id].hidden.push_back(std::move(coin));
}

std::optional<std::filesystem::path> trades_reset_path(const std::optional<std::filesystem::path>& settings_dir) {
  if (!settings_dir) return std::nullopt;
  return *settings_dir / "trades_reset";
}

std::int64_t load_trades_reset(const std::optional<std::filesystem::path>& file) {
  if (!file) return 0;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return 0;
  Result<std::string> text = read_file(*file);
  if (!text.ok()) return 0;
  std::string_view digits = trim(*text);
  // An optional sign, then digits only: from_chars takes "-" but not "+",
  // and "+-5" must stay no number.
  const bool plus = digits.starts_with('+');
  if (plus) digits.remove_prefix(1);
  // Serves only to check the first character after the sign; digits keeps its minus for
  // from_chars. For "+-5" the plus is gone and magnitude is "-5", whose front is no digit, so the
  // result is 0.
  const std::string_view magnitude = !plus && digits.starts_with('-') ? digits.substr(1) : digits;
  if (magnitude.empty() || magnitude.front() < '0' || magnitude.front() > '9') return 0;
  std::int64_t value = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" is refused by the end check
  // and an overflow by err.
  if (err != std::errc{} || end != digits.data() + digits.size()) return 0;
  return value;
}
