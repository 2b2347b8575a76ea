// A release key of the tests' own (a fixed seed, so failures reproduce) and
// what a release server would publish with it: signed ELF stand-ins and the
// version reply that offers them. No private key of a real release exists
// anywhere in the repository.
#pragma once

#include "services/update_install.h"
#include "shell/codec.h"

#include <boost/json.hpp>
#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace release_test {

class TestKey {
 public:
  TestKey() {
    if (sodium_init() < 0) return;  // every signature then fails, and the tests say so
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(0x40 + i);
    crypto_sign_seed_keypair(pk_.data(), sk_.data(), seed.data());
  }
  std::string public_hex() const { return to_hex(std::string_view(reinterpret_cast<const char*>(pk_.data()), pk_.size())); }
  // The hex signature of any text.
  std::string sign_text(std::string_view text) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         sk_.data());
    return to_hex(std::string_view(reinterpret_cast<const char*>(sig.data()), sig.size()));
  }
  // sig2 of a release file as the release tooling makes it.
  std::string sign_release(std::string_view bytes, std::string_view latest, std::string_view platform = "linux") const {
    return sign_text(release_signed_text(platform, latest, sha256_hex(bytes)));
  }

  static std::string sha256_hex(std::string_view bytes) { return to_hex(digest_bytes(sha256(bytes))); }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
};

// An ELF stand-in: the magic, then `tail`.
inline std::string elf(std::string_view tail) { return std::string("\x7F" "ELF", 4) + std::string(tail); }

// The version reply offering `bytes` under `latest` at `url`.
inline std::string offer_reply(const TestKey& key, std::string_view latest, std::string_view url, std::string_view bytes,
                               bool required = false) {
  boost::json::object release{{"url", url}, {"sha256", TestKey::sha256_hex(bytes)},
                              {"sig2", key.sign_release(bytes, latest)}};
  boost::json::object reply{{"latest", latest}, {"notes", "fixes"}, {"required", required}, {"linux", release}};
  return boost::json::serialize(reply);
}

}  // namespace release_test
