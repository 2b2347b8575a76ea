// The secp256k1 key of a wallet-signed venue (Hyperliquid, GRVT, edgeX): 32
// bytes that libsecp256k1 accepts as a private key, wiped when dropped,
// together with its public point and address, worked out once when the key is
// read (wallet_key_from_bytes in trade/sign/eip712.h), since every GRVT and
// edgeX signature carries the address.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class WalletKey {
 public:
  // `public_xy`: X and Y of the public point, 32 bytes big-endian each;
  // `address`: the last 20 bytes of Keccak-256 of them. The caller vouches
  // that they belong to `bytes`.
  WalletKey(const std::array<unsigned char, 32>& bytes, const std::array<unsigned char, 64>& public_xy,
            const std::array<unsigned char, 20>& address);
  WalletKey(const WalletKey&) = default;
  WalletKey& operator=(const WalletKey&) = default;
  ~WalletKey();

  const std::array<unsigned char, 32>& bytes() const { return bytes_; }
  const std::array<unsigned char, 64>& public_xy() const { return public_xy_; }
  const std::array<unsigned char, 20>& address() const { return address_; }
  // "0x" + 40 lower-case hex digits.
  std::string_view address_text() const { return {address_text_.data(), address_text_.size()}; }

 private:
  std::array<unsigned char, 32> bytes_;
  std::array<unsigned char, 64> public_xy_;
  std::array<unsigned char, 20> address_;
  std::array<char, 42> address_text_;
};
