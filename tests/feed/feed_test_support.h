// Shared set-up of the feed tests: venue hosts pointed at the loopback mock,
// the feeds' failure lines collected, short pauses, and a poll for what a
// feed leaves in its book.
#pragma once

#include "book/feed_control.h"
#include "book/order_book.h"
#include "shell/endpoints.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace feedtest {

using namespace std::chrono_literals;

// Each real base goes to its loopback twin; the table is process-wide.
inline void point(const std::vector<std::pair<std::string, std::string>>& bases) {
  std::string text = "{";
  for (const auto& [from, to] : bases) text += (text.size() > 1 ? "," : "") + ("\"" + from + "\":\"" + to + "\"");
  text += "}";
  Result<Endpoints> parsed = Endpoints::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  set_endpoints(std::move(parsed).value());
}

// True once `pred` holds; polls until `limit`.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

// `pred` of the book, read under its lock.
inline bool book_eventually(const BookHandle& book, const std::function<bool(const OrderBook&)>& pred,
                            std::chrono::milliseconds limit = 5s) {
  return eventually(
      [&] {
        std::lock_guard lock(book->mutex);
        return pred(book->book);
      },
      limit);
}

// The failure lines a feed reported, in order.
class Lines {
 public:
  std::vector<std::string> all() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 5s) const {
    return eventually([&] { return all().size() >= n; }, limit);
  }
  // Options with this collector and short pauses.
  FeedOptions options(std::chrono::milliseconds pause = 50ms, std::chrono::milliseconds ping = 20000ms) const {
    FeedOptions o;
    o.reconnect_pause = pause;
    o.ping_interval = ping;
    o.error_line = [state = state_](std::string_view line) {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(line);
    };
    return o;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline std::vector<BookLevel> side_levels(const PriceLevels& side) {
  std::vector<BookLevel> out;
  for (const auto& [k, q] : side) out.push_back({k, q});
  return out;
}

}  // namespace feedtest
