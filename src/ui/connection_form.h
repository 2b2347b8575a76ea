// The settings form of one connection, drawn inside its card in the
// connections tab: the credential rows, Apply keys, the save-keys switch,
// view-only, the Bitget mode, the proxy, auto-connect, the colour and, for
// Borvex, the pasted web session.
//
// The form does no slow work. Keys stay in ScreenState::key_texts (never in
// connections.json); Apply keys, Connect and the Borvex session are requests
// the frame update carries out (connecting.h, apply_pasted_borvex_session).
// Every secret field is drawn masked unless its show flag is set.
//
// GUI thread, inside an ImGui window.
#pragma once

#include "keys/connection.h"
#include "net/proxy.h"
#include "ui/connection_state.h"
#include "ui/theme.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Clipboard;
struct ScreenState;

// The eight colours new connections take in turn, and the form's chips.
inline constexpr std::array<std::array<std::uint8_t, 3>, 8> kConnectionColors = {{
    {140, 214, 120},
    {120, 170, 240},
    {240, 200, 90},
    {230, 120, 90},
    {170, 140, 230},
    {110, 210, 200},
    {230, 130, 190},
    {200, 200, 200},
}};

// The labels of a venue's credential rows (Russian literals, drawn through
// tr). `pass` is empty when the venue takes no third field; `parts` is
// not empty for the venues whose third field is packed from parts joined by
// "|" (ApexOmni 2, edgeX 3), which are drawn instead of the pass row.
struct CredentialLabels {
  std::string_view key;
  std::string_view secret;
  std::string_view pass;
  std::span<const std::string_view> parts;
};
CredentialLabels credential_labels(std::string_view venue);

// The parts joined by "|" when any is not empty, else the empty text.
std::string join_pass_parts(std::span<const std::string> parts);

// "{name} · {HTTP|SOCKS5|HTTPS} {host}:{port}" of the chosen proxy, or
// "выбери прокси" when none is chosen or its id is gone.
std::string proxy_caption(std::span<const ProxySetting> proxies, std::optional<std::uint32_t> chosen);

// One masked secret row: the label in a 190 px column, a 320 x 26 field
// drawn in clear only while `show` is set (`always_clear` overrides it),
// "показать"/"скрыть" inverting `show`, and "Вставить" replacing the text
// by the clipboard's when it holds text. `id` keeps rows apart. True when
// the text changed.
bool secret_field_row(std::string_view label, std::string_view id, std::string& text, bool& show,
                      Clipboard* clipboard, bool always_clear = false);

// The row with "Применить ключи", its hover and the weak note beside it.
// True when clicked.
bool apply_keys_button(const ScreenState& s);

// What the save-keys checkbox does after it changed to `c.save_keys`:
// switched off, the connection's vault entries go (a refusal logged);
// switched on with the vault not open, the master-password window is asked
// for (`need_master_password`) and nothing is stored; with the vault open
// and a key and secret typed, the three trimmed texts are stored ("ключи
// не сохранены: {}" when refused). The setting itself is saved in every case.
void save_keys_switch(ScreenState& s, Connection& c, bool& need_master_password);

// The rows under the keys: save-keys (listed venues only), view-only with
// the tradable rule, the Bitget mode, the proxy, auto-connect, the colour
// and the Borvex session rows.
void settings_form_rows(ScreenState& s, Connection& c, bool& need_master_password);

// The whole form of `c`. Its key_texts entry is made, empty, on the first
// draw of a listed venue; the packed pass is rebuilt from its part rows.
void connection_settings_form(ScreenState& s, Connection& c, bool& need_master_password);

// The frame update's step for the Borvex session row: when
// apply_session_request is set (it is cleared), the pasted text becomes the
// screen's Borvex session (made when there is none) and is stored in an open
// vault; the session is valid again, the refresh raised and the Borvex
// polls run at once. The paste is emptied once applied and logged as
// "session updated: {description}"; a text that does not read is logged as
// "session ERROR: {error}" and kept. The paste itself reaches no line.
void apply_pasted_borvex_session(ScreenState& s);
