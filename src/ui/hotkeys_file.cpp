#include "ui/hotkeys_file.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/settings.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <system_error>

namespace {

constexpr std::string_view kFileName = "hotkeys.json";

}  // namespace

std::optional<std::filesystem::path> hotkeys_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

std::string hotkeys_json_text(const HotkeyTable& table) {
  json::object o;
  const auto actions = hotkey_actions();
  o.reserve(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    json::object entry;
    entry.emplace("key", table.at(i).key);
    entry.emplace("on", table.at(i).on);
    o.emplace(actions[i].id, std::move(entry));
  }
  // The shared writer sorts members by bytes: ids, and "key" before "on".
  return write_json(o, JsonStyle::compact);
}

LoadedHotkeys read_hotkeys_text(std::string_view text) {
  LoadedHotkeys loaded{default_hotkeys(), std::nullopt};
  json::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec) {
    loaded.problem = fmt::format("не JSON ({})", ec.message());
    return loaded;
  }
  const json::object* o = v.if_object();
  if (!o) {
    loaded.problem = "не объект JSON";
    return loaded;
  }
  const auto actions = hotkey_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    auto member = o->find(actions[i].id);
    if (member == o->end()) continue;
    const json::object* entry = member->value().if_object();
    if (!entry) continue;
    if (auto key = entry->find("key"); key != entry->end()) {
      if (const json::string* s = key->value().if_string()) loaded.table.at(i).key = std::string(*s);
    }
    if (auto on = entry->find("on"); on != entry->end()) {
      if (const bool* b = on->value().if_bool()) loaded.table.at(i).on = *b;
    }
  }
  return loaded;
}

HotkeyTable load_hotkeys_from(const std::optional<std::filesystem::path>& path, AppLog& log) {
  if (!path) return default_hotkeys();
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return default_hotkeys();
  Result<std::string> text = read_file(*path);
  if (!text.ok()) {
    log_line(log, fmt::format("{}: не прочитан ({}), клавиши по умолчанию", kFileName, text.error()));
    return default_hotkeys();
  }
  LoadedHotkeys loaded = read_hotkeys_text(*text);
  if (loaded.problem) log_line(log, fmt::format("{}: {}, клавиши по умолчанию", kFileName, *loaded.problem));
  return std::move(loaded.table);
}

HotkeyTable load_hotkeys() { return load_hotkeys_from(hotkeys_path(), app_log()); }

Result<> save_hotkeys_to(const std::optional<std::filesystem::path>& path, const HotkeyTable& table) {
  if (!path) return {};
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);  // a failure shows in the write
  return write_file_whole(*path, hotkeys_json_text(table));
}

Result<> save_hotkeys(const HotkeyTable& table) { return save_hotkeys_to(hotkeys_path(), table); }
