// File primitives that the whole-file writer builds on. Errors come back as the
// operating system's text; an empty text means success.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Creates or truncates `path`, writes `data` and flushes it to the disk.
std::string write_synced(const std::filesystem::path& path, std::string_view data);

// Renames `from` over `to` (replacing it atomically) and flushes the folder entry.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends `data` to `path`, creating it; nothing is flushed (logs).
std::string append_file(const std::filesystem::path& path, std::string_view data);

}  // namespace platform
