#include "feed/recorder.h"

#include "shell/json_writer.h"
#include "shell/log.h"
#include "support/temp_settings.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / ("rec_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::vector<std::string> out;
  std::string text = s.str();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::size_t log_lines_with(const std::string& text) {
  std::size_t n = 0;
  for (const std::string& l : app_log().lines()) n += l.find(text) != std::string::npos;
  return n;
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(Recorder, WritesHeaderEventsWithSortedKeysAndStopLine) {
  fs::path settings = fresh_dir("lines");
  RecordingState state;
  Result<fs::path> path = start_recording(state, settings);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->parent_path(), settings / "recordings");
  std::smatch m;
  const std::string name = path->filename().string();
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(vantrel-(\d+)\.jsonl)"))) << name;
  const std::string started_ms = m[1];
  EXPECT_EQ(state.path, *path);

  RecorderHandle rec = current_recorder(*state.current);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->take_request_id(), 1u);
  EXPECT_EQ(rec->take_request_id(), 2u);
  // Built in a scrambled key order, nested, with the number forms that matter.
  json::object data;
  data["symbol"] = "BTCUSDT";
  data["price"] = 5.0;
  data["quantity"] = std::nan("");
  data["request"] = 7;
  data["nested"] = json::object{{"z", 1}, {"a", json::array{json::object{{"y", true}, {"b", nullptr}}}}};
  record_event(*rec, "limit_request", data);
  record_event(*rec, "cancel_request", json::object{{"symbol", "X"}, {"connection", 0}, {"order_id", "9"}});

  ASSERT_TRUE(stop_recording(state).ok());
  EXPECT_EQ(state.path, *path);  // still there to copy
  EXPECT_FALSE(current_recorder(*state.current));

  std::vector<std::string> lines = read_lines(*path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"book_levels_per_side":50,"event":"start","received_ms":)" + started_ms +
                          R"(,"sample_interval_ms":100,"schema":"vantrel.recording.v1"})");
  EXPECT_THAT(lines[1], MatchesRegex(
      R"(\{"data":\{"nested":\{"a":\[\{"b":null,"y":true\}\],"z":1\},"price":5\.0,"quantity":null,)"
      R"("request":7,"symbol":"BTCUSDT"\},"elapsed_us":[0-9]+,"event":"limit_request","received_ms":[0-9]+\})"));
  EXPECT_THAT(lines[2], MatchesRegex(
      R"(\{"data":\{"connection":0,"order_id":"9","symbol":"X"\},"elapsed_us":[0-9]+,"event":"cancel_request",)"
      R"("received_ms":[0-9]+\})"));
  EXPECT_THAT(lines[3], MatchesRegex(R"(\{"dropped_events":0,"event":"stop","received_ms":[0-9]+\})"));
}

TEST(Recorder, EmptyRecordingAndStaleHandles) {
  fs::path settings = fresh_dir("empty");
  RecordingState state;
  EXPECT_TRUE(stop_recording(state).ok());  // nothing runs: nothing to do
  Result<fs::path> path = start_recording(state, settings);
  ASSERT_TRUE(path.ok()) << path.error();
  RecorderHandle old = current_recorder(*state.current);

  // A second start while one runs would orphan the first writer.
  Result<fs::path> again = start_recording(state, settings);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a recording is already running");

  ASSERT_TRUE(stop_recording(state).ok());
  record_event(*old, "book", json::object{{"venue", "x"}});
  EXPECT_EQ(old->dropped.load(), 0u);  // after the stop nothing is recorded, nor counted
  std::vector<std::string> lines = read_lines(*path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr(R"("event":"start")"));
  EXPECT_THAT(lines[1], MatchesRegex(R"(\{"dropped_events":0,"event":"stop","received_ms":[0-9]+\})"));
}

// A FIFO whose far end the test holds: the writer stalls while nobody reads,
// and fails with a broken pipe once the reader is gone.
struct Fifo {
  fs::path path;
  int reader = -1;
  explicit Fifo(const fs::path& dir) : path(dir / "fifo") {
    signal(SIGPIPE, SIG_IGN);
    if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~Fifo() {
    if (reader >= 0) ::close(reader);
  }
  // Everything until the writer closes its end.
  std::string read_to_end() {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(reader, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

TEST(Recorder, FullChannelDropsAndCountsWithoutBlocking) {
  fs::path dir = fresh_dir("full");
  Fifo fifo(dir);
  RecordingState state;
  Result<fs::path> path = start_recording_file(state, fifo.path);
  ASSERT_TRUE(path.ok()) << path.error();
  RecorderHandle rec = current_recorder(*state.current);

  // Nobody reads: the pipe fills, the writer blocks, the channel fills.
  constexpr int kEvents = 5000;
  const std::string padding(100, 'x');
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kEvents; ++i) record_event(*rec, "limit_request", json::object{{"request", i}, {"pad", padding}});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(1));  // producers never waited on the stalled writer
  const std::uint64_t dropped = rec->dropped.load();
  EXPECT_GT(dropped, 0u);

  auto stopped = std::async(std::launch::async, [&] { return stop_recording(state); });
  std::string text = fifo.read_to_end();
  Result<> r = stopped.get();
  ASSERT_TRUE(r.ok()) << r.error();

  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines.front(), HasSubstr(R"("event":"start")"));
  EXPECT_THAT(lines.back(), MatchesRegex(R"(\{"dropped_events":)" + std::to_string(dropped) +
                                         R"(,"event":"stop","received_ms":[0-9]+\})"));
  // Every event is in the file, in order, or counted: none lost silently.
  int last = -1;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    json::value v = json::parse(lines[i]);
    int request = static_cast<int>(v.at("data").at("request").as_int64());
    ASSERT_GT(request, last) << lines[i];
    last = request;
  }
  EXPECT_EQ(lines.size() - 2 + dropped, static_cast<std::size_t>(kEvents));
}

