#include "services/support_chat.h"

#include "services_fixture.h"
#include "shell/log.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace services_test;

std::string chat_file() {
  Result<std::string> text = read_file(settings_folder() / "chat.json");
  return text.ok() ? *text : std::string("<none>");
}

bool lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ChatStore, SecretKeptOnlyWhenUsableAndFileRewrittenAtStart) {
  const std::string good(40, 'a');
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    bool kept;         // the stored secret survives
    bool consent;
  };
  const Case cases[] = {
      {"no file: a first run", "", false, false},
      {"a usable secret and consent", fmt::format(R"({{"secret":"{}","consent":true}})", good), true, true},
      {"32 zeros", fmt::format(R"({{"secret":"{}","consent":true}})", std::string(32, '0')), false, true},
      {"31 characters", fmt::format(R"({{"secret":"{}"}})", std::string(31, 'f')), false, false},
      {"consent that is no boolean", fmt::format(R"({{"secret":"{}","consent":"true"}})", good), true, false},
      {"a secret that is no text", R"({"secret":12345678901234567890123456789012345,"consent":false})", false, false},
      {"torn at the last write", fmt::format(R"({{"consent":true,"secret":"{})", good), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove_setting("chat.json");
    if (!c.file.empty()) std::ofstream(settings_folder() / "chat.json") << c.file;
    const std::size_t lines = app_log().lines().size();
    std::shared_ptr<SupportChatState> s = load_chat_store();
    EXPECT_EQ(app_log().lines().size(), lines);
    if (c.kept) {
      EXPECT_EQ(s->secret, good);
    } else {
      EXPECT_EQ(s->secret.size(), 48u);
      EXPECT_TRUE(lower_hex(s->secret)) << s->secret;
    }
    EXPECT_EQ(s->consent, c.consent);
    EXPECT_EQ(load_chat_consent(), c.consent);
    EXPECT_FALSE(s->loaded);
    EXPECT_EQ(s->unread, 0u);
    // Rewritten whole, owner-only, keys in order, the consent unchanged.
    EXPECT_EQ(chat_file(), fmt::format(R"({{"consent":{},"secret":"{}"}})", c.consent, s->secret));
    EXPECT_EQ(fs_perms(settings_folder() / "chat.json"), 0600u);
  }
  // Two new secrets differ (24 random bytes each).
  EXPECT_NE(new_chat_secret(), new_chat_secret());
  remove_setting("chat.json");
}

TEST(ChatMerge, SupportRepliesCountOnlyWhenClosedAndAfterTheFirstPoll) {
  SupportChatState s;
  // The first reply after start: old news, whatever it holds.
  parse_chat_messages(s, json::parse(R"({"messages":[{"id":2,"admin":true,"text":"old"},{"id":1,"text":"q"}]})"));
  EXPECT_EQ(s.unread, 0u);
  EXPECT_TRUE(s.loaded);
  ASSERT_EQ(s.messages.size(), 2u);
  EXPECT_EQ(s.messages[0], (ChatMessage{"q", 1, 0, false}));

  // Window closed: a new support reply counts, a repeated one does not, nor
  // does the user's own message or an "admin" that is no boolean.
  parse_chat_messages(s, json::parse(R"({"messages":[{"id":2,"admin":true},{"id":3,"admin":true,"at":5},
      {"id":4,"admin":false},{"id":5,"admin":"true"},{"id":3,"admin":true}]})"));
  EXPECT_EQ(s.unread, 1u);
  EXPECT_EQ(s.messages.size(), 5u);

  s.window_open = true;
  parse_chat_messages(s, json::parse(R"({"messages":[{"id":6,"admin":true}]})"));
  EXPECT_EQ(s.unread, 1u);

  // A reply without a list, or not JSON at all (null), adds nothing.
  parse_chat_messages(s, json::parse(R"({"error":"x"})"));
  parse_chat_messages(s, json::value(nullptr));
  EXPECT_EQ(s.messages.size(), 6u);
  EXPECT_TRUE(std::is_sorted(s.messages.begin(), s.messages.end(),
                             [](const ChatMessage& a, const ChatMessage& b) { return a.id < b.id; }));
}

