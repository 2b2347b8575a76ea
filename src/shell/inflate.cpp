#include "shell/inflate.h"

#include "shell/text.h"

#include <zlib.h>

namespace {

constexpr std::size_t kMaxOutput = 64u << 20;  // a frame never inflates past the read limit
constexpr std::size_t kChunk = 32768;

// window_bits: 15 + 32 detects zlib and gzip headers, -15 is raw deflate.
bool inflate_with(std::string_view in, int window_bits, std::string& out) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    std::size_t at = out.size();
    if (at + kChunk > kMaxOutput) {
      rc = Z_BUF_ERROR;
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
  return rc == Z_STREAM_END;
}

}  // namespace

bool inflate_frame_into(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return false;
  bool ok = inflate_with(bytes, 15 + 32, out) || inflate_with(bytes, -15, out);
  if (!ok || !is_valid_utf8(out)) {
    out.clear();
    return false;
  }
  return true;
}

std::optional<std::string> inflate_frame(std::string_view bytes) {
  std::string out;
  if (!inflate_frame_into(bytes, out)) return std::nullopt;
  return out;
}
