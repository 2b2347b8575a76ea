// Compressed binary frames of the venues that send them (gzip from HTX and
// BingX, zlib or raw deflate elsewhere) turned back into text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The decompressed text, or none when the bytes are not compressed data, the
// stream is damaged, the output is not valid UTF-8 or it would pass 64 MiB.
// The caller then treats the bytes as plain text.
std::optional<std::string> inflate_frame(std::string_view bytes);

// Same, into caller-owned `out` (cleared first; keeps its capacity).
bool inflate_frame_into(std::string_view bytes, std::string& out);

// The same with the reason told apart: a frame that would inflate past
// 64 MiB is a bomb, not plain text, and ends the connection that sent it.
enum class InflateResult { text, not_compressed, too_big };
InflateResult inflate_frame_checked(std::string_view bytes, std::string& out);
