// The connections' running parts on a screen whose frames the test runs:
// the Borvex user stream follows the session object, the clients watch
// their columns' symbols, and each (connection, symbol) gets its leverage
// sent once per change, never while the previous send still runs.
#include "ui/connection_lifecycle.h"

#include "screen_fixture.h"
#include "trade/session/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace screentest;
using namespace std::chrono_literals;
using testing::HasSubstr;

struct Sent {
  std::uint32_t connection;
  std::string symbol;
  std::uint32_t leverage;
  bool operator==(const Sent&) const = default;
};

class Lifecycle : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.account_jobs.hooks.set_leverage = [this](AccountClient client, std::string symbol,
                                               std::uint32_t leverage) -> net::awaitable<Result<>> {
      {
        std::lock_guard lock(mu_);
        sent_.push_back({connection_of(client), symbol, leverage});
      }
      // A send holds until the test lets it end.
      net::steady_timer timer(co_await net::this_coro::executor);
      while (hold_.load()) {
        timer.expires_after(1ms);
        co_await timer.async_wait(net::use_awaitable);
      }
      if (refuse_.load()) co_return Error{"nope"};
      co_return Result<>{};
    };
  }

  // The client objects are told apart by the connection they were put in
  // s.clients under.
  std::uint32_t connection_of(const AccountClient& client) {
    for (const auto& [id, c] : clients_)
      if (c.binance() == client.binance()) return id;
    return 0;
  }
  void add_client(std::uint32_t id, const char* venue) {
    add_connection(id, venue);
    AccountClient client(binance_client_for("binance_usdm", "k" + std::to_string(id), "s"));
    s.clients.insert_or_assign(id, client);
    clients_.emplace_back(id, client);
  }

  std::size_t sent_count() {
    std::lock_guard lock(mu_);
    return sent_.size();
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mu_);
    return std::exchange(sent_, {});
  }
  // Every leverage task has ended.
  void settle() {
    for (int i = 0; i < 400; ++i) {
      bool all = std::all_of(s.leverage_tasks.begin(), s.leverage_tasks.end(),
                             [](const auto& e) { return e.second.done->load(); });
      if (all) return;
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "a leverage task never ended";
  }

  std::mutex mu_;
  std::vector<Sent> sent_;
  std::vector<std::pair<std::uint32_t, AccountClient>> clients_;
  std::atomic<bool> hold_{false};
  std::atomic<bool> refuse_{false};
};

TEST_F(Lifecycle, EachPairWithAClientGetsItsLeverageOnce) {
  add_client(1, "binance_usdm");
  add_client(2, "binance_usdm");
  add_connection(3, "binance_usdm");
  s.clients.erase(3);  // no client: nothing to send through
  add_connection(4, "borvex");
  add_column(1, "binance_usdm", "BTCUSDT").lev = 5;
  add_column(1, "binance_usdm", "BTCUSDT").lev = 7;  // the same pair: the first column decides
  add_column(1, "binance_usdm", "ETHUSDT").lev = 3;
  add_column(1, "binance_usdm", "");
  add_column(2, "binance_usdm", "BTCUSDT").lev = 20;
  add_column(3, "binance_usdm", "BTCUSDT");
  add_column(4, "borvex", "BTCUSDT");  // not a venue of API keys

  column_symbols_step(s);
  settle();
  EXPECT_THAT(sent(), testing::UnorderedElementsAre(Sent{1, "BTCUSDT", 5}, Sent{1, "ETHUSDT", 3},
                                                    Sent{2, "BTCUSDT", 20}));
  for (int frame = 0; frame < 3; ++frame) column_symbols_step(s);
  settle();
  EXPECT_TRUE(sent().empty()) << "nothing changed, nothing sent";
}

