// The settings window's tab "Прокси": the user's proxies with the result
// of their last check, the editor that adds or changes one, and the edit,
// delete and check actions. The connections pick a proxy in their own form;
// this tab owns the list.
//
// GUI thread, every frame while the tab shows. A check runs on the screen's
// runtime and leaves its text in the shared check map; nothing else leaves
// the frame. No password is drawn, logged or written to proxies.json.
#pragma once

#include "net/proxy.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "ui/proxies_tab_state.h"
#include "ui/theme.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;

// The port of the editor: the trimmed text, one leading "+" allowed, then
// decimal digits only, 0 to 65535. None for anything else.
std::optional<std::uint16_t> parse_proxy_port(std::string_view text);

// The proxy the editor describes, or "нужны адрес и порт (число)" (through
// tr) when the trimmed host is empty or the port does not read. Its id is
// the edited one while editing, else 0 for the caller to give; the name is
// the trimmed name or, when that is empty, the trimmed host; host and user
// trimmed; the password exactly as typed.
Result<ProxySetting> proxy_from_editor(const ProxyEditor& e);

// "{name} · {HTTP|SOCKS5|HTTPS} {host}:{port}": a proxy in the list and in
// a connection's proxy choice.
std::string proxy_summary(const ProxySetting& p);

// The editor emptied: texts, error, editing flag; the kind back to HTTP.
void clear_proxy_editor(ProxyEditor& e);

// The editor filled from `p` for a change: its texts, the port in decimal,
// the editing flag and the edited id.
void load_proxy_editor(ProxyEditor& e, const ProxySetting& p);

// What the list and the editor asked for in one frame: at most one of each.
struct ProxyListRequests {
  std::optional<ProxySetting> edit;
  std::optional<std::uint32_t> remove;
  std::optional<ProxySetting> check;
  bool submit = false;  // "Добавить" / "Сохранить"
  bool need_master_password = false;
};

// The buttons under the editor: "Сохранить" while editing, else
// "Добавить" (true on a click, with the error text cleared); "Отмена" while
// editing clears the editor; the error text below in the error colour.
bool proxy_form_buttons(ProxyEditor& e, const Theme& theme);

// The list (each proxy with its "Изменить", "Проверить" and "Удалить" and
// its last check) and the editor fields and buttons. `checks` is the
// frame's copy of the check map.
ProxyListRequests proxy_list_rows(const std::vector<ProxySetting>& list, const ProxyCheckMap& checks,
                                  ProxyEditor& e, const Theme& theme, const UiFonts* fonts);

// The editor's submit (the screen's ProxiesTabState, like the calls
// below): the input checked (a refusal only sets the editor's
// error text), the proxy given the next proxy id unless it is being edited,
// put in place of the one with its id or appended, the editor cleared and
// proxies.json saved (a failure, a refused password store included, logged).
// The saved proxy is returned for its check; need_master_password is set
// when it has a password and the vault is not open.
struct ProxySubmit {
  std::optional<ProxySetting> saved;
  bool need_master_password = false;
};
ProxySubmit submit_proxy_editor(ScreenState& s);

// proxies.json written from the screen's list, the passwords into its vault;
// a failure logged as "прокси не сохранены: {error}".
void save_proxy_list(ScreenState& s);

// Delete: every proxy with the id leaves the list, its vault password goes,
// each connection routed through it goes direct with its proxy switch off,
// and proxies.json and connections.json are saved. Failures are logged.
void delete_proxy(ScreenState& s, std::uint32_t id);

// Marks the proxy's check as running with no text and starts the check on
// the screen's runtime with a copy of the proxy; its text replaces the
// entry's when it ends, unless a newer check of that id started meanwhile.
void start_proxy_check(ScreenState& s, const ProxySetting& p);

// The tab, once a frame: the check map copied, the list and editor drawn,
// then edit, submit, delete and check carried out, the master-password
// window asked for (only when it is hidden and the vault is not open), and
// apply_connection_proxies last.
void proxies_section(ScreenState& s);
