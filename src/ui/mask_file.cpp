#include "ui/mask_file.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <system_error>

std::optional<std::filesystem::path> mask_file_path(const std::optional<std::filesystem::path>& settings_dir,
                                                    std::string_view name) {
  if (!settings_dir) return std::nullopt;
  return *settings_dir / std::filesystem::path(std::string(name));
}

std::optional<std::vector<std::string>> mask_from_text(std::string_view text, std::size_t& dropped) {
  dropped = 0;
  boost::system::error_code ec;
  const json::value v = json::parse(text, ec);
  if (ec || !v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json::value& e : v.as_array()) {
    if (e.is_string()) {
      out.emplace_back(e.as_string());
    } else {
      ++dropped;
    }
  }
  return out;
}

std::vector<std::string> load_mask_file(const std::optional<std::filesystem::path>& file, AppLog& log) {
  if (!file) return {};
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec) && !ec) return {};
  const std::string name = file->filename().string();
  Result<std::string> text = read_file(*file);
  std::size_t dropped = 0;
  std::optional<std::vector<std::string>> mask;
  if (text) mask = mask_from_text(*text, dropped);
  if (!mask) {
    log_line(log, fmt::format(fmt::runtime(tr("{}: файл повреждён, скрытые столбцы не прочитаны")), name));
    return {};
  }
  if (dropped > 0)
    log_line(log, fmt::format(fmt::runtime(tr("{}: пропущены записи, которые не являются текстом: {}")), name,
                              dropped));
  return std::move(*mask);
}

Result<> save_mask_file(const std::optional<std::filesystem::path>& file, std::span<const std::string> mask,
                        AppLog& log) {
  if (!file) return {};
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);  // a failure shows in the write
  json::array array;
  for (const std::string& m : mask) array.emplace_back(m);
  Result<> written = write_file_whole(*file, write_json(json::value(std::move(array))));
  if (!written)
    log_line(log, fmt::format(fmt::runtime(tr("{}: скрытые столбцы не сохранены: {}")),
                              file->filename().string(), written.error()));
  return written;
}
