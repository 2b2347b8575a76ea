// What the master-password window keeps between frames, and how the other
// parts ask for it: they only set the mode the window shows next
// (vault_window.h draws it and finishes its outcome).
#pragma once

#include "keys/credentials.h"
#include "keys/vault.h"

#include <array>
#include <cstdint>
#include <string>

// The window's texts between frames (the mode shown is kept beside them,
// ScreenState::vault_window_mode). The three password texts and the message
// are emptied whenever the window closes; the password texts also after a
// refusal, so the next try starts in an empty first field.
struct VaultWindowState {
  std::array<std::string, 3> fields;  // unlock: 1; set: new, repeat; change: current, new, repeat
  std::string message;                // the last refusal, already in the interface language
  bool old_store_has_keys = false;    // the set mode offers to move the old store's keys
  // The ImGui ids the fields were drawn with: ImGui keeps its own copy of
  // the active field's text, which is wiped with ours.
  std::array<std::uint32_t, 3> field_ids{};
};

// What another part does when it needs the vault: only while the window is
// hidden, unlock for a locked vault and set for none. True when it opened.
bool request_vault_window(VaultWindowMode& mode, VaultState state);

// The saved-keys card of the settings: set for none, unlock when locked,
// change when unlocked, whatever shows now.
void open_vault_window_for_card(VaultWindowMode& mode, VaultState state);
