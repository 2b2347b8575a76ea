#include "ui/layout_file.h"

#include "shell/file_write.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/settings.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

constexpr std::string_view kFileName = "layout.json";

// A float written as its own shortest text (0.45f as 0.45, not
// 0.449999988...), so that reading it back narrows to the same float and the
// file round-trips.
json::value float_json(float f) {
  if (!std::isfinite(f)) return nullptr;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, end, d);
  (void)ec;
  return d;
}

// A non-negative whole number that fits 32 bits: integers of either kind, or
// a double with no fraction (a hand-edited "5.0").
std::optional<std::uint32_t> u32_of(const json::value* v) {
  if (!v) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (const std::int64_t* i = v->if_int64()) {
    if (*i < 0 || static_cast<std::uint64_t>(*i) > kMax) return std::nullopt;
    return static_cast<std::uint32_t>(*i);
  }
  if (const std::uint64_t* u = v->if_uint64()) {
    if (*u > kMax) return std::nullopt;
    return static_cast<std::uint32_t>(*u);
  }
  if (const double* d = v->if_double()) {
    if (!(*d >= 0) || *d > static_cast<double>(kMax) || std::trunc(*d) != *d) return std::nullopt;
    return static_cast<std::uint32_t>(*d);
  }
  return std::nullopt;
}

// Narrowed to a float; a number beyond the float range counts as absent.
std::optional<float> float_of(const json::value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = json_f64(*v);
  if (!(std::abs(d) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(d);
}

std::optional<std::string> text_of(const json::value* v) {
  if (!v) return std::nullopt;
  const json::string* s = v->if_string();
  if (!s) return std::nullopt;
  return std::string(*s);
}

std::optional<bool> bool_of(const json::value* v) {
  if (!v) return std::nullopt;
  const bool* b = v->if_bool();
  if (!b) return std::nullopt;
  return *b;
}

// Exactly five texts; anything else keeps the defaults.
template <class Out>
bool five_texts(const json::value* v, Out& out) {
  if (!v) return false;
  const json::array* a = v->if_array();
  if (!a || a->size() != 5) return false;
  for (const json::value& item : *a) {
    if (!item.is_string()) return false;
  }
  out.clear();
  for (const json::value& item : *a) out.emplace_back(item.get_string());
  return true;
}

const json::value* member(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->value();
}

json::array texts_json(std::span<const std::string> texts) {
  json::array a;
  a.reserve(texts.size());
  for (const std::string& t : texts) a.emplace_back(t);
  return a;
}

}  // namespace

std::optional<std::filesystem::path> layout_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

json::value column_json(const LadderColumn& column) {
  json::object o;
  o.reserve(14);
  o.emplace("conn", column.conn);
  o.emplace("ex", column.ex());
  o.emplace("sym", column.sym());
  o.emplace("scale", column.scale());
  o.emplace("factor", column.factor);
  o.emplace("qty", column.qty);
  o.emplace("qty_usd", column.qty_usd);
  o.emplace("lev", column.lev);
  o.emplace("usd_presets", texts_json(column.usd_presets));
  o.emplace("coin_presets", texts_json(column.coin_presets));
  o.emplace("pnl_alt", column.pnl_alt);
  o.emplace("cluster_frac", float_json(column.cluster_frac));
  o.emplace("vol_extra", float_json(column.vol_extra));
  o.emplace("weight", float_json(column.weight));
  return o;
}

std::string layout_json_text(std::span<const LadderColumn> columns) {
  json::array a;
  a.reserve(columns.size());
  for (const LadderColumn& column : columns) a.push_back(column_json(column));
  return write_json_in_order(a, JsonStyle::pretty);
}

std::optional<LadderColumn> read_column(const json::value& entry, net::any_io_executor ex, FeedOptions options) {
  const json::object* o = entry.if_object();
  if (!o) return std::nullopt;
  std::optional<std::uint32_t> conn = u32_of(member(*o, "conn"));
  std::optional<std::string> venue = text_of(member(*o, "ex"));
  if (!conn || !venue) return std::nullopt;
  const std::string symbol = text_of(member(*o, "sym")).value_or("");
  const std::string scale = text_of(member(*o, "scale")).value_or("0.01");

  LadderColumn column = make_ladder_column(std::move(ex), *conn, *venue, symbol, scale, std::move(options));
  // The record's defaults stand wherever the file says nothing usable.
  column.factor = std::max(u32_of(member(*o, "factor")).value_or(column.factor), 1u);
  if (auto qty = text_of(member(*o, "qty"))) column.qty = std::move(*qty);
  column.qty_usd = bool_of(member(*o, "qty_usd")).value_or(column.qty_usd);
  // The instrument's cap comes later, when its list is loaded.
  column.lev = std::max(u32_of(member(*o, "lev")).value_or(column.lev), 1u);
  std::vector<std::string> usd;
  if (five_texts(member(*o, "usd_presets"), usd)) std::move(usd.begin(), usd.end(), column.usd_presets.begin());
  five_texts(member(*o, "coin_presets"), column.coin_presets);
  column.pnl_alt = bool_of(member(*o, "pnl_alt")).value_or(column.pnl_alt);
  column.cluster_frac = float_of(member(*o, "cluster_frac")).value_or(column.cluster_frac);
  column.vol_extra = float_of(member(*o, "vol_extra")).value_or(column.vol_extra);
  column.weight = float_of(member(*o, "weight")).value_or(column.weight);
  column.restored = true;
  return column;
}

LoadedLayout load_layout(const std::optional<std::filesystem::path>& path, net::any_io_executor ex, AppLog& log,
                         FeedOptions options) {
  LoadedLayout loaded;
  loaded.text = layout_json_text(loaded.columns);
  if (!path) return loaded;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return loaded;

  Result<std::string> text = read_file(*path);
  if (!text.ok()) {
    log_line(log, fmt::format("{}: не прочитан ({}), колонки по умолчанию", kFileName, text.error()));
    return loaded;
  }
  json::error_code jec;
  json::value v = json::parse(*text, jec);
  if (jec) {
    log_line(log, fmt::format("{}: не JSON ({}), колонки по умолчанию", kFileName, jec.message()));
    return loaded;
  }
  const json::array* entries = v.if_array();
  if (!entries) {
    log_line(log, fmt::format("{}: не список колонок, колонки по умолчанию", kFileName));
    return loaded;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    std::optional<LadderColumn> column = read_column((*entries)[i], ex, options);
    if (!column) {
      log_line(log, fmt::format("{}: колонка {} пропущена: нет \"conn\" или \"ex\"", kFileName, i + 1));
      continue;
    }
    loaded.columns.push_back(std::move(*column));
  }
  loaded.text = layout_json_text(loaded.columns);
  return loaded;
}

LayoutSaver::LayoutSaver(std::optional<std::filesystem::path> path, std::string written)
    : path_(std::move(path)), written_(std::move(written)) {}

Result<> LayoutSaver::save_if_changed(std::span<const LadderColumn> columns) {
  if (!path_) return {};
  std::string text = layout_json_text(columns);
  if (text == written_) return {};
  Result<> r = write_file_whole(*path_, text);
  if (!r.ok()) return r;
  written_ = std::move(text);
  return {};
}

void LayoutSaver::check(std::span<const LadderColumn> columns, std::chrono::steady_clock::time_point now) {
  if (checked_at_ && now - *checked_at_ <= kCheckPeriod) return;
  checked_at_ = now;
  (void)save_if_changed(columns);
}
