// The account blocks of the frame update on a clock the test moves: which
// clients each refresh block reads and when, what a refresh writes, and
// when the results and the trades window's fills tasks start.
#include "ui/account_jobs.h"

#include "screen_fixture.h"
#include "accounts/cancelled_orders.h"
#include "support/temp_dir.h"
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
using testing::UnorderedElementsAreArray;

// A session can come back null, so the mode is set behind a check and the null is handed on to the
// caller. The unified flag applies Bitget's mode setter, so it is passed just for a Bitget id.
SessionPtr venue_session(const char* id, bool unified = false) {
  SessionPtr s = new_futures_session(id, "k", "s", "p");
  if (s && unified) set_bitget_mode(*s, BitgetMode::Unified);
  return s;
}

// Gives the connectivity hook an awaitable to return without the hook being a coroutine, so its
// body runs at the call and not when the task is first resumed.
net::awaitable<void> nothing() { co_return; }

// Swaps the account hooks for fakes that record who was read. Reads run as tasks off the test's
// thread, so their lists sit behind a mutex; frame() drives one update and collects them.
class AccountRefresh : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.account_jobs.hooks.read_open_orders = [this](AccountClient,
                                                   std::uint32_t id) -> net::awaitable<Result<std::vector<OpenOrder>>> {
      {
        // The id is recorded before the failure check below, so a read that fails still counts as
        // a read in what frame() returns.
        std::lock_guard lock(mu_);
        order_reads_.push_back(id);
      }
      if (failing_orders_ == id) co_return Error{"orders down"};
      // Both orders carry connection 0. The refresh has to stamp the id of the client it read,
      // which is why a later test finds "live@3".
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
      // The connection is left out here as well, so the id seen on a stored position comes from
      // the refresh.
      co_return std::vector<Position>{Position{.symbol = "BTCUSDT", .quantity_coins = 2}};
    };
    // Not a coroutine itself: it runs on the GUI thread as the block makes
    // the task.
    s.account_jobs.hooks.check_connectivity = [this](ConnectionKind kind,
                                                     AccountClient client) -> net::awaitable<void> {
      EXPECT_EQ(kind, client.kind());
      checks_.push_back(kind);
      return nothing();
    };
  }

  // One frame's refresh blocks, then the reads they started: the ids whose
  // open orders were read, once the tasks have gone quiet.
  std::vector<std::uint32_t> frame() {
    // Starts the reads and returns without waiting for them, hence the loop below.
    run_account_refresh(s, mono);
    std::size_t seen = 0;
    // Twenty polls in a row without a new read end the wait, about 100 ms. A read seen on the
    // third poll sets the count back to 0, so twenty more quiet polls follow. A frame that reads
    // nothing ends after the first twenty.
    for (int quiet = 0; quiet < 20;) {
      std::this_thread::sleep_for(5ms);
      // Taken after the sleep and released at the end of the pass, so the reading tasks can get
      // the mutex in between.
      std::lock_guard lock(mu_);
      const std::size_t now = order_reads_.size() + position_reads_.size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    std::lock_guard lock(mu_);
    EXPECT_EQ(order_reads_.size(), position_reads_.size()) << "each refresh reads both lists";
    std::vector<std::uint32_t> out = std::move(order_reads_);
    // A moved-from vector has no guaranteed content, so it is cleared before the next frame adds
    // to it.
    order_reads_.clear();
    position_reads_.clear();
    return out;
  }

  void add_client(std::uint32_t id, AccountClient client, bool enabled = true) {
    // The connection is named binance_usdm whatever client it gets, so the blocks a test expects
    // follow from the client itself and not from the exchange name.
    add_connection(id, "binance_usdm", enabled);
    s.clients.insert_or_assign(id, std::move(client));
  }

  // Guards the two read lists. The failing ids are set before a frame starts its tasks, and
  // checks_ is touched on the test's own thread, so neither takes the lock.
  std::mutex mu_;
  std::vector<std::uint32_t> order_reads_;
  std::vector<std::uint32_t> position_reads_;
  // 0 means no read fails, since the tests number their connections from 1.
  std::uint32_t failing_orders_ = 0;
  std::uint32_t failing_positions_ = 0;
  std::vector<ConnectionKind> checks_;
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
  // 3.001 s plus 26.999 s is exactly 30 s after the first frame, while the short block last ran
  // 26.999 s ago. That separates the two periods: one is due, the other is not yet.
  mono += 27s - 1ms;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{3, 6, 7})) << "30 s exactly: only the 3 s block";
  // At 30.001 s the full refresh is due, but the short block ran 1 ms ago, so the polled ids 3, 6
  // and 7 appear once and not twice as in the first frame.
  mono += 1ms;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(Ids{1, 2, 3, 4, 5, 6, 7, 8}));

  // Refresh-now: LBank and the venues, OKX skipped, classic Bitget too.
  s.refresh_requested->store(true);
  // Cleared first, so that finding it true afterwards proves the refresh-now block set it.
  s.balances_due = false;
  // One second is too short for either timed block, so the reads that follow come from the request
  // alone.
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
  // Longer than the 3 s period and the 0.3 s gap but short of 30 s, so an empty frame shows that
  // no client here qualifies for the short block or for refresh-now.
  mono += 4s;
  EXPECT_TRUE(frame().empty()) << "refresh-now leaves the streamed clients to their streams";
  EXPECT_TRUE(s.balances_due);
}

