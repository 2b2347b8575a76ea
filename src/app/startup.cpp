#include "app/startup.h"

#include "net/proxy.h"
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
  install_proxy_registry(build_proxy_map(routes, proxies));
}
