// The account blocks of the frame update on a clock the test moves: which
// clients each refresh block reads and when, what a refresh writes, and
// when the results and the trades window's fills tasks start.
#include "ui/account_jobs.h"

#include "screen_fixture.h"
#include "accounts/cancelled_orders.h"
#include "support/temp_dir.h"
#include "trade/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace screentest;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

SessionPtr venue_session(const char* id, bool unified = false) {
  SessionPtr s = new_futures_session(id, "k", "s", "p");
  if (s && unified) set_bitget_mode(*s, BitgetMode::Unified);
  return s;
}

class AccountRefresh : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.account_jobs.hooks.read_open_orders = [this](AccountClient,
                                                   std::uint32_t id) -> net::awaitable<Result<std::vector<OpenOrder>>> {
      {
        std::lock_guard lock(mu_);
        order_reads_.push_back(id);
      }
      if (failing_orders_ == id) co_return Error{"orders down"};
      co_return std::vector<OpenOrder>{OpenOrder{"live", "BTCUSDT", "BUY", "1", 100, 0},
                                       OpenOrder{"gone", "BTCUSDT", "SELL", "1", 110, 0}};
    };
    s.account_jobs.hooks.read_positions = [this](AccountClient,
                                                 std::uint32_t id) -> net::awaitable<Result<std::vector<Position>>> {
      {
        std::lock_guard lock(mu_);
        position_reads_.push_back(id);
      }
      if (failing_positions_ == id) co_return Error{"boom"};
      co_return std::vector<Position>{Position{.symbol = "BTCUSDT", .quantity_coins = 2}};
    };
  }

  // One frame's refresh blocks, then the reads they started: the ids whose
  // open orders were read, once the tasks have gone quiet.
  std::vector<std::uint32_t> frame() {
    run_account_refresh(s, mono);
    std::size_t seen = 0;
    for (int quiet = 0; quiet < 20;) {
      std::this_thread::sleep_for(5ms);
      std::lock_guard lock(mu_);
      const std::size_t now = order_reads_.size() + position_reads_.size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    std::lock_guard lock(mu_);
    EXPECT_EQ(order_reads_.size(), position_reads_.size()) << "each refresh reads both lists";
    std::vector<std::uint32_t> out = std::move(order_reads_);
    order_reads_.clear();
    position_reads_.clear();
    return out;
  }

  void add_client(std::uint32_t id, AccountClient client, bool enabled = true) {
    add_connection(id, "binance_usdm", enabled);
    s.clients.insert_or_assign(id, std::move(client));
  }

  std::mutex mu_;
  std::vector<std::uint32_t> order_reads_;
  std::vector<std::uint32_t> position_reads_;
  std::uint32_t failing_orders_ = 0;
  std::uint32_t failing_positions_ = 0;
};

TEST_F(AccountRefresh, EachBlockReadsItsClientsOnItsPeriod) {
  add_client(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  add_client(2, AccountClient(new_bybit_client("bybit_linear", "k", "s")));
  add_client(3, AccountClient(lbank_session_from_paste("tok", "uid", "dev")));
  add_client(4, AccountClient(venue_session("okx_swap")));
  add_client(5, AccountClient(venue_session("bitget_usdt")));
  add_client(6, AccountClient(venue_session("bitget_usdt", true)));
  add_client(7, AccountClient(venue_session("kraken_perp")));
  add_client(8, AccountClient(venue_session("gate_usdt")));
  add_client(9, AccountClient(lbank_session_from_paste("tok", "uid", "dev")), false);  // disabled

  using Ids = std::vector<std::uint32_t>;
  // First frame: the full refresh of every enabled client, and the 3 s
  // refresh of LBank, the unified Bitget account and Kraken (no stream).
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{1, 2, 3, 4, 5, 6, 7, 8, 3, 6, 7}));
  mono += 3s;
  EXPECT_TRUE(frame().empty()) << "3 s exactly is not more than 3 s";
  mono += 1ms;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{3, 6, 7}));
  mono += 27s - 1ms;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{3, 6, 7})) << "30 s exactly: only the 3 s block";
  mono += 1ms;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{1, 2, 3, 4, 5, 6, 7, 8}));

  // Refresh-now: LBank and the venues, OKX skipped, classic Bitget too.
  s.refresh_requested->store(true);
  s.balances_due = false;
  mono += 1s;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{3, 6, 7, 8}));
  EXPECT_TRUE(s.balances_due);
  EXPECT_FALSE(s.refresh_requested->load());
  // A second request within 0.3 s waits for a later frame, not lost.
  s.refresh_requested->store(true);
  mono += 300ms;
  EXPECT_TRUE(frame().empty());
  EXPECT_TRUE(s.refresh_requested->load());
  mono += 1ms;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{3, 6, 7, 8}));
  EXPECT_FALSE(s.refresh_requested->load());
}

