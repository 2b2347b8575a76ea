// The trades window's files: the reset time (trades_reset in the settings
// folder) and the CSV export of closed trades into the user's Downloads.
#pragma once

#include "keys/connection.h"
#include "results/closed_trades.h"
#include "shell/log.h"
#include "shell/result.h"
#include "shell/time.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// The reset time in Unix ms; 0 without a settings folder or a readable
// number (load_trades_reset's rules).
std::int64_t load_trades_reset_ms();
// Writes the decimal text (no line end), making the folder first; failures
// are ignored, and without a settings folder nothing is written.
void save_trades_reset_ms(std::int64_t ms);

// The display name of connection `id`: its name, else its venue's name,
// else its venue id; "—" when no connection has that id.
std::string trade_connection_name(std::span<const Connection> connections, std::uint32_t id);

// The ticker as the window and the file show it: every "-SWAP-" removed.
std::string trade_ticker(std::string_view symbol);

// One text cell of the export: a leading "=", "+", "-" or "@" gets a "'"
// in front (a spreadsheet would run it as a formula), and a cell holding
// ";", a quote, CR or LF is quoted with its quotes doubled.
std::string csv_text_cell(std::string_view text);

// The whole file: the byte-order mark, the header of the language of the
// moment, one line per row; numbers as the window's cells show them (a
// decimal comma in Russian).
std::string trades_csv_text(std::span<const ClosedTrade> rows, std::span<const Connection> connections,
                            std::int64_t tz_hours);

// "vantrel-trades-{time}.csv", the time by format_ms_local with blanks and
// ":" made "-" (":" is no file-name character on Windows).
std::string trades_export_file_name(std::int64_t now, std::int64_t tz_hours);

// Writes the rows to Downloads of the home folder (HOME, else USERPROFILE)
// and returns the file's path; "нет домашней папки" without either, or the
// write's error (a missing Downloads folder too).
Result<std::filesystem::path> export_trades_csv(std::span<const ClosedTrade> rows,
                                                std::span<const Connection> connections, std::int64_t tz_hours,
                                                std::int64_t now = now_ms());

// The export button's click: the export, then "сделки сохранены: {path}"
// or "экспорт ERROR: {error}" on `log`.
void export_trades_logged(std::span<const ClosedTrade> rows, std::span<const Connection> connections,
                          std::int64_t tz_hours, AppLog& log);
