/*
 * Stores the key, its public point and its address, spells the address as text once at
 * construction, and overwrites the private bytes on destruction.
 */
#include "trade/sign/wallet_key.h"

#include <openssl/crypto.h>

WalletKey::WalletKey(const std::array<unsigned char, 32>& bytes, const std::array<unsigned char, 64>& public_xy,
                     const std::array<unsigned char, 20>& address)
    : bytes_(bytes), public_xy_(public_xy), address_(address) {
  static constexpr char kDigits[] = "0123456789abcdef";
  address_text_[0] = '0';
  address_text_[1] = 'x';
  for (std::size_t i = 0; i < address_.size(); ++i) {
    // High nibble first: a first byte 0xab puts 'a' at index 2 and 'b' at index 3.
    address_text_[2 + 2 * i] = kDigits[address_[i] >> 4];
    address_text_[3 + 2 * i] = kDigits[address_[i] & 0xf];
  }
}

// OPENSSL_cleanse, not a loop the optimiser may drop as a dead store.
WalletKey::~WalletKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
