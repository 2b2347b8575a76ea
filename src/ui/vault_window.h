// The master-password window of the key vault (unlock, set, change, forgot)
// and what the frame does with its outcome: after a successful unlock or
// set it moves the old credential-store secrets into the vault, stores the
// keys typed earlier and takes the proxy passwords from the vault, in that
// order, then raises ScreenState::unlocked_vault_request, which the
// connection requests carry out (connecting.h: the proxies applied, the
// automatic connections connected, the Borvex session restored).
//
// GUI thread. The vault calls block the frame for the key derivation.
#pragma once

#include "keys/credentials.h"
#include "keys/vault.h"
#include "ui/theme.h"
#include "ui/vault_window_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class CredentialStore;
}
struct ScreenState;

// Wipes the three password texts, and ImGui's copy of whichever of them it
// edited last (its text, the text it started from and its undo record),
// taking the keyboard from it. Safe without an ImGui context.
void wipe_vault_fields(VaultWindowState& w);

// The window's title for `mode`, through tr; empty for hidden.
std::string_view vault_window_title(VaultWindowMode mode);

// Hidden, with every text emptied (wipe_vault_fields).
void close_vault_window(VaultWindowMode& mode, VaultWindowState& w);

// What one frame of the window asked for.
struct VaultWindowOutcome {
  enum Kind : std::uint8_t {
    nothing,
    message,      // a refusal: replaces the message, the window stays
    success,      // `mode` succeeded (forgot: the vault was deleted)
    close,        // "Позже", "Отмена"
    mode_change,  // "Забыли пароль?", "Назад": `mode` is the new one
  } kind = nothing;
  VaultWindowMode mode = VaultWindowMode::hidden;
  std::string text;  // for `message`
};

// Draws the window of `mode` (nothing while hidden) and carries out its
// button: the vault call of the mode on `vault`. The fields are edited in
// place; the outcome is for finish_vault_window.
VaultWindowOutcome master_password_window(VaultWindowMode mode, VaultWindowState& w, const Theme& theme,
                                          const UiFonts* fonts, KeyVault& vault = key_vault());

// The stores the steps after a successful unlock or set work on; the vault
// is the screen's (ScreenState::vault, else the process's).
struct VaultChain {
  platform::CredentialStore* old_store = nullptr;  // null: the system's store
  std::optional<std::filesystem::path> proxies_file;  // proxies.json; none: proxies_path()
};

// The chain the running screen uses: the system's store, proxies.json.
VaultChain screen_vault_chain();

// The outcome of a frame on the screen's window (s.vault_window_mode and
// s.vault_window): a message replaces the window's message and wipes the
// typed passwords (the empty first field takes the keyboard again); a change logs
// "мастер-пароль изменён" and closes; a forgot success logs that the file
// is gone and closes; an unlock or set success closes and runs the chain; a
// close empties the texts, and a close of the set mode that left no vault
// unticks every connection's save-keys switch (connections_changed); a mode change switches the mode, keeps the
// fields and drops the message of the mode left.
void finish_vault_window(ScreenState& s, const VaultWindowOutcome& outcome, const VaultChain& chain);

// The frame's step: the window drawn while a mode is selected, then its
// outcome finished.
void vault_window_step(ScreenState& s, const VaultChain& chain);
