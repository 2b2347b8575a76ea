/*
 * Turns the screen's switches and ladder view into JSON text and back, and decides when the disk
 * is touched. Loading goes from prefs_path through load_prefs_from to read_prefs_text, and
 * apply_screen_prefs puts such a result into the screen. From then on save_prefs_if_changed
 * compares a fresh screen_prefs snapshot with the caller's last saved copy and writes only on a
 * difference. Parsing reports trouble as data in LoadedPrefs and load_prefs_from turns it into log
 * lines, so read_prefs_text needs neither a file nor a log.
 */
#include "ui/prefs_file.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "ui/screen_state.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <system_error>

namespace {

constexpr std::string_view kFileName = "prefs.json";

// The ranges the settings' sliders allow; anything else in the file was not
// written by us.
constexpr double kRowMin = 11, kRowMax = 24;
constexpr std::int64_t kClusterMin = 1, kClusterMax = 60;

// Boost.JSON keeps number kinds apart: 16 parses as int64, 16.0 as double, and uint64 holds what
// is too large for int64. Taking all three lets a hand-edited "row_h":16 count like 16.0; a string
// or a boolean gives none.
std::optional<double> number_of(const json::value& v) {
  if (const double* d = v.if_double()) return *d;
  if (const std::int64_t* i = v.if_int64()) return static_cast<double>(*i);
  if (const std::uint64_t* u = v.if_uint64()) return static_cast<double>(*u);
  return std::nullopt;
}

// A boolean member: absent keeps the default silently, another type is
// dropped.
void read_switch(const json::object& o, std::string_view key, std::string_view name, bool& out,
                 std::vector<std::string>& dropped) {
  auto it = o.find(key);
  if (it == o.end()) return;
  // Numbers do not stand in for switches: 1 is named in `dropped` and `out` keeps the value it
  // came with.
  if (const bool* b = it->value().if_bool())
    out = *b;
  else
    dropped.emplace_back(name);
}

void read_view(const json::object& o, LadderViewPrefs& view, std::vector<std::string>& dropped) {
  if (auto it = o.find("row_h"); it != o.end()) {
    const std::optional<double> v = number_of(it->value());
    // Both bounds are inclusive and tested on the double, before narrowing: 24 passes, while
    // 24.0000001 is dropped although it would round to 24 as a float.
    if (v && std::isfinite(*v) && *v >= kRowMin && *v <= kRowMax)
      view.row_h = static_cast<float>(*v);
    else
      dropped.emplace_back("view.row_h");
  }
  read_switch(o, "volume_in_money", "view.volume_in_money", view.volume_in_money, dropped);
  if (auto it = o.find("cluster_minutes"); it != o.end()) {
    const std::optional<double> v = number_of(it->value());
    // Fractions are refused, not rounded: 5 and 5.0 give 5, 5.5 is dropped. The range test must
    // stay ahead of the cast, because converting a double outside the range of uint32 is
    // undefined.
    if (v && std::isfinite(*v) && *v == std::floor(*v) && *v >= kClusterMin && *v <= kClusterMax)
      view.cluster_minutes = static_cast<std::uint32_t>(*v);
    else
      dropped.emplace_back("view.cluster_minutes");
  }
}

}  // namespace

std::optional<std::filesystem::path> prefs_path(const std::optional<std::filesystem::path>& settings_dir) {
  if (!settings_dir) return std::nullopt;
  return *settings_dir / kFileName;
}

// A Boost.JSON object keeps insertion order, so members are added in ascending key order. A new
// member needs its sorted place here and a matching read in read_prefs_text, or it is ignored on
// the next load.
std::string prefs_json_text(const ScreenPrefs& prefs) {
  json::object view;
  view.emplace("cluster_minutes", prefs.view.cluster_minutes);
  // Float to double is exact, so narrowing this same double in read_view gives the same float
  // back.
  view.emplace("row_h", static_cast<double>(prefs.view.row_h));
  view.emplace("volume_in_money", prefs.view.volume_in_money);
  json::object o;
  o.emplace("bv_ioc", prefs.bv_ioc);
  o.emplace("one_way", prefs.one_way);
  o.emplace("shabbat", prefs.shabbat);
  o.emplace("view", std::move(view));
  return write_json(o, JsonStyle::compact);
}

