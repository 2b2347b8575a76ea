// The user's account on the maker's server: sign-in, registration, sign-out,
// the session token kept across runs and the profile refreshed in the
// background, so an expired session is noticed.
//
// The token lives in the operating system's credential store under the name
// "account-session" (service "Vantrel Terminal"); the state keeps a reference
// to the store it was loaded from. The store blocks until it answers: it is
// called at start-up and from the tasks below, never from the frame. A store
// that refuses writes (no Secret Service) leaves the session to this run; no
// plain token file is ever written.
//
// Threads: one AccountState per process behind its mutex, locked only for a
// few assignments and never across a request or a store call. The tasks run
// on the shared runtime and report only through the state.
#pragma once

#include "services/loop_stop.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

namespace platform {
class CredentialStore;
}

// The credential-store entry that holds the session token.
inline constexpr std::string_view kAccountSessionName = "account-session";

struct Profile {
  std::string nick;
  bool chat_banned = false;  // may read the community chat, not post in it
  bool operator==(const Profile&) const = default;
};

struct AccountState {
  explicit AccountState(platform::CredentialStore& s) : store(s) {}

  platform::CredentialStore& store;  // outlives the state
  std::mutex mu;
  std::string token;               // empty when signed out
  std::string status;              // the last account message for the screen
  std::optional<Profile> profile;  // present once the server confirmed the session
  bool busy = false;               // a sign-in or registration is running
};

// "nick" and "chat_banned" of an object; defaults for anything else.
Profile parse_profile(const json::value& v);

// "<settings>/account.session", the plain file of earlier versions; none
// without a settings folder.
std::optional<std::filesystem::path> account_session_path();

// The state at start-up: a token left in account.session moves into the
// store (the file goes once the store took it); else the store's entry.
std::shared_ptr<AccountState> load_account_session(platform::CredentialStore& store);

// Writes the store's entry; a refusal is ignored.
void save_account_session(platform::CredentialStore& store, std::string_view token);
// Deletes the store's entry and account.session; failures are ignored.
void clear_account_session(platform::CredentialStore& store);

// Takes a sign-in or registration reply into the state: its text "token" and
// the profile of "account", the token stored, the greeting in status. A
// reply without a non-empty text token is no sign-in: status "ошибка",
// nothing stored or changed; false then.
bool apply_login_reply(AccountState& state, const json::value& reply);

// The tasks. The nick comes trimmed, the password as typed; registration
// takes the password first.
net::awaitable<void> account_login(std::shared_ptr<AccountState> state, std::string nick, std::string password);
net::awaitable<void> account_register(std::shared_ptr<AccountState> state, std::string password, std::string nick);
// Clears the local session whatever the server says (or when none answers).
net::awaitable<void> account_logout(std::shared_ptr<AccountState> state);
// Refreshes the profile; a 401 ends the session. No token: no request.
net::awaitable<void> account_me(std::shared_ptr<AccountState> state);
// account_me at once, then again the options' period after each end, until
// the flag rises.
net::awaitable<void> account_session_loop(std::shared_ptr<AccountState> state, LoopStopPtr stop);
