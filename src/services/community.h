// The community board: a few chat rooms on the maker's server for signed-in
// users. The state holds the rooms and the messages of the selected room;
// the loop polls every few seconds while the chat panel is open and the user
// is signed in.
//
// Threads: one CommunityState per process behind its mutex, never held
// across a request, and never together with the AccountState's lock. A
// reply that comes back for a room the user has left is dropped.
#pragma once

#include "services/loop_stop.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

struct AccountState;

struct CommunityRoom {
  std::string id;
  std::string title;  // shown through tr
  bool operator==(const CommunityRoom&) const = default;
};

struct CommunityMessage {
  std::string nick;
  std::string text;
  std::string title;  // a badge after the nick when set
  std::int64_t id = 0;
  std::int64_t at = 0;  // Unix milliseconds
  bool operator==(const CommunityMessage&) const = default;
};

// The most messages a room keeps: the highest ids stay.
inline constexpr std::size_t kCommunityMaxMessages = 400;

struct CommunityState {
  std::mutex mu;
  std::vector<CommunityRoom> rooms;       // the panel's tabs
  std::string room = "general";           // the selected room
  std::vector<CommunityMessage> messages;  // ascending id, at most kCommunityMaxMessages
  std::string input;                      // the composer's text
  std::string error;                      // the last error; empty: none
  bool sending = false;                   // a send is in flight
  bool active = false;                    // the panel is open (the screen writes it every frame)
};

// "general" "Общий", "ideas" "Сделки и идеи", "help" "Вопросы".
std::vector<CommunityRoom> builtin_community_rooms();
// A new state with the built-in rooms and "general" selected.
std::shared_ptr<CommunityState> community_rooms();

// Rows of a reply: text fields as they are, integers that fit i64; defaults
// for anything else.
CommunityRoom parse_community_room(const json::value& row);
CommunityMessage parse_community_message(const json::value& row);

// Merges a poll or send reply into the locked state: a non-empty "rooms"
// replaces the rooms; "messages" whose id is not held yet are added;
// "removed" ids are deleted; then sorted by id (stable) and cut to the
// highest kCommunityMaxMessages.
void parse_community_poll(CommunityState& state, const json::value& reply);

// Selects a room (locks the state): a different one empties the messages and
// the error. The panel polls right after, whichever room was clicked.
void select_community_room(CommunityState& state, std::string_view id);

// One poll of the selected room with the token.
net::awaitable<void> community_poll(std::string token, std::shared_ptr<CommunityState> state);
// Sends the trimmed input; nothing when it is blank or a send is in flight.
net::awaitable<void> community_send(std::string token, std::shared_ptr<CommunityState> state);
// Polls at once and then every period while the panel is open and the user
// is signed in, until the flag rises.
net::awaitable<void> community_poll_loop(std::shared_ptr<CommunityState> state,
                                         std::shared_ptr<AccountState> account, LoopStopPtr stop);

// The nick's colour: h = 7, then h = h * 31 + byte for each byte (u32), index
// h mod 7. Index 0 is the theme's accent colour (none here); 1 to 6 are fixed.
struct NickRgb {
  std::uint8_t r, g, b;
  bool operator==(const NickRgb&) const = default;
};
std::uint32_t nick_colour_index(std::string_view nick);
std::optional<NickRgb> nick_colour(std::string_view nick);
