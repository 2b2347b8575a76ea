// The settings folder is worked out once per process from APPDATA. Tests point
// it at a folder of their own before any of them asks for it, so nothing here
// reads or writes the user's endpoints.json, proxies.json or log, and remove
// it when the process ends. One folder per test binary: every file that
// includes this shares the object.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

struct TempSettingsParent {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vantrel_tests_" + std::to_string(::getpid()));
  TempSettingsParent() {
    std::filesystem::create_directories(path);
    ::setenv("APPDATA", path.c_str(), 1);
  }
  ~TempSettingsParent() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
inline const TempSettingsParent kTempSettingsParent;

}  // namespace test_support