TEST_F(AccountRefresh, EachListIsReplacedOnlyWhenItsOwnReadSucceeds) {
  add_client(3, AccountClient(lbank_session_from_paste("tok", "uid", "dev")));
  add_client(4, AccountClient(lbank_session_from_paste("tok", "uid", "dev")));
  // Connection 9 has no client. Its order must survive, because a refresh may replace just the
  // rows of the connection it read.
  s.open_orders->set({OpenOrder{"old3", "ETHUSDT", "BUY", "1", 1, 3}, OpenOrder{"other", "ETHUSDT", "BUY", "1", 1, 9},
                      OpenOrder{"old4", "ETHUSDT", "BUY", "1", 1, 4}});
  s.positions->set({Position{.symbol = "ETHUSDT", .connection = 3}, Position{.symbol = "SOLUSDT", .connection = 4}});
  mark_order_cancelled(3, "gone");  // cancelled here, still listed by the venue
  // The failures are crossed: client 3 loses its positions and client 4 its orders, so each client
  // has one list that must change and one that must stay.
  failing_positions_ = 3;
  failing_orders_ = 4;
  frame();

  std::vector<std::string> ids;
  for (const OpenOrder& o : s.open_orders->get()) ids.push_back(o.id + "@" + std::to_string(o.connection));
  // Client 3 answered, so "old3" gives way to "live", and "gone" is dropped as cancelled here.
  // Client 4 failed, so "old4" stays. LBank is read by two blocks in the first frame, yet "live"
  // is there once: rows are replaced, not appended.
  EXPECT_THAT(ids, UnorderedElementsAreArray(std::vector<std::string>{"other@9", "old4@4", "live@3"}));
  std::vector<std::string> held;
  for (const Position& p : s.positions->get()) held.push_back(p.symbol + "@" + std::to_string(p.connection));
  EXPECT_THAT(held, UnorderedElementsAreArray(std::vector<std::string>{"ETHUSDT@3", "BTCUSDT@4"}));
  // A substring match, because the two blocks of the first frame can both report the same failure.
  EXPECT_THAT(log_text(), HasSubstr("LBank Futures positions ERROR: boom"));
  EXPECT_THAT(log_text(), HasSubstr("LBank Futures orders ERROR: orders down"));
}

