/*
 * Maps a venue id and its keys to an AccountClient once, then serves that client by switching on
 * its kind. Building tries exact ids first, then the list of spot venues, and hands what is left
 * to the futures sessions; a step that yields no client ends in nullopt. The later functions take
 * the finished client by const reference and reach the session it shares. For the Spot kind a
 * second choice follows, on which backend the spot session holds. Streams and polling are answered
 * separately, so a kind can have a stream task and still be polled, as Spot does.
 */
#include "accounts/connection_client.h"

#include "trade/streams/binance_user_stream.h"
#include "trade/streams/bybit_private_stream.h"
#include "spot/spot_session.h"
#include "trade/reads/predicates.h"
#include "trade/streams/venue_stream.h"
#include "trade/streams/stream_control.h"
#include "venues/venue.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

namespace {

// Compares the whole text, case included: "okx_spot" matches, "OKX_SPOT" does not.
bool is_spot_venue_id(std::string_view id) {
  return std::find(kSpotVenueIds.begin(), kSpotVenueIds.end(), id) != kSpotVenueIds.end();
}

// A venue session with the connection's Bitget mode, set while no other
// thread holds the session yet.
SessionPtr venue_session(std::string_view venue_id, std::string_view key, std::string_view secret,
                         std::string_view pass, BitgetMode mode) {
  SessionPtr session = new_futures_session(venue_id, key, secret, pass);
  // A null session passes through untouched, so both callers test the result themselves.
  if (session) set_bitget_mode(*session, mode);
  return session;
}

}  // namespace

// The branches run from the most specific to the most general, and the first match decides the
// kind. "okx_spot" passes the exact ids, is found in the spot list and becomes Spot; an id outside
// all of these reaches the last step, where a session makes it Venue.
std::optional<AccountClient> build_connection_client(std::string_view venue_id, std::string_view api_key,
                                                     std::string_view api_secret, std::string_view api_pass,
                                                     BitgetMode bitget_mode) {
  if (venue_id == "binance_usdm" || venue_id == "aster_usdm") {
    if (BinanceClientPtr client = binance_client_for(venue_id, api_key, api_secret)) return AccountClient(client);
    return std::nullopt;
  }
  if (venue_id == "bybit_linear") return AccountClient(new_bybit_client("bybit_linear", api_key, api_secret));
  if (venue_id == "lbank_usdt") {
    if (LBankSessionPtr session = lbank_session_from_paste(api_key, api_secret, api_pass))
      return AccountClient(session);
    return std::nullopt;
  }
  if (venue_id == "binance_spot" || venue_id == "binance_margin" || venue_id == "mexc_spot" ||
      venue_id == "aster_spot" || venue_id == "ourbit_spot") {
    BinanceClientPtr client = binance_client_for(venue_id, api_key, api_secret);
    // Tested before wrapping: a spot session built around a null client would look like a
    // successful build to the caller.
    if (!client) return std::nullopt;
    return AccountClient(new_spot_session(SpotBackend(std::move(client))));
  }
  if (venue_id == "bybit_spot")
    return AccountClient(new_spot_session(SpotBackend(new_bybit_client("bybit_spot", api_key, api_secret))));
  if (is_spot_venue_id(venue_id)) {
    // The backend keeps the catalogue's own text of the id, which outlives
    // every session.
    const VenueInfo* row = venue_info(venue_id);
    // Being in the spot list is not enough: the id needs a catalogue row too, since row->id is
    // read for both the session and the backend.
    if (!row) return std::nullopt;
    SessionPtr session = venue_session(row->id, api_key, api_secret, api_pass, bitget_mode);
    if (!session) return std::nullopt;
    return AccountClient(new_spot_session(SpotBackend(SpotVenueBackend{std::move(session), row->id})));
  }
  // A spot id from the list never gets here, because its branch returns in each case; a failed
  // spot build is therefore not retried as a Venue client.
  if (SessionPtr session = venue_session(venue_id, api_key, api_secret, api_pass, bitget_mode))
    return AccountClient(std::move(session));
  return std::nullopt;
}

std::string connection_kind_label(const AccountClient& client) {
  switch (client.kind()) {
    // A client without its pointer gets an empty label instead of a null dereference; Venue and
    // Spot below do the same.
    case ConnectionKind::BinanceFutures: return client.binance() ? client.binance()->display_name : std::string();
    case ConnectionKind::Bybit: return "Bybit";
    case ConnectionKind::Venue: return client.venue() ? std::string(client.venue()->display_name) : std::string();
    case ConnectionKind::Spot: return client.spot() ? spot_session_name(*client.spot()) : std::string();
    case ConnectionKind::LBank: return "LBank Futures";
  }
  return {};
}

void watch_connection_symbol(const AccountClient& client, std::string_view symbol) {
  // The choice goes by which pointer is set, not by kind; with neither set the call does nothing.
  if (const SessionPtr& session = client.venue()) {
    // The screen asks every frame: only a new symbol allocates.
    session->watched_symbols.edit([symbol](auto& set) {
      // The test and the insert share one edit, so no other edit of the set can come between them.
      if (!set.contains(symbol)) set.emplace(symbol);
    });
  } else if (const SpotSessionPtr& spot = client.spot()) {
    watch_spot_symbol(*spot, symbol);
  }
}

bool connection_needs_polling(const AccountClient& client) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures:
    case ConnectionKind::Bybit: return false;
    case ConnectionKind::Spot:
    case ConnectionKind::LBank: return true;
    // A Venue client without a session is polled too, as nothing could push for it.
    case ConnectionKind::Venue: return !client.venue() || !has_user_stream(*client.venue());
  }
  return true;
}

bool is_mexc_family_spot(const BinanceClient& client) {
  // The explicit view selects the overload that judges a venue id, so the rule stays in one place.
  return is_mexc_family_spot(std::string_view(client.venue_id));
}

// One case runs per call, so the executor, sink and options are each moved at most once although
// several cases name them.
FeedTask spawn_connection_streams(const AccountClient& client, net::any_io_executor ex, AccountStreamContext sink,
                                  AccountStreamOptions options) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures:
      return start_binance_user_events(std::move(ex), client.binance(), std::move(sink), std::move(options));
    case ConnectionKind::Bybit:
      return start_bybit_private_stream(std::move(ex), client.bybit(), std::move(sink), std::move(options));
    case ConnectionKind::Venue:
      return start_venue_user_stream(std::move(ex), client.venue(), std::move(sink), std::move(options));
    case ConnectionKind::Spot: {
      const SpotBackend& backend = client.spot()->backend;
      // The variant is probed for Binance, then Bybit; std::get below takes what remains and would
      // throw if the backend held some other alternative, so a new backend type needs its own test
      // here.
      if (const auto* binance = std::get_if<BinanceClientPtr>(&backend))
        return start_binance_user_stream(std::move(ex), *binance, std::move(sink), std::move(options));
      if (const auto* bybit = std::get_if<BybitClientPtr>(&backend))
        return start_bybit_private_stream(std::move(ex), *bybit, std::move(sink), std::move(options));
      return start_venue_user_stream(std::move(ex), std::get<SpotVenueBackend>(backend).session, std::move(sink),
                                     std::move(options));
    }
    case ConnectionKind::LBank:
      // The web session has no push stream: a task that ends at once, so the
      // caller keeps a handle like every other kind's.
      return start_account_task(std::move(ex), options, std::chrono::milliseconds(0),
                                [](std::shared_ptr<FeedControl>) -> net::awaitable<void> { co_return; });
  }
  // Reached only when the kind matches no case; the caller then gets a default FeedTask.
  return {};
}
