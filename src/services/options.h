// The settings of the maker services that tests replace: the server's base
// addresses, the request time-out, the loop periods, the download limits, the
// release key, the running executable and the platform word. The defaults
// are the program's own; a test puts in its own record for the whole process
// (as set_endpoints does for the hosts).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The maker's server of this build (a CMake cache setting). Until a release
// names the real host it lies under the reserved ".invalid" domain, so a
// password typed into a development build reaches no stranger's host.
extern const std::string_view kDefaultMakerBase;
// The Ed25519 release public key of this build as 64 hex characters (a CMake
// cache setting); empty by default, and then no update ever installs.
extern const std::string_view kDefaultReleaseKey;

// The installed program's file name; only a file of this name is updated.
inline constexpr std::string_view kInstalledExeName = "vantrel-terminal";

// An update larger than this is refused: well above a release's size, so a
// hostile server cannot fill the memory (the download is held whole).
inline constexpr std::size_t kUpdateMaxBytes = std::size_t{256} << 20;

struct ServicesOptions {
  // Tried in order; each an absolute https address (scheme and host, an
  // optional port). Every URL made from them passes through resolve_url.
  std::vector<std::string> bases{std::string(kDefaultMakerBase)};
  // The whole exchange of one maker request, connecting included.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(15)};
  // A PEM file trusted besides the system roots; empty: VANTREL_CA_FILE.
  std::string ca_file;

  // Loop periods, each measured from the end of a pass.
  std::chrono::milliseconds update_check_period{std::chrono::seconds(3600)};
  std::chrono::milliseconds account_period{std::chrono::seconds(600)};
  std::chrono::milliseconds notices_period{std::chrono::seconds(60)};
  std::chrono::milliseconds support_chat_period{std::chrono::seconds(4)};
  std::chrono::milliseconds community_period{std::chrono::seconds(3)};

  // The update download.
  std::chrono::milliseconds download_connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds download_request_timeout{std::chrono::seconds(600)};
  std::chrono::milliseconds download_stall_timeout{std::chrono::seconds(60)};
  std::size_t download_max_bytes = kUpdateMaxBytes;

  std::string release_key{kDefaultReleaseKey};
  // The running executable, read once at start (platform::running_exe_path).
  std::optional<std::filesystem::path> exe_path;
  // Line 2 of the signed release text and the key of the release object in
  // the version reply.
  std::string platform_word = "linux";
};

// The defaults above with exe_path read from the running process.
ServicesOptions default_services_options();

// The process-wide record: the defaults until set_services_options. A copy
// of the pointer stays valid whatever is set later. Thread-safe.
std::shared_ptr<const ServicesOptions> services_options();
void set_services_options(ServicesOptions options);
