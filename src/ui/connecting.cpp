#include "ui/connecting.h"

#include "accounts/account_reads.h"
#include "accounts/connection_client.h"
#include "borvex/session.h"
#include "keys/credentials.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/session_keys.h"
#include "trade/streams/stream_control.h"
#include "ui/frame_jobs.h"
#include "ui/ladder_column.h"
#include "ui/vault_window_state.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

Connection* find_connection(ScreenState& s, std::uint32_t id) {
  for (Connection& c : s.connections)
    if (c.id == id) return &c;
  return nullptr;
}

const Connection* find_connection(const ScreenState& s, std::uint32_t id) {
  for (const Connection& c : s.connections)
    if (c.id == id) return &c;
  return nullptr;
}

std::optional<std::filesystem::path> settings_file(const ScreenState& s, std::string_view name) {
  if (!s.settings_dir) return std::nullopt;
  return *s.settings_dir / name;
}

// The venue's display name for a log line; the id itself when the table
// does not know it.
std::string venue_name(std::string_view venue) {
  const VenueInfo* row = venue_info(venue);
  return std::string(row ? row->name : venue);
}

void stop_task(std::map<std::uint32_t, FeedTask>& tasks, std::uint32_t id) {
  auto it = tasks.find(id);
  if (it == tasks.end()) return;
  it->second.abort();
  tasks.erase(it);
}

// The check of one connect; its line is dropped when a newer connect or a
// disconnect aborted it meanwhile.
net::awaitable<void> account_check_task(std::shared_ptr<FeedControl> control, AccountClient client, AppLog* log) {
  std::string text = co_await check_account_connection(std::move(client));
  if (control->stopped()) co_return;
  if (log)
    log_line(*log, text);
  else
    log_line(text);
}

// The columns of `id` that have a symbol and no feed get one.
void start_connection_feeds(ScreenState& s, std::uint32_t id) {
  for (LadderColumn& column : s.columns) {
    if (column.conn != id || column.sym().empty() || column.feed.task) continue;
    column.feed.task = start_feed(s.ex, column.ex(), column.sym(), column.scale(), column.feed.book, s.feed_options);
  }
}

void drop_connection_entries(ScreenState& s, std::uint32_t id) {
  auto of = [id](const auto& e) { return e.connection == id; };
  s.open_orders->edit([&](std::vector<OpenOrder>& list) { std::erase_if(list, of); });
  s.positions->edit([&](std::vector<Position>& list) { std::erase_if(list, of); });
  std::erase_if(s.frame_orders, of);
  std::erase_if(s.frame_positions, of);
}

void save_connection_list(ScreenState& s) {
  Result<> saved = save_connections(s.connections, settings_file(s, "connections.json"));
  if (!saved.ok()) screen_log(s, saved.error());
}

// Connects again with the keys in the form; nothing without a typed key.
void connect_with_typed_keys(ScreenState& s, std::uint32_t id) {
  auto keys = s.key_texts.find(id);
  if (keys == s.key_texts.end() || keys->second.api_key.empty()) return;
  // Copies: connecting may write key_texts.
  const std::string key = keys->second.api_key, secret = keys->second.api_secret;
  connect_connection(s, id, key, secret);
}

void connect_enabled(ScreenState& s, std::uint32_t id) {
  start_connection_feeds(s, id);
  resubscribe_connection_columns(s, id);
  const std::string venue = connection_venue_id(s.connections, id);
  if (!is_listed_venue(venue) || s.clients.contains(id)) return;
  connect_with_typed_keys(s, id);
}

void apply_keys(ScreenState& s, std::uint32_t id) {
  std::string key, secret;
  if (auto keys = s.key_texts.find(id); keys != s.key_texts.end()) {
    key = keys->second.api_key;
    secret = keys->second.api_secret;
  }
  connect_connection(s, id, key, secret);
  if (!s.clients.contains(id) || s.shabbat_active) return;
  Connection* c = find_connection(s, id);
  if (!c || c->enabled) return;
  // A venue without trading stays view-only whatever keys it was given.
  const VenueInfo* row = venue_info(c->exchange);
  if (row && row->tradable) c->view_only = false;
  c->enabled = true;
  start_connection_feeds(s, id);
  resubscribe_connection_columns(s, id);
  save_connection_list(s);
}

