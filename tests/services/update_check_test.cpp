/*
 * Checks four steps of the update check in turn: comparing version numbers, reading the server's
 * reply for one platform, deciding by file name whether the running program can be updated, and
 * the fetch that joins them. The fixture aims the options at a TLS mock; its check() sets one
 * reply, runs one fetch to its end, and the test then reads the shared UpdateState. The fetch
 * writes a status and perhaps an offer, and the exe path in the options decides whether a required
 * offer blocks trading. The interface language is global, so a test that switches to English must
 * switch back.
 */
#include "services/update_check.h"

#include "services/installed_exe.h"
#include "services_fixture.h"
#include "shell/lang.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace services_test;

// Fields are compared as numbers from the left and a missing field counts as 0. So 0.9 beats
// 0.8.22 at the second field (9 > 8), while 0.8.3 loses at the third (3 < 22), although "3" sorts
// after "22" as text.
TEST(VersionIsNewer, NumbersFieldByField) {
  struct Case {
    const char* candidate;
    bool newer;  // than 0.8.22
  };
  // A field that is no plain number reads 0 and does not reject the whole version: "0.8.x" becomes
  // 0.8.0 and "V1.0" becomes 0.0, both older than 0.8.22. Leading lower-case v's, outer blanks and
  // a single plus before a field are tolerated.
  const Case cases[] = {
      {"0.8.23", true},     {"0.9", true},        {"v0.10", true},    {"0.8.22.1", true},  {"1", true},
      {"0.10.0", true},     {"vv0.9", true},      {" 0.9 ", true},    {"\u00a00.9\u3000", true},
      {"+0.+9", true},      {"0.8.22", false},    {"0.8.22.0", false}, {"0.8.3", false},   {"V1.0", false},
      // An upper-case V makes its field 0: still 0.9.
      {"V0.9", true},       {"", false},          {"0.8.", false},    {".1", false},       {"0.8.22.", false},
      {"0.8.x", false},     {"0.8.++23", false},  {"0.-9", false},    {"0.8.22a", false},  {"1 .0", false},
      // A field past u64 reads 0, not the largest number.
      {"0.18446744073709551616", false},
      {"0.18446744073709551615", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(version_is_newer(c.candidate, "0.8.22"), c.newer);
  }
  // Padding with zeros works in both directions, so neither spelling is newer than the other and a
  // program is not offered the version it already runs.
  EXPECT_FALSE(version_is_newer("0.8.22", "0.8.22.0"));
  EXPECT_FALSE(version_is_newer("0.8.22.0", "0.8.22"));
  EXPECT_TRUE(version_is_newer("0.8.22", "0.8.3"));
}

TEST(UpdateReply, TheReleaseObjectOfThePlatformWord) {
  json::value reply = json::parse(R"({
    "latest":"0.9.0","notes":"n","required":true,
    "windows":{"url":"https://w/x.exe","sha256":"aa","sig2":"bb"},
    "linux":{"url":"https://l/vantrel-terminal","sha256":"cc","sig2":"dd","size":1}
  })");
  // The values stand in the order version, url, notes, sha256, sig2, required. The unknown "size"
  // key is ignored.
  EXPECT_EQ(read_update_reply(reply, "linux"),
            (UpdateInfo{"0.9.0", "https://l/vantrel-terminal", "n", "cc", "dd", true}));
  EXPECT_EQ(read_update_reply(reply, "windows").url, "https://w/x.exe");
  // Without an entry for the platform the shared fields are still read, while url, sha256 and sig2
  // stay empty.
  EXPECT_EQ(read_update_reply(reply, "mac"), (UpdateInfo{"0.9.0", "", "n", "", "", true}));
  // Values of the wrong JSON type read as if absent: a number for latest, a text for required and
  // a list for the platform leave a default UpdateInfo.
  EXPECT_EQ(read_update_reply(json::parse(R"({"latest":9,"required":"true","linux":[1]})"), "linux"), UpdateInfo{});
}

