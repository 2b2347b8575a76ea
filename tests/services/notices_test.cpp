/*
 * Checks how notices are parsed, remembered and fetched. The highest seen id is loaded from
 * notices.json into a shared state; applying a reply replaces the list, queues toasts, counts
 * unread notices and returns the id to save, or nothing when it did not move. A fetch joins these
 * steps and writes the file. The tests share one settings folder, so those that use the file
 * remove it before and after.
 */
#include "services/notices.h"

#include "services_fixture.h"
#include "shell/log.h"
#include "shell/time.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace services_test;

std::string notices_file() {
  Result<std::string> text = read_file(settings_folder() / "notices.json");
  return text.ok() ? *text : std::string("<none>");
}

TEST(Notices, RowFieldsOnlyOfTheirOwnType) {
  struct Case {
    const char* row;
    Notice want;
  };
  // want lists title, body, id, created and the update flag. 9223372036854775808 is one past the
  // int64 maximum and gives id 0; 1e3 and 2.0 parse as doubles, so they are no ids either. The
  // kind is matched by exact case.
  const Case cases[] = {
      {R"({"id":7,"created":1700000000000,"title":"t","body":"b","kind":"update","x":1})", {"t", "b", 7, 1700000000000, true}},
      {R"({"id":-3,"kind":"news"})", {"", "", -3, 0, false}},
      {R"({"id":9223372036854775807})", {"", "", 9223372036854775807, 0, false}},
      {R"({"id":9223372036854775808,"created":1.5})", {"", "", 0, 0, false}},
      {R"({"id":1e3,"created":"5","kind":"UPDATE"})", {"", "", 0, 0, false}},
      {R"({"id":2.0,"title":7,"body":null})", {"", "", 0, 0, false}},
      {R"([1,2,3])", {}},
      {R"("row")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(parse_notice(json::parse(c.row)), c.want);
  }
}

TEST(Notices, SeenIdFromTheFileOrNone) {
  struct Case {
    const char* file;  // nullptr: no file
    std::int64_t seen;
  };
  // -1 means nothing stored, which differs from a stored 0. A float, a string, torn JSON and a
  // number above the int64 range count as nothing stored.
  const Case cases[] = {
      {R"({"seen":42})", 42}, {R"({"seen":0})", 0},     {R"({"seen":4.0})", -1},
      {R"({"seen":"42"})", -1}, {R"({"other":1})", -1}, {"{torn", -1},
      {R"({"seen":18446744073709551615})", -1}, {nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    remove_setting("notices.json");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    if (c.file) std::ofstream(settings_folder() / "notices.json") << c.file;
    const std::size_t lines = app_log().lines().size();
    EXPECT_EQ(load_seen_notices()->seen_id, c.seen);
    EXPECT_EQ(app_log().lines().size(), lines);  // a first run is no news
  }
  save_seen_notices(-1);
  EXPECT_EQ(notices_file(), R"({"seen":-1})");
  save_seen_notices(123456789012345);
  EXPECT_EQ(notices_file(), R"({"seen":123456789012345})");
  EXPECT_EQ(fs_perms(settings_folder() / "notices.json"), 0600);
  remove_setting("notices.json");
}

json::value feed(std::initializer_list<std::pair<std::int64_t, std::int64_t>> id_created) {
  json::array rows;
  for (auto [id, created] : id_created) {
    rows.push_back(json::object{{"id", id}, {"created", created}, {"title", fmt::format("n{}", id)}});
  }
  return json::object{{"notices", rows}};
}

std::vector<std::int64_t> toast_ids(const NoticesState& s) {
  std::vector<std::int64_t> ids;
  for (const NoticeToast& t : s.toasts) ids.push_back(t.notice.id);
  return ids;
}

TEST(Notices, FirstRunThenNewArrivals) {
  const std::int64_t now = 1'700'000'000'000;
  const auto mono = std::chrono::steady_clock::now();
  NoticesState s;
  // First run: only the notice from 10 minutes ago pops up; the list's
  // highest id is taken as seen without counting anything.
  std::optional<std::int64_t> save = apply_notices_reply(s, feed({{30, now - 2 * 3600'000}, {31, now - 600'000}, {29, now - 86400'000}}), now, mono);
  EXPECT_EQ(toast_ids(s), (std::vector<std::int64_t>{31}));
  EXPECT_EQ(s.unread, 0u);
  EXPECT_EQ(s.seen_id, 31);
  EXPECT_EQ(save, 31);
  EXPECT_TRUE(s.loaded);
  ASSERT_EQ(s.notices.size(), 3u);
  EXPECT_EQ(s.notices[0].id, 30);  // the server's order

  // Two new notices: two cards, the later row queued first (drawn last).
  s.toasts.clear();
  save = apply_notices_reply(s, feed({{33, now}, {32, now}, {31, now}}), now, mono);
  EXPECT_EQ(toast_ids(s), (std::vector<std::int64_t>{32, 33}));
  EXPECT_EQ(s.unread, 2u);
  EXPECT_EQ(s.seen_id, 33);
  EXPECT_EQ(save, 33);

  // A first row lower than the highest id neither lowers seen_id nor
  // counts the same notices again on the next pass.
  s.toasts.clear();
  // 33 is already seen, so 34 alone is new and unread goes from 2 to 3. Taking the first row, 20,
  // as the mark would make 33 and 34 new again next time.
  save = apply_notices_reply(s, feed({{20, now}, {34, now}, {33, now}}), now, mono);
  EXPECT_EQ(toast_ids(s), (std::vector<std::int64_t>{34}));
  EXPECT_EQ(s.seen_id, 34);
  save = apply_notices_reply(s, feed({{20, now}, {34, now}, {33, now}}), now, mono);
  EXPECT_FALSE(save);
  EXPECT_EQ(s.unread, 3u);
  EXPECT_EQ(s.seen_id, 34);

  // A reply without a list empties the feed and changes nothing else.
  save = apply_notices_reply(s, json::parse(R"({"error":"x"})"), now, mono);
  EXPECT_FALSE(save);
  EXPECT_TRUE(s.notices.empty());
  EXPECT_EQ(s.seen_id, 34);
  EXPECT_EQ(s.unread, 3u);

  // A first run with an empty feed stores 0.
  NoticesState fresh;
  // 0 is a valid mark and differs from -1, so a later load no longer looks like one without a
  // file.
  EXPECT_EQ(apply_notices_reply(fresh, json::parse("{}"), now, mono), 0);
  EXPECT_EQ(fresh.seen_id, 0);
}

TEST(Notices, FetchPassesOverTheServer) {
  remove_setting("notices.json");
  mock::MockVenue server(tls());
  ScopedOptions o({server.http_base()}, {&server});
  Runtime rt(2);
  std::shared_ptr<NoticesState> state = load_seen_notices();
  ASSERT_EQ(state->seen_id, -1);

  // Nothing from the server: nothing changes.
  server.on("GET", "/api/notices", mock::Reply{.status = 502, .body = "<html>", .content_type = "text/html"});
  block_on(rt, fetch_notices_once(state));
  EXPECT_FALSE(state->loaded);
  EXPECT_EQ(notices_file(), "<none>");

  // The fetch takes no clock argument, so this row is dated from the real time, ten minutes ago.
  const std::int64_t recent = now_ms() - 600'000;
  // Doubled braces are fmt's escape for single ones. The highest id, 7, stands in the middle; 1
  // and 2 are times just after the start of 1970, so 7 alone is recent enough for a toast.
  server.on("GET", "/api/notices",
            mock::Reply{.body = fmt::format(R"({{"notices":[{{"id":5,"created":1}},{{"id":7,"created":{}}},{{"id":6,"created":2}}]}})", recent)});
  block_on(rt, fetch_notices_once(state));
  EXPECT_EQ(server.requests().back().target, "/api/notices?after=0");
  EXPECT_EQ(state->toasts.size(), 1u);
  EXPECT_EQ(state->unread, 0u);
  EXPECT_EQ(notices_file(), R"({"seen":7})");
  EXPECT_EQ(load_seen_notices()->seen_id, 7);

  auto stop = std::make_shared<LoopStop>();
  std::future<void> loop = net::co_spawn(rt.executor(), fetch_notices(state, stop), net::use_future);
  // Two requests were made above, so five means that the loop has made three passes of its own.
  ASSERT_TRUE(server.wait_for_requests(5, 3s));
  stop->stop();
  // The loop must end before the Runtime and the mock it uses are destroyed.
  ASSERT_EQ(loop.wait_for(2s), std::future_status::ready);
  remove_setting("notices.json");
}

}  // namespace
