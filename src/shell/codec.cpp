/*
 * Turns bytes into text and back (hex, base64) and computes digests and MACs over byte strings.
 * The encoders with an `out` parameter do the work by appending, and the versions returning a
 * string wrap them. The MAC functions build a KeyedMac for one call, so no key state is kept
 * between calls. The decoders and the MACs that return an optional give no value on failure
 * instead of a partial result.
 */
#include "shell/codec.h"

#include "shell/keyed_mac.h"

#include <openssl/evp.h>
#include <climits>
#include <openssl/sha.h>

namespace {
const char kHexDigits[] = "0123456789abcdef";
// The position of a character is its 6-bit value, so the offsets 26, 52, 62 and 63 in
// base64_decode must follow this order.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

void to_hex_to(std::string& out, const unsigned char* bytes, std::size_t n) {
  // Sized once and written by index: a signature's hex is made per request.
  const std::size_t from = out.size();
  out.resize(from + 2 * n);
  char* at = out.data() + from;
  for (std::size_t i = 0; i < n; ++i) {
    // The high half of the byte comes first: 0x4f is written as '4', then 'f'.
    at[2 * i] = kHexDigits[bytes[i] >> 4];
    at[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  to_hex_to(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

std::string base64_encode(std::string_view in) {
  std::string out;
  base64_encode_to(out, in);
  return out;
}

void base64_encode_to(std::string& out, std::string_view in) {
  // Sized once and written by index: a signature is encoded per request.
  std::size_t o = out.size();
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.resize(o + (in.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // Three bytes make one 24-bit number, read back as four 6-bit indexes: "Man" becomes "TWFu".
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out[o++] = kB64[v >> 18];
    out[o++] = kB64[(v >> 12) & 63];
    out[o++] = kB64[(v >> 6) & 63];
    out[o++] = kB64[v & 63];
  }
  std::size_t rest = in.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits and '=' fills their places: "M" gives "TQ==", "Ma"
    // gives "TWE=".
    std::uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out[o++] = kB64[v >> 18];
    out[o++] = kB64[(v >> 12) & 63];
    out[o++] = rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
}

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single character left over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return std::nullopt;
    // `acc` is never cleared: old bits shift out at the top, and the mask below picks the byte. At
    // most 12 bits are pending here, so 32 are plenty.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // The 2 or 4 bits left after the last whole byte are dropped unchecked, so "TQ" and "TR" both
  // decode to "M".
  return out;
}

// OpenSSL 3's one-shot HMAC() looks the algorithm up by name and builds and
// frees a context on every call: most of its time for a short signing text.
// A KeyedMac on the stack absorbs the key and hashes the message with the
// plain hash states, allocating nothing.
Digest32 hmac_sha256(std::string_view key, std::string_view message) {
  Digest32 d{};
  const KeyedMac mac(MacHash::sha256, key);
  if (mac.ready()) mac.sign(message, d.data());
  return d;
}

Digest32 sha256(std::string_view bytes) {
  Digest32 d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

namespace {

// N is the digest's length in bytes. Nothing here ties it to `hash`, so each caller must pair the
// two.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> hmac_with(MacHash hash, std::string_view key, std::string_view message) {
  const KeyedMac mac(hash, key);
  return mac.mac<N>(message);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Digest64 sha512(std::string_view bytes) {
  Digest64 d{};
  SHA512(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

Digest16 md5(std::string_view bytes) {
  Digest16 d{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_md5(), nullptr);
  return d;
}

std::optional<Digest32> hmac_sha256_checked(std::string_view key, std::string_view message) {
  return hmac_with<32>(MacHash::sha256, key, message);
}

std::optional<Digest48> hmac_sha384(std::string_view key, std::string_view message) {
  return hmac_with<48>(MacHash::sha384, key, message);
}

std::optional<Digest64> hmac_sha512(std::string_view key, std::string_view message) {
  return hmac_with<64>(MacHash::sha512, key, message);
}

std::optional<std::string> decode_hex(std::string_view text, bool allow_0x) {
  // The size test guards both index reads. A bare "0x" leaves nothing and decodes to an empty
  // string, not to none.
  if (allow_0x && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.resize(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    // Both digits are checked before they are combined, as -1 would spoil the byte.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>((hi << 4) | lo);
  }
  return out;
}

std::string to_base64url(std::string_view bytes) {
  // The bytes fb ff encode as "+/8=" and come out as "-_8". base64_decode refuses '-' and '_', so
  // it cannot read every result.
  std::string s = base64_encode(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return s;
}