TEST_F(AccountRefresh, ConnectivityChecksEveryRunningClientAfterMoreThanTenSeconds) {
  add_client(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  add_client(2, AccountClient(new_bybit_client("bybit_linear", "k", "s")));
  add_client(3, AccountClient(venue_session("gate_usdt")), false);  // disabled, still running
  using K = ConnectionKind;
  using Kinds = std::vector<ConnectionKind>;

  EXPECT_THAT(frame(), UnorderedElementsAreArray(std::vector<std::uint32_t>{1, 2})) << "the disabled one is not read";
  // Taking the list with exchange empties it, so the next expectation sees just the checks of
  // later frames.
  EXPECT_THAT(std::exchange(checks_, {}), UnorderedElementsAreArray(Kinds{K::BinanceFutures, K::Bybit, K::Venue}));
  mono += 10s;
  frame();
  EXPECT_TRUE(checks_.empty()) << "10 s exactly is not more than 10 s";
  mono += 1ms;
  frame();
  EXPECT_THAT(std::exchange(checks_, {}), UnorderedElementsAreArray(Kinds{K::BinanceFutures, K::Bybit, K::Venue}));
  EXPECT_FALSE(s.account_jobs.refresh_at) << "gate_usdt streams: nobody needs the 3 s poll";

  // The 3 s timer was never touched, so a polled client is read at once.
  add_client(4, AccountClient(lbank_session_from_paste("tok", "uid", "dev")));
  // 11.001 s after the first frame the full refresh is not due, so the single read of client 4 can
  // come just from the short block.
  mono += 1s;
  EXPECT_THAT(frame(), UnorderedElementsAreArray(std::vector<std::uint32_t>{4}));
  EXPECT_EQ(s.account_jobs.refresh_at, mono);
}

TEST_F(AccountRefresh, BothReadsFailingGiveOneLine) {
  const AccountClient client(new_bybit_client("bybit_linear", "k", "s"));
  add_client(3, client);
  failing_orders_ = 3;
  failing_positions_ = 3;
  frame();  // the full refresh alone: Bybit has its stream
  // An assert and not an expect: the next statement indexes the first line, which must exist.
  ASSERT_EQ(log.lines().size(), 1u) << log_text();
  EXPECT_THAT(log.lines()[0],
              testing::EndsWith(account_client_name(client) + " orders ERROR: orders down; positions ERROR: boom"));
}

TEST_F(AccountRefresh, AnOlderReplyNeverOverwritesANewerOne) {
  // The first refresh's reads hang until the second refresh has been
  // applied; then they answer with what the account looked like before.
  std::atomic<int> order_calls{0}, position_calls{0};
  // Held false until the newer answer has been applied; it fixes the order of replies that would
  // otherwise depend on thread timing.
  std::atomic<bool> release{false};
  std::atomic<int> old_done{0};
  auto hold = [&](bool first) -> net::awaitable<void> {
    if (!first) co_return;
    // Waiting on a timer suspends the coroutine and frees its thread. A blocking sleep could keep
    // the second refresh from running at all.
    net::steady_timer timer(co_await net::this_coro::executor);
    while (!release.load()) {
      timer.expires_after(1ms);
      co_await timer.async_wait(net::use_awaitable);
    }
  };
  s.account_jobs.hooks.read_open_orders = [&](AccountClient, std::uint32_t id)
      -> net::awaitable<Result<std::vector<OpenOrder>>> {
    // The atomic increment returns the old value, so exactly one call sees 0 even if calls
    // overlap.
    const bool first = order_calls++ == 0;
    co_await hold(first);
    // Counted before the reply is returned, so old_done reaching 2 does not yet mean the old
    // replies were handled. The short sleep near the end covers that gap.
    if (first) ++old_done;
    co_return std::vector<OpenOrder>{OpenOrder{first ? "old" : "new", "BTCUSDT", "BUY", "1", 100, id}};
  };
  s.account_jobs.hooks.read_positions = [&](AccountClient, std::uint32_t id)
      -> net::awaitable<Result<std::vector<Position>>> {
    const bool first = position_calls++ == 0;
    co_await hold(first);
    if (first) ++old_done;
    co_return std::vector<Position>{Position{.symbol = first ? "OLD" : "NEW", .connection = id}};
  };
  // A client with a stream is read by the full refresh alone, so each refresh makes one call per
  // list and "first" means the first refresh. A polled client would be read twice in the first
  // frame.
  add_client(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  auto wait_for = [](auto done) {
    // Gives up after 400 waits of 5 ms, about 2 s. The condition is tested once more on return, so
    // success during the last wait still counts.
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };

  run_account_refresh(s, mono);
  // Both reads of the first refresh must have begun before the second one starts, or the second
  // could take the "first" role and be the one held back.
  ASSERT_TRUE(wait_for([&] { return order_calls.load() == 1 && position_calls.load() == 1; }));
  s.account_jobs.full_refresh_at.reset();  // a connect asks for the next full refresh at once
  mono += 1s;
  run_account_refresh(s, mono);
  ASSERT_TRUE(wait_for([&] {
    const auto orders = s.open_orders->get();
    const auto positions = s.positions->get();
    return orders.size() == 1 && orders[0].id == "new" && positions.size() == 1 && positions[0].symbol == "NEW";
  }));
  release = true;
  // Besides timing the check, this waits for the held coroutines to leave hold(), which refers to
  // locals of this test.
  ASSERT_TRUE(wait_for([&] { return old_done.load() == 2; }));
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(s.open_orders->get().size(), 1u);
  EXPECT_EQ(s.open_orders->get()[0].id, "new");
  ASSERT_EQ(s.positions->get().size(), 1u);
  EXPECT_EQ(s.positions->get()[0].symbol, "NEW");
}

// ---- Results and fills ---------------------------------------------------------

struct Start {
  // Stays 0 for the Borvex trades task, whose hook is given no connection.
  std::uint32_t connection;
  std::int64_t since;
  // Borvex entries carry the tag "trades" or "results" here, so both kinds fit in one list and can
  // be told apart.
  std::set<std::string> symbols;
  bool operator==(const Start&) const = default;
};

// These hooks just note the arguments of the task to start. They run inside the step call, so no
// lock or waiting is needed here.
class AccountTasks : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.account_jobs.hooks.start_results = [this](std::uint32_t id, std::int64_t since) {
      results_.push_back({id, since, {}});
    };
    s.account_jobs.hooks.start_fills = [this](std::uint32_t id, std::int64_t since, std::set<std::string> symbols) {
      fills_.push_back({id, since, std::move(symbols)});
    };
    s.account_jobs.hooks.start_borvex_polls = [this](std::uint32_t id) { borvex_polls_.push_back(id); };
    s.account_jobs.hooks.start_borvex_trades = [this](std::int64_t since) {
      borvex_.push_back({0, since, {"trades"}});
    };
    s.account_jobs.hooks.start_borvex_results = [this](std::uint32_t id, std::int64_t since) {
      borvex_.push_back({id, since, {"results"}});
    };
    s.tz_hours = 3;
  }
  // A Borvex session the polls may use, under connection 3 (the first
  // enabled Borvex one).
  void borvex_account() {
    // Connection 1 is another venue and 2 is disabled, so choosing 3 shows that both are passed
    // over; 4 shows that a second enabled Borvex connection is not polled.
    add_connection(1, "binance_usdm");
    add_connection(2, "borvex", false);
    add_connection(3, "borvex");
    add_connection(4, "borvex");
    for (std::uint32_t id : {2u, 3u, 4u}) s.clients.erase(id);
    s.borvex_session = std::make_shared<BorvexSession>();
    s.borvex_session_valid->store(true);
  }
  std::vector<std::uint32_t> polls() {
    // Each of these helpers runs one step and takes what it recorded, so a result never contains
    // starts from an earlier step.
    run_borvex_polls(s, mono);
    return std::exchange(borvex_polls_, {});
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
  std::vector<std::uint32_t> borvex_polls_;
  std::vector<Start> borvex_;
};

constexpr std::int64_t kDayMs = 86'400'000;

TEST_F(AccountTasks, ResultsEveryTwentySecondsWhileShown) {
  add_connection(1, "binance_usdm");
  add_connection(2, "binance_usdm");
  add_connection(3, "binance_usdm");
  add_connection(4, "binance_usdm", false);  // disabled: no results
  s.account_jobs.finrez = {{1, {{}, wall - kDayMs, 0}}, {2, {{}, wall - 100 * kDayMs, 0}}};
  // Fifteen hours before Friday noon UTC is Thursday 21:00 UTC, which is midnight on Friday at
  // UTC+3.
  const std::int64_t midnight = kFridayNoonUtc - 15 * kHourMs;  // 2024-01-05 00:00 at +3

  EXPECT_TRUE(results_step().empty()) << "the results window is closed";
  s.menu.open.results = true;
  // Three cases for the start time: a reset one day back is used as it is, one 100 days back is
  // cut to 90, and a connection with no entry starts at local midnight.
  const std::vector<Start> first = {{1, wall - kDayMs, {}}, {2, wall - 90 * kDayMs, {}}, {3, midnight, {}}};
  EXPECT_EQ(results_step(), first);
  mono += 20s;
  EXPECT_TRUE(results_step().empty());
  mono += 1ms;
  EXPECT_EQ(results_step(), first);
  // A change of the reset state asks again on the next frame.
  mono += 1s;
  // The reset moves the start of connection 3 from midnight to now. finrez_changed then makes the
  // results due, though the last run was just 1 s ago.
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
  // With just the window open the symbol sets are empty although columns exist; the column symbols
  // come in with a recording.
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
  // Just 1 s has passed since the last load, so both the 15 s look and the 60 s limit per
  // connection have to be lifted for the next step to load.
  restart_fills_snapshots(s);
  EXPECT_EQ(fills_step(),
            (std::vector<Start>{{1, wall - kDayMs, {"BTCUSDT", "ETHUSDT"}}, {2, wall - kDayMs, {"SOLUSDT"}}}));
  ASSERT_TRUE(stop_recording(s.recording).ok());
  // Long enough for both limits to run out, so the empty result comes from nothing wanting the
  // fills and not from timing.
  mono += 2min;
  EXPECT_TRUE(fills_step().empty()) << "the recording stopped and the window is closed";
}

TEST_F(AccountTasks, BorvexPollsEveryOneAndAHalfSecondsOrOnARequest) {
  using Ids = std::vector<std::uint32_t>;
  borvex_account();
  EXPECT_EQ(polls(), Ids{3});
  mono += 1500ms;
  EXPECT_TRUE(polls().empty()) << "1.5 s exactly is too early";
  mono += 1ms;
  EXPECT_EQ(polls(), Ids{3});

  // A task asked for a refresh: the refresh-now block hands it on, and the
  // poll runs in the same frame.
  mono += 200ms;
  s.clients.clear();  // the refresh blocks have nothing else to do
  s.refresh_requested->store(true);
  // Has to run before the poll step: it turns the shared request into a due poll. Just 200 ms have
  // passed, so the timer alone would not allow one.
  run_account_refresh(s, mono);
  EXPECT_EQ(polls(), Ids{3});
  mono += 200ms;
  EXPECT_TRUE(polls().empty()) << "the request was used up";

  // A session the venue refused, or none, polls nothing; the timer still runs.
  mono += 2s;
  s.borvex_session_valid->store(false);
  EXPECT_TRUE(polls().empty());
  // The time is stamped even when nothing could be polled, so a session that becomes valid again
  // waits for the next period.
  EXPECT_EQ(s.account_jobs.borvex_polled, mono);
  s.borvex_session_valid->store(true);
  s.borvex_session.reset();
  // Past the 1.5 s period each time, so the missing session is the reason for the empty result.
  mono += 2s;
  EXPECT_TRUE(polls().empty());
  s.borvex_session = std::make_shared<BorvexSession>();
  for (Connection& c : s.connections) c.enabled = c.exchange != "borvex";
  mono += 2s;
  EXPECT_TRUE(polls().empty()) << "no enabled Borvex connection";
}

TEST_F(AccountTasks, TheBorvexAccountJoinsTheFillsAndResults) {
  borvex_account();
  s.account_jobs.finrez = {{3, {{}, wall - kDayMs, 0}}};
  s.menu.open.trades = true;
  s.menu.open.results = true;
  // Fills go before results because both record into borvex_ and the comparison below depends on
  // the order.
  fills_step();
  results_step();
  EXPECT_EQ(borvex_, (std::vector<Start>{{0, wall - 14 * kDayMs, {"trades"}}, {3, wall - kDayMs, {"results"}}}));
  borvex_.clear();

  // A reset further back than 14 days: the results reach back 14 days,
  // never the 90 of the other venues.
  s.account_jobs.finrez = {{3, {{}, wall - 100 * kDayMs, 0}}};
  s.borvex_session_valid->store(false);
  mono += 21s;
  fills_step();
  results_step();
  EXPECT_TRUE(borvex_.empty()) << "a refused session reads nothing";
  s.borvex_session_valid->store(true);
  // Another 21 s makes the results due again whether or not the refused step restarted their
  // period.
  mono += 21s;
  results_step();
  EXPECT_EQ(borvex_, (std::vector<Start>{{3, wall - 14 * kDayMs, {"results"}}}));
}

TEST_F(AccountTasks, AClockBefore1970SkipsTheJobWithOneLine) {
  borvex_account();
  s.menu.open.trades = true;
  s.menu.open.results = true;
  // One millisecond before the epoch, the nearest value that counts as before 1970.
  wall = -1;
  EXPECT_TRUE(fills_step().empty());
  EXPECT_TRUE(results_step().empty());
  EXPECT_TRUE(borvex_.empty());
  // One line from each of the two jobs. The Russian text says that the computer's clock is before
  // 1970 and names the skipped job: loading trades, or updating results.
  EXPECT_EQ(log_count(), 2u) << log_text();
  EXPECT_THAT(log_text(), HasSubstr("часы компьютера раньше 1970 года, пропущено: загрузка сделок"));
  EXPECT_THAT(log_text(), HasSubstr("часы компьютера раньше 1970 года, пропущено: обновление результатов"));
  mono += 1s;
  fills_step();
  results_step();
  EXPECT_EQ(log_count(), 2u) << "one line per period, not per frame";
  wall = kFridayNoonUtc;
  // Past both the 15 s and the 20 s period. Fills load again well within 60 s of the skipped look,
  // so a skipped look does not count as a load for the connection.
  mono += 21s;
  EXPECT_FALSE(fills_step().empty());
  EXPECT_FALSE(results_step().empty());
}

}  // namespace
