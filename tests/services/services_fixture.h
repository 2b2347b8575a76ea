// Shared set-up of the services tests: the maker's server as loopback TLS
// mock venues, the services' options pointed at them (restored to the
// defaults when the scope ends), and a runtime to wait on.
#pragma once

#include "net/loopback.h"
#include "net/runtime.h"
#include "services/options.h"
#include "shell/endpoints.h"
#include "shell/file_write.h"
#include "shell/settings.h"
#include "support/mock_venue.h"
#include "support/temp_dir.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

namespace services_test {

using namespace std::chrono_literals;

// A TLS mock standing in for one base of the maker's server.
inline mock::Options tls() { return mock::Options{.tls = true}; }

// Options for the tests: the given bases, a short time-out, short loop
// periods, and a CA file that trusts every mock in `trusted`.
class ScopedOptions {
 public:
  ScopedOptions(std::vector<std::string> bases, std::initializer_list<const mock::MockVenue*> trusted,
                std::chrono::milliseconds timeout = 3000ms) {
    ServicesOptions o = default_services_options();
    o.bases = std::move(bases);
    o.request_timeout = timeout;
    o.update_check_period = 100ms;
    o.account_period = 100ms;
    o.notices_period = 100ms;
    o.support_chat_period = 20ms;
    o.community_period = 20ms;
    std::string pem;
    for (const mock::MockVenue* v : trusted) {
      if (v->cert_file().empty()) continue;
      Result<std::string> text = read_file(v->cert_file());
      if (text.ok()) pem += *text;
    }
    if (!pem.empty()) {
      ca_ = dir_.path() / "ca.pem";
      EXPECT_TRUE(write_file_whole(ca_, pem).ok());
      o.ca_file = ca_.string();
    }
    options_ = o;
    set_services_options(std::move(o));
  }
  ~ScopedOptions() {
    set_services_options(default_services_options());
    set_endpoints(Endpoints{});
  }
  ScopedOptions(const ScopedOptions&) = delete;
  ScopedOptions& operator=(const ScopedOptions&) = delete;

  // Replaces the record with an edited copy of this one.
  template <class F>
  void edit(F&& f) {
    f(options_);
    set_services_options(options_);
  }

 private:
  test_support::TempDir dir_{"vantrel-services"};
  std::filesystem::path ca_;
  ServicesOptions options_;
};

// A base that refuses connections.
inline std::string closed_base() { return "https://127.0.0.1:" + std::to_string(loopback::closed_port()); }

// The settings folder of this test binary (temp_settings.h sets it up).
inline std::filesystem::path settings_folder() {
  std::optional<std::filesystem::path> dir = settings_dir();
  EXPECT_TRUE(dir);
  return dir ? *dir : std::filesystem::path();
}

// Removes a file of the settings folder.
inline void remove_setting(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(settings_folder() / name, ec);
}

// The permission bits of a file (0 when it is missing).
inline unsigned fs_perms(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(p, ec);
  if (ec) return 0;
  return static_cast<unsigned>(st.permissions()) & 0777u;
}

}  // namespace services_test
