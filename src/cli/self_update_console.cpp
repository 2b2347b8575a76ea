// --self-update: the window's check and installation on a state of its own,
// one summary line, no restart (the next start removes the old file).
#include "cli/debug_text.h"
#include "cli/modes.h"
#include "net/runtime.h"
#include "services/update_check.h"
#include "services/update_install.h"
#include "shell/lang.h"
#include "shell/settings.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

namespace {

// Whether an offer was found, so the install step knows to run.
net::awaitable<bool> check_then_install(std::shared_ptr<UpdateState> state) {
  net::awaitable<void> checking = fetch_update_info(state);
  co_await std::move(checking);
  bool offered = false;
  {
    std::lock_guard lock(state->mu);
    offered = state->offer.has_value();
  }
  if (!offered) co_return false;
  net::awaitable<void> installing = download_and_install_update(state);
  co_await std::move(installing);
  co_return true;
}

}  // namespace

SelfUpdateOutcome self_update_body(Runtime& runtime) {
  auto state = std::make_shared<UpdateState>();
  const bool offered = block_on(runtime, check_then_install(state));
  std::lock_guard lock(state->mu);
  SelfUpdateOutcome out;
  const std::string installed =
      state->restart_path ? fmt::format("Some({})", debug_quoted(state->restart_path->string())) : "None";
  out.line = fmt::format("version {} | {} | installed into {}", kVersion, state->status, installed);
  if (offered)
    out.status = state->restart_path ? 0 : 1;
  else
    out.status = state->status == tr("сервер обновлений недоступен") ? 1 : 0;
  return out;
}

int run_self_update_console(Runtime& runtime) {
  const SelfUpdateOutcome out = self_update_body(runtime);
  std::printf("%s\n", out.line.c_str());
  return out.status;
}
