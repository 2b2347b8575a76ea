/*
 * Compares the options' executable path with the fixed installed name and hands the path on only
 * when they match.
 */
#include "services/installed_exe.h"

#include "services/options.h"

#include <algorithm>
#include <string>

bool is_installed_exe_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Sizes are compared first because std::equal is given no end for the second range and would
  // read past it.
  return name.size() == kInstalledExeName.size() &&
         std::equal(name.begin(), name.end(), kInstalledExeName.begin(), [](char a, char b) {
           const char lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
           return lower == b;
         });
}

std::optional<std::filesystem::path> installed_exe_path() {
  const std::optional<std::filesystem::path>& exe = services_options()->exe_path;
  if (!exe || !is_installed_exe_name(*exe)) return std::nullopt;
  return exe;
}

bool update_installable() { return installed_exe_path().has_value(); }
