#include "platform/credential_store.h"

#include "platform/env.h"

// Only the types and prototypes: the library itself is opened at run time, so
// the program starts on a system without libsecret and simply finds no old
// entries there.
#include <libsecret/secret.h>

#include <dlfcn.h>

#include <filesystem>

namespace platform {
namespace {

// The library's own entry points, resolved once.
struct SecretApi {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free_password = nullptr;  // wipes before it frees
  decltype(&g_error_free) free_error = nullptr;
};

template <class F>
bool resolve(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(lib, name));
  return out != nullptr;
}

// Without a session bus address GDBus would try to autolaunch a bus
// (dbus-launch, which needs X11 and may hang a head-less machine). The old
// entries can only be in a running session's keyring, so no bus means none.
bool session_bus_present() {
  if (std::optional<std::string> addr = env("DBUS_SESSION_BUS_ADDRESS"); addr && !addr->empty()) return true;
  std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(*runtime) / "bus", ec);
}

const SecretApi* load_secret_api() {
  static const SecretApi* api = []() -> const SecretApi* {
    if (!session_bus_present()) return nullptr;
    void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static SecretApi a;
    // g_error_free comes from GLib, which libsecret brought in; dlsym on the
    // handle searches its dependencies too.
    if (!resolve(lib, "secret_password_lookup_sync", a.lookup) ||
        !resolve(lib, "secret_password_store_sync", a.store) ||
        !resolve(lib, "secret_password_clear_sync", a.clear) ||
        !resolve(lib, "secret_password_free", a.free_password) ||
        !resolve(lib, "g_error_free", a.free_error)) {
      return nullptr;  // the library stays loaded; it is never used
    }
    return &a;
  }();
  return api;
}

// Items are found by their attributes, whatever schema name the tool that
// made them used ("secret-tool store service 'Vantrel Terminal' username …").
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "org.vantrel.Terminal.Credential";
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view name) override {
    const SecretApi* api = load_secret_api();
    if (!api) return std::nullopt;
    std::string user(name);
    std::string service(kCredentialService);
    GError* error = nullptr;
    gchar* value = api->lookup(schema(), nullptr, &error, "service", service.c_str(), "username",
                               user.c_str(), static_cast<char*>(nullptr));
    // The error's text is dropped unread: every failure is "no value".
    if (error) api->free_error(error);
    if (!value) return std::nullopt;
    std::string out(value);
    api->free_password(value);
    return out;
  }

  bool write(std::string_view name, std::string_view value) override {
    const SecretApi* api = load_secret_api();
    if (!api) return false;
    std::string user(name);
    std::string service(kCredentialService);
    std::string label = credential_target_name(name);
    std::string secret(value);
    GError* error = nullptr;
    gboolean ok = api->store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                             &error, "service", service.c_str(), "username", user.c_str(),
                             static_cast<char*>(nullptr));
    if (error) api->free_error(error);
    return ok && !error;
  }

  void remove(std::string_view name) override {
    const SecretApi* api = load_secret_api();
    if (!api) return;
    std::string user(name);
    std::string service(kCredentialService);
    GError* error = nullptr;
    (void)api->clear(schema(), nullptr, &error, "service", service.c_str(), "username", user.c_str(),
                     static_cast<char*>(nullptr));
    if (error) api->free_error(error);
  }
};

}  // namespace

std::string credential_target_name(std::string_view name) {
  std::string t(name);
  t.push_back('.');
  t.append(kCredentialService);
  return t;
}

CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

std::optional<std::string> FakeCredentialStore::read(std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool FakeCredentialStore::write(std::string_view name, std::string_view value) {
  std::lock_guard lock(mu_);
  if (refuse_writes_) return false;
  entries_.insert_or_assign(std::string(name), std::string(value));
  ++changes_;
  return true;
}

void FakeCredentialStore::remove(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
  ++changes_;
}

void FakeCredentialStore::refuse_writes(bool on) {
  std::lock_guard lock(mu_);
  refuse_writes_ = on;
}

std::map<std::string, std::string, std::less<>> FakeCredentialStore::entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

int FakeCredentialStore::changes() const {
  std::lock_guard lock(mu_);
  return changes_;
}

}  // namespace platform
