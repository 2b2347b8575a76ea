/*
 * Fetches the notices list, works out which entries are new and remembers the highest id on disk.
 * fetch_notices repeats fetch_notices_once, which parses the reply without the lock, applies it
 * through apply_notices_reply under the lock, and then saves. seen_id ties the runs together:
 * load_seen_notices restores it, and a negative value selects the first-run path.
 */
#include "services/notices.h"

#include "services/maker_client.h"
#include "services/options.h"
#include "services/reply_fields.h"
#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/settings.h"
#include "shell/time.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

Notice parse_notice(const json::value& row) {
  Notice n;
  n.title = reply_text(row, "title");
  n.body = reply_text(row, "body");
  n.id = reply_i64(row, "id");
  n.created = reply_i64(row, "created");
  n.is_update = reply_text(row, "kind") == "update";
  return n;
}

std::shared_ptr<NoticesState> load_seen_notices() {
  auto state = std::make_shared<NoticesState>();
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return state;
  // Not read_settings_json: a first run has no file, and that is no news.
  Result<std::string> text = read_file(*dir / "notices.json");
  if (!text.ok()) return state;
  std::optional<json::value> v = read_maker_json(*text);
  if (!v) return state;
  const json::value* seen = reply_member(*v, "seen");
  // Checked here so that an unusable value leaves seen_id at -1 and the next reply is handled as a
  // first run. 9223372036854775808 is one above the i64 limit and does not fit.
  const bool fits = seen && (seen->is_int64() ||
                             (seen->is_uint64() && seen->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)));
  if (fits) state->seen_id = reply_i64(seen);
  return state;
}

void save_seen_notices(std::int64_t seen_id) {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return;
  json::object o;
  o["seen"] = seen_id;
  (void)write_file_whole(*dir / "notices.json", write_json(o));
}

std::optional<std::int64_t> apply_notices_reply(NoticesState& state, const json::value& reply,
                                                std::int64_t now_wall_ms, std::chrono::steady_clock::time_point now) {
  std::vector<Notice> list;
  if (const json::value* rows = reply_member(reply, "notices"); rows && rows->is_array()) {
    for (const json::value& row : rows->get_array()) list.push_back(parse_notice(row));
  }
  // Starting from 0 means an empty first list still sets seen_id to 0 and ends the first-run
  // state; a notice with id 1 arriving later then counts as new.
  std::int64_t highest = 0;
  for (const Notice& n : list) highest = std::max(highest, n.id);
  std::optional<std::int64_t> to_save;

  if (state.seen_id < 0) {
    // A first run takes the older notices as seen, without counting them.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      // The bound is strict: at wall time 10000000 a notice must have been created after 9100000.
      // Walking backwards queues the last listed notice first.
      if (it->created > now_wall_ms - kFirstRunToastAgeMs) state.toasts.push_back({*it, now});
    }
    state.seen_id = highest;
    to_save = highest;
  } else {
    // Points into list, so the notices are copied into toasts before list is moved away below.
    // With seen_id 5 and ids 8, 6, 3, fresh holds 8 and 6; the cards are queued as 6 then 8,
    // unread grows by 2 and seen_id becomes 8.
    std::vector<const Notice*> fresh;
    for (const Notice& n : list) {
      if (n.id > state.seen_id) fresh.push_back(&n);
    }
    if (!fresh.empty()) {
      for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) state.toasts.push_back({**it, now});
      state.unread += fresh.size();
      state.seen_id = std::max(state.seen_id, highest);
      to_save = state.seen_id;
    }
  }
  state.notices = std::move(list);
  state.loaded = true;
  return to_save;
}

net::awaitable<void> fetch_notices_once(std::shared_ptr<NoticesState> state) {
  net::awaitable<std::optional<HttpResponse>> asking =
      maker_request("GET", "/api/notices?after=0", std::nullopt, std::nullopt);
  std::optional<HttpResponse> reply = co_await std::move(asking);
  if (!reply) co_return;
  std::optional<json::value> v = read_maker_json(reply->body);
  if (!v) co_return;
  // Two clocks: wall time is compared with the server's creation stamps, while the steady clock
  // stamps the cards, so a change of the system time does not alter how long they show.
  const std::int64_t wall = now_ms();
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::int64_t> seen;
  {
    std::lock_guard lock(state->mu);
    seen = apply_notices_reply(*state, *v, wall, now);
  }
  // The file is written after the lock is let go: the screen never waits on a disk.
  if (seen) save_seen_notices(*seen);
}

net::awaitable<void> fetch_notices(std::shared_ptr<NoticesState> state, LoopStopPtr stop) {
  for (;;) {
    if (loop_stopped(stop)) co_return;
    net::awaitable<void> pass = fetch_notices_once(state);
    co_await std::move(pass);
    // The period is read again after each pass, so newly set options apply from the next wait.
    net::awaitable<bool> waiting = wait_unless_stopped(stop, services_options()->notices_period);
    const bool more = co_await std::move(waiting);
    if (!more) co_return;
  }
}
