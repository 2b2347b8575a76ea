/*
 * Keeps one support conversation in step with the server. Polls and sends both build a request
 * from the state, await the reply with the lock released and merge it through parse_chat_messages.
 * The request carries the last held id as its cursor, so the messages have to stay sorted. A poll
 * and a send may overlap and bring the same rows, which is why merging drops ids already held.
 * chat.json carries only the secret and the consent from one run to the next; messages are held in
 * memory.
 */
#include "services/support_chat.h"

#include "services/maker_client.h"
#include "services/options.h"
#include "services/reply_fields.h"
#include "shell/codec.h"
#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/settings.h"
#include "shell/text.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {

std::optional<json::value> read_chat_file() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  // Not read_settings_json: a first run has no file, and that is no news.
  Result<std::string> text = read_file(*dir / "chat.json");
  if (!text.ok()) return std::nullopt;
  return read_maker_json(*text);
}

// Relies on the order parse_chat_messages leaves: with ids 3, 7, 9 the next request carries 9,
// with no messages 0.
std::int64_t last_id(const SupportChatState& state) { return state.messages.empty() ? 0 : state.messages.back().id; }

}  // namespace

bool acceptable_chat_secret(std::string_view secret) {
  return secret.size() >= 32 && secret.find_first_not_of('0') != std::string_view::npos;
}

std::string new_chat_secret() {
  // Idempotent; randombytes_buf opens the system source by itself as well.
  [[maybe_unused]] const int ready = sodium_init();
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  std::string hex = to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // A plain memset of a buffer about to leave scope may be optimised away; sodium_memzero is not.
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

std::shared_ptr<SupportChatState> load_chat_store() {
  auto state = std::make_shared<SupportChatState>();
  std::string secret;
  if (std::optional<json::value> v = read_chat_file()) secret = reply_text(*v, "secret");
  // No file, unreadable JSON or a "secret" of another type all leave the string empty, which fails
  // the length test and so leads to a new secret.
  if (!acceptable_chat_secret(secret)) secret = new_chat_secret();
  // Must come before the save, which rewrites the file this reads; the other way round the stored
  // consent would be lost.
  state->consent = load_chat_consent();
  save_chat_store(secret, state->consent);
  state->secret = std::move(secret);
  return state;
}

void save_chat_store(std::string_view secret, bool consent) {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return;
  json::object o;
  o["consent"] = consent;
  o["secret"] = secret;
  (void)write_file_whole(*dir / "chat.json", write_json(o));
}

bool load_chat_consent() {
  std::optional<json::value> v = read_chat_file();
  return v && reply_true(*v, "consent");
}

json::object support_chat_request(const SupportChatState& state, std::int64_t after) {
  json::object body;
  body["after"] = after;
  body["consent"] = state.consent;
  body["secret"] = state.secret;
  return body;
}

void parse_chat_messages(SupportChatState& state, const json::value& reply) {
  const bool was_loaded = state.loaded;
  // Set before the array check, so even a reply without "messages" ends the first load, and new
  // support rows in the next one count as unread.
  state.loaded = true;
  const json::value* rows = reply_member(reply, "messages");
  if (!rows || !rows->is_array()) return;
  std::unordered_set<std::int64_t> held;
  for (const ChatMessage& m : state.messages) held.insert(m.id);
  for (const json::value& row : rows->get_array()) {
    ChatMessage m;
    m.id = reply_i64(row, "id");
    // The insert tests and records the id in one go, so a repeat within the same reply is dropped
    // too. Rows without a usable id read as 0, and only the first of them is kept.
    if (!held.insert(m.id).second) continue;
    m.text = reply_text(row, "text");
    m.at = reply_i64(row, "at");
    m.admin = reply_true(row, "admin");
    // Replies already there at the first poll after start are old news.
    if (m.admin && !state.window_open && was_loaded) ++state.unread;
    state.messages.push_back(std::move(m));
  }
  // Overlapping replies can append out of order: 5, 8 followed by a late 7 becomes 5, 7, 8, as
  // last_id needs.
  std::stable_sort(state.messages.begin(), state.messages.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.id < b.id; });
}

net::awaitable<void> support_chat_poll(std::shared_ptr<SupportChatState> state) {
  json::object body;
  {
    // Scoped to end before the co_await: the coroutine may resume on another thread, and a
    // std::mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(state->mu);
    body = support_chat_request(*state, last_id(*state));
  }
  net::awaitable<Result<json::value>> asking = support_chat_error("/api/chat/poll", std::move(body));
  Result<json::value> reply = co_await std::move(asking);
  if (!reply.ok()) co_return;
  std::lock_guard lock(state->mu);
  parse_chat_messages(*state, *reply);
}

net::awaitable<void> support_chat_send(std::shared_ptr<SupportChatState> state) {
  json::object body;
  std::string text;
  {
    std::lock_guard lock(state->mu);
    text = std::string(trim_unicode_space(state->input));
    if (text.empty() || state->sending) co_return;
    // Raised under the same lock that tested it, so of two send tasks started together only one
    // goes on.
    state->sending = true;
    body = support_chat_request(*state, last_id(*state));
  }
  body["text"] = text;
  net::awaitable<Result<json::value>> asking = support_chat_error("/api/chat/send", std::move(body));
  Result<json::value> reply = co_await std::move(asking);
  std::lock_guard lock(state->mu);
  // Lowered before the outcome is looked at, so a failed send can be tried again.
  state->sending = false;
  if (!reply.ok()) {
    state->error = reply.error();  // the input stays for another try
    co_return;
  }
  // Text typed while the message was on its way stays in the field.
  if (trim_unicode_space(state->input) == text) state->input.clear();
  state->error.clear();
  parse_chat_messages(*state, *reply);
}

net::awaitable<void> support_chat_poll_loop(std::shared_ptr<SupportChatState> state, LoopStopPtr stop) {
  for (std::uint64_t pass = 0;; ++pass) {
    if (loop_stopped(stop)) co_return;
    bool open = false;
    {
      std::lock_guard lock(state->mu);
      // Read afresh on each pass; a window opened during the wait is noticed here only once that
      // wait ends.
      open = state->window_open;
    }
    // Every pass while the window is open, every 8th while it is closed.
    if (open || pass % 8 == 0) {
      net::awaitable<void> polling = support_chat_poll(state);
      co_await std::move(polling);
    }
    net::awaitable<bool> waiting = wait_unless_stopped(stop, services_options()->support_chat_period);
    const bool more = co_await std::move(waiting);
    if (!more) co_return;
  }
}
