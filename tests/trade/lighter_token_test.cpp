// The Lighter read token's cache on the session, with a clock the test moves:
// reused until a minute before its expiry, then signed again.
#include "trade/session/lighter_auth_token.h"

#include "trade/session/session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kKey = "2799e5f304827bc560cc5bbdb2f80cade52e40e19c4548303252e8e2550a63f25265a9fab5c71179";

// "{expiry}:{account}:{index}:" then 160 lower-case hex digits.
bool well_formed(const std::string& token, std::int64_t expiry) {
  // The account 12345 and index 3 are the ones both tests open their session with, so a token
  // signed for another key slot fails here.
  const std::string head = fmt::format("{}:12345:3:", expiry);
  // The length is checked too, so a cut or padded signature fails even when its head is right; 160
  // hex digits are 80 bytes, the s and e of 40 bytes each.
  if (token.size() != head.size() + 160 || token.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < token.size(); ++i)
    if (!((token[i] >= '0' && token[i] <= '9') || (token[i] >= 'a' && token[i] <= 'f'))) return false;
  return true;
}

TEST(LighterTokenCache, ReusedUntilAMinuteBeforeExpiryThenRenewed) {
  SessionPtr s = new_futures_session("lighter_perp", "12345", kKey, "3");
  ASSERT_TRUE(s);
  std::int64_t now = 1'700'000'000'500;
  // Captured by reference, so each later assignment to `now` moves the session's clock.
  s->clock = [&now] { return now; };
  // The server offset is not the token's business.
  s->time_offset_ms = 3'600'000;

  Result<std::string> first = lighter_auth_token(*s);
  ASSERT_TRUE(first.ok()) << first.error();
  // 1'700'000'000'500 ms is cut to 1'700'000'000 s, plus 600 s. Had the hour of server offset been
  // added, this would be 1'700'004'200.
  const std::int64_t expiry = 1'700'000'600;
  EXPECT_TRUE(well_formed(*first, expiry)) << *first;
  EXPECT_EQ(s->lighter_token.get().token, *first);
  EXPECT_EQ(s->lighter_token.get().expiry_s, expiry);

  struct Step {
    const char* name;
    std::int64_t at_ms;
    bool same;
  };
  // The steps run in time order and the renewing one must stay last, since it replaces the token
  // that the others compare with. The middle step is 1'700'000'539'999 ms, one millisecond before
  // the renewal at 1'700'000'540'000.
  const Step kSteps[] = {
      {"10 s later", 1'700'000'010'500, true},
      {"61 s before expiry", (expiry - 61) * 1000 + 999, true},
      {"60 s before expiry", (expiry - 60) * 1000, false},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    now = step.at_ms;
    Result<std::string> again = lighter_auth_token(*s);
    ASSERT_TRUE(again.ok()) << again.error();
    if (step.same) {
      EXPECT_EQ(*again, *first);
    } else {
      const std::int64_t renewed = now / 1000 + 600;
      EXPECT_TRUE(well_formed(*again, renewed)) << *again;
      EXPECT_EQ(s->lighter_token.get().token, *again);
      EXPECT_EQ(s->lighter_token.get().expiry_s, renewed);
    }
  }
}

// Signatures differ from call to call, so the four tokens need not be equal. What must hold is
// that each task gets a complete token and that the one left in the cache is one of those handed
// out.
TEST(LighterTokenCache, TasksThatMissTogetherEachGetAToken) {
  SessionPtr s = new_futures_session("lighter_perp", "12345", kKey, "3");
  ASSERT_TRUE(s);
  s->clock = [] { return std::int64_t{1'700'000'000'000}; };
  std::vector<std::string> tokens(4);
  std::vector<std::thread> tasks;
  // Each task writes only its own string, and the vector has its full size beforehand, so no
  // reference moves. The results are read only after the joins.
  for (std::string& out : tokens)
    tasks.emplace_back([&s, &out] {
      Result<std::string> r = lighter_auth_token(*s);
      // The failure text goes out as the token, so it fails well_formed on the main thread and is
      // printed there.
      out = r.ok() ? *r : "failed: " + r.error();
    });
  for (std::thread& t : tasks) t.join();
  const std::string stored = s->lighter_token.get().token;
  bool stored_is_one = false;
  for (const std::string& t : tokens) {
    EXPECT_TRUE(well_formed(t, 1'700'000'600)) << t;
    stored_is_one = stored_is_one || t == stored;
  }
  EXPECT_TRUE(stored_is_one) << stored;
}

}  // namespace
