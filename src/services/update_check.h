// The update check: asks the maker's server for the newest release at start,
// every hour and on demand, and keeps a newer, complete, signed offer in the
// shared UpdateState that the update window, the menu bar, the order gate and
// the installer read.
//
// Threads: one UpdateState per process behind its mutex, held for a few
// assignments and never across a request. Checks run as tasks on the shared
// runtime; a loop's check and a manual one may overlap (the last one wins).
// The check's status lines are not written to the terminal log: an hourly
// "latest version installed" would fill it.
#pragma once

#include "services/loop_stop.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

// One offered release, as the server wrote it.
struct UpdateInfo {
  std::string latest;  // its version
  std::string url;     // where the new program file lies
  std::string notes;   // shown under "Что нового"
  std::string sha256;  // expected digest of the file, hex
  std::string sig2;    // Ed25519 release signature, hex
  bool required = false;
  bool operator==(const UpdateInfo&) const = default;
};

struct UpdateState {
  std::mutex mu;
  std::string status;                               // every step of check and install
  std::optional<UpdateInfo> offer;                  // the check's newer release
  std::optional<std::filesystem::path> restart_path;  // set by a successful install, taken by the screen
  float progress = 0.0f;                            // the download's fraction, 0 to 1
  bool installing = false;                          // an installation runs
  bool required_prompted = false;                   // the screen opened the window once for it
  bool failure_notice = false;                      // an installation failed; the screen opens the window
};

// True when `candidate` is greater: each text trimmed of Unicode white
// space, its leading lower-case "v"s dropped, split at every "."; fields
// compared as u64 (an empty field, one with a non-digit past an optional
// leading "+", or one past u64 reads 0), a missing field as 0.
bool version_is_newer(std::string_view candidate, std::string_view current);

// The release of a version reply: "latest", "notes", "required" (only the
// literal true) at the top, "url", "sha256", "sig2" in the object named by
// the platform word. A missing key or another type reads as "".
UpdateInfo read_update_reply(const json::value& reply, std::string_view platform_word);

// One check: GET /api/version, its outcome in the state. A newer offer with
// a url and a sig2 replaces the offer ("доступна версия {}", naming why when
// this copy cannot install it); anything else clears it ("установлена
// последняя версия ({})"); no reply or no JSON leaves it ("сервер обновлений
// недоступен").
net::awaitable<void> fetch_update_info(std::shared_ptr<UpdateState> state);

// Checks at once, then the options' period after each check ends, until the
// flag rises.
net::awaitable<void> update_check_loop(std::shared_ptr<UpdateState> state, LoopStopPtr stop);

// Replaces the status line under the state's lock.
void set_update_status(UpdateState& state, std::string text);

// A required offer is pending and this copy can install it: orders and
// scripts are refused and the update window stays open. A required offer
// that cannot be installed blocks nothing, or a development build would be
// shut out of trading for good. The first form locks the state; the second
// is for a caller that holds the lock.
bool update_blocks_trading(UpdateState& state);
bool update_blocks_trading_locked(const UpdateState& state);
