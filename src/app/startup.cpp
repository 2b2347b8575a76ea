#include "app/startup.h"

#include "keys/connection.h"
#include "net/proxy.h"
#include "platform/credential_store.h"
#include "platform/env.h"
#include "shell/crash.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/settings.h"

Startup start_process() {
  platform::set_thread_name("main");
  ignore_file_size_signal();
  Startup s;
  s.settings = settings_dir();
  if (s.settings) {
    read_language(*s.settings);
    install_crash_handler(*s.settings);
    // Before anything of this process writes: a temporary file now is a
    // killed write's leftover.
    (void)remove_killed_writes(*s.settings);
  }
  return s;
}

StartupFiles read_startup_files() { return StartupFiles{load_connections(), load_proxies()}; }

void install_startup_proxies(const StartupFiles& files) {
  std::vector<ProxyRoute> routes;
  for (const Connection& c : files.connections) routes.push_back(ProxyRoute{c.exchange, c.proxy_on, c.proxy});
  install_proxy_registry(build_proxy_map(routes, files.proxies));
}

StartupVaultWindow startup_vault_step(platform::CredentialStore& old_store, const StartupFiles& files) {
  std::vector<std::string> names = all_secret_names(files.connections, files.proxies);
  return startup_vault_window(old_store, names);
}
