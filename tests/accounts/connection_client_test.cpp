// Building a connection's trading client from its venue id: the kind and
// backend per id, the Binance-family rows it picks, trimmed keys, the Bitget
// mode in the session, and what the screen asks of a client (label, watched
// symbols, polling, the stream task).
#include "accounts/connection_client.h"

#include "net/runtime.h"
#include "support/temp_settings.h"
#include "venues/venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::EndsWith;

// Which backend a Spot client holds; none for the other kinds.
enum class Backend { none, binance_family, bybit, venue };

Backend backend_of(const AccountClient& c) {
  if (!c.spot()) return Backend::none;
  switch (c.spot()->backend.index()) {
    case 0: return Backend::binance_family;
    case 1: return Backend::bybit;
    default: return Backend::venue;
  }
}

// The Binance-family client of either kind.
const BinanceClient* binance_of(const AccountClient& c) {
  if (c.binance()) return c.binance().get();
  if (c.spot())
    if (const auto* b = std::get_if<BinanceClientPtr>(&c.spot()->backend)) return b->get();
  return nullptr;
}

TEST(ConnectionClient, EachIdGetsItsKindBackendAndRow) {
  struct Case {
    const char* id;
    ConnectionKind kind;
    Backend backend;
    const char* label;
    bool polled;
    // Binance-family rows only.
    const char* key_header = nullptr;
    const char* time_path = nullptr;
    const char* prefix = nullptr;
    std::vector<const char*> stream_ends = {};
  };
  const Case kCases[] = {
      {"binance_usdm", ConnectionKind::BinanceFutures, Backend::none, "Binance", false, "X-MBX-APIKEY",
       "/fapi/v1/time", "/api/v3/", {"/private/ws/", "/ws/"}},
      {"aster_usdm", ConnectionKind::BinanceFutures, Backend::none, "AsterDex", false, "X-MBX-APIKEY",
       "/fapi/v1/time", "/api/v3/", {"/ws/"}},
      {"bybit_linear", ConnectionKind::Bybit, Backend::none, "Bybit", false},
      {"lbank_usdt", ConnectionKind::LBank, Backend::none, "LBank Futures", true},
      {"binance_spot", ConnectionKind::Spot, Backend::binance_family, "Binance Spot", true, "X-MBX-APIKEY",
       "/api/v3/time", "/api/v3/"},
      {"binance_margin", ConnectionKind::Spot, Backend::binance_family, "Binance Margin", true, "X-MBX-APIKEY",
       "/api/v3/time", "/api/v3/"},
      {"mexc_spot", ConnectionKind::Spot, Backend::binance_family, "MEXC Spot", true, "X-MEXC-APIKEY",
       "/api/v3/time", "/api/v3/"},
      {"ourbit_spot", ConnectionKind::Spot, Backend::binance_family, "Ourbit Spot", true, "X-OURBIT-APIKEY",
       "/api/v3/time", "/api/v3/"},
      {"aster_spot", ConnectionKind::Spot, Backend::binance_family, "AsterDex Spot", true, "X-MBX-APIKEY",
       "/api/v1/time", "/api/v1/"},
      {"bybit_spot", ConnectionKind::Spot, Backend::bybit, "Bybit Spot", true},
      {"xt_spot", ConnectionKind::Spot, Backend::venue, "XT Spot", true},
      {"hl_spot", ConnectionKind::Spot, Backend::venue, "HyperLiquid Spot", true},
      {"okx_spot", ConnectionKind::Spot, Backend::venue, "OKX Spot", true},
      {"xt_usdt", ConnectionKind::Venue, Backend::none, "XT Futures", false},
      {"okx_swap", ConnectionKind::Venue, Backend::none, "OKX Futures", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    // "lbank_usdt" reads its three fields as token, uid and device id.
    std::optional<AccountClient> client = build_connection_client(c.id, " key-1 ", "\tsecret-1\n", "pass-1",
                                                                  BitgetMode::Auto);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->kind(), c.kind);
    EXPECT_EQ(backend_of(*client), c.backend);
    EXPECT_EQ(connection_kind_label(*client), c.label);
    // A venue session's polling is its own stream table's business.
    if (c.kind != ConnectionKind::Venue) {
      EXPECT_EQ(connection_needs_polling(*client), c.polled);
    }

    const BinanceClient* b = binance_of(*client);
    ASSERT_EQ(b != nullptr, c.key_header != nullptr);
    if (b) {
      EXPECT_EQ(b->venue_id, c.id);
      EXPECT_EQ(b->key_header, c.key_header);
      EXPECT_EQ(b->time_path, c.time_path);
      EXPECT_EQ(b->api_prefix, c.prefix);
      ASSERT_EQ(b->stream_bases.size(), c.stream_ends.size());
      for (std::size_t i = 0; i < c.stream_ends.size(); ++i) EXPECT_THAT(b->stream_bases[i], EndsWith(c.stream_ends[i]));
      EXPECT_EQ(b->api_key, "key-1");
      EXPECT_EQ(b->api_secret, "secret-1");
      EXPECT_EQ(is_mexc_family_spot(*b), c.id == std::string("mexc_spot") || c.id == std::string("ourbit_spot"));
    }
    if (client->bybit()) {
      EXPECT_EQ(client->bybit()->api_key, "key-1");
    }
    if (client->venue()) {
      EXPECT_EQ(client->venue()->venue_id, c.id);
      EXPECT_EQ(client->venue()->api_key, "key-1");
      EXPECT_EQ(client->venue()->api_secret, "secret-1");
    }
    if (backend_of(*client) == Backend::venue) {
      const SpotVenueBackend& v = std::get<SpotVenueBackend>(client->spot()->backend);
      EXPECT_EQ(v.venue_id, c.id);
      EXPECT_EQ(v.session->api_key, "key-1");
    }
  }
}

