#include "borvex/user_stream.h"

#include "book/feed_control.h"
#include "borvex/api.h"
#include "feed/feed.h"
#include "shell/inflate.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "shell/text.h"
#include "venues/borvex_hosts.h"
#include "venues/streams/send_queue.h"

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Borvex's page pings every 10 s; the server drops a quiet socket.
constexpr int kPingSecs = 10;
constexpr int kFirstDelaySecs = 3;
constexpr int kMaxDelaySecs = 60;
// A connection that lived longer than this was a working one: the next
// failure starts the backoff again.
constexpr int kHealthySecs = 30;
// The disconnect line shows this much of the error.
constexpr std::size_t kLineErrorChars = 80;
// Beast reports a close frame without a status as 1005 (RFC 6455 7.1.5).
constexpr std::uint16_t kNoStatusCode = 1005;

constexpr std::string_view kTopics[] = {"futures_position", "futures_order", "futures_balance"};

bool is_known_topic(std::string_view topic) {
  return std::find(std::begin(kTopics), std::end(kTopics), topic) != std::end(kTopics);
}

// A header value the upgrade may carry: a control byte other than tab would
// end the header line early.
bool clean_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

bool is_stream_end(std::string_view text) { return text == "End of file" || text == "stream truncated"; }

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string ping_frame(std::int64_t ms) {
  json::object o;
  o["ping"] = ms;
  return write_json(o);
}

AppLog& log_of(const BvUserContext& ctx) { return ctx.log ? *ctx.log : app_log(); }

}  // namespace

