// The low-level SHA-256/512 functions are deprecated in OpenSSL 3 in favour
// of EVP, whose context copies allocate on every message (a provider context
// duplicated three times per HMAC): the plain state structs copy with
// memcpy and run the same assembly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "shell/keyed_mac.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>

namespace {

static_assert(2 * sizeof(SHA256_CTX) <= 448 && 2 * sizeof(SHA512_CTX) <= 448);

template <class Ctx>
struct Ops;

template <>
struct Ops<SHA256_CTX> {
  static constexpr std::size_t kBlock = 64;
  static void init(SHA256_CTX* c, MacHash) { SHA256_Init(c); }
  static void update(SHA256_CTX* c, const void* p, std::size_t n) { SHA256_Update(c, p, n); }
  static void final(SHA256_CTX* c, unsigned char* out) { SHA256_Final(out, c); }
  static std::size_t size(MacHash) { return 32; }
};

template <>
struct Ops<SHA512_CTX> {
  static constexpr std::size_t kBlock = 128;
  static void init(SHA512_CTX* c, MacHash h) { h == MacHash::sha384 ? SHA384_Init(c) : SHA512_Init(c); }
  static void update(SHA512_CTX* c, const void* p, std::size_t n) { SHA512_Update(c, p, n); }
  // SHA384_Final writes the first 48 bytes of the same state.
  static void final(SHA512_CTX* c, unsigned char* out) { SHA512_Final(out, c); }
  static std::size_t size(MacHash h) { return h == MacHash::sha384 ? 48 : 64; }
};

template <class Ctx>
void absorb_key(unsigned char* state, MacHash hash, std::string_view key) {
  using O = Ops<Ctx>;
  unsigned char block[O::kBlock] = {};
  // A key longer than a block is replaced by its digest, as HMAC says.
  if (key.size() > O::kBlock) {
    Ctx c;
    O::init(&c, hash);
    O::update(&c, key.data(), key.size());
    unsigned char d[64];
    O::final(&c, d);
    std::memcpy(block, d, O::size(hash));
    OPENSSL_cleanse(d, sizeof d);
    OPENSSL_cleanse(&c, sizeof c);
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  Ctx* inner = reinterpret_cast<Ctx*>(state);
  Ctx* outer = inner + 1;
  unsigned char pad[O::kBlock];
  for (std::size_t i = 0; i < O::kBlock; ++i) pad[i] = block[i] ^ 0x36;
  O::init(inner, hash);
  O::update(inner, pad, sizeof pad);
  for (std::size_t i = 0; i < O::kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  O::init(outer, hash);
  O::update(outer, pad, sizeof pad);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(block, sizeof block);
}

template <class Ctx>
void sign_with(const unsigned char* state, MacHash hash, std::string_view first, std::string_view second,
               unsigned char* out) {
  using O = Ops<Ctx>;
  const Ctx* keyed = reinterpret_cast<const Ctx*>(state);
  Ctx c = keyed[0];
  if (!first.empty()) O::update(&c, first.data(), first.size());
  if (!second.empty()) O::update(&c, second.data(), second.size());
  unsigned char inner[64];
  O::final(&c, inner);
  c = keyed[1];
  O::update(&c, inner, O::size(hash));
  unsigned char full[64];
  O::final(&c, full);
  std::memcpy(out, full, O::size(hash));
}

}  // namespace

KeyedMac::KeyedMac(const KeyedMac& other) : hash_(other.hash_), ready_(other.ready_) {
  std::memcpy(state_, other.state_, sizeof state_);
}

KeyedMac& KeyedMac::operator=(const KeyedMac& other) {
  if (this != &other) {
    std::memcpy(state_, other.state_, sizeof state_);
    hash_ = other.hash_;
    ready_ = other.ready_;
  }
  return *this;
}

bool KeyedMac::set_key(MacHash hash, std::string_view key) {
  wipe();
  hash_ = hash;
  // OpenSSL's HMAC takes the key length as an int: the signers have always
  // refused a longer key, and still do.
  if (key.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (hash == MacHash::sha256) {
    absorb_key<SHA256_CTX>(state_, hash, key);
  } else {
    absorb_key<SHA512_CTX>(state_, hash, key);
  }
  ready_ = true;
  return true;
}

void KeyedMac::wipe() {
  OPENSSL_cleanse(state_, sizeof state_);
  ready_ = false;
}

void KeyedMac::sign(std::string_view message, unsigned char* out) const { sign(message, {}, out); }

void KeyedMac::sign(std::string_view first, std::string_view second, unsigned char* out) const {
  if (hash_ == MacHash::sha256) {
    sign_with<SHA256_CTX>(state_, hash_, first, second, out);
  } else {
    sign_with<SHA512_CTX>(state_, hash_, first, second, out);
  }
}
