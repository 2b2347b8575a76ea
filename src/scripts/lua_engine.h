// The script engine of the product: Lua 5.4 in a sandbox with limits.
//
// A script's text is checked once at compile; each start gets a lua_State
// of its own, used by the script's thread alone and closed when the run
// ends. The whole chunk runs again on every tick in a fresh environment
// whose lookups fall through to the API table: only `state` (one table for
// the life of the start) and `first` (true on the first run) carry over.
//
// The sandbox: base (without dofile, loadfile, load, collectgarbage, warn,
// _G; print writes to the script's log), table, string (no dump, no
// pattern functions, find only as a plain search, rep bounded), math, utf8.
// io, os, package/require, debug and coroutine are never opened: a script
// that reaches for them stops with a text that names them. setmetatable
// refuses a metatable with __gc. Text chunks only.
#pragma once

#include "scripts/engine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The limits of one script and what breaking each does: a broken limit
// stops the script with its own text (lua_limit_text).
inline constexpr std::int64_t kScriptOperations = 1'000'000;  // VM instructions per run
inline constexpr int kScriptCallDepth = 100;                   // nested calls
inline constexpr std::size_t kScriptMemoryBytes = 16u << 20;   // the whole lua_State, `state` included
inline constexpr int kScriptCommandsPerRun = 20;
inline constexpr std::size_t kScriptRepBytes = 64u << 10;      // string.rep's result
inline constexpr std::size_t kScriptCodeBytes = 64u << 10;     // the script's text
inline constexpr std::size_t kScriptLogChars = kScriptAlertChars;  // a log() or print() line

class LuaScriptEngine final : public ScriptEngine {
 public:
  // Refuses, with the text for the status line: code over 64 KiB, a binary
  // chunk, a syntax error ("строка N: …"), an expression nested past Lua's
  // parser limit.
  Result<std::shared_ptr<CompiledScript>> compile(const ScriptRecord& record) override;
};

// One start of a script driven run by run by its caller, without the
// runner's clock, wake-up or stop lines: what the benchmark times. The
// sandbox and limits are the runner's. `runtime` and `run` outlive it; one
// thread at a time.
class LuaScriptSteps {
 public:
  // The refusals of compile.
  static Result<std::unique_ptr<LuaScriptSteps>> open(std::string_view code, ScriptRuntime& runtime,
                                                      const ScriptRun& run);
  ~LuaScriptSteps();
  LuaScriptSteps(const LuaScriptSteps&) = delete;
  LuaScriptSteps& operator=(const LuaScriptSteps&) = delete;

  // One run of the whole chunk, `first` on the first; `changed` is what
  // binance_changed() answers. An error, a broken limit or stop(): the text
  // the runner would stop with, and every later step gives it again.
  Result<> step(bool changed = false);

 private:
  LuaScriptSteps();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The names of the script API in the order of the help, for the help's test:
// exactly the functions a script may call besides the standard library.
std::span<const std::string_view> script_api_names();
