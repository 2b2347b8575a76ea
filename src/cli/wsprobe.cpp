// --wsprobe: connect to each WebSocket URL of the command line, send one
// text if asked, and report what arrived in four seconds.
#include "cli/debug_text.h"
#include "cli/modes.h"
#include "net/runtime.h"
#include "net/ws.h"
#include "platform/env.h"
#include "shell/inflate.h"
#include "shell/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSendSeparator = " SEND ";
constexpr auto kReadFor = 4s;
constexpr auto kProbeLimit = 8s;
constexpr std::size_t kSummaryTexts = 3;
constexpr std::size_t kSummaryChars = 160;

// WSDUMP names a file that collects every received text, one a line.
void dump_text(const std::optional<std::string>& path, std::string_view text) {
  if (!path) return;
  std::FILE* f = std::fopen(path->c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

std::optional<std::string> dump_path() {
  std::optional<std::string> p = platform::env("WSDUMP");
  if (p && !is_valid_utf8(*p)) return std::nullopt;
  return p;
}

}  // namespace

net::awaitable<Result<WsPumpResult>> ws_pump(std::string probe) {
  WsRequest request;
  // The probe's own limit is 8 seconds: a handshake that has not ended by
  // then is given up by the probe, and ends itself soon after.
  request.handshake_timeout = std::chrono::milliseconds(8500);
  std::string to_send;
  bool has_send = false;
  if (std::size_t at = probe.find(kSendSeparator); at != std::string::npos) {
    request.url = probe.substr(0, at);
    to_send = probe.substr(at + kSendSeparator.size());
    has_send = true;
  } else {
    request.url = probe;
  }

  Result<std::shared_ptr<WsStream>> opened = co_await ws_connect_direct(std::move(request));
  if (!opened) co_return Error{opened.error()};
  std::shared_ptr<WsStream> stream = std::move(opened).value();

  if (has_send) {
    Result<> sent = co_await stream->send_text(std::move(to_send));
    if (!sent) {
      stream->cancel();
      co_return Error{sent.error()};
    }
  }

  const std::optional<std::string> dump = dump_path();
  const Clock::time_point deadline = Clock::now() + kReadFor;
  auto ex = co_await net::this_coro::executor;
  // The deadline ends a read that is still waiting by closing the socket.
  net::steady_timer guard(ex, deadline);
  guard.async_wait([stream](boost::system::error_code ec) {
    if (!ec) stream->cancel();
  });

  WsPumpResult out;
  std::string inflated;
  while (Clock::now() < deadline) {
    Result<WsMessage> m = co_await stream->read();
    if (!m) {
      // A failed or ended stream brings nothing more: wait out the deadline.
      net::steady_timer rest(ex, deadline);
      boost::system::error_code ec;
      co_await rest.async_wait(net::redirect_error(net::use_awaitable, ec));
      break;
    }
    if (Clock::now() >= deadline) break;
    std::string_view text;
    std::string lossy;
    if (m->kind == WsKind::text) {
      text = m->data;
    } else if (m->kind == WsKind::binary) {
      if (inflate_frame_into(m->data, inflated)) {
        text = inflated;
      } else {
        lossy = utf8_lossy(m->data);
        text = lossy;
      }
    } else {
      continue;  // a close: the next read fails and the wait goes on
    }
    dump_text(dump, text);
    if (out.count < kSummaryTexts) {
      out.summary += truncate_chars(text, kSummaryChars);
      out.summary += " || ";
    }
    ++out.count;
  }
  guard.cancel();
  stream->cancel();
  co_return out;
}

namespace {

// The outcome in the debug form: Ok(Ok((3, "a || "))), Ok(Err("refused")),
// Err(Elapsed(())).
std::string outcome_text(const std::optional<Result<WsPumpResult>>& outcome) {
  if (!outcome) return "Err(Elapsed(()))";
  if (!*outcome) return "Ok(Err(" + debug_quoted(outcome->error()) + "))";
  return "Ok(Ok((" + std::to_string((*outcome)->count) + ", " + debug_quoted((*outcome)->summary) + ")))";
}

// In an optional: a future needs a value to start from, and Result has none.
net::awaitable<std::optional<Result<WsPumpResult>>> guarded_pump(std::string probe) {
  try {
    co_return co_await ws_pump(std::move(probe));
  } catch (const std::exception& e) {
    co_return Result<WsPumpResult>(Error{e.what()});
  }
}

}  // namespace

void run_wsprobe_console(Runtime& runtime, std::span<const std::string> args) {
  for (const std::string& probe : args) {
    std::future<std::optional<Result<WsPumpResult>>> done =
        net::co_spawn(runtime.executor(), guarded_pump(probe), net::use_future);
    std::optional<Result<WsPumpResult>> outcome;
    // A probe past its limit is left to end at its own handshake time-out;
    // it prints nothing, and the next probe starts now.
    if (done.wait_for(kProbeLimit) == std::future_status::ready) outcome = done.get();
    std::printf("%s\n   -> %s\n", probe.c_str(), outcome_text(outcome).c_str());
    std::fflush(stdout);
  }
}
