// The connection's trading client: its kind numbers, and copies that share
// one client.
#include "accounts/account_client.h"

#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(AccountClient, KindFollowsTheClientAndCopiesShareIt) {
  // The numbers are part of the connection layer's and the scripts' world.
  static_assert(static_cast<int>(ConnectionKind::BinanceFutures) == 0);
  static_assert(static_cast<int>(ConnectionKind::Bybit) == 1);
  static_assert(static_cast<int>(ConnectionKind::Venue) == 2);
  static_assert(static_cast<int>(ConnectionKind::Spot) == 3);
  static_assert(static_cast<int>(ConnectionKind::LBank) == 4);

  BinanceClientPtr binance = binance_client_for("aster_usdm", "k", "s");
  BybitClientPtr bybit = new_bybit_client("bybit_linear", "k", "s");
  SessionPtr session = new_futures_session("okx_swap", "k", "s", "p");
  LBankSessionPtr lbank = lbank_session_from_paste("t", "", "d");
  ASSERT_TRUE(binance && bybit && session && lbank);

  std::map<std::uint32_t, AccountClient> clients;
  clients.emplace(1, AccountClient(binance));
  clients.emplace(2, AccountClient(bybit));
  clients.emplace(3, AccountClient(session));
  clients.emplace(4, AccountClient(lbank));
  EXPECT_EQ(clients.at(1).kind(), ConnectionKind::BinanceFutures);
  EXPECT_EQ(clients.at(2).kind(), ConnectionKind::Bybit);
  EXPECT_EQ(clients.at(3).kind(), ConnectionKind::Venue);
  EXPECT_EQ(clients.at(4).kind(), ConnectionKind::LBank);
  EXPECT_EQ(clients.at(1).binance(), binance);
  EXPECT_EQ(clients.at(1).bybit(), nullptr);
  EXPECT_EQ(clients.at(3).venue(), session);
  EXPECT_EQ(clients.at(4).lbank(), lbank);

  // A task's copy shares the client: an offset learnt through one is seen
  // through the other.
  const AccountClient task_copy = clients.at(2);
  task_copy.bybit()->time_offset_ms = 250;
  EXPECT_EQ(bybit->time_offset_ms.load(), 250);
  EXPECT_EQ(bybit.use_count(), 3);
}

}  // namespace