class ChatFlow : public ::testing::Test {
 protected:
  mock::MockVenue server_{tls()};
  ScopedOptions options_{{server_.http_base()}, {&server_}};
  Runtime rt_{2};
  std::shared_ptr<SupportChatState> state_ = std::make_shared<SupportChatState>();
  void SetUp() override { state_->secret = std::string(48, 'c'); }
};

TEST_F(ChatFlow, PollLoopEveryPassOpenEveryEighthClosed) {
  server_.on("POST", "/api/chat/poll", mock::Reply{.body = R"({"messages":[]})"});
  options_.edit([](ServicesOptions& o) { o.support_chat_period = 50ms; });
  auto stop = std::make_shared<LoopStop>();
  std::future<void> loop = net::co_spawn(rt_.executor(), support_chat_poll_loop(state_, stop), net::use_future);
  ASSERT_TRUE(server_.wait_for_requests(1, 2s));  // the first pass polls at once
  // Closed for at most 24 passes of 50 ms: polls at passes 0, 8 and 16 (a
  // poll on every pass would be one per 50 ms plus the request).
  std::this_thread::sleep_for(1200ms);
  const std::size_t closed = server_.requests().size();
  EXPECT_GE(closed, 2u);
  EXPECT_LE(closed, 4u);
  { std::lock_guard lock(state_->mu); state_->window_open = true; }
  EXPECT_TRUE(server_.wait_for_requests(closed + 4, 2s));  // every pass now
  stop->stop();
  ASSERT_EQ(loop.wait_for(2s), std::future_status::ready);
  const mock::Request r = server_.requests().front();
  EXPECT_EQ(r.body, fmt::format(R"({{"after":0,"consent":false,"secret":"{}"}})", std::string(48, 'c')));
  EXPECT_FALSE(r.has_header("Authorization"));
}

TEST_F(ChatFlow, SendErrorStaysThroughFailedPollsUntilASendSucceeds) {
  state_->consent = true;
  state_->input = "  нужна помощь\n";
  server_.on("POST", "/api/chat/send", mock::Reply{.status = 413, .body = R"({"error":"слишком длинное сообщение"})"});
  block_on(rt_, support_chat_send(state_));
  EXPECT_EQ(state_->error, "слишком длинное сообщение");
  EXPECT_EQ(state_->input, "  нужна помощь\n");
  EXPECT_EQ(server_.requests().back().body,
            fmt::format(R"({{"after":0,"consent":true,"secret":"{}","text":"нужна помощь"}})", std::string(48, 'c')));

  server_.on("POST", "/api/chat/poll", mock::Reply{.status = 500, .body = "{}"});
  block_on(rt_, support_chat_poll(state_));
  EXPECT_EQ(state_->error, "слишком длинное сообщение");
  EXPECT_FALSE(state_->loaded);

  server_.on("POST", "/api/chat/send",
             mock::Reply{.body = R"({"messages":[{"id":1,"text":"нужна помощь"},{"id":2,"admin":true,"text":"ок"}]})"});
  block_on(rt_, support_chat_send(state_));
  EXPECT_EQ(state_->error, "");
  EXPECT_EQ(state_->input, "");
  EXPECT_EQ(state_->messages.size(), 2u);
  EXPECT_EQ(state_->unread, 0u);  // the first reply applied: nothing counts yet

  // With the window closed, a support reply on a later poll counts once.
  server_.on("POST", "/api/chat/poll", mock::Reply{.body = R"({"messages":[{"id":3,"admin":true,"text":"ещё"}]})"});
  block_on(rt_, support_chat_poll(state_));
  block_on(rt_, support_chat_poll(state_));
  EXPECT_EQ(state_->unread, 1u);
  EXPECT_EQ(server_.requests().back().body,
            fmt::format(R"({{"after":3,"consent":true,"secret":"{}"}})", std::string(48, 'c')));

  // Blank input: nothing sent.
  const std::size_t sent = server_.requests().size();
  state_->input = "\n \n";
  block_on(rt_, support_chat_send(state_));
  EXPECT_EQ(server_.requests().size(), sent);
}

}  // namespace
