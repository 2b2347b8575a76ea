#include "keys/vault.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/settings.h"

#include <boost/json.hpp>
#include <sodium.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace json = boost::json;

namespace {

constexpr std::string_view kPasswordTooShort = "мастер-пароль — не короче 10 символов";
constexpr std::string_view kAlreadySet = "мастер-пароль уже задан";
constexpr std::string_view kNoSettingsDir = "нет папки настроек";
constexpr std::string_view kDamaged = "файл ключей повреждён";
constexpr std::string_view kWrongPassword = "неверный мастер-пароль";
constexpr std::string_view kNotOpen = "файл ключей не открыт";
constexpr std::string_view kCurrentWrong = "текущий мастер-пароль неверный";
constexpr std::string_view kEncryptFailed = "не удалось зашифровать ключи";
constexpr std::string_view kSetFirst = "сначала задай мастер-пароль";
constexpr std::string_view kEnterFirst = "сначала введи мастер-пароль";

constexpr std::size_t kMinPasswordChars = 10;
constexpr std::size_t kSaltBytes = crypto_pwhash_argon2id_SALTBYTES;  // 16
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // 24
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;  // 16

static_assert(kSaltBytes == 16 && kNonceBytes == 24 && VaultKey::size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

Error message(std::string_view ru) { return Error{std::string(tr(ru))}; }

// libsodium picks its fastest code paths here and opens the random source; a
// random source that cannot be had is fatal, as a vault without fresh nonces
// would be unsafe.
void init_sodium() {
  static const int ok = sodium_init();
  if (ok < 0) std::abort();
}

// The open vault holds the secrets in the clear for the rest of the process:
// keep them out of core dumps (and out of reach of ptrace by other processes
// of the same user). Done once, at the first open.
void keep_secrets_out_of_core_dumps() {
  static const int done = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  (void)done;
}

// Zeroes the whole buffer, the slack past the end too (an earlier, longer
// value may still lie there), and leaves the text empty. resize() reaches the
// slack without reallocating.
void wipe(std::string& s) {
  s.resize(s.capacity());
  sodium_memzero(s.data(), s.size());
  s.clear();
}

// Replaces a secret in its own buffer, the old bytes wiped first: assigning a
// new std::string would hand the old buffer to the temporary, which frees it
// unwiped. A value that does not fit gets a new buffer; the old one is freed
// already wiped.
void overwrite(std::string& s, std::string_view value) {
  wipe(s);
  s.assign(value);
}

// A buffer that held plaintext is overwritten before its memory is given back.
struct WipedText {
  std::string text;
  WipedText() = default;
  WipedText(const WipedText&) = delete;
  ~WipedText() { wipe(text); }
};

using Secrets = std::map<std::string, std::string, std::less<>>;

void wipe(Secrets& secrets) {
  for (auto& [name, value] : secrets) wipe(value);
}

// Erases one entry. A short value lives inside the map node itself (the
// small-string buffer), so it is wiped before the node goes back to the heap.
void erase_wiped(Secrets& secrets, Secrets::iterator it) {
  wipe(it->second);
  secrets.erase(it);
}

// Boost.JSON's memory for a parse of the decrypted text: every block is
// zeroed before it is freed, the object's table (short strings are kept
// inline there) and each string's buffer alike.
class WipingResource final : public json::memory_resource {
  static constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

  void* do_allocate(std::size_t n, std::size_t align) override {
    return align <= kPlain ? ::operator new(n) : ::operator new(n, std::align_val_t(align));
  }
  void do_deallocate(void* p, std::size_t n, std::size_t align) override {
    sodium_memzero(p, n);
    if (align <= kPlain) {
      ::operator delete(p, n);
    } else {
      ::operator delete(p, n, std::align_val_t(align));
    }
  }
  bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }
};

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);  // aborts the process if the source fails
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Standard alphabet with canonical "=" padding only: missing or extra padding,
// any other character and non-zero trailing bits are refused.
std::optional<std::string> base64_strict(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(n);
  return out;
}

// A member that must be a string of valid base64.
std::optional<std::string> base64_member(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return base64_strict(std::string_view(v->get_string()));
}

