// The built-in example scripts the scripts window offers ("возьми пример"):
// each is copied into a new script for the trader to adjust before starting.
#pragma once

#include <span>
#include <string_view>

struct ScriptExample {
  std::string_view name;  // the new script's name
  std::string_view code;  // Lua text, run whole on every tick
};

// In the order the window lists them; the texts live for the whole program.
std::span<const ScriptExample> script_examples();
