#include "ui/screen_state.h"

#include "keys/vault.h"
#include "shell/log.h"
#include "shell/time.h"
#include "ui/clipboard.h"
#include "ui/ladder_column.h"

ScreenState::ScreenState() = default;
ScreenState::~ScreenState() = default;

ScreenClock system_clock() {
  return ScreenClock{now_ms, [] { return std::chrono::steady_clock::now(); }};
}

void screen_log(ScreenState& s, std::string_view text) {
  if (s.log)
    log_line(*s.log, text);
  else
    log_line(text);
}

KeyVault& screen_vault(ScreenState& s) { return s.vault ? *s.vault : key_vault(); }
