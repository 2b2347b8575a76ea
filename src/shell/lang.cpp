#include "shell/lang.h"

#include "shell/text.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

struct TextPair {
  std::string_view ru, en;
};

constexpr TextPair kTextTable[] = {
#include "shell/text_table.inc"
};

std::atomic<bool> g_english{false};

}  // namespace

bool is_english() { return g_english.load(std::memory_order_relaxed); }
void set_english(bool on) { g_english.store(on, std::memory_order_relaxed); }

void read_language(const std::filesystem::path& dir) {
  std::ifstream in(dir / "language.txt", std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  set_english(trim(text.str()) == "en");
}

std::string_view english_text(std::string_view ru) {
  // The table is sorted by its Russian bytes.
  const TextPair* end = std::end(kTextTable);
  const TextPair* it = std::lower_bound(std::begin(kTextTable), end, ru,
                                        [](const TextPair& p, std::string_view k) { return p.ru < k; });
  if (it != end && it->ru == ru) return it->en;
  return ru;
}

std::string_view tr(std::string_view ru) { return is_english() ? english_text(ru) : ru; }

std::size_t text_table_size() { return std::size(kTextTable); }