LoadedPrefs read_prefs_text(std::string_view text) {
  LoadedPrefs loaded;
  json::error_code ec;
  json::value v = json::parse(text, ec);
  // Returning before any member is read leaves loaded.prefs at the defaults, which load_prefs_from
  // relies on when it returns them after logging a problem.
  if (ec) {
    loaded.problem = fmt::format(fmt::runtime(tr("не JSON ({})")), ec.message());
    return loaded;
  }
  const json::object* o = v.if_object();
  if (!o) {
    loaded.problem = std::string(tr("не объект JSON"));
    return loaded;
  }
  read_switch(*o, "shabbat", "shabbat", loaded.prefs.shabbat, loaded.dropped);
  read_switch(*o, "one_way", "one_way", loaded.prefs.one_way, loaded.dropped);
  read_switch(*o, "bv_ioc", "bv_ioc", loaded.prefs.bv_ioc, loaded.dropped);
  if (auto it = o->find("view"); it != o->end()) {
    if (const json::object* view = it->value().if_object())
      read_view(*view, loaded.prefs.view, loaded.dropped);
    else
      loaded.dropped.emplace_back("view");
  }
  return loaded;
}

ScreenPrefs load_prefs_from(const std::optional<std::filesystem::path>& path, AppLog& log) {
  if (!path) return {};
  std::error_code ec;
  // The error_code overload does not throw on a file system error; it returns false, so such an
  // error counts as a missing file.
  if (!std::filesystem::exists(*path, ec)) return {};
  Result<std::string> text = read_file(*path);
  if (!text.ok()) {
    log_line(log, fmt::format(fmt::runtime(tr("{}: не прочитан ({}), настройки по умолчанию")), kFileName,
                              text.error()));
    return {};
  }
  LoadedPrefs loaded = read_prefs_text(*text);
  if (loaded.problem) {
    log_line(log, fmt::format(fmt::runtime(tr("{}: {}, настройки по умолчанию")), kFileName, *loaded.problem));
  } else if (!loaded.dropped.empty()) {
    log_line(log, fmt::format(fmt::runtime(tr("{}: неверные значения ({}) заменены значениями по умолчанию")),
                              kFileName, fmt::join(loaded.dropped, ", ")));
  }
  return loaded.prefs;
}

Result<> save_prefs_to(const std::optional<std::filesystem::path>& path, const ScreenPrefs& prefs) {
  // No path counts as success, so without a settings folder changes last for the session and
  // nothing is logged.
  if (!path) return {};
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);  // a failure shows in the write
  return write_file_whole(*path, prefs_json_text(prefs));
}

ScreenPrefs screen_prefs(const ScreenState& s) {
  return ScreenPrefs{.shabbat = s.shabbat_mode, .one_way = s.one_way_mode, .bv_ioc = s.bv_ioc, .view = s.view_prefs};
}

// Must cover the same fields as screen_prefs: one missing here would be read from the file and
// then overwritten with the screen's own value at the next save.
void apply_screen_prefs(ScreenState& s, const ScreenPrefs& prefs) {
  s.shabbat_mode = prefs.shabbat;
  s.one_way_mode = prefs.one_way;
  s.bv_ioc = prefs.bv_ioc;
  s.view_prefs = prefs.view;
}

void save_prefs_if_changed(ScreenState& s, ScreenPrefs& saved) {
  const ScreenPrefs now = screen_prefs(s);
  if (now == saved) return;
  // Taken before the write and kept even if it fails; otherwise the values would still differ on
  // the next frame, and the write and its log line would repeat every frame.
  saved = now;
  Result<> r = save_prefs_to(prefs_path(s.settings_dir), now);
  if (!r.ok()) screen_log(s, fmt::format("{}: {}", kFileName, r.error()));
}