void delete_connection(ScreenState& s, std::uint32_t id) {
  const Connection* c = find_connection(s, id);
  if (!c) return;
  if (Result<> removed = delete_connection_keys(id, screen_vault(s)); !removed.ok())
    screen_log(s, tr_format("{}: сохранённые ключи не удалены: {}", connection_label(s.connections, id), removed.error()));
  disconnect_connection(s, id);
  s.key_texts.erase(id);
  for (std::size_t i = s.columns.size(); i-- > 0;) {
    if (s.columns[i].conn != id) continue;
    stop_column_feed(s.columns[i].feed);
    s.columns.erase(s.columns.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::erase_if(s.connections, [id](const Connection& x) { return x.id == id; });
  if (s.open_settings == id) s.open_settings.reset();
  s.connections_changed = true;
}

std::string route_line(std::string_view venue, const ProxySetting* proxy) {
  if (!proxy) return tr_format("{}: без прокси", venue);
  const std::string& name = proxy->name.empty() ? proxy->host : proxy->name;
  return tr_format("{}: через прокси {} ({}:{})", venue, name, proxy->host, proxy->port);
}

}  // namespace

std::string connection_venue_id(const std::vector<Connection>& list, std::uint32_t id) {
  for (const Connection& c : list)
    if (c.id == id) return venue_info(c.exchange) ? c.exchange : std::string(venue_id(Venue::borvex));
  return std::string(venue_id(Venue::borvex));
}

void open_vault_window_if_hidden(ScreenState& s) { request_vault_window(s.vault_window_mode, screen_vault(s).state()); }

void connect_connection(ScreenState& s, std::uint32_t id, std::string_view key, std::string_view secret) {
  std::string pass;
  if (auto keys = s.key_texts.find(id); keys != s.key_texts.end()) pass = keys->second.api_pass;

  if (s.shabbat_active) {
    screen_log(s, tr("Шабат: подключения запрещены до воскресенья"));
    return;
  }
  const std::string venue = connection_venue_id(s.connections, id);
  const bool web_token = venue == "lbank_usdt" && key.find("ex-token") != std::string_view::npos;
  const std::string_view k = trim_unicode_space(key), sec = trim_unicode_space(secret),
                         p = trim_unicode_space(pass);
  if (k.empty() || (!web_token && sec.empty())) {
    screen_log(s, venue == "lbank_usdt"
                      ? tr("LBank: вставь ex-token и ex-uid (или весь «Copy as cURL» запроса к uuapi в первое поле)")
                      : tr("нужны API key и API secret (для просмотра стакана ключи не нужны)"));
    return;
  }
  if (std::span<const std::string_view> names = packed_pass_parts(venue); !names.empty()) {
    const std::vector<std::string> parts = split_key_fields(pass, names.size());
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& x) { return trim_unicode_space(x).empty(); })) {
      std::string joined;
      for (std::string_view name : names) {
        if (!joined.empty()) joined += ", ";
        joined += tr(name);
      }
      screen_log(s, tr_format("заполни все поля: {}", joined));
      return;
    }
  }
  if (venue_uses_pass(venue) && !web_token && p.empty()) {
    screen_log(s, venue == "grvt_perp"
                      ? tr("для Grvt нужен ещё Trading account ID — номер торгового аккаунта со страницы API keys")
                      : tr("для этой биржи нужен ещё Passphrase — пароль, заданный при создании API-ключа"));
    return;
  }
  const Connection* c = find_connection(s, id);
  std::optional<AccountClient> client =
      build_connection_client(venue, key, secret, pass, c ? c->bitget_mode : BitgetMode::Auto);
  if (!client) {
    // A venue the terminal cannot trade yet has no client whatever the
    // keys: say that, not that the keys are wrong.
    const VenueInfo* row = venue_info(venue);
    screen_log(s, row && !row->tradable
                      ? tr_format("{}: торговля пока недоступна — только просмотр", venue_name(venue))
                      : tr_format("{}: подключение не создано — проверь ключи", venue_name(venue)));
    return;
  }

  if (c && c->save_keys) {
    KeyVault& vault = screen_vault(s);
    if (vault.state() == VaultState::unlocked) {
      if (Result<> stored = store_connection_keys(id, k, sec, p, vault); !stored.ok())
        screen_log(s, tr_format("{}: ключи не сохранены: {}", connection_kind_label(*client), stored.error()));
    } else {
      open_vault_window_if_hidden(s);
    }
  }

  stop_task(s.account_checks, id);
  s.clients.insert_or_assign(id, *client);
  stop_task(s.stream_tasks, id);
  AccountStreamContext sink;
  sink.connection = id;
  sink.open_orders = s.open_orders;
  sink.positions = s.positions;
  sink.refresh_requested = s.refresh_requested;
  sink.app_log = s.log;
  sink.recorder = s.recording.current;
  sink.live = std::make_shared<std::atomic<bool>>(false);
  s.stream_tasks[id] = spawn_connection_streams(*client, s.ex, std::move(sink), s.stream_options);

  AppLog* log = s.log;
  const AccountClient checked = *client;
  s.account_checks[id] = start_account_task(
      s.ex, s.stream_options, std::chrono::milliseconds(0),
      [checked, log](std::shared_ptr<FeedControl> control) { return account_check_task(control, checked, log); });
  s.account_jobs.full_refresh_at.reset();
}

