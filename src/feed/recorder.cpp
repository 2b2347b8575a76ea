#include "feed/recorder.h"

#include "platform/env.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "shell/time.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr auto kWaitForEvent = std::chrono::milliseconds(100);
constexpr auto kFlushEvery = std::chrono::milliseconds(500);

// An event as the producer hands it over; the writer lays out the line, so the
// producer pays for no serialisation.
struct QueuedEvent {
  std::string kind;
  std::int64_t received_ms = 0;
  std::int64_t elapsed_us = 0;
  json::value data;
};

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string os_error(const fs::path& file, int err) {
  return fmt::format("{}: {}", file.filename().string(), std::strerror(err));
}

// Writes all of `data`; the error text or empty.
std::string write_all(int fd, const fs::path& file, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(file, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string header_line(std::int64_t started_ms) {
  json::object o;
  o["book_levels_per_side"] = static_cast<std::int64_t>(kRecordedLevelsPerSide);
  o["event"] = "start";
  o["received_ms"] = started_ms;
  o["sample_interval_ms"] = 100;
  o["schema"] = kRecordingSchema;
  std::string line = write_json(o);
  line.push_back('\n');
  return line;
}

}  // namespace

// A bounded multi-producer queue. Producers never wait on the writer: they
// take the mutex only to move one event in, and wake the writer only when it
// sleeps on an empty queue.
class RecordChannel {
 public:
  enum class Sent { ok, full, closed };

  RecordChannel() : slots_(Recorder::kSlots) {}

  Sent try_send(QueuedEvent&& e) {
    bool wake = false;
    {
      std::lock_guard lock(mu_);
      if (closed_) return Sent::closed;
      if (count_ == slots_.size()) return Sent::full;
      slots_[(head_ + count_) % slots_.size()] = std::move(e);
      ++count_;
      wake = waiting_;
    }
    if (wake) cv_.notify_one();
    return Sent::ok;
  }

  // Waits up to `timeout` for an event or a wake-up, then moves every queued
  // event to `out`.
  void receive(std::vector<QueuedEvent>& out, Clock::duration timeout) {
    std::unique_lock lock(mu_);
    if (count_ == 0 && !woken_) {
      waiting_ = true;
      cv_.wait_for(lock, timeout, [&] { return count_ > 0 || woken_; });
      waiting_ = false;
    }
    woken_ = false;
    take_locked(out);
  }

  void take_all(std::vector<QueuedEvent>& out) {
    std::lock_guard lock(mu_);
    take_locked(out);
  }

  // Ends a wait early (the stop).
  void wake() {
    {
      std::lock_guard lock(mu_);
      woken_ = true;
    }
    cv_.notify_one();
  }

  // The writer is gone: later sends are refused. Returns how many queued
  // events are thrown away.
  std::size_t close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    std::size_t n = count_;
    for (std::size_t i = 0; i < count_; ++i) slots_[(head_ + i) % slots_.size()] = QueuedEvent{};
    head_ = count_ = 0;
    return n;
  }

 private:
  void take_locked(std::vector<QueuedEvent>& out) {
    for (std::size_t i = 0; i < count_; ++i) out.push_back(std::move(slots_[(head_ + i) % slots_.size()]));
    head_ = 0;
    count_ = 0;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<QueuedEvent> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool waiting_ = false;
  bool woken_ = false;
  bool closed_ = false;
};

// The writer thread with the file it owns.
class RecordingWriter {
 public:
  RecordingWriter(RecorderHandle recorder, int fd, fs::path path)
      : recorder_(std::move(recorder)), fd_(fd), path_(std::move(path)) {
    buf_.reserve(kBufferBytes * 2);
  }

  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // A writer still running when its owner goes is stopped in order.
  ~RecordingWriter() {
    if (thread_.joinable()) {
      recorder_->active.store(false);
      recorder_->channel->wake();
      thread_.join();
    }
    ::close(fd_);
  }

  void start() { thread_ = std::thread([this] { run(); }); }

  Result<> join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  bool finished() const { return finished_.load(); }
  const Recorder& recorder() const { return *recorder_; }

 private:
  void run() {
    // Linux keeps 15 bytes of a thread name and refuses longer ones whole.
    char name[16] = {};
    kRecordingThreadName.copy(name, sizeof name - 1);
    platform::set_thread_name(name);
    platform::install_thread_crash_stack();
    try {
      result_ = loop();
    } catch (...) {
      result_ = Error{"recording writer stopped unexpectedly"};
    }
    if (!result_.ok()) fail(result_.error());
    finished_.store(true);
  }

  Result<> loop() {
    Clock::time_point last_flush = Clock::now();
    std::vector<QueuedEvent> batch;
    batch.reserve(Recorder::kSlots);
    while (recorder_->active.load()) {
      batch.clear();
      recorder_->channel->receive(batch, kWaitForEvent);
      if (Result<> r = write_batch(batch); !r.ok()) return r;
      if (Clock::now() - last_flush >= kFlushEvery) {
        if (Result<> r = flush(); !r.ok()) return r;
        last_flush = Clock::now();
      }
    }
    // Drain what was queued before the stop, then close the file in order.
    batch.clear();
    recorder_->channel->take_all(batch);
    if (Result<> r = write_batch(batch); !r.ok()) return r;
    json::object stop;
    stop["dropped_events"] = recorder_->dropped.load();
    stop["event"] = "stop";
    stop["received_ms"] = now_ms();
    write_json_to(buf_, stop);
    buf_.push_back('\n');
    return flush();
  }

  Result<> write_batch(std::vector<QueuedEvent>& batch) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      append_line(batch[i]);
      if (buf_.size() < kBufferBytes) continue;
      if (Result<> r = flush(); !r.ok()) {
        unwritten_ += batch.size() - i - 1;
        return r;
      }
    }
    return {};
  }

  // The envelope's keys are fixed, so it is laid out in their byte order here.
  void append_line(const QueuedEvent& e) {
    buf_.append(R"({"data":)");
    write_json_to(buf_, e.data);
    buf_.append(R"(,"elapsed_us":)");
    append_int(buf_, e.elapsed_us);
    buf_.append(R"(,"event":)");
    write_json_string(buf_, e.kind);
    buf_.append(R"(,"received_ms":)");
    append_int(buf_, e.received_ms);
    buf_.append("}\n");
    ++unwritten_;
  }

  Result<> flush() {
    if (!buf_.empty()) {
      if (std::string err = write_all(fd_, path_, buf_); !err.empty()) return Error{err};
      buf_.clear();
      unwritten_ = 0;
    }
    // Writes to a file whose folder was deleted still succeed on Linux and
    // go nowhere; a recording that cannot be found later is a failure too.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_nlink == 0) {
      return Error{fmt::format("{}: the file was deleted", path_.filename().string())};
    }
    return {};
  }

  // The thread ends with an error: say so once in the terminal log, and from
  // here on every event that does not reach the file is counted.
  void fail(const std::string& text) {
    std::size_t lost = unwritten_ + recorder_->channel->close();
    recorder_->dropped.fetch_add(lost);
    log_line(fmt::format(fmt::runtime(tr("Ошибка записи: {}")), text));
  }

  RecorderHandle recorder_;
  int fd_;
  fs::path path_;
  std::string buf_;
  std::size_t unwritten_ = 0;  // events taken from the queue and not yet in the file
  std::thread thread_;
  Result<> result_;
  std::atomic<bool> finished_{false};
};

