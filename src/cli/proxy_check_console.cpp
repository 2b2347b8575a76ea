// --proxy-check: the proxy test of the proxies window, then a Binance USD-M
// REST request and stream, both routed through the proxy by the registry.
#include "cli/modes.h"
#include "net/proxy.h"
#include "net/proxy_check.h"
#include "net/runtime.h"
#include "net/ws.h"
#include "venues/binance_family.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWantedMessages = 5;
constexpr auto kListenFor = 6s;

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

net::awaitable<void> check_through(ProxySetting proxy) {
  // Each await stands alone with named arguments: g++ 12 mishandles
  // temporaries inside a co_await expression.
  ProxySetting tested = clone_proxy_setting(proxy);
  std::string checked = co_await check_proxy(std::move(tested));
  print_line("check: " + checked);

  const BinanceFamilyVenue usdm = *binance_family_venue("binance_usdm");
  Result<std::vector<SymbolRules>> rules = co_await fetch_binance_exchange_info(usdm);
  if (rules)
    print_line(fmt::format("binance REST via proxy: {} symbols", rules->size()));
  else
    print_line(fmt::format("binance REST: {}", rules.error()));

  WsRequest request;
  request.url = std::string(usdm.trade_stream_base) + "btcusdt@aggTrade";
  std::string venue = "binance_usdm";
  Result<std::shared_ptr<WsStream>> opened = co_await ws_connect(std::move(venue), std::move(request));
  if (!opened) {
    print_line(fmt::format("binance WebSocket: {}", opened.error()));
    co_return;
  }
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  // Six seconds from the connection end the count by closing the socket.
  net::steady_timer guard(co_await net::this_coro::executor, Clock::now() + kListenFor);
  guard.async_wait([stream](boost::system::error_code ec) {
    if (!ec) stream->cancel();
  });
  std::uint32_t count = 0;
  while (count < kWantedMessages) {
    Result<WsMessage> m = co_await stream->read();
    if (!m) break;
    ++count;  // every kind counts, a close too
    if (m->kind == WsKind::close) break;
  }
  guard.cancel();
  stream->cancel();
  print_line(fmt::format("binance WebSocket via proxy: {} messages", count));
}

}  // namespace

void run_proxy_check_console(Runtime& runtime, std::span<const std::string> args) {
  if (args.empty()) {
    print_line("usage: --proxy-check socks5://host:port");
    return;
  }
  Result<ProxySetting> parsed = parse_proxy_url(args.front());
  if (!parsed) {
    // Read as plain HTTP, a TLS proxy would get its password in clear text:
    // say why such a URL is refused.
    if (parsed.error() == kHttpsProxyRefused) print_line(parsed.error());
    print_line("usage: --proxy-check socks5://host:port");
    return;
  }
  ProxySetting proxy = std::move(*parsed);
  proxy.id = 1;
  proxy.name = "test";
  // From here on binance_usdm goes through the test proxy and nothing else
  // has one: the user's proxies play no part in the check.
  install_proxy_registry(ProxyMap{{"binance_usdm", clone_proxy_setting(proxy)}});
  try {
    block_on(runtime, check_through(std::move(proxy)));
  } catch (const std::exception& e) {
    print_line(fmt::format("Error: {}", e.what()));
  }
}