std::vector<std::uint32_t> stored_key_connection_ids(const std::vector<Connection>& list) {
  std::vector<std::uint32_t> ids;
  for (const Connection& c : list)
    if (c.save_keys && is_listed_venue(c.exchange)) ids.push_back(c.id);
  return ids;
}

void connect_autoconnect_connections(ScreenState& s, const std::vector<std::uint32_t>& ids) {
  for (std::uint32_t id : ids) {
    if (s.clients.contains(id)) continue;
    std::optional<Credentials> stored = load_connection_keys(id, screen_vault(s));
    // A closed vault gives nothing to connect with; the pass after the
    // unlock comes back here.
    if (!stored) continue;
    KeyTextEntry& entry = s.key_texts[id];
    entry.api_key = stored->api_key;
    entry.api_secret = stored->api_secret;
    entry.api_pass = stored->api_pass;
    const Connection* c = find_connection(s, id);
    if (!c) continue;
    if ((c->enabled || c->autoconnect) && !s.shabbat_active) connect_connection(s, id, stored->api_key, stored->api_secret);
    Connection* now = find_connection(s, id);
    if (now && s.clients.contains(id) && !now->enabled) {
      now->enabled = true;
      start_connection_feeds(s, id);
    }
  }
  for (Connection& c : s.connections)
    if (c.enabled && !c.view_only && is_listed_venue(c.exchange) && !s.clients.contains(c.id)) c.enabled = false;
}

std::optional<std::string> connection_block_reason(const ScreenState& s, const LadderColumn& column) {
  return connection_block_reason(s, column.conn);
}

std::optional<std::string> connection_block_reason(const ScreenState& s, std::uint32_t connection) {
  // A switched-off connection trades no more than a missing one: Borvex has
  // no client that a disconnect could drop.
  const Connection* c = find_connection(s, connection);
  if (!c || !c->enabled) return std::string(tr("нет подключения"));
  const std::string name = connection_label(s.connections, c->id);
  if (c->view_only) return tr_format("\"{}\" только просмотр", name);
  if (is_listed_venue(c->exchange)) {
    if (s.clients.contains(c->id)) return std::nullopt;
    return std::string(tr("нет API-ключей: Настройки → Подключения"));
  }
  if (connection_venue_id(s.connections, c->id) != venue_id(Venue::borvex))
    return tr_format("торговля через {} ещё не подключена", name);
  if (s.borvex_session && borvex_session_present(*s.borvex_session)) return std::nullopt;
  return std::string(tr("нет сессии: Настройки → Подключения"));
}