namespace {

// A recording holds the user's orders and positions: owner-only, whatever the
// umask and whatever mode a file it overwrites had. A device the user names
// (a pipe, /dev/full) keeps its mode.
std::string make_owner_only(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(path, errno);
  if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return os_error(path, errno);
  return {};
}

Result<fs::path> start_with_fd(RecordingState& state, int fd, const fs::path& path, std::int64_t started_ms) {
  if (std::string err = make_owner_only(fd, path); !err.empty()) {
    ::close(fd);
    return Error{err};
  }
  if (std::string err = write_all(fd, path, header_line(started_ms)); !err.empty()) {
    ::close(fd);
    return Error{err};
  }
  auto recorder = std::make_shared<Recorder>();
  recorder->channel = std::make_shared<RecordChannel>();
  recorder->started = Clock::now();
  recorder->started_ms = started_ms;
  auto writer = std::make_shared<RecordingWriter>(recorder, fd, path);  // owns fd from here
  try {
    writer->start();
  } catch (const std::exception& e) {
    return Error{fmt::format("{}: {}", kRecordingThreadName, e.what())};
  }
  {
    std::lock_guard lock(state.current->mutex);
    state.current->recorder = recorder;
  }
  state.writer = std::move(writer);
  state.path = path;
  return path;
}

bool recording_runs(RecordingState& state) {
  std::lock_guard lock(state.current->mutex);
  return state.current->recorder != nullptr || state.writer != nullptr;
}

}  // namespace

Result<fs::path> start_recording(RecordingState& state, const fs::path& settings_dir) {
  // A second writer would leave the first one running without a stop line.
  if (recording_runs(state)) return Error{"a recording is already running"};
  fs::path dir = settings_dir / "recordings";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error{fmt::format("recordings: {}", ec.message())};
  const std::int64_t started_ms = now_ms();
  fs::path path = dir / fmt::format("vantrel-{}.jsonl", started_ms);
  // Never over an older file: a clash would leave its tail after our lines.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error(path, errno)};
  return start_with_fd(state, fd, path, started_ms);
}

Result<fs::path> start_recording_file(RecordingState& state, const fs::path& file) {
  if (recording_runs(state)) return Error{"a recording is already running"};
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error(file, errno)};
  return start_with_fd(state, fd, file, now_ms());
}