TEST(ConnectionClient, IdsNoRowKnowsGiveNoClient) {
  for (const char* id : {"", "nope", "BINANCE_USDM", "binance_usdm ", "xt", "borvex"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(build_connection_client(id, "k", "s", "p", BitgetMode::Auto));
  }
  // A paste without a token and a device id builds no web session.
  EXPECT_FALSE(build_connection_client("lbank_usdt", "   ", "uid", "", BitgetMode::Auto));
}

TEST(ConnectionClient, EverySpotIdOfTheCatalogueIsASpotClient) {
  // The table and the builder must not drift apart: each spot row of the
  // venue catalogue trades as Spot, each futures row as something else.
  for (const VenueInfo& row : venue_table()) {
    SCOPED_TRACE(std::string(row.id));
    std::optional<AccountClient> client = build_connection_client(row.id, "k", "s", "p", BitgetMode::Auto);
    if (row.kind == 'S') {
      ASSERT_TRUE(client);
      EXPECT_EQ(client->kind(), ConnectionKind::Spot);
    } else if (client) {
      EXPECT_NE(client->kind(), ConnectionKind::Spot);
    }
  }
}

TEST(ConnectionClient, TheSpotBackendKeepsTheCataloguesOwnIdText) {
  // The backend's id is a view: built from a text that dies right after,
  // it must still read, because it points into the catalogue.
  std::optional<AccountClient> client;
  {
    std::string id = "kraken_spot";
    client = build_connection_client(id, "k", "s", "", BitgetMode::Auto);
    id.assign(id.size(), 'x');
  }
  ASSERT_TRUE(client && client->spot());
  const SpotVenueBackend& v = std::get<SpotVenueBackend>(client->spot()->backend);
  EXPECT_EQ(v.venue_id.data(), venue_info("kraken_spot")->id.data());
  EXPECT_EQ(v.venue_id, "kraken_spot");
}

TEST(ConnectionClient, TheBitgetModeIsInTheSessionOfBothBitgetMarkets) {
  for (BitgetMode mode : {BitgetMode::Classic, BitgetMode::Unified}) {
    std::optional<AccountClient> futures = build_connection_client("bitget_usdt", "k", "s", "p", mode);
    std::optional<AccountClient> spot = build_connection_client("bitget_spot", "k", "s", "p", mode);
    ASSERT_TRUE(futures && futures->venue() && spot && spot->spot());
    EXPECT_EQ(futures->venue()->bitget_mode, mode);
    EXPECT_EQ(std::get<SpotVenueBackend>(spot->spot()->backend).session->bitget_mode, mode);
  }
}

TEST(ConnectionClient, WatchedSymbolsReachVenueAndSpotClientsOnly) {
  std::optional<AccountClient> venue = build_connection_client("okx_swap", "k", "s", "p", BitgetMode::Auto);
  std::optional<AccountClient> spot = build_connection_client("binance_spot", "k", "s", "", BitgetMode::Auto);
  std::optional<AccountClient> futures = build_connection_client("binance_usdm", "k", "s", "", BitgetMode::Auto);
  ASSERT_TRUE(venue && spot && futures);
  std::string symbol = "BTC-USDT-SWAP";
  for (int i = 0; i < 2; ++i) watch_connection_symbol(*venue, symbol);
  watch_connection_symbol(*venue, "ETH-USDT-SWAP");
  symbol.assign(symbol.size(), 'x');  // the set holds its own copy
  watch_connection_symbol(*spot, "BTCUSDT");
  watch_connection_symbol(*spot, "BTCUSDT");
  watch_connection_symbol(*futures, "BTCUSDT");  // nothing to watch: no crash, no effect

  const auto watched = venue->venue()->watched_symbols.get();
  EXPECT_THAT(std::vector<std::string>(watched.begin(), watched.end()), ElementsAre("BTC-USDT-SWAP", "ETH-USDT-SWAP"));
  EXPECT_THAT(watched_spot_symbols(*spot->spot()), ElementsAre("BTCUSDT"));
}

TEST(ConnectionClient, AVenueIsPolledExactlyWhenItRunsNoUserStream) {
  for (const VenueInfo& row : venue_table()) {
    std::optional<AccountClient> client = build_connection_client(row.id, "k", "s", "p", BitgetMode::Auto);
    if (!client || client->kind() != ConnectionKind::Venue) continue;
    SCOPED_TRACE(std::string(row.id));
    EXPECT_EQ(connection_needs_polling(*client), !has_user_stream(*client->venue()));
  }
}

TEST(ConnectionClient, TheLBankStreamTaskEndsAtOnce) {
  Runtime rt(1);
  std::optional<AccountClient> client = build_connection_client("lbank_usdt", "tok", "uid", "dev", BitgetMode::Auto);
  ASSERT_TRUE(client);
  AccountStreamContext sink;
  sink.connection = 7;
  FeedTask task = spawn_connection_streams(*client, rt.executor(), sink);
  ASSERT_TRUE(task);  // a handle like every kind's, for the caller to keep
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!task.finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(task.finished());
}

}  // namespace
