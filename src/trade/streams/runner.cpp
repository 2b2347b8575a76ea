// The run every venue private stream shares: set-up, connect, the Bitget
// login wait, the subscriptions, then one read loop. Replies, keep-alives
// and the late subscriptions all go through one SendQueue, so two sends are
// never in flight at once; the keep-alive and the OKX deadline are
// coroutines of the task's FeedControl beside the read loop.
#include "book/feed_control.h"
#include "book/frame_parser.h"
#include "feed/recorder.h"
#include "net/ws.h"
#include "shell/inflate.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "trade/session/reply.h"
#include "trade/streams/families.h"
#include "trade/streams/venue_stream.h"
#include "trade/streams/stream_control.h"
#include "venues/streams/send_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Without a ping text the timer still runs, once an hour, and sends the
// venue's keep-alive frame if it has one.
constexpr std::uint32_t kNoPingPeriodSecs = 3600;

bool is_okx(Venue v) { return v == Venue::okx_swap || v == Venue::okx_spot; }

// These venues drop a subscription that arrives right behind the login.
bool waits_after_first_frame(Venue v) {
  switch (v) {
    case Venue::okx_swap:
    case Venue::okx_spot:
    case Venue::cdc_perp:
    case Venue::cdc_spot:
    case Venue::htx_spot:
    case Venue::htx_linear:
    case Venue::mexc_usdt:
    case Venue::coinw_usdt:
    case Venue::blofin_usdt:
    case Venue::phemex_usdt:
    case Venue::phemex_spot:
    case Venue::bitunix_usdt:
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot:
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot:
      return true;
    default:
      return false;
  }
}

bool is_stream_end(std::string_view text) { return text == "End of file" || text == "stream truncated"; }

// A control character other than tab in a header value would end the
// header early and let the rest pose as one of its own.
std::optional<std::string> bad_header(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers)
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) return "header " + name + ": control character in value";
    }
  return std::nullopt;
}

struct RunState {
  RunState(const std::shared_ptr<FeedControl>& control, std::shared_ptr<WsStream> stream)
      : sender(std::make_shared<SendQueue>(control, std::move(stream))),
        keepalive_timer(control->executor()),
        idle_timer(control->executor()) {}

  std::shared_ptr<SendQueue> sender;
  net::steady_timer keepalive_timer;
  net::steady_timer idle_timer;
  Clock::time_point idle_deadline{};
};

// A tick every period, the first a whole period after the start; each
// sends the venue's keep-alive frame built at that moment.
net::awaitable<void> keepalive_loop(std::shared_ptr<RunState> st, SessionPtr session, AccountStreamOptions options,
                                    std::chrono::milliseconds period) {
  for (;;) {
    if (st->sender->ended()) co_return;
    st->keepalive_timer.expires_after(period);
    auto [ec] = co_await st->keepalive_timer.async_wait(net::as_tuple(net::use_awaitable));
    if (ec || st->sender->ended()) co_return;
    if (session->venue == Venue::binance_coinm) {
      co_await renew_coinm_listen_key(session);
      continue;
    }
    if (std::optional<StreamKeepAlive> k = send_stream_keepalive(session->venue_id, stream_local_ms(*session, options)))
      st->sender->post(std::move(k->frame));
  }
}

net::awaitable<void> okx_deadline_watch(std::shared_ptr<RunState> st) {
  for (;;) {
    if (st->sender->ended()) co_return;
    st->idle_timer.expires_at(st->idle_deadline);
    auto [ec] = co_await st->idle_timer.async_wait(net::as_tuple(net::use_awaitable));
    (void)ec;
    if (st->sender->ended()) co_return;
    if (Clock::now() >= st->idle_deadline) {
      st->sender->fail("OKX WebSocket stopped responding");
      co_return;
    }
  }
}