// "m" and "t": a non-negative integer is taken, anything else gives the
// default. Values above `max` are refused (none), before any work is done.
std::optional<std::uint32_t> cost_member(const json::object& o, std::string_view key, std::uint32_t fallback,
                                         std::uint64_t max) {
  const json::value* v = o.if_contains(key);
  if (!v) return fallback;
  std::uint64_t n = 0;
  if (const std::int64_t* i = v->if_int64(); i && *i >= 0) {
    n = static_cast<std::uint64_t>(*i);
  } else if (const std::uint64_t* u = v->if_uint64()) {
    n = *u;
  } else {
    return fallback;
  }
  if (n > max) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// The compact, sorted plaintext. The buffer is sized up front so no copy of a
// secret is left behind in a buffer that grew.
void write_secrets(std::string& out, const Secrets& secrets) {
  std::size_t worst = 2;
  for (const auto& [name, value] : secrets) worst += 6 * (name.size() + value.size()) + 6;
  out.clear();
  out.reserve(worst);
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : secrets) {  // std::map orders by the bytes of the name
    if (!first) out.push_back(',');
    first = false;
    write_json_string(out, name);
    out.push_back(':');
    write_json_string(out, value);
  }
  out.push_back('}');
}

std::optional<Secrets> read_secrets(std::string_view plaintext) {
  // The parser's scratch (its stack buffer, then the resource) and the value
  // both hold the secrets: every byte of them is zeroed before it is let go.
  WipingResource memory;
  json::storage_ptr sp(&memory);  // not owning: `memory` outlives the parser and the value
  unsigned char scratch[1024];
  struct WipeScratch {
    unsigned char* p;
    std::size_t n;
    ~WipeScratch() { sodium_memzero(p, n); }
  } wipe_scratch{scratch, sizeof scratch};

  json::parser parser(sp, {}, scratch, sizeof scratch);
  parser.reset(sp);
  json::error_code ec;
  parser.write(plaintext.data(), plaintext.size(), ec);
  if (ec) return std::nullopt;
  json::value v = parser.release();
  const json::object* o = v.if_object();
  if (!o) return std::nullopt;
  Secrets out;
  for (const json::key_value_pair& kv : *o) {
    const json::string* s = kv.value().if_string();
    if (!s) {
      wipe(out);
      return std::nullopt;
    }
    // Filled in place: a temporary std::string would leave a short secret's
    // bytes in its own buffer.
    overwrite(out[std::string(kv.key())], std::string_view(*s));
  }
  return out;
}

}  // namespace

VaultKey::~VaultKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool VaultKey::same_as(const VaultKey& other) const {
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;  // continuation bytes belong to the character before
  }
  return n;
}

Result<VaultKey> derive_vault_key(std::string_view password, std::string_view salt, std::uint32_t m_cost,
                                  std::uint32_t t_cost) {
  init_sodium();
  if (m_cost < 8) return Error{"memory cost is too small"};
  if (t_cost == 0) return Error{"time cost is too small"};
  if (salt.size() != kSaltBytes) return Error{"salt must be 16 bytes"};
  VaultKey key;
  // libsodium's Argon2id is RFC 9106 version 0x13 with parallelism 1; it
  // takes the memory in bytes.
  errno = 0;
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(),
                    reinterpret_cast<const unsigned char*>(salt.data()), t_cost,
                    static_cast<std::size_t>(m_cost) * 1024u, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    int err = errno;
    return Error{std::string("argon2id: ") + (err ? std::strerror(err) : "failed")};
  }
  return key;
}

struct KeyVault::Open {
  std::string salt;
  VaultKey key;
  Secrets secrets;
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;

  Open() = default;
  Open(const Open&) = default;
  ~Open() { wipe(secrets); }
};

KeyVault::KeyVault(std::optional<std::filesystem::path> file, KdfCost new_cost)
    : file_(std::move(file)), new_cost_(new_cost) {
  init_sodium();
}

KeyVault::~KeyVault() = default;

Result<> KeyVault::save(const Open& v) const {
  if (!file_) return message(kNoSettingsDir);
  std::string nonce = random_bytes(kNonceBytes);

  WipedText plain;
  write_secrets(plain.text, v.secrets);

  std::string sealed(plain.text.size() + kTagBytes, '\0');
  unsigned long long sealed_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          reinterpret_cast<unsigned char*>(sealed.data()), &sealed_len,
          reinterpret_cast<const unsigned char*>(plain.text.data()), plain.text.size(), nullptr, 0, nullptr,
          reinterpret_cast<const unsigned char*>(nonce.data()), v.key.data()) != 0) {
    return message(kEncryptFailed);
  }
  sealed.resize(static_cast<std::size_t>(sealed_len));

  json::object file;
  file["data"] = base64(sealed);
  file["kdf"] = "argon2id";
  file["m"] = v.m_cost;
  file["nonce"] = base64(nonce);
  file["p"] = 1;
  file["salt"] = base64(v.salt);
  file["t"] = v.t_cost;
  file["v"] = 1;

  std::error_code ec;
  std::filesystem::create_directories(file_->parent_path(), ec);  // normally the settings folder, already there
  // A fresh temporary file beside keys.vault, flushed, then renamed over it:
  // a crash mid-write leaves the old vault or the new one.
  if (Result<> w = write_file_whole(*file_, write_json(file)); !w.ok()) return Error{w.error()};
  return {};
}