Result<> stop_recording(RecordingState& state) {
  RecorderHandle recorder;
  {
    std::lock_guard lock(state.current->mutex);
    recorder = std::move(state.current->recorder);
  }
  if (recorder) {
    recorder->active.store(false);
    recorder->channel->wake();
  }
  std::shared_ptr<RecordingWriter> writer = std::move(state.writer);
  if (!writer) return {};
  Result<> r = writer->join();
  if (!r.ok()) {
    return Error{fmt::format("{}; dropped_events: {}", r.error(), writer->recorder().dropped.load())};
  }
  return {};
}

RecorderHandle current_recorder(RecorderSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.recorder;
}

bool is_writer_finished(const RecordingState& state) { return state.writer && state.writer->finished(); }

void record_event(Recorder& recorder, std::string_view kind, json::value data) {
  if (!recorder.active.load(std::memory_order_relaxed)) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - recorder.started).count();
  QueuedEvent e{std::string(kind), now_ms(), std::max<std::int64_t>(elapsed, 0), std::move(data)};
  switch (recorder.channel->try_send(std::move(e))) {
    case RecordChannel::Sent::ok: break;
    case RecordChannel::Sent::full:
    case RecordChannel::Sent::closed:  // the writer failed: the loss is still counted
      recorder.dropped.fetch_add(1, std::memory_order_relaxed);
      break;
  }
}

void record_bingx_order(Recorder& recorder, std::uint32_t connection, const json::value& message) {
  const json::value* o = json_member(message, "o");
  if (!o || !o->is_object()) return;
  static constexpr std::string_view kKeys[] = {"s", "i", "S", "ps", "o", "q", "p", "x", "X",
                                               "l", "L", "z", "ap", "T", "t", "n", "N", "m"};
  json::object order;
  const json::object& src = o->get_object();
  for (std::string_view k : kKeys) {
    if (const json::value* v = src.if_contains(k)) order[k] = *v;
  }
  if (!order.contains("i") || !order.contains("s")) return;
  json::object data;
  data["connection"] = connection;
  const json::value* e = json_member(message, "E");
  data["exchange_ms"] = e ? *e : json::value(nullptr);
  data["order"] = std::move(order);
  record_event(recorder, "bingx_order", std::move(data));
}

json::value book_event_data(std::string_view venue, std::uint32_t connection, std::string_view symbol,
                            const OrderBook& book, std::span<const RecordedOrder> orders,
                            std::span<const RecordedPosition> positions) {
  auto level = [](std::int64_t key, double qty) {
    json::array l;
    l.reserve(2);
    l.emplace_back(key_price(key));
    l.emplace_back(qty);
    return l;
  };
  json::array bids, asks;
  bids.reserve(std::min(book.bids.size(), kRecordedLevelsPerSide));
  asks.reserve(std::min(book.asks.size(), kRecordedLevelsPerSide));
  // Best first, the nearest kRecordedLevelsPerSide of each side.
  for (const auto& [key, qty] : book.bids.from_best()) {
    if (bids.size() == kRecordedLevelsPerSide) break;
    bids.emplace_back(level(key, qty));
  }
  for (const auto& [key, qty] : book.asks.from_best()) {
    if (asks.size() == kRecordedLevelsPerSide) break;
    asks.emplace_back(level(key, qty));
  }

  json::value last_trade = nullptr;
  if (!book.trades.empty()) {
    const TradePrint& t = book.trades.back();
    json::object lt;
    lt["buy"] = t.is_buy;
    lt["exchange_ms"] = t.exchange_ms;
    lt["price"] = t.price;
    lt["quantity"] = t.qty;
    last_trade = std::move(lt);
  }

  json::array order_list;
  for (const RecordedOrder& o : orders) {
    json::object x;
    x["id"] = o.id;
    x["price"] = o.price;
    x["quantity"] = o.quantity;
    x["side"] = o.side;
    order_list.emplace_back(std::move(x));
  }
  json::array position_list;
  for (const RecordedPosition& p : positions) {
    json::object x;
    x["entry_price"] = p.entry_price;
    x["long"] = p.is_long;
    x["quantity_coins"] = p.quantity_coins;
    position_list.emplace_back(std::move(x));
  }

  json::object d;
  d["asks"] = std::move(asks);
  d["bids"] = std::move(bids);
  d["connected"] = book.connected;
  d["connection"] = connection;
  d["feed_lag_ms"] = book.feed_lag_ms ? json::value(*book.feed_lag_ms) : json::value(nullptr);
  d["last_trade"] = std::move(last_trade);
  d["mark_price"] = book.mark_price ? json::value(*book.mark_price) : json::value(nullptr);
  d["orders"] = std::move(order_list);
  d["position"] = std::move(position_list);
  d["symbol"] = symbol;
  d["venue"] = venue;
  return d;
}
