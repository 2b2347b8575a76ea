#include "net/runtime.h"

#include "platform/env.h"

#include <algorithm>
#include <cstdio>
#include <exception>

Runtime::Runtime(unsigned threads) : ctx_(), guard_(net::make_work_guard(ctx_)) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.emplace_back([this] {
      platform::set_thread_name("runtime");
      platform::install_thread_crash_stack();
      // A task that lets an exception escape must not take the runtime down;
      // its root should have caught it, so say so on the error stream.
      for (;;) {
        try {
          ctx_.run();
          return;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "runtime: task failed: %s\n", e.what());
        }
      }
    });
  }
}

void Runtime::stop() {
  guard_.reset();
  ctx_.stop();
}

Runtime::~Runtime() {
  stop();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}
