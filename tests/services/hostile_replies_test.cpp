// The maker's server is a stranger's input like any venue's: whatever it
// sends, the readers fall back to their defaults and never crash. Fixture
// replies are cut at every length and mutated byte by byte, then served
// whole by the mock in their worst shapes.
#include "platform/credential_store.h"
#include "services/account.h"
#include "services/community.h"
#include "services/maker_client.h"
#include "services/notices.h"
#include "services/support_chat.h"
#include "services/update_check.h"
#include "services_fixture.h"
#include "shell/text.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace services_test;

// Five good replies: login, version, notices, community poll and chat poll. The non-ASCII titles
// and notes matter, because a cut or an overwritten byte can fall inside a multi-byte character
// and leave broken UTF-8.
const char* const kFixtures[] = {
    R"({"token":"tok-9","account":{"nick":"ann","chat_banned":false,"created":1700000000000}})",
    R"({"latest":"0.9.1","notes":"Исправления","required":true,"linux":{"url":"https://dl.invalid/vantrel-terminal","sha256":"0f","sig2":"aa"}})",
    R"({"notices":[{"id":12,"created":1700000000000,"kind":"update","title":"Версия","body":"…"},{"id":11,"created":1699990000000,"kind":"news","title":"t","body":"b"}]})",
    R"({"rooms":[{"id":"general","title":"Общий"}],"messages":[{"id":4,"nick":"ann","text":"hi","title":"team","at":1700000000000},{"id":3,"nick":"b","text":"x","at":1}],"removed":[2]})",
    R"({"messages":[{"id":8,"text":"ok","admin":true,"at":1700000000000},{"id":7,"text":"q","admin":false,"at":1}]})",
};

// Every reader over one body; the invariants that the screens rely on.
void read_everywhere(std::string_view body, platform::FakeCredentialStore& store) {
  std::optional<json::value> v = read_maker_json(body);
  // A body that does not parse becomes JSON null instead of ending the pass, so the readers below
  // also run on cuts that are not JSON.
  const json::value reply = v ? *v : json::value(nullptr);

  (void)parse_profile(reply);
  AccountState account(store);
  // A marker value: a refused reply must leave the old token in place, and an accepted one must
  // not leave it empty.
  account.token = "before";
  if (!apply_login_reply(account, reply)) {
    EXPECT_EQ(account.token, "before");
  } else {
    EXPECT_FALSE(account.token.empty());
  }

  UpdateInfo info = read_update_reply(reply, "linux");
  (void)version_is_newer(info.latest, "0.8.22");

  NoticesState notices;
  // 11 is the lower id of the notices fixture, so the whole reply still has 12 as news, while a
  // damaged one must not pull the mark below 11.
  notices.seen_id = 11;
  (void)apply_notices_reply(notices, reply, 1700000000000, std::chrono::steady_clock::now());
  EXPECT_GE(notices.seen_id, 11);

  CommunityState community;
  community.rooms = builtin_community_rooms();
  community.messages.push_back(CommunityMessage{});
  // Id 3 is also in the community fixture, so parsing that over this held message shows whether a
  // repeated id would be stored twice.
  community.messages.back().id = 3;
  parse_community_poll(community, reply);
  EXPECT_FALSE(community.rooms.empty());
  EXPECT_LE(community.messages.size(), kCommunityMaxMessages);
  std::set<std::int64_t> seen;
  for (const CommunityMessage& m : community.messages) EXPECT_TRUE(seen.insert(m.id).second);
  EXPECT_TRUE(std::is_sorted(community.messages.begin(), community.messages.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));

  SupportChatState chat;
  parse_chat_messages(chat, reply);
  parse_chat_messages(chat, reply);  // the same reply twice adds nothing the second time
  std::set<std::int64_t> chat_ids;
  for (const ChatMessage& m : chat.messages) EXPECT_TRUE(chat_ids.insert(m.id).second);
  EXPECT_EQ(chat.unread, 0u);  // nothing counts before a first reply, and no reply repeats
}

TEST(HostileReplies, TruncatedAndMutatedFixturesNeverCrashTheReaders) {
  platform::FakeCredentialStore store;
  // An array of chars, not a string literal, so sizeof is exactly 16 and the zero byte can be
  // picked like the others. The byte 0xff never occurs in valid UTF-8.
  const char kBytes[] = {'"', '{', '}', '[', ']', ',', ':', '9', '-', '.', 'e', '\\', '\xff', '\0', ' ', 'n'};
  // A fixed seed and arithmetic that wraps at 32 bits give the same bodies in each run, so a
  // failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::size_t bodies = 0;
  for (const char* fixture : kFixtures) {
    const std::string whole = fixture;
    // n runs from 0 to the full size inclusive, so the empty body and the untouched fixture are
    // read too.
    for (std::size_t n = 0; n <= whole.size(); ++n, ++bodies) read_everywhere(whole.substr(0, n), store);
    for (int i = 0; i < 600; ++i, ++bodies) {
      std::string m = whole;
      for (int k = 1 + static_cast<int>(next() % 3); k > 0; --k) {
        // The right side of an assignment is evaluated first, so the first draw picks the byte and
        // the second its position. The length never changes, and two overwrites may hit the same
        // place.
        m[next() % m.size()] = kBytes[next() % sizeof kBytes];
      }
      read_everywhere(m, store);
    }
  }
  // The 5 fixtures give 5 × 600 = 3000 mutated bodies and the cuts come on top, so the count fails
  // if either loop stops running.
  EXPECT_GT(bodies, 3000u);
}

