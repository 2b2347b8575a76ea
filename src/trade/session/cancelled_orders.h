// The orders this process knows to be cancelled, by connection: every writer
// of the screen's open-orders list (the limit order task, the refresh, the
// private streams) asks before it lists an order again. Process-wide, at
// most 1000 entries, the oldest dropped first, never saved.
//
// Lock order: a caller that holds the open-orders list's lock may call these
// (the list first, then this list); nothing here calls out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kCancelledOrdersMax = 1000;

// An empty id does nothing.
void mark_order_cancelled(std::uint32_t connection, std::string_view order_id);
bool is_order_cancelled(std::uint32_t connection, std::string_view order_id);