VaultState KeyVault::state() const {
  {
    std::lock_guard lock(mu_);
    if (open_) return VaultState::unlocked;
  }
  if (!file_) return VaultState::none;
  std::error_code ec;
  return std::filesystem::exists(*file_, ec) && !ec ? VaultState::locked : VaultState::none;
}

std::optional<std::string> KeyVault::get(std::string_view name) const {
  std::lock_guard lock(mu_);
  if (!open_) return std::nullopt;
  auto it = open_->secrets.find(name);
  if (it == open_->secrets.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> KeyVault::names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  if (!open_) return out;
  out.reserve(open_->secrets.size());
  for (const auto& [name, value] : open_->secrets) out.push_back(name);
  return out;
}

Result<> KeyVault::set(std::string_view name, std::string_view value) {
  std::lock_guard lock(mu_);
  if (!open_) {
    std::error_code ec;
    bool exists = file_ && std::filesystem::exists(*file_, ec);
    return message(exists ? kEnterFirst : kSetFirst);
  }
  auto it = open_->secrets.find(name);
  if (it != open_->secrets.end() && it->second == value) return {};

  std::optional<std::string> previous;
  if (it != open_->secrets.end()) {
    previous = it->second;
    overwrite(it->second, value);
  } else {
    it = open_->secrets.try_emplace(std::string(name), value).first;
  }
  Result<> saved = save(*open_);
  if (!saved.ok()) {
    // Memory follows the file: a value that could not be written must not
    // reach the disk later with some other secret's write.
    if (previous) {
      overwrite(it->second, *previous);
    } else {
      erase_wiped(open_->secrets, it);
    }
  }
  if (previous) wipe(*previous);
  return saved;
}

Result<> KeyVault::remove(std::string_view name) {
  std::lock_guard lock(mu_);
  if (!open_) return {};
  auto it = open_->secrets.find(name);
  if (it == open_->secrets.end()) return {};
  // A copy, not a move: moving a short value leaves its bytes in the node.
  std::string value = it->second;
  erase_wiped(open_->secrets, it);
  Result<> saved = save(*open_);
  if (!saved.ok()) open_->secrets.try_emplace(std::string(name), value);
  wipe(value);
  return saved;
}

Result<> KeyVault::set_master_password(std::string_view password) {
  if (count_chars(password) < kMinPasswordChars) return message(kPasswordTooShort);
  if (state() != VaultState::none) return message(kAlreadySet);
  auto fresh = std::make_unique<Open>();
  fresh->salt = random_bytes(kSaltBytes);
  fresh->m_cost = new_cost_.m_cost;
  fresh->t_cost = new_cost_.t_cost;
  Result<VaultKey> key = derive_vault_key(password, fresh->salt, fresh->m_cost, fresh->t_cost);
  if (!key.ok()) return Error{key.error()};
  fresh->key = *key;
  if (Result<> saved = save(*fresh); !saved.ok()) return saved;
  keep_secrets_out_of_core_dumps();
  std::lock_guard lock(mu_);
  open_ = std::move(fresh);
  return {};
}

Result<> KeyVault::unlock(std::string_view password) {
  if (!file_) return message(kNoSettingsDir);
  Result<std::string> text = read_file(*file_);
  if (!text.ok()) return Error{text.error()};

  json::error_code ec;
  json::value doc = json::parse(*text, ec);
  if (ec) return message(kDamaged);
  static const json::object kNoMembers;
  const json::object& o = doc.is_object() ? doc.get_object() : kNoMembers;

  std::optional<std::string> salt = base64_member(o, "salt");
  if (!salt) return message(kDamaged);
  std::optional<std::string> nonce = base64_member(o, "nonce");
  if (!nonce) return message(kDamaged);
  std::optional<std::string> sealed = base64_member(o, "data");
  if (!sealed) return message(kDamaged);
  // Every salt this program writes is 16 bytes; libsodium's Argon2id takes no
  // other length, so another one can only be damage.
  if (nonce->size() != kNonceBytes || salt->size() != kSaltBytes) return message(kDamaged);

  // "v", "kdf" and "p" are not looked at: parallelism is always 1.
  std::optional<std::uint32_t> m_cost = cost_member(o, "m", 65536, kMaxVaultMemoryKiB);
  std::optional<std::uint32_t> t_cost = cost_member(o, "t", 3, kMaxVaultPasses);
  if (!m_cost || !t_cost) return message(kDamaged);

  Result<VaultKey> key = derive_vault_key(password, *salt, *m_cost, *t_cost);
  if (!key.ok()) return Error{key.error()};

  WipedText plain;
  if (sealed->size() < kTagBytes) return message(kWrongPassword);
  plain.text.resize(sealed->size() - kTagBytes);
  unsigned long long plain_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.text.data()), &plain_len, nullptr,
          reinterpret_cast<const unsigned char*>(sealed->data()), sealed->size(), nullptr, 0,
          reinterpret_cast<const unsigned char*>(nonce->data()), key->data()) != 0) {
    return message(kWrongPassword);  // a wrong password and a tampered file look the same
  }
  plain.text.resize(static_cast<std::size_t>(plain_len));
  std::optional<Secrets> secrets = read_secrets(plain.text);
  if (!secrets) return message(kDamaged);

  auto opened = std::make_unique<Open>();
  opened->salt = std::move(*salt);
  opened->key = *key;
  opened->secrets = std::move(*secrets);
  opened->m_cost = *m_cost;
  opened->t_cost = *t_cost;
  keep_secrets_out_of_core_dumps();
  std::lock_guard lock(mu_);
  open_ = std::move(opened);
  return {};
}

