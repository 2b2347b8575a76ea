// Small tests that the readers of venue replies filter rows and texts with,
// told once so every reader applies the same rule. Pure; any thread.
#pragma once

#include <boost/json/value.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

// A Bitfinex order row that is an exchange limit order: an array of more
// than 8 elements whose element 8 is the text "EXCHANGE LIMIT".
bool is_bitfinex_exchange_limit_row(const json::value& row);
// A Bitfinex wallet row of the exchange wallet: an array whose first element
// is the text "exchange".
bool is_bitfinex_exchange_wallet(const json::value& row);
// A Binance-family fill whose "isBuyer" is the boolean true (the text
// "true" does not count).
bool is_buyer_fill(const json::value& row);
// A parameter text that is not empty and does not begin with "command=".
bool is_plain_param(std::string_view text);
// At least 5 bytes, ending in "_PERP".
bool is_perp_symbol(std::string_view text);
// The MEXC-family spot venues, which give at most 100 fills per request.
// Takes the spot client's venue id.
bool is_mexc_family_spot(std::string_view venue_id);

// The texts that are not empty, in order.
std::vector<std::string> non_empty_texts(std::vector<std::string> texts);
std::vector<std::string_view> non_empty_views(std::span<const std::string_view> texts);
