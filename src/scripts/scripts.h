// The trading scripts as the screen keeps them: a script's record as
// scripts.json holds it, the commands a running script hands the screen,
// its log, and its running state.
//
// A script runs on a thread of its own and never trades by itself: it
// pushes commands into its queue under the queue's lock, and the frame
// update takes the whole queue once a frame and carries the commands out.
// Nothing here draws or touches the screen.
#pragma once

#include "borvex/session.h"
#include "shell/log.h"
#include "shell/result.h"
#include "shell/shared_slot.h"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace net = boost::asio;

// ---- Records and scripts.json -----------------------------------------------------

struct ScriptRecord {
  std::uint64_t id = 0;
  // Texts get `{}`: g++ 12 warns about every member a designated
  // initializer leaves out unless it has a default of its own.
  std::string name{};
  std::string code{};
  std::uint32_t conn = 0;    // the connection it trades on
  std::string sym{};         // its coin, as the connection's venue names it
  std::int64_t interval_ms = 1000;
  std::int64_t lev = 1;
  std::string ref_sym{};     // the Binance futures symbol it follows; empty: none
  bool operator==(const ScriptRecord&) const = default;
};

// What start-up read: the scripts in file order, and the one line a damaged
// file or a dropped entry gives (empty when the file was sound or missing).
// A damaged file is left as it is until the user saves.
struct ScriptsLoad {
  std::vector<ScriptRecord> scripts;
  std::string error;
};
ScriptsLoad load_scripts(const std::optional<std::filesystem::path>& path);

// The JSON text of the list: an array of objects with "code", "conn", "id",
// "interval_ms", "lev", "name", "ref_sym", "sym" (keys sorted).
std::string scripts_to_json(std::span<const ScriptRecord> scripts);
// Writes scripts.json whole.
Result<> save_scripts(const std::filesystem::path& path, std::span<const ScriptRecord> scripts);

// ---- Commands ----------------------------------------------------------------------

struct ScriptOrder {
  bool buy = true;
  bool ioc = false;
  double price = 0;
  double size = 0;  // in coins
  bool operator==(const ScriptOrder&) const = default;
};
struct ScriptCancel {
  std::string id;
  bool operator==(const ScriptCancel&) const = default;
};
struct ScriptCancelAll {
  bool operator==(const ScriptCancelAll&) const = default;
};
struct ScriptClose {
  bool operator==(const ScriptClose&) const = default;
};
struct ScriptAlert {
  std::string text;  // at most kScriptAlertChars characters
  bool operator==(const ScriptAlert&) const = default;
};
inline constexpr std::size_t kScriptAlertChars = 300;
// The leverage the script asks for on its connection and coin, 1 to the
// contract's maximum.
struct ScriptSetLeverage {
  std::int32_t leverage = 1;
  bool operator==(const ScriptSetLeverage&) const = default;
};
// The tags in this order: Order, Cancel, CancelAll, Close, Alert, SetLeverage.
using ScriptCommand =
    std::variant<ScriptOrder, ScriptCancel, ScriptCancelAll, ScriptClose, ScriptAlert, ScriptSetLeverage>;

// ---- The script's log --------------------------------------------------------------

inline constexpr std::size_t kScriptLogLines = 300;

// The newest 300 lines of one script, each "[HH:MM:SS] {text}" in the
// display time. Thread-safe.
class ScriptLog {
 public:
  void append(std::string_view text, std::int64_t wall_ms, std::int64_t tz_hours);
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// ---- The running state -------------------------------------------------------------

// What a Borvex script's direct order path needs; the slot is empty while
// that path is closed (the gate shut, no session, the script ended). While
// it is open, a script's order skips the queue: the script's thread hands
// it to `send`, so it leaves at once instead of on the next frame.
struct ScriptBorvexContext {
  net::any_io_executor ex;
  BorvexSessionPtr session;
  std::shared_ptr<std::atomic<bool>> session_valid;
  std::shared_ptr<std::atomic<bool>> refresh;
  AppLog* log = nullptr;
  // Starts the order task on `ex` and returns at once; any thread. The
  // script's coin, the price and size texts in the contract's decimals, the
  // leverage, "GTC" or "IOC", the side. The task writes its reply to `log`.
  std::function<void(std::string symbol, std::string price, std::string size, std::int32_t leverage,
                     std::string time_in_force, bool buy)>
      send;
};

// What wakes a script's runner before its next tick: a stop, or a change of
// the reference price. Raised notices coalesce into one; any thread.
class ScriptWake {
 public:
  void notify();
  // Until a notice or `deadline`; true when a notice was taken.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

// Where a started script stands: running; stopped by the trader (Стоп, F12,
// Shabbat); ended by itself (`stop()`, or a dry run's time); or failed with
// the error or the broken limit in `error`.
enum class ScriptState { running, stopped, ended, failed };
struct ScriptStatus {
  ScriptState state = ScriptState::running;
  std::string error;
  bool operator==(const ScriptStatus&) const = default;
};

// One running script, shared between the screen and the script's thread.
struct ScriptRuntime {
  std::uint64_t id = 0;
  std::uint32_t connection = 0;
  std::string symbol;
  // Written by the screen (the start, a set_leverage command), read by the
  // script's `leverage()` on its thread.
  std::atomic<std::int32_t> leverage = 1;
  // Set when the script has ended or was stopped; the thread reads it. Set
  // it through request_stop, so a runner waiting for its tick wakes at once.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ScriptWake> wake = std::make_shared<ScriptWake>();
  Shared<ScriptStatus> status = make_shared_slot<ScriptStatus>();
  std::atomic<std::uint64_t> runs = 0;  // whole runs of the script so far
  std::shared_ptr<ScriptLog> log = std::make_shared<ScriptLog>();
  // Read by the script's `balance`; -1 while empty. Written only by the
  // balance tasks.
  Shared<std::optional<double>> balance = make_shared_slot<std::optional<double>>();
  std::optional<std::chrono::steady_clock::time_point> last_balance;  // GUI thread only
  Shared<std::optional<ScriptBorvexContext>> borvex_context =
      make_shared_slot<std::optional<ScriptBorvexContext>>();
  // Why the run ended: empty while it runs and after a stop the trader asked
  // for; the engine's error or the broken limit otherwise. The list shows it
  // under the script's name while the script is stopped.
  Shared<std::string> end_reason = make_shared_slot<std::string>();

  // Sets the stop flag and wakes the runner: no run starts after this.
  void request_stop();

  // The script's side: push one command (thread-safe).
  void push(ScriptCommand command);
  // The screen's side: the whole queue, left empty.
  std::vector<ScriptCommand> take_queue();
  // Drops every waiting command.
  void clear_queue();

 private:
  std::mutex queue_mutex_;
  std::vector<ScriptCommand> queue_;
};
using ScriptRuntimePtr = std::shared_ptr<ScriptRuntime>;

// The scripts of the screen: the list of scripts.json, the running ones by
// script id, and the path the list is saved to.
struct ScriptsState {
  std::vector<ScriptRecord> records;
  std::map<std::uint64_t, ScriptRuntimePtr> running;
  std::optional<std::filesystem::path> file;  // scripts.json; none: nothing saved
};

// Sets every running script's stop flag.
void stop_all_scripts(ScriptsState& scripts);
// How many scripts run now (a stop flag still clear).
std::size_t count_running_scripts(const ScriptsState& scripts);
bool script_running(const ScriptsState& scripts, std::uint64_t id);
