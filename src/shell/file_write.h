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

// Removes the temporary files that writes killed before their rename left in
// `dir` and in its folders one level down (the recordings); a link, to a
// folder or a file, is never followed nor removed. For the start, when no
// write of this process is under way. Returns how many went.
std::size_t remove_killed_writes(const std::filesystem::path& dir);

// The whole file, or an error text ("<file name>: <system text>").
Result<std::string> read_file(const std::filesystem::path& path);
