#include "scripts/scripts.h"

// Placeholder bodies; the scripts' own code replaces them.

ScriptsLoad load_scripts(const std::optional<std::filesystem::path>&) { return {}; }
std::string scripts_to_json(std::span<const ScriptRecord>) { return "[]"; }
Result<> save_scripts(const std::filesystem::path&, std::span<const ScriptRecord>) { return Error{"not built"}; }

void ScriptLog::append(std::string_view, std::int64_t, std::int64_t) {}
std::vector<std::string> ScriptLog::lines() const { return {}; }

void ScriptRuntime::push(ScriptCommand command) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(command));
}
std::vector<ScriptCommand> ScriptRuntime::take_queue() {
  std::lock_guard lock(queue_mutex_);
  return std::exchange(queue_, {});
}
void ScriptRuntime::clear_queue() {
  std::lock_guard lock(queue_mutex_);
  queue_.clear();
}

void stop_all_scripts(ScriptsState& scripts) {
  for (auto& [id, runtime] : scripts.running) runtime->stop->store(true);
}
std::size_t count_running_scripts(const ScriptsState& scripts) {
  std::size_t n = 0;
  for (const auto& [id, runtime] : scripts.running) n += !runtime->stop->load();
  return n;
}
bool script_running(const ScriptsState& scripts, std::uint64_t id) {
  auto it = scripts.running.find(id);
  return it != scripts.running.end() && !it->second->stop->load();
}
