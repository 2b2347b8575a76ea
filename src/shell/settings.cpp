#include "shell/settings.h"

#include "platform/env.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/log.h"

#include <boost/json.hpp>
#include <fmt/format.h>

std::optional<std::filesystem::path> settings_parent() {
  for (const char* var : {"APPDATA", "XDG_CONFIG_HOME"}) {
    std::optional<std::string> v = platform::env(var);
    if (v && !v->empty()) return std::filesystem::path(*v);
  }
  std::optional<std::string> home = platform::env("HOME");
  if (home && !home->empty()) return std::filesystem::path(*home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> prepare_settings_dir(const std::filesystem::path& parent) {
  std::filesystem::path dir = parent / kAppName;
  std::filesystem::path old_dir = parent / kOldAppName;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec) && std::filesystem::is_directory(old_dir, ec)) {
    std::filesystem::rename(old_dir, dir, ec);
    // A failed move leaves both names alone; the new folder starts empty.
  }
  ec.clear();
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> settings_dir() {
  static const std::optional<std::filesystem::path> dir = [] {
    std::optional<std::filesystem::path> parent = settings_parent();
    return parent ? prepare_settings_dir(*parent) : std::nullopt;
  }();
  return dir;
}

std::optional<json::value> read_json_file(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    log_line(tr_format("{}: нет файла, настройки по умолчанию", name));
    return std::nullopt;
  }
  Result<std::string> text = read_file(path);
  if (!text.ok()) {
    log_line(tr_format("{}: не прочитан ({}), настройки по умолчанию", name, text.error()));
    return std::nullopt;
  }
  if (text->empty()) {
    log_line(tr_format("{}: пустой файл, настройки по умолчанию", name));
    return std::nullopt;
  }
  json::error_code jec;
  json::value v = json::parse(*text, jec);
  if (jec) {
    log_line(fmt::format("{}: не JSON ({}), настройки по умолчанию", name, jec.message()));
    return std::nullopt;
  }
  return v;
}

std::optional<json::value> read_settings_json(std::string_view file_name) {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return read_json_file(*dir / file_name);
}
