// The screen's side of an account stream in a test: the shared lists, the
// refresh and live flags, a log of its own, and the context a stream writes
// through.
#pragma once

#include "shell/log.h"
#include "shell/shared_slot.h"
#include "trade/streams/account_stream.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace test_support {

struct StreamScreen {
  Shared<std::vector<OpenOrder>> orders = make_shared_slot<std::vector<OpenOrder>>();
  Shared<std::vector<Position>> positions = make_shared_slot<std::vector<Position>>();
  std::shared_ptr<std::atomic<bool>> refresh = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(false);
  AppLog log;

  AccountStreamContext context(std::uint32_t connection) {
    AccountStreamContext ctx;
    ctx.connection = connection;
    ctx.open_orders = orders;
    ctx.positions = positions;
    ctx.refresh_requested = refresh;
    ctx.app_log = &log;
    ctx.live = live;
    return ctx;
  }
};

}  // namespace test_support