// The Bitget login round under its time limit: the stream is cancelled
// when the wait runs out, which ends the pending read.
net::awaitable<Result<>> bitget_login(const std::shared_ptr<FeedControl>& control, std::shared_ptr<WsStream> stream,
                                      const FuturesSession& session, const AccountStreamOptions& options,
                                      const AccountStreamContext& ctx) {
  const std::int64_t ts_s = (stream_local_ms(session, options) + session.time_offset_ms.load()) / 1000;
  std::string login = bitget_login_frame(session.api_key, session.api_secret, session.api_pass, ts_s);
  Result<> sent = co_await stream->send_text(std::move(login));
  if (!sent) co_return Error{sent.error()};

  auto timer = std::make_shared<net::steady_timer>(control->executor());
  auto timed_out = std::make_shared<bool>(false);
  auto watch = [](std::shared_ptr<net::steady_timer> t, std::shared_ptr<bool> out, std::shared_ptr<WsStream> s,
                  std::chrono::milliseconds wait) -> net::awaitable<void> {
    t->expires_after(wait);
    auto [ec] = co_await t->async_wait(net::as_tuple(net::use_awaitable));
    if (ec) co_return;
    *out = true;
    s->cancel();
  };
  control->spawn(watch(timer, timed_out, stream, options.bitget_login_wait));
  Result<json::value> answer = co_await bitget_stream_login(*stream);
  timer->cancel();
  if (*timed_out) co_return Error{"Bitget login: no answer in time"};
  if (!answer) co_return Error{answer.error()};

  const json::value& a = *answer;
  const std::string code = json_text(json_member(a, "code"));
  if (stream_text_at(a, "event") == "login" && code == "0") co_return Result<>{};
  const std::string msg = json_text(json_member(a, "msg"));
  std::string line = fmt::format(fmt::runtime(tr("{venue}: поток событий: {code}: {msg}")),
                                 fmt::arg("venue", venue_short_name(session.venue)), fmt::arg("code", code),
                                 fmt::arg("msg", msg));
  log_stream_line(ctx, hide_session_secrets(std::move(line), session));
  co_return Error{code + ": " + msg};
}

std::string connected_line(const FuturesSession& session) {
  return fmt::format(fmt::runtime(tr("{name}: события аккаунта идут")),
                     fmt::arg("name", venue_short_name(session.venue)));
}

net::awaitable<std::string> run_once(std::shared_ptr<FeedControl> control, SessionPtr session, bool is_bitget,
                                     const AccountStreamContext& ctx, const AccountStreamOptions& options,
                                     bool& first_event_logged, std::vector<std::string>& secrets) {
  const Venue venue = session->venue;
  AccountStreamOptions setup_options = options;
  Result<UserStreamSetup> prepared = co_await prepare_user_stream(session, std::move(setup_options));
  if (control->stopped()) co_return std::string("stopped");
  if (!prepared) co_return prepared.error();
  UserStreamSetup setup = std::move(prepared).value();
  secrets = setup.secrets;

  WsRequest request;
  request.url = setup.url;
  request.headers.emplace_back("User-Agent", "Vantrel-Terminal/1.0");
  for (auto& h : setup.headers) request.headers.push_back(std::move(h));
  if (std::optional<std::string> bad = bad_header(request.headers)) co_return *bad;
  // OKX keeps its own deadline, pushed by every message.
  request.read_deadline = is_okx(venue) ? std::chrono::milliseconds(0) : options.read_deadline;

  if (is_bitget) {
    co_await sync_server_time(session);
    if (control->stopped()) co_return std::string("stopped");
  }
  std::string connect_venue(session->venue_id);
  Result<std::shared_ptr<WsStream>> opened = co_await ws_connect(std::move(connect_venue), std::move(request));
  if (control->stopped()) co_return std::string("stopped");
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  if (is_bitget) {
    Result<> logged_in = co_await bitget_login(control, stream, *session, options, ctx);
    if (control->stopped()) co_return std::string("stopped");
    if (!logged_in) co_return logged_in.error();
  }
  if (venue == Venue::cdc_perp || venue == Venue::cdc_spot) {
    // Crypto.com refuses an auth that arrives right after the upgrade.
    bool more = co_await control->pause(options.second);
    if (!more) co_return std::string("stopped");
  }
  for (std::size_t i = 0; i < setup.frames.size(); ++i) {
    std::string frame = std::move(setup.frames[i]);
    Result<> sent = co_await stream->send_text(std::move(frame));
    if (control->stopped()) co_return std::string("stopped");
    if (!sent) co_return sent.error();
    if (i == 0 && setup.frames.size() > 1 && waits_after_first_frame(venue)) {
      bool more = co_await control->pause(options.second / 2);
      if (!more) co_return std::string("stopped");
    }
  }

  auto st = std::make_shared<RunState>(control, stream);
  // However the run ends, its helpers end with it.
  struct EndHelpers {
    RunState& s;
    ~EndHelpers() {
      s.sender->end();
      s.keepalive_timer.cancel();
      s.idle_timer.cancel();
    }
  } end_helpers{*st};

  const std::uint32_t period_secs = setup.ping_text ? std::max<std::uint32_t>(setup.ping_secs, 1) : kNoPingPeriodSecs;
  control->spawn(keepalive_loop(st, session, options, options.second * period_secs));
  const bool okx = is_okx(venue);
  if (okx) {
    st->idle_deadline = Clock::now() + options.okx_deadline;
    control->spawn(okx_deadline_watch(st));
  }

  FrameParser parser;
  std::string inflated;
  for (;;) {
    Result<WsMessage> got = co_await stream->read();
    if (control->stopped()) co_return std::string("stopped");
    if (st->sender->failure()) co_return *st->sender->failure();
    if (!got) co_return is_stream_end(got.error()) ? std::string("stream ended") : got.error();
    if (okx) st->idle_deadline = Clock::now() + options.okx_deadline;
    if (got->kind == WsKind::close) co_return std::string("closed by server");

    std::string_view text = got->data;
    if (got->kind == WsKind::binary) {
      const InflateResult as = inflate_frame_checked(got->data, inflated);
      if (as == InflateResult::too_big) {
        // Dropped like any frame that does not decode; the 64 MiB it took
        // are given back rather than kept for the next frame.
        inflated.clear();
        inflated.shrink_to_fit();
        continue;
      }
      if (as != InflateResult::text) continue;  // not compressed text: dropped
      text = inflated;
    }
    if (text == "Ping") {
      st->sender->post("Pong");
      continue;
    }
    Result<const json::value*> parsed = parser.parse(text);
    if (!parsed) continue;  // not JSON: dropped
    const json::value& message = **parsed;

    UserStreamVerdict verdict = read_user_stream_message(*session, message);
    if (verdict.status_line) {
      // A venue that echoes the request may quote this run's token too.
      std::string line = std::move(*verdict.status_line);
      for (const std::string& secret : secrets) line = hide_secrets(std::move(line), {secret});
      log_stream_line(ctx, line);
    }
    for (std::string& reply : verdict.replies) st->sender->post(std::move(reply));
    if (verdict.record_bingx && ctx.recorder) {
      if (RecorderHandle recorder = current_recorder(*ctx.recorder)) record_bingx_order(*recorder, ctx.connection, message);
    }
    if (verdict.end) co_return *verdict.end;
    if (verdict.refresh) request_refresh(ctx);
    if (verdict.account_event) {
      apply_okx_style_private_message(*session, message, ctx);
      set_stream_live(ctx, true);
      if (!first_event_logged) {
        log_stream_line(ctx, connected_line(*session));
        first_event_logged = true;
      }
      request_refresh(ctx);
    }
  }
}

}  // namespace

