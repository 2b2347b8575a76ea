// The notices feed: the maker's news and update announcements, fetched once
// a minute. The newest id already taken into account is kept in
// notices.json across runs; notices above it pop up as cards for a minute
// and count as unread for the menu bar.
//
// Threads: one NoticesState per process behind its mutex; the fetch task and
// the screen's thread each lock it briefly, never across the request.
#pragma once

#include "services/loop_stop.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

struct Notice {
  std::string title;
  std::string body;
  std::int64_t id = 0;
  std::int64_t created = 0;  // Unix milliseconds
  bool is_update = false;    // "kind" is "update"
  bool operator==(const Notice&) const = default;
};

struct NoticeToast {
  Notice notice;
  std::chrono::steady_clock::time_point shown_at;  // when it was queued
};

// How long a card shows.
inline constexpr std::chrono::seconds kNoticeToastLife{60};
// A first run pops up only notices younger than this.
inline constexpr std::int64_t kFirstRunToastAgeMs = 900000;

struct NoticesState {
  std::mutex mu;
  std::vector<Notice> notices;     // the last list received, in the server's order
  std::vector<NoticeToast> toasts;  // cards waiting or showing
  std::int64_t seen_id = -1;       // the highest id taken into account; -1: none yet
  std::uint64_t unread = 0;        // arrived since the feed was last opened
  bool loaded = false;             // a fetch succeeded
};

// One row: "title", "body", "id" and "created" (integers that fit i64),
// "kind"; defaults for anything else, a row that is no object included.
Notice parse_notice(const json::value& row);

// A new state with seen_id from notices.json (-1 when there is no folder or
// file, or it holds no i64 "seen"). A missing file is a first run: nothing is
// reported.
std::shared_ptr<NoticesState> load_seen_notices();
// {"seen":N} into notices.json, written whole; failures are ignored.
void save_seen_notices(std::int64_t seen_id);

// Takes one reply of /api/notices into the locked state (a pass's steps 3
// to 7), with the wall clock and the monotonic instant of now; gives the
// seen_id to save when it changed (the caller writes it after unlocking).
// seen_id becomes the highest id of the list, never lower than before: a
// list that is not sorted by id cannot bring the same notices back as new.
std::optional<std::int64_t> apply_notices_reply(NoticesState& state, const json::value& reply,
                                                std::int64_t now_wall_ms, std::chrono::steady_clock::time_point now);

// One pass: GET /api/notices?after=0; a failed request or a reply that is
// not JSON changes nothing.
net::awaitable<void> fetch_notices_once(std::shared_ptr<NoticesState> state);
// Passes at once, then the options' period after each end, until the flag rises.
net::awaitable<void> fetch_notices(std::shared_ptr<NoticesState> state, LoopStopPtr stop);
