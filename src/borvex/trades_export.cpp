#include "borvex/trades_export.h"

#include "platform/env.h"
#include "results/finrez.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHeaderRu =
    "Подключение;Тикер;Направление;Объём;Объём в $;Цена откр.;Цена закр.;Процент;Чистая прибыль;Комиссия;"
    "Время открытия;Время закрытия\n";
constexpr std::string_view kHeaderEn =
    "Connection;Ticker;Side;Volume;Volume in $;Entry price;Exit price;Percent;Net profit;Fees;Open time;Close time\n";

// A number field: the cell's digits, with the decimal comma a Russian
// spreadsheet reads as a number.
std::string number_field(std::string text, bool russian) {
  if (russian) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::optional<std::filesystem::path> home_folder() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (std::optional<std::string> v = platform::env(name); v && !v->empty()) return std::filesystem::path(*v);
  }
  return std::nullopt;
}

}  // namespace

std::int64_t load_trades_reset_ms() { return load_trades_reset(trades_reset_path(settings_dir())); }

void save_trades_reset_ms(std::int64_t ms) {
  const std::optional<std::filesystem::path> file = trades_reset_path(settings_dir());
  if (!file) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  (void)write_file_whole(*file, std::to_string(ms));
}

std::string trade_connection_name(std::span<const Connection> connections, std::uint32_t id) {
  auto it = std::find_if(connections.begin(), connections.end(), [id](const Connection& c) { return c.id == id; });
  if (it == connections.end()) return "—";
  if (!it->name.empty()) return it->name;
  if (const VenueInfo* info = venue_info(it->exchange)) return std::string(info->name);
  return it->exchange;
}

std::string trade_ticker(std::string_view symbol) {
  std::string out(symbol);
  for (std::size_t at = out.find("-SWAP-"); at != std::string::npos; at = out.find("-SWAP-", at)) out.erase(at, 6);
  return out;
}

std::string csv_text_cell(std::string_view text) {
  std::string cell;
  if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) cell = "'";
  cell += text;
  if (cell.find_first_of(";\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string trades_csv_text(std::span<const ClosedTrade> rows, std::span<const Connection> connections,
                            std::int64_t tz_hours) {
  const bool russian = !is_english();
  std::string out(kBom);
  out += russian ? kHeaderRu : kHeaderEn;
  for (const ClosedTrade& t : rows) {
    const double fee = std::round(t.fee * 10000.0) / 10000.0;
    const std::string fields[] = {
        csv_text_cell(trade_connection_name(connections, t.conn)),
        csv_text_cell(trade_ticker(t.symbol)),
        t.is_long ? "Long" : "Short",
        number_field(fmt_num(t.qty), russian),
        number_field(fmt::format("{:.2f}", t.notional), russian),
        number_field(fmt_num(t.avg_open), russian),
        number_field(fmt_num(t.avg_close), russian),
        number_field(fmt::format("{:.2f}", t.pnl_pct), russian),
        number_field(fmt::format("{:.4f}", t.net_pnl), russian),
        number_field(fmt_num(fee), russian),
        csv_text_cell(format_ms_local(t.open_ms, tz_hours)),
        csv_text_cell(format_ms_local(t.close_ms, tz_hours)),
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (i) out += ';';
      out += fields[i];
    }
    out += '\n';
  }
  return out;
}

std::string trades_export_file_name(std::int64_t now, std::int64_t tz_hours) {
  std::string time = format_ms_local(now, tz_hours);
  std::replace(time.begin(), time.end(), ' ', '-');
  std::replace(time.begin(), time.end(), ':', '-');
  return "vantrel-trades-" + time + ".csv";
}

Result<std::filesystem::path> export_trades_csv(std::span<const ClosedTrade> rows,
                                                std::span<const Connection> connections, std::int64_t tz_hours,
                                                std::int64_t now) {
  const std::optional<std::filesystem::path> home = home_folder();
  if (!home) return Error{std::string(tr("нет домашней папки"))};
  std::filesystem::path file = *home / "Downloads" / trades_export_file_name(now, tz_hours);
  if (Result<> written = write_file_whole(file, trades_csv_text(rows, connections, tz_hours)); !written.ok())
    return Error{written.error()};
  return file;
}

void export_trades_logged(std::span<const ClosedTrade> rows, std::span<const Connection> connections,
                          std::int64_t tz_hours, AppLog& log) {
  Result<std::filesystem::path> saved = export_trades_csv(rows, connections, tz_hours);
  if (saved.ok()) {
    log_line(log, fmt::format(fmt::runtime(tr("сделки сохранены: {}")), saved.value().string()));
  } else {
    log_line(log, fmt::format(fmt::runtime(tr("экспорт ERROR: {}")), saved.error()));
  }
}
