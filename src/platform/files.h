// File primitives that the whole-file writer builds on. Errors come back as the
// operating system's text; an empty text means success.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Creates a new file beside `target` under a name no other file has
// ("<name>.tmp-<random>"), owner-only (0600) whatever the umask, writes `data`
// and flushes it to the disk; `tmp` names it. The name is opened with
// O_EXCL|O_NOFOLLOW: a file or a link planted there is never written through.
// On failure no file is left behind.
std::string write_synced_temp(const std::filesystem::path& target, std::string_view data,
                              std::filesystem::path& tmp);

// Renames `from` over `to` (replacing it atomically) and flushes the folder entry.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends `data` to `path`, creating it owner-only (0600) and setting an
// existing file to 0600 too; nothing is flushed (logs). A link at `path` is
// never followed: the append fails instead.
std::string append_file(const std::filesystem::path& path, std::string_view data);

// True for a name write_synced_temp makes: "<name>.tmp-" and 12 letters or
// digits, nothing after them.
bool is_temp_name(std::string_view name);

// Removes the regular files of folder `dir` whose names is_temp_name takes:
// only a write killed between its temporary file and the rename leaves one.
// The folder itself is opened without following a link, and links or other
// non-regular entries of such names stay. Returns how many went.
std::size_t remove_temp_files(const std::filesystem::path& dir);

}  // namespace platform
