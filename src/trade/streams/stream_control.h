// The FeedControl of a private account stream, the direct clients' and the
// generic venues' alike: the same strand, stop flag, pauses and error lines
// the market feeds use, so a stream task is aborted from the screen as a feed
// is (FeedTask::abort).
#pragma once

#include "book/feed_control.h"
#include "feed/feed.h"
#include "trade/streams/account_stream.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace net = boost::asio;

// The feed options of a private stream: `pause` between runs, the read
// deadline and the error lines of `options`.
FeedOptions account_feed_options(const AccountStreamOptions& options, std::chrono::milliseconds pause);

// A new control on `ex` with those options, `body` spawned on it.
FeedTask start_account_task(net::any_io_executor ex, const AccountStreamOptions& options,
                            std::chrono::milliseconds pause,
                            const std::function<net::awaitable<void>(std::shared_ptr<FeedControl>)>& body);