TEST_F(Lifecycle, TheNewLeverageGoesOnceTheRunningSendHasEnded) {
  add_client(1, "binance_usdm");
  LadderColumn& column = add_column(1, "binance_usdm", "BTCUSDT");
  column.lev = 5;
  hold_ = true;
  column_symbols_step(s);
  for (int i = 0; i < 400 && sent_count() == 0; ++i) std::this_thread::sleep_for(1ms);  // the 5x send is under way

  s.columns[0].lev = 10;
  for (int frame = 0; frame < 3; ++frame) {
    column_symbols_step(s);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(sent(), (std::vector<Sent>{{1, "BTCUSDT", 5}})) << "the 5x send still runs";
  hold_ = false;
  settle();
  column_symbols_step(s);
  settle();
  column_symbols_step(s);
  settle();
  EXPECT_EQ(sent(), (std::vector<Sent>{{1, "BTCUSDT", 10}})) << "10x once, after the 5x send ended";

  // A refused send is logged; choosing the same value again sends it again.
  refuse_ = true;
  s.columns[0].lev = 20;
  column_symbols_step(s);
  settle();
  EXPECT_THAT(log_text(), HasSubstr("BTCUSDT: плечо 20x ERROR nope"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{1, "BTCUSDT", 20}}));
  refuse_ = false;
  column_symbols_step(s);
  settle();
  EXPECT_TRUE(sent().empty()) << "no retry by itself";
  forget_finished_leverage(s, 1, "BTCUSDT", 5);  // another value: the entry stays
  column_symbols_step(s);
  settle();
  EXPECT_TRUE(sent().empty());
  forget_finished_leverage(s, 1, "BTCUSDT", 20);
  column_symbols_step(s);
  settle();
  EXPECT_EQ(sent(), (std::vector<Sent>{{1, "BTCUSDT", 20}}));
}

TEST_F(Lifecycle, ARunningSendIsNeverForgotten) {
  add_client(1, "binance_usdm");
  add_column(1, "binance_usdm", "BTCUSDT").lev = 5;
  hold_ = true;
  column_symbols_step(s);
  forget_finished_leverage(s, 1, "BTCUSDT", 5);
  column_symbols_step(s);
  hold_ = false;
  settle();
  EXPECT_EQ(sent(), (std::vector<Sent>{{1, "BTCUSDT", 5}})) << "one send, not two at once";
}

TEST_F(Lifecycle, RunningClientsWatchTheirColumnsSymbols) {
  add_connection(1, "okx_swap", true);
  add_connection(2, "okx_swap", true);
  s.clients.erase(2);
  SessionPtr session = new_futures_session("okx_swap", "k", "s", "p");
  s.clients.insert_or_assign(1, AccountClient(session));
  add_column(1, "okx_swap", "BTC-USDT-SWAP");
  add_column(1, "okx_swap", "");
  add_column(2, "okx_swap", "ETH-USDT-SWAP");  // no client: nobody to tell
  add_column(1, "borvex", "BTCUSDT");          // not a venue of API keys
  for (int frame = 0; frame < 2; ++frame) column_symbols_step(s);
  const auto watched = session->watched_symbols.get();
  EXPECT_EQ(std::vector<std::string>(watched.begin(), watched.end()), std::vector<std::string>{"BTC-USDT-SWAP"});
  settle();
}

// ---- The Borvex user stream -----------------------------------------------------

class BorvexStream : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.account_jobs.hooks.start_borvex_stream = [this](BorvexSessionPtr session, BvUserContext ctx) {
      EXPECT_FALSE(ctx.connected->load()) << "cleared before the start";
      EXPECT_EQ(ctx.connected, s.borvex_connected);
      EXPECT_EQ(ctx.refresh, s.refresh_requested);
      EXPECT_EQ(ctx.session_valid, s.borvex_session_valid);
      auto control = FeedControl::make(s.ex, s.feed_options);
      started.push_back({session, control});
      return FeedTask(control);
    };
  }
  struct Start {
    BorvexSessionPtr session;
    std::shared_ptr<FeedControl> control;
  };
  std::vector<Start> started;
};

TEST_F(BorvexStream, FollowsTheSessionObject) {
  borvex_stream_step(s);
  EXPECT_TRUE(started.empty()) << "no session, no stream";

  auto first = std::make_shared<BorvexSession>();
  s.borvex_session = first;
  s.borvex_connected->store(true);
  borvex_stream_step(s);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].session, first);
  EXPECT_EQ(s.borvex_stream_for, first);
  borvex_stream_step(s);
  EXPECT_EQ(started.size(), 1u) << "the same session keeps its stream";

  // A new session object, even one equal in content, restarts the stream.
  auto second = std::make_shared<BorvexSession>();
  s.borvex_session = second;
  s.borvex_connected->store(true);
  borvex_stream_step(s);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[0].control->stopped());
  EXPECT_FALSE(started[1].control->stopped());
  EXPECT_EQ(started[1].session, second);

  // The session goes: its stream is aborted and none starts.
  s.borvex_session.reset();
  borvex_stream_step(s);
  EXPECT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[1].control->stopped());
  EXPECT_FALSE(s.borvex_stream);
  EXPECT_FALSE(s.borvex_stream_for);
  borvex_stream_step(s);
  EXPECT_EQ(started.size(), 2u);
}

}  // namespace
