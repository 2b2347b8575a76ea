// Compressed frames as venues send them, for the tests of the code that
// inflates them: the text deflated in one go at the default level.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace test_support {

// window_bits as deflateInit2 takes them: a zlib header and trailer, a gzip
// one, or none (raw deflate).
inline constexpr int kZlibBits = 15;
inline constexpr int kGzipBits = 15 + 16;
inline constexpr int kRawDeflateBits = -15;

inline std::string deflate_with(std::string_view text, int window_bits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace test_support
