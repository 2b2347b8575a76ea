#include "services/community.h"

#include "services/account.h"
#include "services/maker_client.h"
#include "services/options.h"
#include "services/reply_fields.h"
#include "shell/text.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

std::vector<CommunityRoom> builtin_community_rooms() {
  return {{"general", "Общий"}, {"ideas", "Сделки и идеи"}, {"help", "Вопросы"}};
}

std::shared_ptr<CommunityState> community_rooms() {
  auto state = std::make_shared<CommunityState>();
  state->rooms = builtin_community_rooms();
  return state;
}

CommunityRoom parse_community_room(const json::value& row) {
  return {reply_text(row, "id"), reply_text(row, "title")};
}

CommunityMessage parse_community_message(const json::value& row) {
  CommunityMessage m;
  m.nick = reply_text(row, "nick");
  m.text = reply_text(row, "text");
  m.title = reply_text(row, "title");
  m.id = reply_i64(row, "id");
  m.at = reply_i64(row, "at");
  return m;
}

void parse_community_poll(CommunityState& state, const json::value& reply) {
  if (const json::value* rows = reply_member(reply, "rooms"); rows && rows->is_array() && !rows->get_array().empty()) {
    std::vector<CommunityRoom> rooms;
    for (const json::value& row : rows->get_array()) rooms.push_back(parse_community_room(row));
    state.rooms = std::move(rooms);
  }
  std::unordered_set<std::int64_t> held;
  for (const CommunityMessage& m : state.messages) held.insert(m.id);
  if (const json::value* rows = reply_member(reply, "messages"); rows && rows->is_array()) {
    for (const json::value& row : rows->get_array()) {
      const std::int64_t id = reply_i64(row, "id");
      if (!held.insert(id).second) continue;
      state.messages.push_back(parse_community_message(row));
    }
  }
  if (const json::value* ids = reply_member(reply, "removed"); ids && ids->is_array()) {
    std::unordered_set<std::int64_t> removed;
    for (const json::value& id : ids->get_array()) {
      if (id.is_int64() || id.is_uint64()) removed.insert(reply_i64(&id));
    }
    std::erase_if(state.messages, [&](const CommunityMessage& m) { return removed.count(m.id) > 0; });
  }
  std::stable_sort(state.messages.begin(), state.messages.end(),
                   [](const CommunityMessage& a, const CommunityMessage& b) { return a.id < b.id; });
  if (state.messages.size() > kCommunityMaxMessages) {
    state.messages.erase(state.messages.begin(),
                         state.messages.end() - static_cast<std::ptrdiff_t>(kCommunityMaxMessages));
  }
}

void select_community_room(CommunityState& state, std::string_view id) {
  std::lock_guard lock(state.mu);
  if (state.room == id) return;
  state.room = std::string(id);
  state.messages.clear();
  state.error.clear();
}

namespace {

std::int64_t last_id(const CommunityState& state) { return state.messages.empty() ? 0 : state.messages.back().id; }

}  // namespace

net::awaitable<void> community_poll(std::string token, std::shared_ptr<CommunityState> state) {
  json::object body;
  std::string room;
  {
    std::lock_guard lock(state->mu);
    room = state->room;
    body["after"] = last_id(*state);
  }
  body["room"] = room;
  net::awaitable<Result<json::value>> asking = community_error("/api/community/poll", std::move(body), std::move(token));
  Result<json::value> reply = co_await std::move(asking);
  std::lock_guard lock(state->mu);
  // The user left the room meanwhile: its reply belongs to no list shown.
  if (state->room != room) co_return;
  if (!reply.ok()) {
    state->error = reply.error();
  } else {
    parse_community_poll(*state, *reply);  // a poll leaves an earlier error shown
  }
}

net::awaitable<void> community_send(std::string token, std::shared_ptr<CommunityState> state) {
  json::object body;
  std::string room, text;
  {
    std::lock_guard lock(state->mu);
    text = std::string(trim_unicode_space(state->input));
    if (text.empty() || state->sending) co_return;
    state->sending = true;
    room = state->room;
    body["after"] = last_id(*state);
  }
  body["room"] = room;
  body["text"] = text;
  net::awaitable<Result<json::value>> asking = community_error("/api/community/send", std::move(body), std::move(token));
  Result<json::value> reply = co_await std::move(asking);
  std::lock_guard lock(state->mu);
  state->sending = false;
  if (!reply.ok()) {
    state->error = reply.error();  // the input stays for another try
    co_return;
  }
  // Text typed while the message was on its way stays in the composer.
  if (trim_unicode_space(state->input) == text) state->input.clear();
  state->error.clear();
  if (state->room == room) parse_community_poll(*state, *reply);
}

net::awaitable<void> community_poll_loop(std::shared_ptr<CommunityState> state,
                                         std::shared_ptr<AccountState> account, LoopStopPtr stop) {
  for (;;) {
    if (loop_stopped(stop)) co_return;
    bool active = false;
    {
      std::lock_guard lock(state->mu);
      active = state->active;
    }
    std::string token;
    {
      std::lock_guard lock(account->mu);
      token = account->token;
    }
    if (active && !token.empty()) {
      net::awaitable<void> pass = community_poll(std::move(token), state);
      co_await std::move(pass);
    }
    net::awaitable<bool> waiting = wait_unless_stopped(stop, services_options()->community_period);
    const bool more = co_await std::move(waiting);
    if (!more) co_return;
  }
}

std::uint32_t nick_colour_index(std::string_view nick) {
  std::uint32_t h = 7;
  for (char c : nick) h = h * 31 + static_cast<unsigned char>(c);
  return h % 7;
}

std::optional<NickRgb> nick_colour(std::string_view nick) {
  static constexpr NickRgb kColours[7] = {
      {0, 0, 0},  // the theme's accent, drawn by the panel
      {120, 170, 240}, {240, 200, 90}, {230, 130, 190}, {170, 140, 230}, {110, 210, 200}, {230, 150, 100},
  };
  const std::uint32_t i = nick_colour_index(nick);
  if (i == 0) return std::nullopt;
  return kColours[i];
}
