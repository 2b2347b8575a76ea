/*
 * Drives the screen's book recorder frame by frame and reads back the JSON lines it wrote. The
 * tests pass record_columns a clock of their own, so sampling is checked without waiting. The
 * first test fills one column, its orders and its positions, and checks the pace and the content
 * of the recorded events. The second breaks the writer and checks that the next frame closes the
 * recording and reports the error once.
 */
#include "ui/screen_recording.h"

#include "screen_fixture.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace screentest;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Expects one JSON object per line with an "event" key. A line that does not parse or lacks the
// key throws, which fails the calling test.
std::vector<json::value> book_events(const fs::path& file) {
  std::vector<json::value> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    json::value v = json::parse(line);
    if (v.at("event") == "book") out.push_back(v.at("data"));
  }
  return out;
}

class ScreenRecording : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    // The folder carries the test's name so that two tests share no files, and it is emptied first
    // because an earlier run may have left recordings in it.
    dir_ = test_support::kTempSettingsParent.path /
           ("rec_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

TEST_F(ScreenRecording, OneBookEventPerColumnEveryHundredMilliseconds) {
  add_column(3, "bybit_linear", "BTCUSDT");
  add_column(3, "bybit_linear", "");  // no symbol: no event
  LadderColumn& c = s.columns[0];
  {
    // Sixty bids go in with the lowest first, 100.1 up to 106.0, so the checks below can see both
    // the reordering and the cut to fifty.
    std::vector<BookLevel> bids;
    for (int i = 1; i <= 60; ++i) bids.push_back({price_key(100 + i * 0.1), static_cast<double>(i)});
    fill_book(c, bids, {{price_key(200), 2}, {price_key(201), 3}});
    std::lock_guard lock(c.feed.book->mutex);
    c.feed.book->book.connected = true;
    // JSON has no NaN, so this has to come out as null.
    c.feed.book->book.mark_price = std::nan("");
  }
  // Only a1 matches the column: b2 belongs to connection 4 and c3 to another symbol.
  s.frame_orders = {OpenOrder{"a1", "BTCUSDT", "BUY", "0.5", 101, 3}, OpenOrder{"b2", "BTCUSDT", "SELL", "1", 300, 4},
                    OpenOrder{"c3", "ETHUSDT", "SELL", "1", 300, 3}};
  s.frame_positions = {Position{.symbol = "BTCUSDT", .quantity_coins = 0.2, .available_coins = 0.2, .entry_price = 99, .connection = 3, .is_long = true},
                       Position{.symbol = "BTCUSDT", .quantity_coins = 0.1, .available_coins = 0.1, .entry_price = 105, .connection = 3, .is_long = false},
                       Position{.symbol = "ETHUSDT", .quantity_coins = 5, .available_coins = 5, .entry_price = 2000, .connection = 3, .is_long = true}};

  record_columns(s, mono);  // nothing runs: no sample, and the clock stays unset
  EXPECT_FALSE(s.last_sample);
  Result<fs::path> path = start_recording(s.recording, dir_);
  ASSERT_TRUE(path.ok()) << path.error();

  // Samples fall at 0, 100 and 217 ms. The calls at 99 and 50 ms add nothing, which gives the
  // three events counted below.
  record_columns(s, mono);
  record_columns(s, mono + 99ms);  // too early
  record_columns(s, mono + 100ms);
  record_columns(s, mono + 50ms);  // a clock that went back samples nothing
  {
    std::lock_guard lock(c.feed.book->mutex);
    push_trade(c.feed.book->book, 1700000000123, 200.5, 0.25, true);
  }
  record_columns(s, mono + 217ms);
  ASSERT_TRUE(stop_recording(s.recording).ok());

  const std::vector<json::value> events = book_events(*path);
  ASSERT_EQ(events.size(), 3u);
  const json::value& first = events[0];
  EXPECT_EQ(first.at("venue"), "bybit_linear");
  EXPECT_EQ(first.at("connection"), 3);
  EXPECT_EQ(first.at("symbol"), "BTCUSDT");
  EXPECT_EQ(first.at("connected"), true);
  EXPECT_TRUE(first.at("feed_lag_ms").is_null());
  EXPECT_TRUE(first.at("mark_price").is_null()) << "not a finite number";
  EXPECT_TRUE(first.at("last_trade").is_null());
  const json::array& bids = first.at("bids").as_array();
  ASSERT_EQ(bids.size(), 50u);
  EXPECT_EQ(bids[0].as_array()[0].to_number<double>(), 106.0);  // best first
  // Fifty levels down from 106.0 in steps of 0.1 end at 101.1; the ten lowest bids are dropped.
  EXPECT_EQ(bids[49].as_array()[0].to_number<double>(), 101.1);
  EXPECT_EQ(first.at("asks").as_array()[0].as_array()[0].to_number<double>(), 200.0);
  ASSERT_EQ(first.at("orders").as_array().size(), 1u);
  EXPECT_EQ(first.at("orders").as_array()[0].at("id"), "a1");
  EXPECT_EQ(first.at("position").as_array().size(), 2u) << "both sides of a hedged coin";
  EXPECT_EQ(events[2].at("last_trade").at("price").to_number<double>(), 200.5);
  EXPECT_EQ(events[2].at("last_trade").at("exchange_ms"), 1700000000123);
}

TEST_F(ScreenRecording, AWriterThatDiedClosesItsRecordingWithOneLine) {
  add_column(1, "okx_swap", "BTC-USDT-SWAP");
  Result<fs::path> path = start_recording(s.recording, dir_);
  ASSERT_TRUE(path.ok()) << path.error();
  // With its folder gone the writer fails on its own thread once it has the event below to write,
  // hence the polling with a ten second limit.
  fs::remove_all(dir_ / "recordings");
  RecorderHandle rec = current_recorder(*s.recording.current);
  ASSERT_TRUE(rec);
  record_event(*rec, "book", json::object{{"venue", "x"}});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!is_writer_finished(s.recording) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(is_writer_finished(s.recording));

  record_columns(s, mono);
  EXPECT_FALSE(current_recorder(*s.recording.current));
  EXPECT_FALSE(s.last_sample) << "nothing sampled in that frame";
  ASSERT_EQ(log_count(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("Ошибка записи: "));
  EXPECT_THAT(s.status, HasSubstr("Ошибка записи: "));
  // A full second later a sample would be due, but the recording is already closed, so the error
  // is not logged again.
  record_columns(s, mono + 1s);
  EXPECT_EQ(log_count(), 1u);
}

}  // namespace
