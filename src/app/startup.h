// The start-up steps shared by the window and the console modes.
#pragma once

#include <filesystem>
#include <optional>

struct Startup {
  std::optional<std::filesystem::path> settings;  // none: nothing is read or written
};

// Finds the settings folder (moving the folder of the old name when only it
// exists), reads language.txt and installs the crash hook.
Startup start_process();

// Installs the proxy registry from proxies.json and the connections that
// switch a proxy on. Until connections.json is read here, no venue has a
// proxy route, so the registry starts empty.
void install_startup_proxies();
