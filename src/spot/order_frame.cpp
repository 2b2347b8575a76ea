// Placeholder until its owner lands.
#include "spot/order_frame.h"
Result<SpotOrderResult> read_binance_spot_order_reply(const json::value&) { return Error{"not built"}; }
Result<> check_binance_spot_reply(const json::value&) { return Error{"not built"}; }
std::int64_t phemex_scaled(std::string_view, double) { return 0; }
