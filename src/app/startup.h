// The start-up steps shared by the window and the console modes.
#pragma once

#include "keys/connection.h"
#include "keys/credentials.h"
#include "net/proxy.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {
class CredentialStore;
}

struct Startup {
  std::optional<std::filesystem::path> settings;  // none: nothing is read or written
};

// Finds the settings folder (moving the folder of the old name when only it
// exists), reads language.txt, installs the crash hook and removes what
// killed writes left; a file-size limit fails writes instead of ending the
// process.
Startup start_process();

// connections.json and proxies.json, read once at start for every step
// below and for the screen.
struct StartupFiles {
  std::vector<Connection> connections;
  std::vector<ProxySetting> proxies;
};
StartupFiles read_startup_files();

// Installs the proxy registry from the proxies and the connections that
// switch a proxy on. The vault is still closed, so proxies that need a
// password get it only after the unlock re-applies them.
void install_startup_proxies(const StartupFiles& files);

// The key-vault step of the window's start-up (after the crash report, before
// the automatic connections): which master-password window opens, if any.
// A locked vault asks to unlock; with no vault, old credential-store entries
// of the connections and proxies ask to set a password so they can be moved.
StartupVaultWindow startup_vault_step(platform::CredentialStore& old_store, const StartupFiles& files);
