#include "venues/streams/send_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

SendQueue::SendQueue(std::shared_ptr<FeedControl> control, std::shared_ptr<WsStream> stream, SendLimits limits)
    : control_(std::move(control)), stream_(std::move(stream)), ping_timer_(control_->executor()),
      tick_timer_(control_->executor()), write_timer_(control_->executor()), limits_(limits) {}

void SendQueue::post(std::string text) {
  if (done_ || failure_) return;
  if (outbox_.size() >= limits_.max_frames || queued_bytes_ + text.size() > limits_.max_bytes) {
    fail(fmt::format("send queue full: {} frames, {} bytes waiting", outbox_.size(), queued_bytes_));
    return;
  }
  queued_bytes_ += text.size();
  outbox_.push_back(std::move(text));
  if (sending_) return;
  // Marked here rather than inside the drain: however soon the spawned
  // drain starts, a post before it runs must not start a second one that
  // would send alongside it.
  sending_ = true;
  control_->spawn(drain(shared_from_this()));
}

void SendQueue::start_pings(std::string text, std::chrono::milliseconds period) {
  control_->spawn(ping_loop(shared_from_this(), std::move(text), period));
}

void SendQueue::start_ticks(std::function<std::string()> make, std::chrono::milliseconds period) {
  control_->spawn(tick_loop(shared_from_this(), std::move(make), period));
}

void SendQueue::fail(std::string why) {
  if (!failure_) failure_ = std::move(why);
  stream_->cancel();
}

void SendQueue::end() {
  done_ = true;
  ping_timer_.cancel();
  tick_timer_.cancel();
  write_timer_.cancel();
}

net::awaitable<void> SendQueue::drain(std::shared_ptr<SendQueue> self) {
  while (!self->outbox_.empty() && !self->done_ && !self->failure_) {
    std::string text = std::move(self->outbox_.front());
    self->outbox_.pop_front();
    self->queued_bytes_ -= text.size();
    self->write_due_ = std::chrono::steady_clock::now() + self->limits_.write_deadline;
    if (!self->watching_) {
      self->watching_ = true;
      self->control_->spawn(write_watch(self));
    }
    Result<> sent = co_await self->stream_->send_text(std::move(text));
    if (self->done_) break;
    if (!sent) {
      self->fail(sent.error());
      break;
    }
  }
  self->sending_ = false;
  self->write_timer_.cancel();  // the watch ends with the drain
}

net::awaitable<void> SendQueue::write_watch(std::shared_ptr<SendQueue> self) {
  // Each send moves the due time later; a wake-up before it only re-arms.
  while (self->sending_ && !self->done_ && !self->failure_) {
    self->write_timer_.expires_at(self->write_due_);
    auto [ec] = co_await self->write_timer_.async_wait(net::as_tuple(net::use_awaitable));
    (void)ec;
    if (!self->sending_ || self->done_ || self->failure_) break;
    if (std::chrono::steady_clock::now() >= self->write_due_) {
      self->fail(fmt::format("send: no progress in {} ms", self->limits_.write_deadline.count()));
      break;
    }
  }
  self->watching_ = false;
}

net::awaitable<void> SendQueue::ping_loop(std::shared_ptr<SendQueue> self, std::string text,
                                          std::chrono::milliseconds period) {
  for (;;) {
    // Ended before this coroutine first ran: the timer's cancel came before
    // any wait and would miss it.
    if (self->done_) co_return;
    self->ping_timer_.expires_after(period);
    auto [ec] = co_await self->ping_timer_.async_wait(net::as_tuple(net::use_awaitable));
    if (ec || self->done_) co_return;
    self->post(text);
  }
}

net::awaitable<void> SendQueue::tick_loop(std::shared_ptr<SendQueue> self, std::function<std::string()> make,
                                          std::chrono::milliseconds period) {
  // A zero period would post in a tight loop.
  period = std::max(period, std::chrono::milliseconds(1));
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    if (self->done_) co_return;
    self->post(make());
    // From the schedule, not from now: a late wake-up finds the next tick
    // already due and the timer fires at once.
    due += period;
    self->tick_timer_.expires_at(due);
    auto [ec] = co_await self->tick_timer_.async_wait(net::as_tuple(net::use_awaitable));
    if (ec || self->done_) co_return;
  }
}