std::optional<std::string> ws_message_text(const WsMessage& frame) {
  switch (frame.kind) {
    case WsKind::text:
      return std::string(frame.data);
    case WsKind::binary: {
      // Borvex gzips its binary frames; other compressed forms are not
      // what it sends, so they count as damage too.
      if (!is_gzip(frame.data)) return std::nullopt;
      std::string text;
      // inflate_frame_checked refuses invalid UTF-8 and anything past 64 MiB.
      if (inflate_frame_checked(frame.data, text) != InflateResult::text) return std::nullopt;
      return text;
    }
    case WsKind::close:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> bvuser_subscriptions() {
  std::vector<std::string> out;
  for (const std::string_view topic : kTopics) {
    json::object params;
    params["binary"] = true;
    if (topic == "futures_balance") params["businessType"] = "USDT";
    json::object frame;
    frame["event"] = "sub";
    frame["id"] = topic;
    frame["params"] = std::move(params);
    frame["topic"] = topic;
    out.push_back(write_json(frame));
  }
  return out;
}

std::string bvuser_close_text(std::uint16_t code, std::string_view reason) {
  if (code == 0 || code == kNoStatusCode) return "closed by server";
  std::string out = fmt::format("closed by server {}", code);
  if (!reason.empty()) {
    out += ' ';
    out += reason;
  }
  return out;
}

std::string bvuser_disconnect_line(std::string_view why) {
  const std::string cut = truncate_chars(why, kLineErrorChars);
  return fmt::format(fmt::runtime(is_english() ? "Borvex: private stream disconnected ({}), reconnecting; "
                                                 "polling positions every 1.5 s for now"
                                               : "Borvex: приватный поток отключился ({}), переподключаюсь; "
                                                 "пока позиции опрашиваются раз в 1,5 с"),
                     cut);
}

int BvUserBackoff::after_attempt(bool lived_long) {
  if (lived_long) next_ = kFirstDelaySecs;
  const int wait = next_;
  next_ = std::min(next_ * 2, kMaxDelaySecs);
  return wait;
}

net::awaitable<std::string> run_bvuser_session(std::shared_ptr<FeedControl> control, BorvexSessionPtr session,
                                               BvUserHandler handler, BvUserOptions options) {
  // The cookie: without one there is nobody to stream for.
  if (!borvex_session_present(*session)) co_return std::string("no session");
  // With a c_token the cookie is empty only when it holds a byte no header
  // may carry.
  std::string cookie = borvex_cookie_header(*session);
  if (cookie.empty()) co_return std::string("invalid WebSocket header value for \"Cookie\"");
  // The host: a placeholder nobody replaced never sees the cookie.
  if (std::optional<std::string> refused = borvex_host_refusal(kBorvexUserStreamBase)) co_return *refused;

  WsRequest request;
  request.url = std::string(kBorvexUserStreamBase) + std::string(kBorvexUserStreamPath);
  request.headers.emplace_back("Origin", borvex_web_origin());
  request.headers.emplace_back("User-Agent", std::string(kBorvexUserAgent));
  request.headers.emplace_back("Cookie", std::move(cookie));
  // ws_connect refuses CR, LF and NUL; the other control bytes stop here,
  // with the same text and never the value.
  for (const auto& [name, value] : request.headers) {
    if (!clean_header_value(value)) co_return fmt::format("invalid WebSocket header value for \"{}\"", name);
  }
  request.read_deadline = options.read_deadline;

  // Connect: the "borvex" proxy, TLS, the upgrade.
  std::string venue = "borvex";
  Result<std::shared_ptr<WsStream>> opened = co_await ws_connect(std::move(venue), std::move(request));
  if (control->stopped()) co_return std::string("stopped");
  if (!opened) co_return redact_borvex_text(*session, opened.error());
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  // Subscribe, in order.
  std::vector<std::string> subscriptions = bvuser_subscriptions();
  for (std::string& text : subscriptions) {
    Result<> sent = co_await stream->send_text(std::move(text));
    if (control->stopped()) co_return std::string("stopped");
    if (!sent) co_return sent.error();
  }

  // Keep alive: the first ping right behind the subscriptions, then every
  // 10 s; pings and pongs share one queue, so two sends never overlap.
  auto sender = std::make_shared<SendQueue>(control, stream);
  // However the connection ends, its pinger ends with it.
  struct EndSender {
    SendQueue& s;
    ~EndSender() { s.end(); }
  } end_sender{*sender};
  BorvexSessionPtr clock_owner = session;
  sender->start_ticks([clock_owner] { return ping_frame(clock_owner->now()); }, options.second * kPingSecs);

  for (;;) {
    Result<WsMessage> got = co_await stream->read();
    if (control->stopped()) co_return std::string("stopped");
    if (sender->failure()) co_return *sender->failure();
    if (!got) co_return is_stream_end(got.error()) ? std::string("closed") : got.error();
    const WsMessage& frame = *got;
    // A close's reason is the server's text: it may quote the cookie.
    if (frame.kind == WsKind::close)
      co_return redact_borvex_text(*session, bvuser_close_text(frame.close_code, frame.data));

    std::optional<std::string> text = ws_message_text(frame);
    if (!text) continue;
    boost::system::error_code ec;
    // Boost.JSON's depth limit (32) drops a deeply nested frame here.
    json::value message = json::parse(*text, ec);
    if (ec) continue;
    if (const json::object* o = message.if_object()) {
      if (const json::value* ping = o->if_contains("ping")) {
        json::object pong;
        pong["pong"] = *ping;
        sender->post(write_json(pong));
        continue;
      }
      if (o->contains("pong")) continue;
    }
    handler(std::move(message));
  }
}

void on_bvuser_message(const BvUserContext& ctx, const json::value& message) {
  std::string_view topic;
  if (const json::value* t = json_member(message, "topic"); t && t->is_string()) {
    topic = t->get_string();
  } else if (const json::value* id = json_member(message, "id"); id && id->is_string()) {
    topic = id->get_string();
  } else {
    return;
  }
  if (!is_known_topic(topic)) return;

  if (ctx.connected && !ctx.connected->exchange(true))
    log_line(log_of(ctx), tr("Borvex: приватный поток подключён, позиции и ордера обновляются сразу"));
  const json::value* data = json_member(message, "data");
  if (!data || data->is_null()) return;
  if (const json::array* rows = data->if_array(); rows && rows->empty()) return;
  if (ctx.refresh) ctx.refresh->store(true);
}

void end_bvuser_attempt(const BvUserContext& ctx, std::string_view why) {
  // A loss before the first event was no connection the user saw.
  if (ctx.connected && ctx.connected->exchange(false)) log_line(log_of(ctx), bvuser_disconnect_line(why));
  // The server refused the session itself: the screen stops trusting it
  // until a new one is pasted.
  if (ctx.session_valid && is_borvex_auth_failure(why)) ctx.session_valid->store(false);
}

net::awaitable<void> run_bvuser_stream(std::shared_ptr<FeedControl> control, BorvexSessionPtr session,
                                       BvUserContext ctx, BvUserOptions options) {
  BvUserBackoff backoff;
  BvUserHandler handler = [ctx](json::value message) { on_bvuser_message(ctx, message); };
  for (;;) {
    if (control->stopped()) co_return;
    const bool usable = !ctx.session_valid || ctx.session_valid->load();
    if (!usable || !borvex_session_present(*session)) {
      // Nothing to connect with: look again after the current wait.
      bool more = co_await control->pause(options.second * backoff.current());
      if (!more) co_return;
      continue;
    }

    const Clock::time_point started = Clock::now();
    std::string why = co_await run_bvuser_session(control, session, handler, options);
    if (control->stopped()) co_return;
    why = redact_borvex_text(*session, why);

    end_bvuser_attempt(ctx, why);

    const int wait = backoff.after_attempt(Clock::now() - started > options.second * kHealthySecs);
    bool more = co_await control->pause(options.second * wait);
    if (!more) co_return;
  }
}

FeedTask start_bvuser_stream(net::any_io_executor ex, BorvexSessionPtr session, BvUserContext ctx,
                             BvUserOptions options) {
  if (ctx.connected) ctx.connected->store(false);
  FeedOptions feed_options;
  feed_options.read_deadline = options.read_deadline;
  std::shared_ptr<FeedControl> control = FeedControl::make(std::move(ex), feed_options);
  control->spawn(run_bvuser_stream(control, std::move(session), std::move(ctx), options));
  return FeedTask(control);
}
