// Connecting the user's connections and carrying out what the connection
// screens asked for: the typed or stored keys become a trading client with
// its private stream and account check, Connect/Disconnect/Apply keys/Delete
// requests are processed once a frame after the settings window, and the
// proxy routes follow the connections.
//
// GUI thread only; nothing here draws. Every refusal is one log line, in
// the language of the moment; no line holds a key, a secret or a password,
// and a connection is named by its venue's or client's label.
#pragma once

#include "ui/screen_state.h"
#include "venues/venue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The venue id a connection acts as: its own when the venue table knows
// it, else "borvex" (and "borvex" for an id no connection has).
std::string connection_venue_id(const std::vector<Connection>& list, std::uint32_t id);

// Opens the master-password window when none shows: to unlock a locked
// vault, else to set one. Does nothing while a window shows or the vault
// is open.
void open_vault_window_if_hidden(ScreenState& s);

// Connects one connection with the typed key and secret; the pass comes
// from its key_texts entry. In order: Shabbat refuses; a missing key or
// secret (an LBank web token needs no secret), a missing part of the
// ApexOmni and edgeX pass, a missing pass refuse with their own lines; a
// client that cannot be built logs "{venue}: подключение не создано —
// проверь ключи". Then, with save_keys, the trimmed keys go into an open
// vault ("{label}: ключи не сохранены: {error}" when refused) or the
// master-password window opens (once); the pending account check and the
// stream task of the id are aborted, the client goes into `clients`, its
// stream starts, the account check starts (it logs its own result) and the
// next full refresh comes at once.
void connect_connection(ScreenState& s, std::uint32_t id, std::string_view key, std::string_view secret);

// The ids whose keys may be in the vault: save_keys on, on a listed venue.
std::vector<std::uint32_t> stored_key_connection_ids(const std::vector<Connection>& list);

// The start-up pass (and the one after an unlock): for each id without a
// client, its stored keys go into key_texts; an enabled or auto-connect
// connection connects with them (not in Shabbat, and not without stored
// keys); one that now has a client is switched on with its column feeds.
// Then every enabled, trading, listed connection left without a client is
// switched off.
void connect_autoconnect_connections(ScreenState& s, const std::vector<std::uint32_t>& ids);

// Why the column's connection cannot trade now, or none: "нет подключения"
// (no such connection, or it is switched off),
// "\"{name}\" только просмотр", a listed venue without a client "нет
// API-ключей: Настройки → Подключения", another venue than Borvex
// "торговля через {name} ещё не подключена", Borvex without a web session
// "нет сессии: Настройки → Подключения"; through tr.
std::optional<std::string> connection_block_reason(const ScreenState& s, const LadderColumn& column);
// The same for a connection by id (a script trades without a column).
std::optional<std::string> connection_block_reason(const ScreenState& s, std::uint32_t connection);

// When the screen has no columns at all: two empty "0.01" columns for the
// connection on its venue id (connection_venue_id). Otherwise nothing.
void resubscribe_connection_columns(ScreenState& s, std::uint32_t id);

// The venue ids of the connections whose instrument list the screen
// loads: list order, each once, those that act as Borvex left out.
std::vector<std::string> connection_setup_entries(const std::vector<Connection>& list);

// The same ids handed to `f` one by one without a list, for the frame's
// own walk, which must not allocate.
template <class F>
void for_each_connection_setup_entry(const std::vector<Connection>& list, F&& f) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& id = list[i].exchange;
    if (!is_listed_venue(id)) continue;
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = list[j].exchange == id;
    if (!seen) f(id);
  }
}

// Disconnect: the client and its private stream and pending check go, and
// its open orders and positions leave the shared lists and the frame's
// copies at once. The columns keep their public feeds.
void disconnect_connection(ScreenState& s, std::uint32_t id);

// The requests of the connection screens, once a frame after the settings
// window, in this order: unlocked_vault_request, which the vault window
// raised after an unlock or set (cleared: apply_connection_proxies,
// connect_autoconnect_connections over stored_key_connection_ids,
// load_screen_borvex_session), connect_requests (emptied),
// apply_keys_request, delete_request (both taken), and when
// connections_changed is set save_connections and apply_connection_proxies
// (the flag cleared). A request for an id not in the list changes nothing.
void process_connection_requests(ScreenState& s);

// The Borvex session from the screen's vault into the screen's session
// (load_borvex_session_from_vault): when one was stored it is valid again
// and the screen's refresh is raised.
void load_screen_borvex_session(ScreenState& s);

// The venue-to-proxy map of the connections and proxies; when it differs
// from the installed one it is installed, each changed venue's new route is
// logged (the proxy's name, host and port, never its password), the feeds
// of that venue's columns restart and its connected connections with typed
// keys connect again.
void apply_connection_proxies(ScreenState& s);
