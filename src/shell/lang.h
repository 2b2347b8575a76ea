// The interface language. Texts are written in Russian where they are made;
// the fixed table gives each its English twin.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// The process-wide English flag: set once at start-up from language.txt, only
// read afterwards (no lock needed).
bool is_english();
void set_english(bool on);

// Sets the flag from "<dir>/language.txt": English when its trimmed text is
// exactly "en"; any other text, or no file, leaves Russian.
void read_language(const std::filesystem::path& settings_dir);

// The English twin of an exact Russian text from the table, else the text
// itself. The result views the table or the argument: keep the argument alive
// (literals are).
std::string_view english_text(std::string_view ru);

// english_text when English is on, the text unchanged otherwise.
std::string_view tr(std::string_view ru);

// tr of a format text, filled with `args` ({fmt} syntax): the English
// text takes the same arguments in the same order.
template <class... Args>
std::string tr_format(std::string_view ru, Args&&... args) {
  return fmt::format(fmt::runtime(tr(ru)), std::forward<Args>(args)...);
}

// The number of pairs in the table (for the tests).
std::size_t text_table_size();