TEST(InstalledExe, OnlyTheInstalledNameIsEverUpdated) {
  struct Case {
    const char* path;
    bool installed;
  };
  const Case cases[] = {
      {"/home/u/.local/bin/vantrel-terminal", true},
      {"/opt/Vantrel/VANTREL-Terminal", true},
      {"/work/main/build/vantrel", false},
      {"/opt/vantrel-terminal (2)", false},
      {"/opt/vantrel-terminal.old", false},
      {"/opt/vantrel-terminal.exe", false},
      {"/opt/vantrel-terminal/", false},
      {"/opt/vantrel-terminaI", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_installed_exe_name(c.path), c.installed);
    // Each pass publishes its own options, so the name test, the path lookup and the installable
    // flag are compared for the same path.
    ScopedOptions o({}, {});
    o.edit([&](ServicesOptions& s) { s.exe_path = c.path; });
    EXPECT_EQ(installed_exe_path().has_value(), c.installed);
    EXPECT_EQ(update_installable(), c.installed);
  }
  ScopedOptions o({}, {});
  o.edit([](ServicesOptions& s) { s.exe_path.reset(); });
  EXPECT_FALSE(installed_exe_path());
}

// server_ must be declared before options_, whose constructor reads the mock's address and
// certificate. rt_ comes later still, so it is destroyed before both.
class UpdateCheck : public ::testing::Test {
 protected:
  mock::MockVenue server_{tls()};
  ScopedOptions options_{{server_.http_base()}, {&server_}};
  Runtime rt_{2};
  std::shared_ptr<UpdateState> state_ = std::make_shared<UpdateState>();

  void installed_at(const char* path) {
    options_.edit([&](ServicesOptions& s) { s.exe_path = path; });
  }
  // Waits for the fetch to finish, which is why the tests may read state_ afterwards without
  // taking its mutex.
  void check(mock::Reply reply) {
    server_.on("GET", "/api/version", std::move(reply));
    block_on(rt_, fetch_update_info(state_));
  }
};

constexpr const char* kOffer =
    R"({"latest":"0.9.0","notes":"fixes","required":false,"linux":{"url":"https://dl.invalid/vantrel-terminal","sha256":"ab","sig2":"cd"}})";

