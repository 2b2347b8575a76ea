// The client's bounds for long downloads: the stall limit (its own error,
// so a caller can tell a quiet server from a refused one), the body bound
// announced or reached, a body cut short, and the progress report.
#include "net/http_client.h"

#include "net/runtime.h"
#include "support/mock_venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

struct Progress {
  std::mutex mu;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
};

class HttpDownload : public ::testing::Test {
 protected:
  Result<HttpResponse> get(mock::Reply reply, std::chrono::milliseconds stall, std::size_t cap = 1u << 20,
                           Progress* progress = nullptr) {
    server_.on("GET", "/file", std::move(reply));
    HttpOptions o;
    o.max_body_bytes = cap;
    HttpClient client(std::nullopt, o);
    HttpRequest r;
    r.url = server_.http_base() + "/file";
    r.timeout = 10s;
    r.stall_timeout = stall;
    if (progress) {
      r.on_progress = [progress](std::uint64_t got, std::optional<std::uint64_t> announced) {
        std::lock_guard lock(progress->mu);
        progress->calls.emplace_back(got, announced);
      };
    }
    return block_on(rt_, client.send(std::move(r)));
  }

  mock::MockVenue server_;
  Runtime rt_{2};
};

TEST_F(HttpDownload, AQuietServerStallsAndASlowOneDoesNot) {
  struct Case {
    const char* name;
    std::vector<mock::Reply::Piece> pieces;
    bool no_length;
    bool stalls;
  };
  const std::vector<Case> cases = {
      {"silent after the first piece", {{0, "ab"}, {1500, "cd"}}, false, true},
      {"silent before any byte of the body", {{1500, "abcd"}}, true, true},
      {"a piece every 0.4 s", {{0, "a"}, {400, "b"}, {400, "c"}, {400, "d"}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    Result<HttpResponse> r = get(mock::Reply{.pieces = c.pieces, .no_length = c.no_length}, 700ms);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.stalls) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), kHttpStalled);
      EXPECT_LT(took, 1400ms);  // at the limit, not when the server speaks again
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->body, "abcd");  // 1.2 s in all: longer than the limit, never that quiet
    }
  }
}

TEST_F(HttpDownload, BoundsAndShortBodiesAreFailuresOfTheirOwn) {
  // Announced above the bound: refused before the body.
  Result<HttpResponse> announced = get(mock::Reply{.body = std::string(2000, 'x')}, 5s, 1000);
  ASSERT_FALSE(announced.ok());
  EXPECT_TRUE(is_body_limit_error(announced.error())) << announced.error();
  // No length, growing past it.
  Result<HttpResponse> growing =
      get(mock::Reply{.pieces = {{0, std::string(600, 'x')}, {50, std::string(600, 'y')}}, .no_length = true}, 5s,
          1000);
  ASSERT_FALSE(growing.ok());
  EXPECT_TRUE(is_body_limit_error(growing.error())) << growing.error();
  // Shorter than announced: the transport's own text, neither of the two.
  Result<HttpResponse> cut = get(mock::Reply{.pieces = {{0, "abc"}}, .short_by = 5}, 5s);
  ASSERT_FALSE(cut.ok());
  EXPECT_FALSE(is_body_limit_error(cut.error()));
  EXPECT_NE(cut.error(), kHttpStalled);
  EXPECT_THAT(cut.error(), HasSubstr("5 bytes remaining"));
}

TEST_F(HttpDownload, ReportsProgressWithTheAnnouncedLength) {
  Progress with, without;
  Result<HttpResponse> a = get(mock::Reply{.pieces = {{0, "abc"}, {100, "defg"}}}, 5s, 1u << 20, &with);
  ASSERT_TRUE(a.ok()) << a.error();
  Result<HttpResponse> b =
      get(mock::Reply{.pieces = {{0, "abc"}, {100, "defg"}}, .no_length = true}, 5s, 1u << 20, &without);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_FALSE(with.calls.empty());
  EXPECT_EQ(with.calls.back(), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{7, 7}));
  EXPECT_GE(with.calls.size(), 2u);  // one per piece that arrived apart
  ASSERT_FALSE(without.calls.empty());
  EXPECT_EQ(without.calls.back().first, 7u);
  for (const auto& call : without.calls) EXPECT_FALSE(call.second);
}

}  // namespace