net::awaitable<std::string> run_venue_user_stream(std::shared_ptr<FeedControl> control, SessionPtr session,
                                                  bool is_bitget, const AccountStreamContext& ctx,
                                                  const AccountStreamOptions& options, bool& first_event_logged) {
  // However the run ends, the stream is no longer live.
  struct NotLive {
    const AccountStreamContext& ctx;
    ~NotLive() { set_stream_live(ctx, false); }
  } not_live{ctx};
  std::vector<std::string> secrets;
  std::string why = co_await run_once(control, session, is_bitget, ctx, options, first_event_logged, secrets);
  why = hide_session_secrets(std::move(why), *session);
  for (const std::string& s : secrets) why = hide_secrets(std::move(why), {s});
  co_return why;
}

net::awaitable<void> supervise_venue_user_stream(std::shared_ptr<FeedControl> control, SessionPtr session,
                                                 AccountStreamContext ctx, AccountStreamOptions options) {
  if (!runs_user_stream(*session)) co_return;
  const bool is_bitget = session->venue == Venue::bitget_usdt || session->venue == Venue::bitget_spot;
  // The supervisor's: one connected line per connection start, however
  // often the stream reconnects.
  bool first_event_logged = false;
  // Named, never temporaries inside the co_await: g++ 12 destroys such
  // temporaries twice.
  std::string prefix = std::string(venue_short_name(session->venue)) + " private stream";
  std::function<net::awaitable<std::string>()> attempt = [&] {
    return run_venue_user_stream(control, session, is_bitget, ctx, options, first_event_logged);
  };
  std::function<void()> on_failure = [] {};
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}

FeedTask start_venue_user_stream(net::any_io_executor ex, SessionPtr session, AccountStreamContext ctx,
                                 AccountStreamOptions options) {
  if (!session || !runs_user_stream(*session)) return FeedTask();
  const std::chrono::milliseconds pause = options.venue_pause;
  return start_account_task(std::move(ex), options, pause, [&](std::shared_ptr<FeedControl> control) {
    return supervise_venue_user_stream(std::move(control), std::move(session), std::move(ctx), std::move(options));
  });
}
