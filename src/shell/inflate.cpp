#include "shell/inflate.h"

#include "shell/text.h"

#include <zlib.h>

namespace {

constexpr std::size_t kMaxOutput = 64u << 20;  // a frame never inflates past the read limit
constexpr std::size_t kChunk = 32768;

enum class Outcome { done, failed, too_big };

// window_bits: 15 + 32 detects zlib and gzip headers, -15 is raw deflate.
Outcome inflate_with(std::string_view in, int window_bits, std::string& out) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) return Outcome::failed;
  bool too_big = false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    std::size_t at = out.size();
    if (at + kChunk > kMaxOutput) {
      too_big = true;
      break;
    }
    out.resize(at + kChunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = static_cast<uInt>(kChunk);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(at + (kChunk - z.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;
    // Input used up without the end marker: a frame cut short.
    if (z.avail_in == 0 && z.avail_out != 0) {
      rc = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  if (rc == Z_STREAM_END) return Outcome::done;
  return too_big ? Outcome::too_big : Outcome::failed;
}

}  // namespace

InflateResult inflate_frame_checked(std::string_view bytes, std::string& out) {
  out.clear();
  if (bytes.empty()) return InflateResult::not_compressed;
  Outcome o = inflate_with(bytes, 15 + 32, out);
  if (o == Outcome::failed) o = inflate_with(bytes, -15, out);
  if (o == Outcome::too_big) {
    out.clear();
    return InflateResult::too_big;
  }
  if (o != Outcome::done || !is_valid_utf8(out)) {
    out.clear();
    return InflateResult::not_compressed;
  }
  return InflateResult::text;
}

bool inflate_frame_into(std::string_view bytes, std::string& out) {
  return inflate_frame_checked(bytes, out) == InflateResult::text;
}

std::optional<std::string> inflate_frame(std::string_view bytes) {
  std::string out;
  if (!inflate_frame_into(bytes, out)) return std::nullopt;
  return out;
}