TEST(Recorder, WriterFailureIsLoggedOnceAndLossesStayCounted) {
  struct Case {
    const char* name;
    const char* error;
  };
  const Case kCases[] = {
      {"the disk refuses the write (broken pipe)", "fifo: Broken pipe"},
      {"the recordings folder is deleted", ": the file was deleted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path dir = fresh_dir(std::string("fail_") + (c.error[0] == 'f' ? "pipe" : "gone"));
    std::optional<Fifo> fifo;
    RecordingState state;
    Result<fs::path> path = Error{"not started"};
    if (c.error[0] == 'f') {
      fifo.emplace(dir);
      path = start_recording_file(state, fifo->path);
    } else {
      path = start_recording(state, dir);
    }
    ASSERT_TRUE(path.ok()) << path.error();
    const std::size_t logged = log_lines_with(c.error);
    RecorderHandle rec = current_recorder(*state.current);
    record_event(*rec, "book", json::object{{"venue", "a"}});
    if (fifo) {
      ::close(fifo->reader);
      fifo->reader = -1;
    } else {
      fs::remove_all(dir / "recordings");
    }
    record_event(*rec, "book", json::object{{"venue", "b"}});

    ASSERT_TRUE(wait_until([&] { return is_writer_finished(state); }));
    EXPECT_EQ(log_lines_with(c.error), logged + 1);
    const std::uint64_t before = rec->dropped.load();
    for (int i = 0; i < 10; ++i) record_event(*rec, "book", json::object{{"venue", "c"}});
    EXPECT_EQ(rec->dropped.load(), before + 10);

    Result<> r = stop_recording(state);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(c.error));
    EXPECT_THAT(r.error(), HasSubstr("dropped_events: " + std::to_string(before + 10)));
    EXPECT_EQ(log_lines_with(c.error), logged + 1);  // the stop adds no second line
  }
}

TEST(Recorder, StartFailuresLeaveNothingRunning) {
  fs::path dir = fresh_dir("startfail");
  std::ofstream(dir / "plainfile") << "x";
  struct Case {
    const char* name;
    std::function<Result<fs::path>(RecordingState&)> start;
    const char* error;
  };
  const Case kCases[] = {
      {"no room for the header", [](RecordingState& s) { return start_recording_file(s, "/dev/full"); },
       "full: No space left on device"},
      {"the settings folder is a file", [&](RecordingState& s) { return start_recording(s, dir / "plainfile"); },
       "recordings: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingState state;
    Result<fs::path> r = c.start(state);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(c.error));
    EXPECT_FALSE(current_recorder(*state.current));
    EXPECT_FALSE(state.writer);
    EXPECT_FALSE(state.path);
  }
}

// A recording holds the user's orders and positions: only the owner reads it,
// whatever the umask, and a file it overwrites loses its wider mode too.
TEST(Recorder, RecordingsAreReadableByTheOwnerOnly) {
  fs::path dir = fresh_dir("mode");
  std::ofstream(dir / "old.jsonl") << "an older recording";
  fs::permissions(dir / "old.jsonl", fs::perms(0644));
  struct Case {
    const char* name;
    std::function<Result<fs::path>(RecordingState&)> start;
  };
  const Case kCases[] = {
      {"a new file in the settings folder", [&](RecordingState& s) { return start_recording(s, dir); }},
      {"a new file the user names", [&](RecordingState& s) { return start_recording_file(s, dir / "mine.jsonl"); }},
      {"over a 0644 file", [&](RecordingState& s) { return start_recording_file(s, dir / "old.jsonl"); }},
  };
  const mode_t old_umask = ::umask(022);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingState state;
    Result<fs::path> path = c.start(state);
    ASSERT_TRUE(path.ok()) << path.error();
    ASSERT_TRUE(stop_recording(state).ok());
    int mode = static_cast<int>(fs::status(*path).permissions());
    EXPECT_EQ(mode, 0600) << std::oct << mode;
  }
  ::umask(old_umask);
}

