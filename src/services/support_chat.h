// The support chat: every installation's private conversation with the
// maker's support team, no account needed. The installation is known by a
// random secret made at its first start and kept in chat.json (owner-only,
// rewritten whole at every start); it goes out in request bodies only, never
// to a log, a status or an error text.
//
// Threads: one SupportChatState per process behind its mutex, never held
// across a request or a file write; the loop and the send task run on the
// shared runtime, the view on the screen's thread.
#pragma once

#include "services/loop_stop.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

struct ChatMessage {
  std::string text;
  std::int64_t id = 0;
  std::int64_t at = 0;  // Unix milliseconds
  bool admin = false;   // written by support
  bool operator==(const ChatMessage&) const = default;
};

struct SupportChatState {
  std::mutex mu;
  std::string secret;                 // the installation's chat secret
  std::vector<ChatMessage> messages;  // ascending id
  std::string input;                  // the input field's text
  std::string error;                  // the last send error; empty: none
  std::uint64_t unread = 0;           // support replies not seen yet
  bool sending = false;               // a send is in flight
  bool window_open = false;           // the support window is open (the screen writes it)
  bool consent = false;               // from chat.json, sent with every request
  bool loaded = false;                // a poll reply was applied
};

// A stored secret is kept when it is text of at least 32 bytes with a
// character other than "0" in it.
bool acceptable_chat_secret(std::string_view secret);
// 24 bytes of the system's random source as 48 lower-case hex characters.
std::string new_chat_secret();

// The state at start: the stored secret when acceptable, else a new one, and
// the stored consent; chat.json is then written whole with both, so a torn
// or missing file is mended at every start. A missing file is a first run:
// nothing is reported.
std::shared_ptr<SupportChatState> load_chat_store();
// {"consent":…,"secret":…} into chat.json; failures are ignored.
void save_chat_store(std::string_view secret, bool consent);
// "consent" of chat.json when it is a JSON boolean, else false.
bool load_chat_consent();

// The body of a request from the locked state: "after", "consent", "secret";
// the caller adds its own keys.
json::object support_chat_request(const SupportChatState& state, std::int64_t after);
// Merges a reply's "messages" into the locked state: held ids skipped, then
// sorted by id (stable). A support reply counts as unread only while the
// window is closed and after the first reply was applied.
void parse_chat_messages(SupportChatState& state, const json::value& reply);

// One poll; a failure changes nothing (a send's error stays).
net::awaitable<void> support_chat_poll(std::shared_ptr<SupportChatState> state);
// Sends the trimmed input; nothing when it is blank or a send is in flight.
net::awaitable<void> support_chat_send(std::shared_ptr<SupportChatState> state);
// A pass at once and then every period: it polls while the window is open,
// else on every 8th pass; until the flag rises.
net::awaitable<void> support_chat_poll_loop(std::shared_ptr<SupportChatState> state, LoopStopPtr stop);