TEST(HostileReplies, WorstShapesFromTheServerGiveTheDefaults) {
  mock::MockVenue server(tls());
  ScopedOptions o({server.http_base()}, {&server});
  Runtime rt(2);
  std::string deep = std::string(300, '[') + std::string(300, ']');
  // Spaces are legal between JSON tokens, so size is the one thing wrong here. Its text token
  // would sign the account in if the body were parsed, and the empty-token check below would catch
  // that.
  std::string oversized = R"({"token":"big","notices":[)" + std::string(kMakerJsonMax, ' ') + "]}";
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"HTML", 200, "<!doctype html><html><body>maintenance</body></html>"},
      {"empty", 200, ""},
      {"invalid UTF-8", 200, "{\"account\":{\"nick\":\"\xc3\x28\"},\"messages\":[{\"id\":1,\"text\":\"\xed\xa0\x80\"}]}"},
      {"too deep", 200, deep},
      {"larger than the JSON bound", 200, oversized},
      {"error of other types", 400, R"({"error":["a"],"messages":{},"notices":"x","rooms":7})"},
      {"ids beyond i64 and fractional", 200,
       R"({"token":1,"messages":[{"id":9223372036854775808},{"id":1.5},{"id":-1}],"notices":[{"id":1e400}],"removed":[18446744073709551615]})"},
      {"rows that are not objects", 200, R"({"messages":[1,"a",null,[2]],"notices":[true,[],"x"],"rooms":[1,2],"linux":"https://x"})"},
      {"a JSON scalar", 200, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One body answers all six endpoints, so a reader also meets shapes built for another one.
    for (const char* path : {"/api/account/login", "/api/community/poll", "/api/chat/poll"}) {
      server.on("POST", path, mock::Reply{.status = c.status, .body = c.body});
    }
    for (const char* path : {"/api/account/me", "/api/version", "/api/notices"}) {
      server.on("GET", path, mock::Reply{.status = c.status, .body = c.body});
    }
    platform::FakeCredentialStore store;
    auto account = std::make_shared<AccountState>(store);
    block_on(rt, account_login(account, "ann", "pw"));
    EXPECT_EQ(account->token, "");  // no text token: no sign-in
    // Even a 200 without a usable token shows the general error text. The 400 case does too,
    // because its "error" is an array and not text.
    EXPECT_EQ(account->status, "ошибка");
    EXPECT_FALSE(store.read(kAccountSessionName));

    auto update = std::make_shared<UpdateState>();
    block_on(rt, fetch_update_info(update));
    EXPECT_FALSE(update->offer);

    auto notices = std::make_shared<NoticesState>();
    // A mark is already held, and it must survive rows such as the id 1e400, which is no 64-bit
    // integer.
    notices->seen_id = 5;
    block_on(rt, fetch_notices_once(notices));
    EXPECT_EQ(notices->seen_id, 5);
    EXPECT_EQ(notices->unread, 0u);

    auto community = community_rooms();
    block_on(rt, community_poll("tok", community));
    // A reply with "rooms":[1,2] has no usable room, and the list must still not end up empty.
    EXPECT_FALSE(community->rooms.empty());

    auto chat = std::make_shared<SupportChatState>();
    chat->secret = std::string(48, 'a');
    block_on(rt, support_chat_poll(chat));
    // The bytes ed a0 80 encode a surrogate, which UTF-8 forbids, so a text taken from that reply
    // must not keep them. With no messages the loop checks nothing.
    for (const ChatMessage& m : chat->messages) EXPECT_TRUE(m.text.empty() || is_valid_utf8(m.text));
  }

  // A body past the transfer's cap ends the transfer: no answer at all.
  server.on("POST", "/api/account/login", mock::Reply{.body = std::string(kMakerReplyCap + 1, ' ')});
  AccountReply r = block_on(rt, account_error("POST", "/api/account/login", json::object{}, std::nullopt));
  ASSERT_TRUE(std::holds_alternative<MakerError>(r));
  EXPECT_EQ(std::get<MakerError>(r).status, 0);
}

}  // namespace
