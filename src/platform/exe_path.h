// The path of the running executable.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The running executable's full path, read from procfs's self/exe link at the
// first call and kept: read later it would already name the ".old" file an
// update swapped in. None when the link cannot be read. Thread-safe.
std::optional<std::filesystem::path> running_exe_path();

}  // namespace platform
