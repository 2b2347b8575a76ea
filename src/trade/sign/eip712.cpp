/*
 * Builds 32-byte big-endian words from plain values, hashes them with Keccak-256 and signs the
 * result with secp256k1. The word functions feed hash_words, which gives both struct hashes and
 * domain separators; typed_data_digest joins one of each, and sign_digest signs what comes out.
 * wallet_key_from_bytes checks the private key and derives its address beforehand, so signing can
 * rely on a valid key. Those two share the context from signing_context, and the type hashes are
 * computed on first use and kept.
 */
#include "trade/sign/eip712.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>

namespace {

// One context for the process: creating one costs far more than a signature.
// It is randomised once (side-channel blinding only: signatures stay the
// deterministic RFC 6979 ones) and then only read, which libsecp256k1 allows
// from any number of threads.
const secp256k1_context* signing_context() {
  static const secp256k1_context* const ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Without a seed, or should blinding fail, the context stays unblinded
    // but correct.
    unsigned char seed[32];
    if (RAND_bytes(seed, sizeof seed) == 1) {
      const int blinded = secp256k1_context_randomize(c, seed);
      (void)blinded;
    }
    // Runs whether or not the seed was filled; unlike a plain memset on a dying buffer, this call
    // is not optimised away.
    OPENSSL_cleanse(seed, sizeof seed);
    return c;
  }();
  return ctx;
}

// Writes bytes 24 to 31 only, so the caller must hand in a zeroed word. For v = 0x0102, w[31] gets
// 0x02, w[30] gets 0x01 and the other six get 0.
void put_be64(Digest32& w, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<unsigned char>(v >> (8 * i));
}

const Digest32& domain_type_hash() {
  static const Digest32 h = keccak256("EIP712Domain(string name,string version,uint256 chainId)");
  return h;
}

const Digest32& domain_with_contract_type_hash() {
  static const Digest32 h =
      keccak256("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
  return h;
}

}  // namespace

Digest32 uint_word(std::uint64_t value) {
  Digest32 w{};
  put_be64(w, value);
  return w;
}

Digest32 bool_word(bool value) {
  Digest32 w{};
  w[31] = value ? 1 : 0;
  return w;
}

Digest32 int256_word(__int128 value) {
  Digest32 w;
  // The fill supplies the upper 16 bytes as the sign extension, and the loop then overwrites the
  // lower 16. For -2 that leaves 31 bytes of 0xff and a last byte of 0xfe.
  w.fill(value < 0 ? 0xff : 0x00);
  const auto u = static_cast<unsigned __int128>(value);
  for (int i = 0; i < 16; ++i) w[31 - i] = static_cast<unsigned char>(u >> (8 * i));
  return w;
}

// The clamp comes before the cast, since -1 cast to unsigned would go into the word as 2^64 - 1.
Digest32 expiration_word(std::int64_t value) { return uint_word(value < 1 ? 0 : static_cast<std::uint64_t>(value)); }

Digest32 address_word(const std::array<unsigned char, 20>& address) {
  Digest32 w{};
  std::memcpy(w.data() + 12, address.data(), address.size());
  return w;
}

Digest32 hash_words(std::initializer_list<const Digest32*> words) {
  Keccak256 h;
  // No lengths or separators go in between, so the order of the pointers alone ties each word to
  // its member.
  for (const Digest32* w : words) h.update(*w);
  return h.finish();
}

Digest32 domain_separator(std::string_view name, std::string_view version, std::uint64_t chain_id) {
  const Digest32 n = string_word(name), v = string_word(version), c = uint_word(chain_id);
  return hash_words({&domain_type_hash(), &n, &v, &c});
}

Digest32 domain_separator(std::string_view name, std::string_view version, std::uint64_t chain_id,
                          const std::array<unsigned char, 20>& verifying_contract) {
  const Digest32 n = string_word(name), v = string_word(version), c = uint_word(chain_id),
                 a = address_word(verifying_contract);
  return hash_words({&domain_with_contract_type_hash(), &n, &v, &c, &a});
}

Digest32 typed_data_digest(const Digest32& domain_separator, const Digest32& struct_hash) {
  static constexpr unsigned char kPrefix[2] = {0x19, 0x01};
  Keccak256 h;
  h.update(kPrefix, sizeof kPrefix);
  h.update(domain_separator);
  h.update(struct_hash);
  return h.finish();
}

std::optional<WalletKey> wallet_key_from_bytes(const std::array<unsigned char, 32>& bytes) {
  const secp256k1_context* ctx = signing_context();
  if (secp256k1_ec_seckey_verify(ctx, bytes.data()) != 1) return std::nullopt;
  secp256k1_pubkey pub;
  if (secp256k1_ec_pubkey_create(ctx, &pub, bytes.data()) != 1) return std::nullopt;
  unsigned char point[65];
  std::size_t len = sizeof point;
  secp256k1_ec_pubkey_serialize(ctx, point, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  std::array<unsigned char, 64> xy;
  std::memcpy(xy.data(), point + 1, xy.size());  // without the 0x04 tag
  const Digest32 h = keccak256(xy.data(), xy.size());
  std::array<unsigned char, 20> address;
  std::memcpy(address.data(), h.data() + 12, address.size());
  return WalletKey(bytes, xy, address);
}

RecoverableSignature sign_digest(const WalletKey& key, const Digest32& digest) {
  const secp256k1_context* ctx = signing_context();
  secp256k1_ecdsa_recoverable_signature sig;
  // The default nonce function is RFC 6979; no extra data keeps it
  // deterministic. It already normalises s to the lower half and flips the
  // recovery id to match. It cannot fail for a verified key.
  secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), key.bytes().data(), nullptr, nullptr);
  unsigned char compact[64];
  RecoverableSignature out{};
  // The compact form is r in bytes 0..31 and s in 32..63; the recovery id comes out apart from it,
  // through the pointer.
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact, &out.recovery_id, &sig);
  std::memcpy(out.r.data(), compact, 32);
  std::memcpy(out.s.data(), compact + 32, 32);
  return out;
}

std::string signer_address(const WalletKey& key) { return std::string(key.address_text()); }

void word_hex_to(const std::array<unsigned char, 32>& word, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out[0] = '0';
  out[1] = 'x';
  for (std::size_t i = 0; i < word.size(); ++i) {
    out[2 + 2 * i] = kDigits[word[i] >> 4];
    out[3 + 2 * i] = kDigits[word[i] & 0xf];
  }
}

std::string word_hex(const std::array<unsigned char, 32>& word) {
  // Two characters of prefix and two for each of 32 bytes make 66, exactly what word_hex_to fills;
  // it writes no terminating null.
  std::string out(66, '0');
  word_hex_to(word, out.data());
  return out;
}