TEST_F(UpdateCheck, OutcomeOfEachReply) {
  installed_at("/opt/v/vantrel-terminal");
  struct Case {
    const char* name;
    mock::Reply reply;
    const char* status;
    bool offered;
  };
  // The body decides, not the HTTP status: a 500 with a JSON object counts as an answer without a
  // release, while HTML or an empty body means the server is unavailable. A higher number without
  // a sig2 for this platform is reported like the running version.
  const Case cases[] = {
      {"a newer, complete release", {.body = kOffer}, "доступна версия 0.9.0", true},
      {"the running version", {.body = R"({"latest":"0.8.22","linux":{"url":"https://x","sig2":"cd"}})"}, "установлена последняя версия (0.8.22)", false},
      {"0.8.22.0 is the running version", {.body = R"({"latest":"0.8.22.0","linux":{"url":"https://x","sig2":"cd"}})"}, "установлена последняя версия (0.8.22)", false},
      {"newer without sig2", {.body = R"({"latest":"0.9.0","linux":{"url":"https://x","sha256":"ab"}})"}, "установлена последняя версия (0.8.22)", false},
      {"newer under another platform's key only", {.body = R"({"latest":"0.9.0","windows":{"url":"https://x","sig2":"cd"}})"}, "установлена последняя версия (0.8.22)", false},
      {"newer without sha256 is offered (it fails at verification)", {.body = R"({"latest":"0.9.0","linux":{"url":"https://x","sig2":"cd"}})"}, "доступна версия 0.9.0", true},
      {"a 500 with JSON but no release", {.status = 500, .body = R"({"error":"x"})"}, "установлена последняя версия (0.8.22)", false},
      {"an HTML error page", {.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"}, "сервер обновлений недоступен", false},
      {"an empty 200", {.body = ""}, "сервер обновлений недоступен", false},
  };
  // The offer is dropped before each pass because a failed check keeps the earlier one, which
  // would spoil the cases that expect none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::lock_guard lock(state_->mu); state_->offer.reset(); }
    check(c.reply);
    EXPECT_EQ(state_->status, c.status);
    EXPECT_EQ(state_->offer.has_value(), c.offered);
  }
  check(mock::Reply{.body = kOffer});
  ASSERT_TRUE(state_->offer);
  EXPECT_EQ(*state_->offer, (UpdateInfo{"0.9.0", "https://dl.invalid/vantrel-terminal", "fixes", "ab", "cd", false}));
  // The status text is built during the check, so the language has to be set before it. 0.8.3 is
  // older than the running version and is reported as up to date.
  set_english(true);
  check(mock::Reply{.body = R"({"latest":"0.8.3"})"});
  EXPECT_EQ(state_->status, "latest version installed (0.8.22)");
  set_english(false);
}

TEST_F(UpdateCheck, RequiredOfferBlocksOnlyWhereItCanBeInstalled) {
  const std::string required =
      R"({"latest":"0.9.0","required":true,"linux":{"url":"https://dl.invalid/vantrel-terminal","sig2":"cd"}})";
  installed_at("/opt/v/vantrel-terminal");
  check(mock::Reply{.body = required});
  ASSERT_TRUE(state_->offer);
  EXPECT_TRUE(state_->offer->required);
  EXPECT_TRUE(update_blocks_trading(*state_));

  // The check fails: the offer stands, so orders stay blocked.
  check(mock::Reply{.status = 503, .body = "<html>", .content_type = "text/html"});
  EXPECT_EQ(state_->status, "сервер обновлений недоступен");
  ASSERT_TRUE(state_->offer);
  EXPECT_TRUE(update_blocks_trading(*state_));
  // Publishes the closed base directly and leaves the copy inside options_ alone, so the empty
  // edit further down is enough to bring the mock's address back.
  set_services_options([] {
    ServicesOptions o = *services_options();
    o.bases = {closed_base()};
    return o;
  }());
  block_on(rt_, fetch_update_info(state_));
  EXPECT_EQ(state_->status, "сервер обновлений недоступен");
  EXPECT_TRUE(update_blocks_trading(*state_));
  options_.edit([](ServicesOptions&) {});  // back to the mock

  // The development build cannot install it: the offer is shown, nothing
  // is blocked, and the status says why.
  installed_at("/work/main/build/vantrel");
  check(mock::Reply{.body = required});
  ASSERT_TRUE(state_->offer);
  // Same offer, different exe path: blocking needs both a required offer and a program that can
  // install it, since here no update could lift the block.
  EXPECT_FALSE(update_blocks_trading(*state_));
  EXPECT_EQ(state_->status, "доступна версия 0.9.0 — обновление ставится только в установленный Vantrel Terminal");
  set_english(true);
  check(mock::Reply{.body = required});
  EXPECT_EQ(state_->status, "version 0.9.0 available — updates require an installed Vantrel Terminal");
  set_english(false);

  // "required" only as the JSON literal true.
  installed_at("/opt/v/vantrel-terminal");
  check(mock::Reply{.body = R"({"latest":"0.9.0","required":"true","linux":{"url":"https://x","sig2":"cd"}})"});
  ASSERT_TRUE(state_->offer);
  EXPECT_FALSE(state_->offer->required);
  EXPECT_FALSE(update_blocks_trading(*state_));
}

TEST_F(UpdateCheck, LoopChecksAtOnceThenAfterEachPeriodUntilStopped) {
  server_.on("GET", "/api/version", mock::Reply{.body = R"({"latest":"0.8.22"})"});
  auto stop = std::make_shared<LoopStop>();
  std::future<void> loop = net::co_spawn(rt_.executor(), update_check_loop(state_, stop), net::use_future);
  // The fixture's period is 100 ms, so three requests are due after about 200 ms plus the time of
  // the requests, well inside the 3 s limit.
  ASSERT_TRUE(server_.wait_for_requests(3, 3s));
  stop->stop();
  // The future becomes ready when the coroutine returns, so this proves that stop() ends the loop
  // and does not merely silence it.
  ASSERT_EQ(loop.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(server_.requests().front().target, "/api/version");
}

}  // namespace
