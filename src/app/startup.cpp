#include "app/startup.h"

#include "keys/connection.h"
#include "net/proxy.h"
#include "platform/credential_store.h"
#include "platform/env.h"
#include "shell/crash.h"
#include "shell/lang.h"
#include "shell/settings.h"

Startup start_process() {
  platform::set_thread_name("main");
  Startup s;
  s.settings = settings_dir();
  if (s.settings) {
    read_language(*s.settings);
    install_crash_handler(*s.settings);
  }
  return s;
}

void install_startup_proxies() {
  std::vector<ProxySetting> proxies = load_proxies();
  std::vector<ProxyRoute> routes;
  for (const Connection& c : load_connections()) routes.push_back(ProxyRoute{c.exchange, c.proxy_on, c.proxy});
  install_proxy_registry(build_proxy_map(routes, proxies));
}

StartupVaultWindow startup_vault_step(platform::CredentialStore& old_store) {
  std::vector<std::string> names = all_secret_names(load_connections(), load_proxies());
  return startup_vault_window(old_store, names);
}
