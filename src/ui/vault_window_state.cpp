#include "ui/vault_window_state.h"

bool request_vault_window(VaultWindowMode& mode, VaultState state) {
  if (mode != VaultWindowMode::hidden) return false;
  if (state == VaultState::locked)
    mode = VaultWindowMode::unlock;
  else if (state == VaultState::none)
    mode = VaultWindowMode::set;
  return mode != VaultWindowMode::hidden;
}

void open_vault_window_for_card(VaultWindowMode& mode, VaultState state) {
  switch (state) {
    case VaultState::none:
      mode = VaultWindowMode::set;
      break;
    case VaultState::locked:
      mode = VaultWindowMode::unlock;
      break;
    case VaultState::unlocked:
      mode = VaultWindowMode::change;
      break;
  }
}
