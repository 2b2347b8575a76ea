// DejaVu Sans, built into the program (see embed_font.cmake): the window never
// reads the user's system fonts, and ImGui's own font has no Cyrillic.
#pragma once

#include <cstddef>

extern const unsigned char kDejaVuSans[];
extern const std::size_t kDejaVuSansSize;
