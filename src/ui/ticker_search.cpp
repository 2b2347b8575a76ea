#include "ui/ticker_search.h"

#include <array>
#include <cstdint>
#include <optional>

namespace {

// One decoded character, or none for a byte that does not start a
// well-formed sequence (such a byte is passed through as it is).
struct Decoded {
  std::optional<char32_t> cp;
  std::size_t size = 1;
};

Decoded decode(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + n > s.size()) return {};
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool even(char32_t cp) { return cp % 2 == 0; }

// Lower case of the scripts a keyboard gives: Latin (with Latin-1 and
// Extended-A), Greek, Cyrillic (with its extensions) and full-width Latin.
// Other characters have no case here and stay.
char32_t lower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0x80) return cp;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  if (cp >= 0x100 && cp <= 0x137) return even(cp) ? cp + 1 : cp;
  if (cp >= 0x139 && cp <= 0x148) return even(cp) ? cp : cp + 1;
  if (cp >= 0x14A && cp <= 0x177) return even(cp) ? cp + 1 : cp;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E) return even(cp) ? cp : cp + 1;
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 63;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) || (cp >= 0x4D0 && cp <= 0x52F))
    return even(cp) ? cp + 1 : cp;
  if (cp == 0x4C0) return 0x4CF;
  if (cp >= 0x4C1 && cp <= 0x4CE) return even(cp) ? cp : cp + 1;
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 32;
  return cp;
}

constexpr std::u32string_view kRussianRow = U"йцукенгшщзхъфывапролджэячсмитьбюё";
constexpr std::string_view kLatinRow = "QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.`";
static_assert(kRussianRow.size() == 33 && kLatinRow.size() == 33);

template <class Each>
void each_char(std::string_view text, Each&& each) {
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode(text, i);
    each(d, text.substr(i, d.size));
    i += d.size;
  }
}

}  // namespace

std::string latin_layout_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](const Decoded& d, std::string_view bytes) {
    if (!d.cp) {
      out.append(bytes);
      return;
    }
    const char32_t cp = *d.cp;
    if (std::size_t k = kRussianRow.find(cp); k != std::u32string_view::npos) {
      out.push_back(kLatinRow[k]);
    } else if (cp >= 'a' && cp <= 'z') {
      out.push_back(static_cast<char>(cp - 32));
    } else {
      out.append(bytes);
    }
  });
  return out;
}

std::string normalize_ticker_query(std::string_view text) {
  // Trim: find the bytes of the first and last characters that are not
  // white space.
  std::size_t begin = text.size(), end = 0;
  each_char(text, [&, pos = std::size_t{0}](const Decoded& d, std::string_view bytes) mutable {
    if (!d.cp || !is_space(*d.cp)) {
      begin = std::min(begin, pos);
      end = pos + bytes.size();
    }
    pos += bytes.size();
  });
  if (begin >= end) return {};
  std::string lowered;
  lowered.reserve(end - begin);
  each_char(text.substr(begin, end - begin), [&](const Decoded& d, std::string_view bytes) {
    if (!d.cp) {
      lowered.append(bytes);
    } else if (*d.cp == 0x130) {
      // İ lower-cases to i and a combining dot above.
      lowered.append("i\xCC\x87");
    } else {
      encode(lower(*d.cp), lowered);
    }
  });
  return latin_layout_text(lowered);
}
