#include "net/proxy_check.h"

#include "net/dial.h"
#include "net/http_client.h"
#include "net/ws_url.h"
#include "shell/endpoints.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kIpEcho = "https://api.ipify.org/?format=json";
constexpr std::string_view kStreamHost = "wss://stream.binance.com:9443";
constexpr auto kTunnelWait = std::chrono::seconds(10);
constexpr std::size_t kFailureChars = 120;

// Whether a raw TCP tunnel to the stream host opens: the step a WebSocket
// through this proxy would need first. Runs on a strand of its own, since the
// stream's deadline timer and its I/O must not run on two threads at once.
net::awaitable<bool> tunnel_opens(ProxySetting proxy) {
  Result<WsUrl> target = parse_ws_url(resolve_url(kStreamHost));
  if (!target) co_return false;
  beast::tcp_stream stream(co_await net::this_coro::executor);
  Result<> opened = co_await dial(stream, proxy, target->host, target->port, Clock::now() + kTunnelWait);
  co_return opened.ok();
}

}  // namespace

net::awaitable<std::string> check_proxy(ProxySetting proxy) {
  std::shared_ptr<HttpClient> client = http_client(proxy);
  HttpRequest request;
  request.url = resolve_url(kIpEcho);
  const Clock::time_point started = Clock::now();
  Result<json::value> reply = co_await get_json(*client, std::move(request));
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  if (!reply) {
    co_return fmt::format(fmt::runtime(tr("не работает: {}")), truncate_chars(reply.error(), kFailureChars));
  }
  std::string ip = "?";
  if (const json::value* member = json_member(*reply, "ip"); member && member->is_string()) {
    ip = std::string(member->get_string());
  }

  net::any_io_executor strand = net::make_strand(co_await net::this_coro::executor);
  const bool tunnel = co_await net::co_spawn(strand, tunnel_opens(proxy), net::use_awaitable);
  std::string_view suffix = tunnel ? std::string_view{} : tr(" · но туннель для WebSocket не открылся");
  co_return fmt::format(fmt::runtime(tr("работает · внешний IP {} · {} мс{}")), ip, ms, suffix);
}
