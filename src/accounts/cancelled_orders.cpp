// Placeholder until its owner lands the real code in this file.
#include "accounts/cancelled_orders.h"

void mark_order_cancelled(std::uint32_t, std::string_view) {}
bool is_order_cancelled(std::uint32_t, std::string_view) { return false; }
