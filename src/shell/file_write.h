// Whole-file writes: every file the system writes goes to a new owner-only
// temporary file beside the target ("<name>.tmp-<random>", never a link or a
// file that was there), is flushed to the disk and renamed over the target,
// so a crash or a kill leaves the old file or the new one, never a torn one.
// The result is always a regular file of mode 0600.
#pragma once

#include "shell/result.h"

#include <filesystem>
#include <string_view>

// Errors: "<file name>: <system text>"; the target is untouched on failure.
Result<> write_file_whole(const std::filesystem::path& target, std::string_view data);

// The whole file, or an error text ("<file name>: <system text>").
Result<std::string> read_file(const std::filesystem::path& path);
