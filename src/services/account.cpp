#include "services/account.h"

#include "platform/credential_store.h"
#include "services/maker_client.h"
#include "services/options.h"
#include "services/reply_fields.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/settings.h"
#include "shell/text.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <variant>

Profile parse_profile(const json::value& v) {
  Profile p;
  p.nick = reply_text(v, "nick");
  p.chat_banned = reply_true(v, "chat_banned");
  return p;
}

std::optional<std::filesystem::path> account_session_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / "account.session";
}

std::shared_ptr<AccountState> load_account_session(platform::CredentialStore& store) {
  auto state = std::make_shared<AccountState>(store);
  std::string token;
  if (std::optional<std::filesystem::path> path = account_session_path()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*path, ec)) {
      Result<std::string> text = read_file(*path);
      if (text.ok() && is_valid_utf8(*text)) token = std::string(trim_unicode_space(*text));
      // The file goes only once the store holds its token: without a store
      // it stays for the next run, as earlier versions left it.
      if (!token.empty() && store.write(kAccountSessionName, token)) std::filesystem::remove(*path, ec);
    }
  }
  if (token.empty()) {
    if (std::optional<std::string> stored = store.read(kAccountSessionName)) token = std::move(*stored);
  }
  state->token = std::move(token);
  return state;
}

void save_account_session(platform::CredentialStore& store, std::string_view token) {
  (void)store.write(kAccountSessionName, token);
}

void clear_account_session(platform::CredentialStore& store) {
  store.remove(kAccountSessionName);
  if (std::optional<std::filesystem::path> path = account_session_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

bool apply_login_reply(AccountState& state, const json::value& reply) {
  const json::value* token = reply_member(reply, "token");
  if (!token || !token->is_string() || token->get_string().empty()) {
    // A 2xx that names no session is no sign-in: the stored session stays.
    std::lock_guard lock(state.mu);
    state.status = std::string(tr("ошибка"));
    return false;
  }
  std::string text(token->get_string());
  const json::value* account = reply_member(reply, "account");
  Profile profile = account ? parse_profile(*account) : Profile{};
  save_account_session(state.store, text);
  std::lock_guard lock(state.mu);
  state.token = std::move(text);
  state.status = is_english() ? fmt::format("signed in as {}", profile.nick) : fmt::format("вы вошли как {}", profile.nick);
  state.profile = std::move(profile);
  return true;
}

namespace {

// Sign-in and registration: the same steps with their own path and body.
net::awaitable<void> sign_in(std::shared_ptr<AccountState> state, std::string path, json::object body) {
  {
    std::lock_guard lock(state->mu);
    state->busy = true;
  }
  net::awaitable<AccountReply> asking = account_error("POST", std::move(path), json::value(std::move(body)), std::nullopt);
  AccountReply reply = co_await std::move(asking);
  {
    std::lock_guard lock(state->mu);
    state->busy = false;
    if (const MakerError* e = std::get_if<MakerError>(&reply)) {
      state->status = e->message;
      co_return;
    }
  }
  (void)apply_login_reply(*state, std::get<json::value>(reply));
}

}  // namespace

net::awaitable<void> account_login(std::shared_ptr<AccountState> state, std::string nick, std::string password) {
  json::object body;
  body["client"] = "terminal";
  body["login"] = std::move(nick);
  body["password"] = std::move(password);
  net::awaitable<void> task = sign_in(std::move(state), "/api/account/login", std::move(body));
  co_await std::move(task);
}

net::awaitable<void> account_register(std::shared_ptr<AccountState> state, std::string password, std::string nick) {
  json::object body;
  body["client"] = "terminal";
  body["nick"] = std::move(nick);
  body["password"] = std::move(password);
  body["terms"] = true;
  net::awaitable<void> task = sign_in(std::move(state), "/api/account/register", std::move(body));
  co_await std::move(task);
}

net::awaitable<void> account_logout(std::shared_ptr<AccountState> state) {
  std::string token;
  {
    std::lock_guard lock(state->mu);
    token = state->token;
  }
  if (!token.empty()) {
    net::awaitable<AccountReply> asking = account_error("POST", "/api/account/logout", std::nullopt, token);
    (void)co_await std::move(asking);
  }
  clear_account_session(state->store);
  std::lock_guard lock(state->mu);
  state->token.clear();
  state->profile.reset();
  state->status = std::string(tr("вы вышли из аккаунта"));
}

net::awaitable<void> account_me(std::shared_ptr<AccountState> state) {
  std::string token;
  {
    std::lock_guard lock(state->mu);
    token = state->token;
  }
  if (token.empty()) co_return;
  net::awaitable<AccountReply> asking = account_error("GET", "/api/account/me", std::nullopt, token);
  AccountReply reply = co_await std::move(asking);
  // A sign-in or sign-out that finished meanwhile owns the state now: the
  // answer about the old token neither confirms nor ends the new session.
  if (const json::value* v = std::get_if<json::value>(&reply)) {
    Profile profile = parse_profile(*v);
    std::lock_guard lock(state->mu);
    if (state->token == token) state->profile = std::move(profile);
    co_return;
  }
  if (std::get<MakerError>(reply).status != 401) co_return;
  {
    std::lock_guard lock(state->mu);
    if (state->token != token) co_return;
  }
  clear_account_session(state->store);
  std::lock_guard lock(state->mu);
  if (state->token != token) co_return;
  state->token.clear();
  state->profile.reset();
  state->status = std::string(tr("сессия закончилась — войди снова"));
}

net::awaitable<void> account_session_loop(std::shared_ptr<AccountState> state, LoopStopPtr stop) {
  for (;;) {
    if (loop_stopped(stop)) co_return;
    net::awaitable<void> pass = account_me(state);
    co_await std::move(pass);
    net::awaitable<bool> waiting = wait_unless_stopped(stop, services_options()->account_period);
    const bool more = co_await std::move(waiting);
    if (!more) co_return;
  }
}
