/*
 * Checks the chat's client side: merging replies into a CommunityState, choosing a room, colouring
 * a nick, and the poll and send coroutines against a mock server. Polls and sends add messages to
 * the same state, and the next request's "after" comes from what is held there. Where timing
 * matters, a test waits until the request has reached the mock, changes the state, and then looks
 * at what the late reply did.
 */
#include "services/community.h"

#include "platform/credential_store.h"
#include "services/account.h"
#include "services_fixture.h"
#include "shell/lang.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using namespace services_test;

// Keeps the stored order, so comparing the result checks the sorting as well.
std::vector<std::int64_t> ids(const CommunityState& s) {
  std::vector<std::int64_t> out;
  for (const CommunityMessage& m : s.messages) out.push_back(m.id);
  return out;
}

TEST(CommunityMerge, DedupRemovedSortedAndCut) {
  CommunityState s;
  s.rooms = builtin_community_rooms();
  parse_community_poll(s, json::parse(R"({"messages":[
      {"id":5,"nick":"ann","text":"hi","at":1700000000000},
      {"id":3,"nick":"bob","text":"yo","title":"team"},
      {"id":5,"nick":"dup","text":"again"}]})"));
  // Within one reply the first row with an id wins: "ann" keeps 5 and "dup" is dropped.
  EXPECT_EQ(ids(s), (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(s.messages[1], (CommunityMessage{"ann", "hi", "", 5, 1700000000000}));
  EXPECT_EQ(s.messages[0].title, "team");

  // Held ids are skipped, "removed" ids go, the order is by id.
  parse_community_poll(s, json::parse(R"({"messages":[{"id":3,"text":"changed"},{"id":4}],"removed":[5,"3",99,1.5]})"));
  // Of the "removed" list only 5 has an effect: the text "3" and the fraction 1.5 are not taken as
  // ids, and 99 is not held.
  EXPECT_EQ(ids(s), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(s.messages[0].text, "yo");

  // An empty or missing room list keeps the rooms; rows of any shape count.
  parse_community_poll(s, json::parse(R"({"rooms":[]})"));
  EXPECT_EQ(s.rooms, builtin_community_rooms());
  parse_community_poll(s, json::parse(R"({"rooms":[{"id":"x","title":"X"},{"id":7},"row"]})"));
  // The new list replaces the old one whole, and a field or row of the wrong type becomes empty
  // text instead of being skipped.
  EXPECT_EQ(s.rooms, (std::vector<CommunityRoom>{{"x", "X"}, {"", ""}, {"", ""}}));

  // 450 messages: the 400 highest ids stay.
  CommunityState big;
  json::array rows;
  // The ids arrive in falling order and are held in rising order. The lowest 450 - 400 = 50 go, so
  // 51 comes first.
  for (int i = 450; i >= 1; --i) rows.push_back(json::object{{"id", i}});
  parse_community_poll(big, json::object{{"messages", rows}});
  ASSERT_EQ(big.messages.size(), kCommunityMaxMessages);
  EXPECT_EQ(big.messages.front().id, 51);
  EXPECT_EQ(big.messages.back().id, 450);
}

TEST(CommunityRooms, BuiltInAndSelection) {
  std::shared_ptr<CommunityState> s = community_rooms();
  EXPECT_EQ(s->room, "general");
  EXPECT_EQ(s->rooms, (std::vector<CommunityRoom>{{"general", "Общий"}, {"ideas", "Сделки и идеи"}, {"help", "Вопросы"}}));
  set_english(true);
  // Titles are held in Russian and serve as the key for tr, so a language change needs no new room
  // list.
  EXPECT_EQ(tr(s->rooms[1].title), "Trades and ideas");
  set_english(false);

  s->messages.emplace_back();
  s->messages.back().id = 1;
  s->error = "old";
  select_community_room(*s, "general");  // the same room: kept
  EXPECT_EQ(s->messages.size(), 1u);
  EXPECT_EQ(s->error, "old");
  select_community_room(*s, "help");
  EXPECT_EQ(s->room, "help");
  EXPECT_TRUE(s->messages.empty());
  EXPECT_TRUE(s->error.empty());
}

TEST(CommunityNick, ColourIsAPureFunctionOfTheBytes) {
  EXPECT_EQ(nick_colour_index("a"), 6u);  // (7 * 31 + 97) mod 7
  EXPECT_EQ(nick_colour("a"), (NickRgb{230, 150, 100}));
  // With no bytes the hash stays at its start value 7, and 7 mod 7 = 0, the index that has no
  // colour of its own.
  EXPECT_EQ(nick_colour_index(""), 0u);
  EXPECT_FALSE(nick_colour(""));  // the theme's accent
  // Each byte of a Cyrillic nick counts, in unsigned 32-bit arithmetic.
  std::uint32_t h = 7;
  // Where plain char is signed, Cyrillic bytes would be added as negative numbers and change the
  // hash, hence unsigned char. Overflow wraps modulo 2^32, as defined for unsigned types.
  for (unsigned char b : std::string("Трейдер_2024_очень_длинный_ник")) h = h * 31 + b;
  EXPECT_EQ(nick_colour_index("Трейдер_2024_очень_длинный_ник"), h % 7);
  // Listed by index from 1 to 6: "c" gives 7 * 31 + 99 = 316, which is 1 mod 7, and "a" gives 6.
  const std::pair<const char*, NickRgb> palette[] = {
      {"c", {120, 170, 240}}, {"d", {240, 200, 90}},  {"e", {230, 130, 190}},
      {"f", {170, 140, 230}}, {"g", {110, 210, 200}}, {"a", {230, 150, 100}},
  };
  for (const auto& [nick, rgb] : palette) EXPECT_EQ(nick_colour(nick), rgb) << nick;
  EXPECT_FALSE(nick_colour("b"));  // (7 * 31 + 98) mod 7 = 0
}

class CommunityFlow : public ::testing::Test {
 protected:
  mock::MockVenue server_{tls()};
  ScopedOptions options_{{server_.http_base()}, {&server_}};
  Runtime rt_{2};
  std::shared_ptr<CommunityState> state_ = community_rooms();
};

TEST_F(CommunityFlow, PollsOnlyWhileOpenAndSignedIn) {
  server_.on("POST", "/api/community/poll", mock::Reply{.body = R"({"messages":[{"id":1,"nick":"ann","text":"hi"}]})"});
  platform::FakeCredentialStore store;
  auto account = std::make_shared<AccountState>(store);
  auto stop = std::make_shared<LoopStop>();
  std::future<void> loop = net::co_spawn(rt_.executor(), community_poll_loop(state_, account, stop), net::use_future);

  // Nothing signals that a poll was left out, so the pauses just give the loop time in which a
  // wrong one would show up.
  std::this_thread::sleep_for(150ms);  // closed and signed out
  { std::lock_guard lock(state_->mu); state_->active = true; }
  std::this_thread::sleep_for(150ms);  // open, signed out
  { std::lock_guard lock(account->mu); account->token = "tok"; }
  { std::lock_guard lock(state_->mu); state_->active = false; }
  std::this_thread::sleep_for(150ms);  // signed in, closed
  EXPECT_EQ(server_.requests().size(), 0u);

  { std::lock_guard lock(state_->mu); state_->active = true; }
  ASSERT_TRUE(server_.wait_for_requests(3, 2s));
  stop->stop();
  ASSERT_EQ(loop.wait_for(2s), std::future_status::ready);
  std::vector<mock::Request> seen = server_.requests();
  EXPECT_EQ(seen[0].body, R"({"after":0,"room":"general"})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  // The first reply brought id 1, so the second poll asks from there. The mock keeps sending the
  // same message, and it is held once.
  EXPECT_EQ(seen[1].body, R"({"after":1,"room":"general"})");
  EXPECT_EQ(ids(*state_), (std::vector<std::int64_t>{1}));
}

TEST_F(CommunityFlow, LateReplyForALeftRoomIsDropped) {
  server_.on("POST", "/api/community/poll",
             mock::Reply{.status = 500, .body = R"({"error":"late"})", .delay_ms = 300});
  std::future<void> poll = net::co_spawn(rt_.executor(), community_poll("tok", state_), net::use_future);
  // The request has to be out before the room changes, or the poll could ask for "ideas" and its
  // reply would not be late at all.
  ASSERT_TRUE(server_.wait_for_requests(1, 2s));
  select_community_room(*state_, "ideas");
  poll.get();
  EXPECT_TRUE(state_->error.empty());

  server_.on("POST", "/api/community/poll",
             mock::Reply{.body = R"({"messages":[{"id":9,"text":"general talk"}]})", .delay_ms = 300});
  poll = net::co_spawn(rt_.executor(), community_poll("tok", state_), net::use_future);
  // The mock counts requests over the whole test, so this poll's is number 2.
  ASSERT_TRUE(server_.wait_for_requests(2, 2s));
  select_community_room(*state_, "help");
  poll.get();
  EXPECT_TRUE(state_->messages.empty());

  // Staying in the room: a failed poll shows its error; a later good one keeps it.
  server_.on("POST", "/api/community/poll", mock::Reply{.status = 429, .body = R"({"error":"слишком много попыток, попробуй через час"})"});
  block_on(rt_, community_poll("tok", state_));
  EXPECT_EQ(state_->error, "слишком много попыток, попробуй через час");
  server_.on("POST", "/api/community/poll", mock::Reply{.body = R"({"messages":[{"id":2}]})"});
  block_on(rt_, community_poll("tok", state_));
  EXPECT_EQ(state_->error, "слишком много попыток, попробуй через час");
  EXPECT_EQ(ids(*state_), (std::vector<std::int64_t>{2}));
}

TEST_F(CommunityFlow, SendTrimsRefusesBlanksAndKeepsNewerInput) {
  // The no-break space is two bytes in UTF-8, so a trim that knows only ASCII blanks would leave
  // it and send it.
  state_->input = " \t\u00a0\n";
  block_on(rt_, community_send("tok", state_));
  EXPECT_EQ(server_.requests().size(), 0u);

  // A refused send keeps the input and shows the server's text.
  state_->input = "  привет  ";
  server_.on("POST", "/api/community/send", mock::Reply{.status = 400, .body = R"({"error":"слишком длинное сообщение"})"});
  set_english(true);
  block_on(rt_, community_send("tok", state_));
  set_english(false);
  EXPECT_EQ(state_->error, "Message is too long");
  // Trimming applies to the text sent; the input keeps its spaces and can be corrected and sent
  // again.
  EXPECT_EQ(state_->input, "  привет  ");
  EXPECT_FALSE(state_->sending);
  EXPECT_EQ(server_.requests().back().body, R"({"after":0,"room":"general","text":"привет"})");

  // Text typed during the send stays; success clears the error and merges.
  server_.on("POST", "/api/community/send",
             mock::Reply{.body = R"({"messages":[{"id":11,"nick":"me","text":"привет"}]})", .delay_ms = 200});
  std::future<void> send = net::co_spawn(rt_.executor(), community_send("tok", state_), net::use_future);
  ASSERT_TRUE(server_.wait_for_requests(2, 2s));
  block_on(rt_, community_send("tok", state_));  // a second send while one is in flight: nothing
  { std::lock_guard lock(state_->mu); state_->input = "ещё"; }
  send.get();
  EXPECT_EQ(server_.requests().size(), 2u);
  // The input no longer equals the text the send started with, so emptying it would lose what was
  // typed meanwhile.
  EXPECT_EQ(state_->input, "ещё");
  EXPECT_TRUE(state_->error.empty());
  EXPECT_EQ(ids(*state_), (std::vector<std::int64_t>{11}));

  // The same text still there after the send: emptied.
  server_.on("POST", "/api/community/send", mock::Reply{.body = "{}"});
  block_on(rt_, community_send("tok", state_));
  EXPECT_EQ(state_->input, "");
  // Id 11 came with the reply to the earlier send, so "after" is now 11 without any poll in
  // between.
  EXPECT_EQ(server_.requests().back().body, R"({"after":11,"room":"general","text":"ещё"})");
}

}  // namespace
