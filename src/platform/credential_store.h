// The operating system's credential store, where earlier versions of the
// terminal kept its secrets. The terminal now keeps them in its own encrypted
// vault: it reads the old entries once, moves them over and deletes them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Every entry belongs to this service.
inline constexpr std::string_view kCredentialService = "Vantrel Terminal";

// The generic credential's target name: "<name>.Vantrel Terminal".
std::string credential_target_name(std::string_view name);

// One generic credential per secret: service "Vantrel Terminal", user name the
// secret name, target name as above. Values are UTF-8 text here; the Windows
// store holds them as UTF-16LE and its layer converts. A store that is not
// there (no desktop session, no Secret Service) acts as an empty store, and
// none of its errors ever carries a stored value.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored value, possibly empty; none when there is no entry, it cannot
  // be read, or the store is unavailable.
  virtual std::optional<std::string> read(std::string_view name) = 0;
  // Creates or replaces the entry; false when the store refused or is absent.
  virtual bool write(std::string_view name, std::string_view value) = 0;
  // Deletes the entry; every error, a missing entry included, is ignored.
  virtual void remove(std::string_view name) = 0;
};

// The desktop session's Secret Service (GNOME Keyring, KWallet, KeePassXC)
// through libsecret, which is loaded at the first call. Without libsecret or a
// session bus it is an empty store that refuses writes. The calls block until
// the service answers; call them off the hot paths. Thread-safe.
CredentialStore& system_credential_store();

// An in-memory store for tests; it counts the calls that change it, so a test
// can tell that a flow left the store alone. Thread-safe.
class FakeCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view name) override;
  bool write(std::string_view name, std::string_view value) override;
  void remove(std::string_view name) override;

  // Later writes are refused, as a locked keyring would.
  void refuse_writes(bool on);
  std::map<std::string, std::string, std::less<>> entries() const;
  int changes() const;  // successful writes plus removes, missing entries too

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool refuse_writes_ = false;
  int changes_ = 0;
};

}  // namespace platform
