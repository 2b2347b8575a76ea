// The seam of the script engine: a script's text compiled into something a
// thread can run, or the compiler's error text. The product has no engine
// of its own yet; tests put theirs here.
#pragma once

#include "scripts/scripts.h"
#include "shell/result.h"

#include <memory>

// What the runner's thread runs until the stop flag is set.
class CompiledScript {
 public:
  virtual ~CompiledScript() = default;
  // Runs on the script's own thread; returns when `runtime.stop` is set.
  virtual void run(ScriptRuntime& runtime) = 0;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  virtual Result<std::shared_ptr<CompiledScript>> compile(const ScriptRecord& record) = 0;
};