TEST_F(AccountRefresh, WithoutPolledClientsOnlyTheFullRefreshReads) {
  add_client(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  add_client(2, AccountClient(new_bybit_client("bybit_linear", "k", "s")));
  add_client(3, AccountClient(venue_session("okx_swap")));
  EXPECT_THAT(frame(), UnorderedElementsAreArray(std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_FALSE(s.account_jobs.refresh_at) << "the 3 s block never ran";
  s.refresh_requested->store(true);
  mono += 4s;
  EXPECT_TRUE(frame().empty()) << "refresh-now leaves the streamed clients to their streams";
  EXPECT_TRUE(s.balances_due);
}

TEST_F(AccountRefresh, EachListIsReplacedOnlyWhenItsOwnReadSucceeds) {
  add_client(3, AccountClient(lbank_session_from_paste("tok", "uid", "dev")));
  add_client(4, AccountClient(lbank_session_from_paste("tok", "uid", "dev")));
  s.open_orders->set({OpenOrder{"old3", "ETHUSDT", "BUY", "1", 1, 3}, OpenOrder{"other", "ETHUSDT", "BUY", "1", 1, 9},
                      OpenOrder{"old4", "ETHUSDT", "BUY", "1", 1, 4}});
  s.positions->set({Position{.symbol = "ETHUSDT", .connection = 3}, Position{.symbol = "SOLUSDT", .connection = 4}});
  mark_order_cancelled(3, "gone");  // cancelled here, still listed by the venue
  failing_positions_ = 3;
  failing_orders_ = 4;
  frame();

  std::vector<std::string> ids;
  for (const OpenOrder& o : s.open_orders->get()) ids.push_back(o.id + "@" + std::to_string(o.connection));
  EXPECT_THAT(ids, UnorderedElementsAreArray(std::vector<std::string>{"other@9", "old4@4", "live@3"}));
  std::vector<std::string> held;
  for (const Position& p : s.positions->get()) held.push_back(p.symbol + "@" + std::to_string(p.connection));
  EXPECT_THAT(held, UnorderedElementsAreArray(std::vector<std::string>{"ETHUSDT@3", "BTCUSDT@4"}));
  EXPECT_THAT(log_text(), HasSubstr("LBank Futures positions ERROR: boom"));
  EXPECT_THAT(log_text(), HasSubstr("LBank Futures orders ERROR: orders down"));
}

// ---- Results and fills ---------------------------------------------------------

struct Start {
  std::uint32_t connection;
  std::int64_t since;
  std::set<std::string> symbols;
  bool operator==(const Start&) const = default;
};

class AccountTasks : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.account_jobs.hooks.start_results = [this](std::uint32_t id, std::int64_t since) {
      results_.push_back({id, since, {}});
    };
    s.account_jobs.hooks.start_fills = [this](std::uint32_t id, std::int64_t since, std::set<std::string> symbols) {
      fills_.push_back({id, since, std::move(symbols)});
    };
    s.tz_hours = 3;
  }
  std::vector<Start> results_step() {
    run_results_step(s, mono);
    return std::exchange(results_, {});
  }
  std::vector<Start> fills_step() {
    run_fills_step(s, mono);
    return std::exchange(fills_, {});
  }
  std::vector<Start> results_;
  std::vector<Start> fills_;
};

constexpr std::int64_t kDayMs = 86'400'000;

TEST_F(AccountTasks, ResultsEveryTwentySecondsWhileShown) {
  add_connection(1, "binance_usdm");
  add_connection(2, "binance_usdm");
  add_connection(3, "binance_usdm");
  add_connection(4, "binance_usdm", false);  // disabled: no results
  s.account_jobs.finrez = {{1, {{}, wall - kDayMs, 0}}, {2, {{}, wall - 100 * kDayMs, 0}}};
  const std::int64_t midnight = kFridayNoonUtc - 15 * kHourMs;  // 2024-01-05 00:00 at +3

  EXPECT_TRUE(results_step().empty()) << "the results window is closed";
  s.menu.open.results = true;
  const std::vector<Start> first = {{1, wall - kDayMs, {}}, {2, wall - 90 * kDayMs, {}}, {3, midnight, {}}};
  EXPECT_EQ(results_step(), first);
  mono += 20s;
  EXPECT_TRUE(results_step().empty());
  mono += 1ms;
  EXPECT_EQ(results_step(), first);
  // A change of the reset state asks again on the next frame.
  mono += 1s;
  finrez_reset(s.account_jobs.finrez, 3, s.tz_hours, wall);
  finrez_changed(s);
  const std::vector<Start> after_reset = {{1, wall - kDayMs, {}}, {2, wall - 90 * kDayMs, {}}, {3, wall, {}}};
  EXPECT_EQ(results_step(), after_reset);
}

TEST_F(AccountTasks, FillsLookEveryFifteenSecondsAndLoadEachConnectionOncePerMinute) {
  add_connection(1, "binance_usdm");
  add_connection(2, "binance_usdm", false);  // running though disabled: still loaded
  add_column(1, "binance_usdm", "BTCUSDT");
  add_column(1, "binance_usdm", "ETHUSDT");
  add_column(2, "binance_usdm", "SOLUSDT");
  const std::int64_t floor = wall - 14 * kDayMs;

  EXPECT_TRUE(fills_step().empty()) << "trades window closed, no recording";
  s.menu.open.trades = true;
  EXPECT_EQ(fills_step(), (std::vector<Start>{{1, floor, {}}, {2, floor, {}}}));
  mono += 15s;
  EXPECT_TRUE(fills_step().empty()) << "15 s exactly is no new look";
  EXPECT_EQ(s.account_jobs.fills_looked, mono - 15s) << "no look: its time stays";
  mono += 1ms;
  EXPECT_TRUE(fills_step().empty()) << "a look, but each connection loaded less than 60 s ago";
  mono += 46s;                                     // 61 s after the loads, 45.999 s after the last look
  s.account_jobs.trades_reset_ms = wall - kDayMs;  // a later reset time is the start
  EXPECT_EQ(fills_step(), (std::vector<Start>{{1, wall - kDayMs, {}}, {2, wall - kDayMs, {}}}));

  // A recording loads even with the window closed, with the column symbols;
  // its start makes the next frame load at once.
  s.menu.open.trades = false;
  test_support::TempDir dir;
  ASSERT_TRUE(start_recording_file(s.recording, dir.path() / "r.jsonl").ok());
  mono += 1s;
  EXPECT_TRUE(fills_step().empty());
  restart_fills_snapshots(s);
  EXPECT_EQ(fills_step(),
            (std::vector<Start>{{1, wall - kDayMs, {"BTCUSDT", "ETHUSDT"}}, {2, wall - kDayMs, {"SOLUSDT"}}}));
  ASSERT_TRUE(stop_recording(s.recording).ok());
  mono += 2min;
  EXPECT_TRUE(fills_step().empty()) << "the recording stopped and the window is closed";
}

}  // namespace
