// The hidden-column lists of the screen's tables, each kept in a file of
// the settings folder as a JSON array of texts (finrez_mask.json,
// trades_mask.json).
#pragma once

#include "shell/log.h"
#include "shell/result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// <settings>/<name>; none without a settings folder.
std::optional<std::filesystem::path> mask_file_path(const std::optional<std::filesystem::path>& settings_dir,
                                                    std::string_view name);

// The texts of the array, in order. A missing file (or none given) is an
// empty list without a word; a file that cannot be read, is not JSON or is
// not an array gives an empty list and one line; an element that is not a
// text is dropped alone, with one line for the file. The file is left as it
// is either way.
std::vector<std::string> load_mask_file(const std::optional<std::filesystem::path>& file, AppLog& log);
// The same reading on a file's text; `dropped` counts the elements left out.
// None when the text is not a JSON array.
std::optional<std::vector<std::string>> mask_from_text(std::string_view text, std::size_t& dropped);

// The whole list through write_file_whole (compact JSON). A failure is one
// line and is returned; nothing is written without a file.
Result<> save_mask_file(const std::optional<std::filesystem::path>& file, std::span<const std::string> mask,
                        AppLog& log);
