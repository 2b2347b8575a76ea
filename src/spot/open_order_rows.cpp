// Placeholder until its owner lands.
#include "spot/spot_open_orders.h"
bool is_limit_order_row(const json::value&, std::string_view, std::string_view) { return false; }
OpenOrder make_spot_open_order(std::uint32_t c, std::string id, std::string s, bool b, double p, double) { return OpenOrder{std::move(id), std::move(s), b ? "BUY" : "SELL", "", p, c}; }
void read_spot_open_order_rows(std::string_view, const json::value&, std::uint32_t, std::vector<OpenOrder>&) {}
