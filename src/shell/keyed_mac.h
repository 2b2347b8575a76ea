// An HMAC whose key is absorbed once: the inner and outer hash states after
// the padded key, copied for each message. A venue session keys one with its
// secret when it is made, so a request hashes only its own text: no key pads
// derived again, no context built or freed, nothing allocated.
//
// Threads: sign() only reads the key state, so the tasks of one session may
// share one KeyedMac. The state is as secret as the key: it is wiped when the
// object ends or is keyed again.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

enum class MacHash : unsigned char { sha256, sha384, sha512 };

class KeyedMac {
 public:
  KeyedMac() = default;  // not keyed: ready() is false
  KeyedMac(MacHash hash, std::string_view key) { set_key(hash, key); }
  KeyedMac(const KeyedMac& other);
  KeyedMac& operator=(const KeyedMac& other);
  ~KeyedMac() { wipe(); }

  // Absorbs the key; false (and not keyed) for a key the library's HMAC
  // refuses, one longer than INT_MAX bytes.
  bool set_key(MacHash hash, std::string_view key);
  void wipe();

  bool ready() const { return ready_; }
  MacHash hash() const { return hash_; }
  // The MAC's length in bytes: 32, 48 or 64.
  std::size_t size() const { return hash_ == MacHash::sha256 ? 32 : hash_ == MacHash::sha384 ? 48 : 64; }

  // The MAC of `message` into out[0, size()). The object must be ready.
  void sign(std::string_view message, unsigned char* out) const;
  // The same MAC of two texts one after the other, as if joined.
  void sign(std::string_view first, std::string_view second, unsigned char* out) const;

  // sign() into an array of the hash's length; none when the object is not
  // ready or is keyed for another hash.
  template <std::size_t N>
  std::optional<std::array<unsigned char, N>> mac(std::string_view message) const {
    if (!ready_ || size() != N) return std::nullopt;
    std::array<unsigned char, N> out;
    sign(message, out.data());
    return out;
  }

 private:
  // Two SHA-512 states (SHA-384 uses the same) or two SHA-256 states; the
  // layout is OpenSSL's, checked in the source.
  alignas(16) unsigned char state_[448];
  MacHash hash_ = MacHash::sha256;
  bool ready_ = false;
};
