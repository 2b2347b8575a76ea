/*
 * Sends one light request to the venue behind a client, chosen by the client's kind and, for Spot,
 * by the backend inside its session. Three small helpers carry the time requests, so a spot client
 * shares the same road as the futures client of its family. Nothing is returned: the caller learns
 * only that the check has finished.
 */
#include "accounts/connectivity.h"

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "trade/session/direct/lbank_session.h"
#include "spot/spot_session.h"
#include "trade/session/session.h"

#include <utility>
#include <variant>

namespace {

// Taking the pointer by value keeps the client alive while the request is suspended.
net::awaitable<void> binance_time(BinanceClientPtr client) {
  if (!client) co_return;
  // The Result is dropped on purpose: a failed request ends the check like a successful one.
  net::awaitable<Result<>> timing = fetch_binance_server_time(std::move(client));
  (void)co_await std::move(timing);
}

net::awaitable<void> bybit_time(BybitClientPtr client) {
  if (!client) co_return;
  net::awaitable<Result<>> timing = fetch_bybit_server_time(std::move(client));
  (void)co_await std::move(timing);
}

net::awaitable<void> venue_time(SessionPtr session) {
  if (!session) co_return;
  net::awaitable<void> timing = resync_server_time(std::move(session));
  co_await std::move(timing);
}

}  // namespace

net::awaitable<void> check_client_connectivity(ConnectionKind kind, AccountClient client) {
  // The kind is the client's own; one that disagrees checks nothing.
  if (kind != client.kind()) co_return;
  switch (kind) {
    case ConnectionKind::BinanceFutures:
      co_await binance_time(client.binance());
      co_return;
    case ConnectionKind::Bybit:
      co_await bybit_time(client.bybit());
      co_return;
    case ConnectionKind::Venue:
      co_await venue_time(client.venue());
      co_return;
    case ConnectionKind::Spot: {
      // This reference, and the pointers into the backend below, stay valid across the awaits
      // because the coroutine holds its own copy of the client.
      const SpotSessionPtr& spot = client.spot();
      if (!spot) co_return;
      if (const BinanceClientPtr* b = std::get_if<BinanceClientPtr>(&spot->backend)) {
        co_await binance_time(*b);
      } else if (const BybitClientPtr* y = std::get_if<BybitClientPtr>(&spot->backend)) {
        co_await bybit_time(*y);
      } else {
        co_await venue_time(std::get<SpotVenueBackend>(spot->backend).session);
      }
      co_return;
    }
    case ConnectionKind::LBank: {
      // A copy of the pointer is taken so that it can be moved into the request, leaving the
      // client's own untouched.
      LBankSessionPtr session = client.lbank();
      if (!session) co_return;
      net::awaitable<void> asking = send_lbank_tags_request(std::move(session));
      co_await std::move(asking);
      co_return;
    }
  }
}
