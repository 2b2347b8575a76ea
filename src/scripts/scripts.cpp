#include "scripts/scripts.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

namespace json = boost::json;

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kMsPerHour = 3'600'000;

// A whole number of the JSON value within [lo, hi]; a double, even 3.0, is
// not one: our own writer never writes these members with a point.
std::optional<std::int64_t> whole(const json::value& v, std::int64_t lo, std::int64_t hi) {
  std::int64_t n = 0;
  if (const std::int64_t* i = v.if_int64()) {
    n = *i;
  } else if (const std::uint64_t* u = v.if_uint64()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    n = static_cast<std::int64_t>(*u);
  } else {
    return std::nullopt;
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// One entry of the file, or none when it is not a script: not an object, no
// whole non-negative "id", or a member present with the wrong kind. A
// missing member other than "id" keeps the record's default. A member of
// the wrong kind drops the whole entry rather than a default standing in,
// so a save after such a load cannot empty a script's code unseen.
std::optional<ScriptRecord> read_script(const json::value& entry) {
  const json::object* o = entry.if_object();
  if (!o) return std::nullopt;
  ScriptRecord r;
  const json::value* id = o->if_contains("id");
  if (!id) return std::nullopt;
  // Ids are u64 on the way out; a u64 above the i64 range reads too.
  if (const std::uint64_t* u = id->if_uint64()) {
    r.id = *u;
  } else if (std::optional<std::int64_t> n = whole(*id, 0, std::numeric_limits<std::int64_t>::max())) {
    r.id = static_cast<std::uint64_t>(*n);
  } else {
    return std::nullopt;
  }
  auto text = [o](std::string_view key, std::string& out) {
    const json::value* v = o->if_contains(key);
    if (!v) return true;
    const json::string* s = v->if_string();
    if (!s) return false;
    out.assign(s->data(), s->size());
    return true;
  };
  auto number = [o](std::string_view key, std::int64_t lo, std::int64_t hi, auto& out) {
    const json::value* v = o->if_contains(key);
    if (!v) return true;
    std::optional<std::int64_t> n = whole(*v, lo, hi);
    if (!n) return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(*n);
    return true;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const bool sound = text("name", r.name) && text("code", r.code) && text("sym", r.sym) &&
                     text("ref_sym", r.ref_sym) && number("conn", 0, std::numeric_limits<std::uint32_t>::max(), r.conn) &&
                     number("interval_ms", std::numeric_limits<std::int64_t>::min(), kMax, r.interval_ms) &&
                     number("lev", std::numeric_limits<std::int64_t>::min(), kMax, r.lev);
  if (!sound) return std::nullopt;
  return r;
}

json::value script_json(const ScriptRecord& r) {
  // Built in the record's order; the writer sorts the keys.
  json::object o;
  o["id"] = r.id;
  o["name"] = r.name;
  o["code"] = r.code;
  o["conn"] = r.conn;
  o["sym"] = r.sym;
  o["interval_ms"] = r.interval_ms;
  o["lev"] = r.lev;
  o["ref_sym"] = r.ref_sym;
  return o;
}

}  // namespace

ScriptsLoad load_scripts(const std::optional<std::filesystem::path>& path) {
  ScriptsLoad loaded;
  if (!path) return loaded;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return loaded;

  Result<std::string> text = read_file(*path);
  if (!text.ok()) {
    loaded.error = tr_format("scripts.json не прочитан ({}), скриптов нет", text.error());
    return loaded;
  }
  json::error_code jec;
  json::value v = json::parse(text.value(), jec);
  if (jec) {
    loaded.error = tr_format("scripts.json: не JSON ({}), скриптов нет", jec.message());
    return loaded;
  }
  const json::array* entries = v.if_array();
  if (!entries) {
    loaded.error = std::string(tr("scripts.json: не список скриптов, скриптов нет"));
    return loaded;
  }
  // Every dropped entry by its place in the file (from 1), in one line.
  std::string dropped;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    std::optional<ScriptRecord> r = read_script((*entries)[i]);
    // The id keys the running scripts: a second entry of one id is dropped.
    bool taken = false;
    if (r)
      for (const ScriptRecord& kept : loaded.scripts) taken = taken || kept.id == r->id;
    if (!r || taken) {
      if (!dropped.empty()) dropped += ", ";
      dropped += std::to_string(i + 1);
      continue;
    }
    loaded.scripts.push_back(std::move(*r));
  }
  if (!dropped.empty()) loaded.error = tr_format("scripts.json: записи {} пропущены", dropped);
  return loaded;
}

std::string scripts_to_json(std::span<const ScriptRecord> scripts) {
  json::array list;
  list.reserve(scripts.size());
  for (const ScriptRecord& r : scripts) list.push_back(script_json(r));
  return write_json(list, JsonStyle::pretty);
}

Result<> save_scripts(const std::filesystem::path& path, std::span<const ScriptRecord> scripts) {
  return write_file_whole(path, scripts_to_json(scripts));
}

void ScriptLog::append(std::string_view text, std::int64_t wall_ms, std::int64_t tz_hours) {
  // Rounded down, so a clock before 1970 still gives a time of day.
  std::int64_t in_day = (wall_ms + tz_hours * kMsPerHour) % kMsPerDay;
  if (in_day < 0) in_day += kMsPerDay;
  const std::int64_t secs = in_day / 1000;
  std::string line = fmt::format("[{:02}:{:02}:{:02}] {}", secs / 3600, secs / 60 % 60, secs % 60, text);
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  while (lines_.size() > kScriptLogLines) lines_.pop_front();
}

std::vector<std::string> ScriptLog::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void ScriptWake::notify() {
  {
    std::lock_guard lock(mutex_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool ScriptWake::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [this] { return raised_; });
  return std::exchange(raised_, false);
}

void ScriptRuntime::request_stop() {
  stop->store(true);
  wake->notify();
}

void ScriptRuntime::push(ScriptCommand command) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(command));
}

std::vector<ScriptCommand> ScriptRuntime::take_queue() {
  std::lock_guard lock(queue_mutex_);
  return std::exchange(queue_, {});
}

void ScriptRuntime::clear_queue() {
  std::lock_guard lock(queue_mutex_);
  queue_.clear();
}

void stop_all_scripts(ScriptsState& scripts) {
  for (auto& [id, runtime] : scripts.running) runtime->request_stop();
}

std::size_t count_running_scripts(const ScriptsState& scripts) {
  std::size_t n = 0;
  for (const auto& [id, runtime] : scripts.running) n += !runtime->stop->load();
  return n;
}

bool script_running(const ScriptsState& scripts, std::uint64_t id) {
  auto it = scripts.running.find(id);
  return it != scripts.running.end() && !it->second->stop->load();
}
