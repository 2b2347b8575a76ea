// The feed starter and the feed life cycle of a ladder column: which task
// feeds a venue id, starting it, switching a column to another symbol or
// step, stopping it. These run on the screen's thread and only spawn tasks;
// all network work is in the tasks, on the runtime.
#pragma once

#include "book/feed_control.h"
#include "book/order_book.h"
#include "venues/venue.h"

#include <boost/asio/any_io_executor.hpp>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace net = boost::asio;

// Which feed a venue id gets, first match wins: the six Binance-protocol
// ids, the two Bybit ids, the 46 ids of the generic stream runner, and the
// Borvex quote feed for every other id (unknown ones too).
enum class FeedKind { binance_family, bybit, generic, borvex };
FeedKind feed_kind(std::string_view venue_id);
bool is_generic_feed_venue(std::string_view venue_id);

// The handle of a running feed. Copies name the same feed; a default handle
// names none. Dropping a handle leaves the feed running: abort() stops it.
class FeedTask {
 public:
  FeedTask() = default;
  explicit FeedTask(std::shared_ptr<FeedControl> control) : control_(std::move(control)) {}

  // Any thread. The feed's coroutines (a Binance trade task too) end at
  // their next await, its sockets closed at once; a REST snapshot in flight
  // runs to its end first. The book is not written after the stop.
  void abort() const {
    if (control_) control_->stop();
  }
  // Every coroutine of the feed has ended.
  bool finished() const { return !control_ || control_->finished(); }
  explicit operator bool() const { return control_ != nullptr; }
  bool operator==(const FeedTask&) const = default;

 private:
  std::shared_ptr<FeedControl> control_;
};

// Spawns the feed of `venue_id` for `symbol` on `ex` (the runtime's
// executor) writing into `book`, and returns at once. Only the Borvex feed
// reads `step_text`. Failures never end a feed: it reports one line on the
// error stream, clears `connected` and tries again after its pause.
FeedTask start_feed(net::any_io_executor ex, std::string_view venue_id, std::string_view symbol,
                    std::string_view step_text, BookHandle book, FeedOptions options = {});

// A column's venue id and its Venue, decided together whenever the id is
// set, so that a frame compares the enum and never the text. No Venue for
// an id that names none.
class VenueId {
 public:
  VenueId() = default;
  template <class Text>
    requires std::convertible_to<const Text&, std::string_view>
  VenueId(const Text& id) : text_(std::string_view(id)), venue_(venue_from_id(text_)) {}

  const std::string& text() const { return text_; }
  std::optional<Venue> venue() const { return venue_; }

 private:
  std::string text_;
  std::optional<Venue> venue_;
};

// What the feed operations keep of a ladder column: the column record of
// the screen holds one. The screen thread only.
struct ColumnFeed {
  VenueId venue_id;
  std::string symbol;
  std::string step_text;
  BookHandle book = new_book();
  FeedTask task;                    // none while the symbol is empty
  std::int64_t step_e8 = 0;         // the ladder step as a price key
  std::uint32_t step_decimals = 0;  // decimals the ladder shows
  double tick = 0;                  // the instrument's price step
  double multiplier = 1;            // the step as a multiple of the tick
};

// A column with a fresh book and, when the symbol is not empty, its feed.
// The step is the step text read as a number; a text that does not read
// gives 0.01 with 2 decimals, else the decimals are the characters after
// its first ".".
ColumnFeed new_column(net::any_io_executor ex, std::string_view venue_id, std::string_view symbol,
                      std::string_view step_text, FeedOptions options = {});

// Points the column at `symbol` and the ladder step `multiplier` × tick,
// where the tick is the first of `step_texts` (the instrument's steps, 0.01
// when it does not read) and the chosen text is the largest listed step
// that divides the wanted one; "0.01" when the list is empty. The feed
// restarts on a fresh book only when the symbol or the chosen text changed.
// The screen resets the column's scroll after every call.
void resubscribe_column(ColumnFeed& column, net::any_io_executor ex, std::string_view symbol,
                        std::span<const std::string> step_texts, double multiplier, FeedOptions options = {});

// Aborts the column's feed, forgets it and gives the column a fresh book.
void stop_column_feed(ColumnFeed& column);