Result<> KeyVault::change_master_password(std::string_view old_password, std::string_view new_password) {
  if (count_chars(new_password) < kMinPasswordChars) return message(kPasswordTooShort);
  if (state() != VaultState::unlocked) {
    if (Result<> r = unlock(old_password); !r.ok()) return r;
  }
  // Held over both derivations and the write, so no secret stored meanwhile
  // is lost by the re-key.
  std::lock_guard lock(mu_);
  if (!open_) return message(kNotOpen);
  Result<VaultKey> old_key = derive_vault_key(old_password, open_->salt, open_->m_cost, open_->t_cost);
  if (!old_key.ok()) return Error{old_key.error()};
  if (!old_key->same_as(open_->key)) return message(kCurrentWrong);

  auto fresh = std::make_unique<Open>(*open_);
  fresh->salt = random_bytes(kSaltBytes);
  fresh->m_cost = new_cost_.m_cost;
  fresh->t_cost = new_cost_.t_cost;
  Result<VaultKey> new_key = derive_vault_key(new_password, fresh->salt, fresh->m_cost, fresh->t_cost);
  if (!new_key.ok()) return Error{new_key.error()};
  fresh->key = *new_key;
  // The rename is the write's last step: on failure file and memory stay as they were.
  if (Result<> saved = save(*fresh); !saved.ok()) return saved;
  open_ = std::move(fresh);
  return {};
}

Result<> KeyVault::delete_vault() {
  std::unique_ptr<Open> dropped;
  {
    std::lock_guard lock(mu_);
    dropped = std::move(open_);
  }
  dropped.reset();
  if (!file_) return {};
  std::error_code ec;
  std::filesystem::remove(*file_, ec);
  if (ec) return Error{file_->filename().string() + ": " + ec.message()};
  return {};
}

KeyVault& key_vault() {
  static KeyVault vault(vault_path());
  return vault;
}

std::optional<std::filesystem::path> vault_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / "keys.vault";
}

VaultState vault_state() { return key_vault().state(); }
std::optional<std::string> vault_get(std::string_view name) { return key_vault().get(name); }
Result<> vault_set(std::string_view name, std::string_view value) { return key_vault().set(name, value); }
Result<> vault_remove(std::string_view name) { return key_vault().remove(name); }
Result<> set_master_password(std::string_view password) { return key_vault().set_master_password(password); }
Result<> unlock_vault(std::string_view password) { return key_vault().unlock(password); }
Result<> change_master_password(std::string_view old_password, std::string_view new_password) {
  return key_vault().change_master_password(old_password, new_password);
}
Result<> delete_vault() { return key_vault().delete_vault(); }
