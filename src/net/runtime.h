// The one multi-threaded asynchronous runtime of the process: an io_context
// run by a pool of worker threads, with timers and sockets.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

namespace net = boost::asio;

class Runtime {
 public:
  // `threads` 0: one per core, at least 2 and at most 8.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();  // stops the context and joins the workers
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  net::io_context& context() { return ctx_; }
  net::any_io_executor executor() { return ctx_.get_executor(); }
  std::size_t thread_count() const { return workers_.size(); }

  void stop();

 private:
  net::io_context ctx_;
  net::executor_work_guard<net::io_context::executor_type> guard_;
  std::vector<std::thread> workers_;
};

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>
#include <type_traits>

// Runs `body` on the runtime and waits for it on the calling thread (the
// console modes). An exception that escapes the body is rethrown here.
template <class T>
T block_on(Runtime& runtime, net::awaitable<T> body) {
  if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
    return net::co_spawn(runtime.executor(), std::move(body), net::use_future).get();
  } else {
    // use_future needs a default value to start from: carry the result in an
    // optional (Result<T> has none).
    auto wrapped = [](net::awaitable<T> inner) -> net::awaitable<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return std::move(*net::co_spawn(runtime.executor(), wrapped(std::move(body)), net::use_future).get());
  }
}
