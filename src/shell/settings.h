// The settings folder and the small JSON files in it.
#pragma once

#include <boost/json/value.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace json = boost::json;

inline constexpr std::string_view kAppName = "Vantrel Terminal";
inline constexpr std::string_view kOldAppName = "Borvex Terminal";
inline constexpr std::string_view kVersion = "0.8.22";

// The folder that holds the settings folder: $APPDATA when set, else
// $XDG_CONFIG_HOME, else $HOME/.config; none when none of them is set.
std::optional<std::filesystem::path> settings_parent();

// "<parent>/Vantrel Terminal", created when missing. When only the folder of
// the earlier name "Borvex Terminal" exists, it is moved to the new name first.
// None when there is no parent or the folder cannot be made.
std::optional<std::filesystem::path> prepare_settings_dir(const std::filesystem::path& parent);

// The settings folder, worked out once per process and then reused.
std::optional<std::filesystem::path> settings_dir();

// A settings file of the folder: its JSON value, or none when it is missing,
// empty, unreadable or not JSON. Every none also writes one line to the
// terminal log naming the file and why the defaults apply; the file itself is
// never touched (a missing one is not created), so nothing is lost until the
// user changes a setting.
std::optional<json::value> read_settings_json(std::string_view file_name);
std::optional<json::value> read_json_file(const std::filesystem::path& path);
