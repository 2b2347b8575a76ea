// Folders and hand-made vault files for the key tests.
#pragma once

#include "keys/vault.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace keys_test {

namespace fs = std::filesystem;
namespace json = boost::json;

// Cheap Argon2id costs: the tests exercise the file format and the flows,
// the default costs have their own tests and the benchmark.
inline constexpr KdfCost kCheap{256, 1};

// Ten Cyrillic letters: 20 bytes, 10 characters.
inline const std::string kPassword = "пароль-ключ";      // 11 characters
inline const std::string kTenCyrillic = "абвгдеёжзи";    // exactly 10
inline const std::string kNineCyrillic = "абвгдеёжз";    // 9, 18 bytes

inline fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / ("keys_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A vault file made here with libsodium directly, not with the code under
// test: salt and nonce of the given sizes, the plaintext sealed under the key
// Argon2id gives for (password, salt, m, t).
struct HandMade {
  std::string password = kPassword;
  std::string plaintext = R"({"a":"1"})";
  std::uint32_t m = 256;
  std::uint32_t t = 1;
  std::size_t salt_bytes = 16;
  std::size_t nonce_bytes = 24;
};

inline json::object hand_made_vault(const HandMade& h) {
  std::string salt(h.salt_bytes, '\x11');
  std::string nonce(h.nonce_bytes, '\x22');
  std::string kdf_salt = salt;
  kdf_salt.resize(16, '\x11');  // Argon2id here always reads 16 bytes; other sizes never get this far
  unsigned char key[32];
  EXPECT_EQ(crypto_pwhash(key, sizeof key, h.password.data(), h.password.size(),
                          reinterpret_cast<const unsigned char*>(kdf_salt.data()), h.t, std::size_t{h.m} * 1024,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  std::string nonce24(24, '\x22');
  std::string sealed(h.plaintext.size() + 16, '\0');
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &n,
                                             reinterpret_cast<const unsigned char*>(h.plaintext.data()),
                                             h.plaintext.size(), nullptr, 0, nullptr,
                                             reinterpret_cast<const unsigned char*>(nonce24.data()), key);
  json::object o;
  o["data"] = b64(sealed);
  o["kdf"] = "argon2id";
  o["m"] = h.m;
  o["nonce"] = b64(nonce);
  o["p"] = 1;
  o["salt"] = b64(salt);
  o["t"] = h.t;
  o["v"] = 1;
  return o;
}

}  // namespace keys_test
