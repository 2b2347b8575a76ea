/*
 * Turns the server's version reply into a stored offer or a cleared one, from which the trading
 * block is derived. fetch_update_info reads the reply, compares its version with the running one
 * and writes status and offer under one lock, so a reader sees a matching pair. A failed request
 * changes the status alone. The loop repeats this until it is stopped.
 */
#include "services/update_check.h"

#include "services/installed_exe.h"
#include "services/maker_client.h"
#include "services/options.h"
#include "services/reply_fields.h"
#include "shell/lang.h"
#include "shell/settings.h"
#include "shell/text.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

std::uint64_t version_field(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow wraps silently. With n at
    // 1844674407370955161 a next digit 5 still fits (18446744073709551615), while a 6 makes the
    // whole field 0.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
  text = trim_unicode_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint64_t> out;
  for (;;) {
    const std::size_t dot = text.find('.');
    // With no dot left, substr takes the rest. "v1.10.2" gives 1, 10, 2; "1.2." gives 1, 2, 0;
    // empty text gives a single 0.
    out.push_back(version_field(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

bool version_is_newer(std::string_view candidate, std::string_view current) {
  const std::vector<std::uint64_t> a = version_numbers(candidate);
  const std::vector<std::uint64_t> b = version_numbers(current);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    // The first difference decides, by number and not by text: 1.10 is newer than 1.9, while 2 and
    // 2.0 run through as equal.
    if (x != y) return x > y;
  }
  return false;
}

UpdateInfo read_update_reply(const json::value& reply, std::string_view platform_word) {
  UpdateInfo info;
  info.latest = reply_text(reply, "latest");
  info.notes = reply_text(reply, "notes");
  info.required = reply_true(reply, "required");
  // Without an object for this platform url and sig2 stay empty, and fetch_update_info then stores
  // no offer.
  if (const json::value* build = reply_member(reply, platform_word)) {
    info.url = reply_text(*build, "url");
    info.sha256 = reply_text(*build, "sha256");
    info.sig2 = reply_text(*build, "sig2");
  }
  return info;
}

// Takes the lock itself, so a caller must not hold state.mu.
void set_update_status(UpdateState& state, std::string text) {
  std::lock_guard lock(state.mu);
  state.status = std::move(text);
}

net::awaitable<void> fetch_update_info(std::shared_ptr<UpdateState> state) {
  net::awaitable<std::optional<HttpResponse>> asking = maker_request("GET", "/api/version", std::nullopt, std::nullopt);
  std::optional<HttpResponse> reply = co_await std::move(asking);
  std::optional<json::value> v;
  if (reply) v = read_maker_json(reply->body);
  if (!v) {
    // The offer stays: a required update holds while the server is away.
    set_update_status(*state, std::string(tr("сервер обновлений недоступен")));
    co_return;
  }
  UpdateInfo info = read_update_reply(*v, services_options()->platform_word);
  // Only the presence of sig2 is tested here; verify_update checks digest and signature after the
  // download.
  if (!info.latest.empty() && version_is_newer(info.latest, kVersion) && !info.url.empty() && !info.sig2.empty()) {
    std::string status = fmt::format(fmt::runtime(tr("доступна версия {}")), info.latest);
    // Only the wording changes: the offer is stored either way, and update_blocks_trading_locked
    // asks about installability again by itself.
    if (!update_installable()) {
      status = fmt::format("{} — {}", status, tr("обновление ставится только в установленный Vantrel Terminal"));
    }
    std::lock_guard lock(state->mu);
    state->status = std::move(status);
    state->offer = std::move(info);
    co_return;
  }
  std::string status = fmt::format(fmt::runtime(tr("установлена последняя версия ({})")), kVersion);
  std::lock_guard lock(state->mu);
  state->status = std::move(status);
  // Dropping the offer also lifts the block an earlier required one had set.
  state->offer.reset();
}

net::awaitable<void> update_check_loop(std::shared_ptr<UpdateState> state, LoopStopPtr stop) {
  for (;;) {
    if (loop_stopped(stop)) co_return;
    net::awaitable<void> pass = fetch_update_info(state);
    co_await std::move(pass);
    net::awaitable<bool> waiting = wait_unless_stopped(stop, services_options()->update_check_period);
    const bool more = co_await std::move(waiting);
    if (!more) co_return;
  }
}

bool update_blocks_trading_locked(const UpdateState& state) {
  return state.offer && state.offer->required && update_installable();
}

bool update_blocks_trading(UpdateState& state) {
  // std::mutex is not recursive, so code already holding it has to call the locked form.
  std::lock_guard lock(state.mu);
  return update_blocks_trading_locked(state);
}
