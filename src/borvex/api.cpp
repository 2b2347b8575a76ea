// Placeholder until its owner lands.
#include "borvex/api.h"
std::string borvex_request_url(const BorvexSession&, std::string_view) { return {}; }
BorvexHeaders borvex_headers(BorvexSession&) { return {}; }
std::string borvex_trace_id(std::uint64_t, std::uint64_t, std::uint64_t) { return {}; }
std::string borvex_cookie_header(BorvexSession&) { return {}; }
net::awaitable<Result<BorvexReply>> send_borvex_request(BorvexSessionPtr, BorvexRequest) { co_return Error{"not built"}; }
Result<std::string> borvex_reply_body(const BorvexSession&, const Result<BorvexReply>&) { return Error{"not built"}; }
net::awaitable<Result<std::string>> place_borvex_order(BorvexSessionPtr, BorvexOrder) { co_return Error{"not built"}; }
net::awaitable<Result<std::string>> cancel_borvex_order(BorvexSessionPtr, std::string) { co_return Error{"not built"}; }
net::awaitable<Result<std::string>> close_borvex_position(BorvexSessionPtr, std::string, bool) { co_return Error{"not built"}; }
net::awaitable<Result<std::string>> fetch_borvex_available(BorvexSessionPtr) { co_return Error{"not built"}; }
net::awaitable<Result<std::string>> fetch_borvex_open_orders(BorvexSessionPtr) { co_return Error{"not built"}; }
net::awaitable<Result<std::string>> fetch_borvex_my_trades(BorvexSessionPtr, std::int64_t, int) { co_return Error{"not built"}; }
