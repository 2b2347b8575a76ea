// The send queue of every stream against a venue that stopped reading: the
// outbox never grows past its bound, and a send that cannot finish fails
// the queue at its deadline; either way the stream is cancelled, so the
// stream's read ends and its supervisor reconnects.
#include "book/feed_control.h"
#include "net/runtime.h"
#include "net/ws.h"
#include "support/mock_venue.h"
#include "venues/streams/send_queue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

struct Outcome {
  std::optional<std::string> failure;
  std::string read_error;  // what the pending read ended with
  std::size_t posted = 0;
};

// Connects to a venue that reads nothing, then posts `count` frames of
// `size` bytes (one per strand turn, as a read loop answering a flood
// would), and waits for the queue to fail or `limit` to pass.
Outcome flood(SendLimits limits, std::size_t count, std::size_t size, std::chrono::milliseconds limit) {
  mock::MockVenue venue;
  mock::WsScript deaf;
  deaf.deaf = true;
  venue.on_ws("/ws", deaf);
  Runtime runtime(2);
  std::shared_ptr<FeedControl> control = FeedControl::make(runtime.executor(), FeedOptions{});
  auto run = [&]() -> net::awaitable<Outcome> {
    Outcome out;
    WsRequest request;
    request.url = venue.ws_base() + "/ws";
    Result<std::shared_ptr<WsStream>> opened = co_await ws_connect_direct(std::move(request));
    if (!opened) {
      out.read_error = "connect: " + opened.error();
      co_return out;
    }
    std::shared_ptr<WsStream> stream = *opened;
    auto queue = std::make_shared<SendQueue>(control, stream, limits);
    // Bytes that do not compress: the stream deflates what it sends.
    std::string frame(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : frame) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>('a' + x % 26);
    }
    for (; out.posted < count && !queue->failure(); ++out.posted) {
      queue->post(frame);
      co_await net::post(control->executor(), net::use_awaitable);
    }
    // The read a stream keeps pending ends once the queue fails.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!queue->failure() && std::chrono::steady_clock::now() < deadline) {
      net::steady_timer t(control->executor(), 5ms);
      co_await t.async_wait(net::use_awaitable);
    }
    out.failure = queue->failure();
    if (out.failure) {
      Result<WsMessage> m = co_await stream->read();
      out.read_error = m ? std::string("a message") : m.error();
    }
    queue->end();
    co_return out;
  };
  std::future<Outcome> done = net::co_spawn(control->executor(), run(), net::use_future);
  if (done.wait_for(limit + 10s) != std::future_status::ready) {
    control->stop();
    ADD_FAILURE() << "the flood did not end";
    return {};
  }
  Outcome out = done.get();
  control->stop();
  return out;
}

TEST(SendQueue, AFloodAgainstAPeerThatStoppedReadingIsBounded) {
  // Small answers, as pongs are: the bound in frames decides long before
  // the sockets' buffers fill.
  SendLimits limits;
  limits.max_frames = 64;
  limits.max_bytes = std::size_t(1) << 30;
  limits.write_deadline = 60s;
  // 64 KiB answers fill the loopback buffers, then queue.
  Outcome out = flood(limits, 100000, 64 << 10, 20s);
  ASSERT_TRUE(out.failure) << out.read_error;
  EXPECT_THAT(*out.failure, HasSubstr("send queue full: 64 frames"));
  EXPECT_LT(out.posted, 100000u);
  EXPECT_FALSE(out.read_error.empty());

  // The bound in bytes, however few the frames.
  limits.max_frames = 1 << 20;
  limits.max_bytes = std::size_t(8) << 20;
  out = flood(limits, 100000, 64 << 10, 20s);
  ASSERT_TRUE(out.failure) << out.read_error;
  EXPECT_THAT(*out.failure, HasSubstr("send queue full"));
}

TEST(SendQueue, ASendPastItsDeadlineFailsTheQueue) {
  SendLimits limits;
  limits.max_frames = 1 << 20;
  limits.max_bytes = std::size_t(1) << 30;
  limits.write_deadline = 300ms;
  // Few enough frames that the bound never decides: only the stalled send.
  const auto t0 = std::chrono::steady_clock::now();
  Outcome out = flood(limits, 400, 256 << 10, 20s);
  ASSERT_TRUE(out.failure) << out.read_error;
  EXPECT_EQ(*out.failure, "send: no progress in 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
}

}  // namespace
