// Which program file an update may replace. Only the installed program, a
// file named "vantrel-terminal" (ASCII case ignored) in a folder the user can
// write, is ever updated; the development build (build/vantrel) or a renamed
// copy never is, and a required update it cannot install blocks nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// True when the last path component is exactly "vantrel-terminal", ASCII
// letters of any case.
bool is_installed_exe_name(const std::filesystem::path& path);

// The options' executable path when it names the installed program; none
// otherwise, or when the path of the running executable is unknown.
std::optional<std::filesystem::path> installed_exe_path();

// An update can be installed into this copy of the program.
bool update_installable();