void resubscribe_connection_columns(ScreenState& s, std::uint32_t id) {
  if (!s.columns.empty()) return;
  const std::string venue = connection_venue_id(s.connections, id);
  for (int i = 0; i < 2; ++i) s.columns.push_back(make_ladder_column(s.ex, id, venue, "", "0.01", s.feed_options));
}

std::vector<std::string> connection_setup_entries(const std::vector<Connection>& list) {
  std::vector<std::string> out;
  for_each_connection_setup_entry(list, [&out](const std::string& id) { out.push_back(id); });
  return out;
}

void disconnect_connection(ScreenState& s, std::uint32_t id) {
  s.clients.erase(id);
  stop_task(s.stream_tasks, id);
  stop_task(s.account_checks, id);
  drop_connection_entries(s, id);
}

void process_connection_requests(ScreenState& s) {
  if (std::exchange(s.unlocked_vault_request, false)) {
    apply_connection_proxies(s);
    connect_autoconnect_connections(s, stored_key_connection_ids(s.connections));
    load_screen_borvex_session(s);
  }
  std::vector<ConnectRequest> requests = std::exchange(s.connect_requests, {});
  for (const ConnectRequest& r : requests) {
    if (!find_connection(s, r.id)) continue;
    if (r.enable)
      connect_enabled(s, r.id);
    else
      disconnect_connection(s, r.id);
  }
  if (std::optional<std::uint32_t> id = std::exchange(s.apply_keys_request, std::nullopt); id && find_connection(s, *id))
    apply_keys(s, *id);
  if (std::optional<std::uint32_t> id = std::exchange(s.delete_request, std::nullopt)) delete_connection(s, *id);
  if (s.connections_changed) {
    s.connections_changed = false;
    save_connection_list(s);
    apply_connection_proxies(s);
  }
}

void apply_connection_proxies(ScreenState& s) {
  std::vector<ProxyRoute> routes;
  routes.reserve(s.connections.size());
  for (const Connection& c : s.connections) routes.push_back(ProxyRoute{c.exchange, c.proxy_on, c.proxy});
  ProxyMap fresh = build_proxy_map(routes, s.proxies);
  const ProxyMap installed = installed_proxy_map();
  if (fresh == installed) return;

  std::set<std::string, std::less<>> changed;
  for (const auto& [venue, proxy] : fresh)
    if (auto old = installed.find(venue); old == installed.end() || !(old->second == proxy)) changed.insert(venue);
  for (const auto& [venue, proxy] : installed)
    if (!fresh.contains(venue)) changed.insert(venue);
  install_proxy_registry(fresh);

  for (const std::string& venue : changed) {
    auto route = fresh.find(venue);
    screen_log(s, route_line(venue, route == fresh.end() ? nullptr : &route->second));
  }
  for (LadderColumn& column : s.columns)
    if (changed.contains(column.ex())) stop_column_feed(column.feed);
  start_column_feeds(s);
  std::vector<std::uint32_t> reconnect;
  for (const Connection& c : s.connections)
    if (changed.contains(c.exchange) && s.clients.contains(c.id)) reconnect.push_back(c.id);
  for (std::uint32_t id : reconnect) connect_with_typed_keys(s, id);
}

void load_screen_borvex_session(ScreenState& s) {
  if (!s.borvex_session) return;
  AppLog& log = s.log ? *s.log : app_log();
  if (load_borvex_session_from_vault(s.borvex_session, nullptr, s.refresh_requested.get(), log, screen_vault(s)) &&
      s.borvex_session_valid)
    s.borvex_session_valid->store(true);
}