TEST(Recorder, BookEventPayload) {
  OrderBook book;
  std::vector<BookLevel> bids;
  for (int i = 1; i <= 60; ++i) bids.push_back({i * 10'000'000, static_cast<double>(i)});
  apply_snapshot(book.bids, bids);

  // Empty asks, no trades, no mark price, no lag.
  json::value empty = book_event_data("binance_usdm", 2, "BTCUSDT", book, {}, {});
  const json::array& b = empty.at("bids").as_array();
  ASSERT_EQ(b.size(), 50u);
  EXPECT_EQ(write_json(b.front()), "[6.0,60.0]");  // highest first
  EXPECT_EQ(write_json(b.back()), "[1.1,11.0]");
  std::string text = write_json(empty);
  EXPECT_THAT(text, HasSubstr(R"({"asks":[],"bids":[[6.0,60.0],)"));
  EXPECT_THAT(text, HasSubstr(R"("connected":false,"connection":2,"feed_lag_ms":null,"last_trade":null,)"
                              R"("mark_price":null,"orders":[],"position":[],"symbol":"BTCUSDT","venue":"binance_usdm"})"));

  apply_snapshot(book.bids, std::vector<BookLevel>{{6'325'010'000'000, 0.5}});
  apply_snapshot(book.asks, std::vector<BookLevel>{{6'325'020'000'000, 1.25}, {6'325'030'000'000, 2}});
  push_trade(book, 1'700'000'000'123, 63250.0, 0.1, false);
  push_trade(book, 1'700'000'000'456, 63250.2, 0.3, true);
  book.connected = true;
  book.feed_lag_ms = -3;
  book.mark_price = 63251.5;
  const RecordedOrder orders[] = {{"123", "SELL", "0.01", 63300.0}};
  const RecordedPosition positions[] = {{true, 0.02, 63000.0}};
  EXPECT_EQ(write_json(book_event_data("bingx_swap", 0, "BTC-USDT", book, orders, positions)),
            R"({"asks":[[63250.2,1.25],[63250.3,2.0]],"bids":[[63250.1,0.5]],"connected":true,"connection":0,)"
            R"("feed_lag_ms":-3,"last_trade":{"buy":true,"exchange_ms":1700000000456,"price":63250.2,)"
            R"("quantity":0.3},"mark_price":63251.5,"orders":[{"id":"123","price":63300.0,"quantity":"0.01",)"
            R"("side":"SELL"}],"position":[{"entry_price":63000.0,"long":true,"quantity_coins":0.02}],)"
            R"("symbol":"BTC-USDT","venue":"bingx_swap"})");
}

TEST(Recorder, BingxOrderKeepsKnownKeysOfOrdersWithIdAndSymbol) {
  struct Case {
    const char* message;
    const char* data;  // nullptr: nothing recorded
  };
  const Case kCases[] = {
      {R"({"e":"ORDER_TRADE_UPDATE","E":1700000000001,"o":{"s":"BTC-USDT","i":42,"S":"BUY","X":"FILLED",)"
       R"("extra":1,"p":"63000","ap":"63000.5","z":"0.01","T":1700000000000}})",
       R"({"connection":3,"exchange_ms":1700000000001,"order":{"S":"BUY","T":1700000000000,"X":"FILLED",)"
       R"("ap":"63000.5","i":42,"p":"63000","s":"BTC-USDT","z":"0.01"}})"},
      {R"({"o":{"s":"BTC-USDT","i":"7"}})", R"({"connection":3,"exchange_ms":null,"order":{"i":"7","s":"BTC-USDT"}})"},
      {R"({"E":"17","o":{"s":"ETH-USDT","i":1,"m":false,"N":"USDT","n":"-0.1"}})",
       R"({"connection":3,"exchange_ms":"17","order":{"N":"USDT","i":1,"m":false,"n":"-0.1","s":"ETH-USDT"}})"},
      {R"({"E":1,"o":{"s":"BTC-USDT"}})", nullptr},
      {R"({"E":1,"o":{"i":5}})", nullptr},
      {R"({"E":1,"o":"text"})", nullptr},
      {R"({"E":1})", nullptr},
      {R"([1,2])", nullptr},
  };
  fs::path settings = fresh_dir("bingx");
  RecordingState state;
  Result<fs::path> path = start_recording(state, settings);
  ASSERT_TRUE(path.ok()) << path.error();
  RecorderHandle rec = current_recorder(*state.current);
  std::vector<std::string> want;
  for (const Case& c : kCases) {
    record_bingx_order(*rec, 3, json::parse(c.message));
    if (c.data) want.push_back(c.data);
  }
  ASSERT_TRUE(stop_recording(state).ok());
  std::vector<std::string> lines = read_lines(*path);
  ASSERT_EQ(lines.size(), want.size() + 2);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i]);
    json::value line = json::parse(lines[i + 1]);
    EXPECT_EQ(line.at("event"), "bingx_order");
    EXPECT_EQ(write_json(line.at("data")), want[i]);
  }
}

}  // namespace
