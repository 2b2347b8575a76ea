// The order-row tests: whether one row of a venue's open-order reply is a
// resting limit order that the terminal lists. Venues answer an open-order
// query with every kind of order (market, stop, post-only, spot beside
// derivatives); each reader walks the reply's rows in order and skips a row
// its venue's test refuses, before it reads anything else from the row.
//
// Every test is pure, keeps nothing and never fails. A member is looked up by
// its exact key; a row that is not an object has no members. A text test
// holds only for a JSON string equal to the literal byte for byte, so "Limit"
// is not "limit", "LIMIT " is not "LIMIT" and a number never passes. Where a
// test reads two members, the second is read only after the first passed.
// Used by the futures open orders, the spot open orders and the direct Bybit
// client.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string_view>

namespace json = boost::json;

// The member `key` of `row` is a JSON string equal to `literal`.
bool is_text_member(const json::value& row, std::string_view key, std::string_view literal);

// ---- One member against one literal --------------------------------------

// "orderType" is "Limit": a Bybit connection, Bybit spot.
bool is_bybit_limit_row(const json::value& row);
// "orderType" is "limit": Bitget classic futures and spot, BloFin.
bool is_bitget_limit_row(const json::value& row);
// "orderType" is "LIMIT": XT futures, Bitunix futures.
bool is_xt_limit_row(const json::value& row);
// "orderType" is "lmt": Kraken Futures.
bool is_kraken_futures_limit_row(const json::value& row);
// "ordType" is "limit": OKX futures and spot.
bool is_okx_limit_row(const json::value& row);
// "ordType" is "Limit": Phemex futures and spot.
bool is_phemex_limit_row(const json::value& row);
// "type" is "limit": KuCoin futures (the default reader), Lighter; KuCoin,
// Gate and WhiteBIT spot.
bool is_kucoin_limit_row(const json::value& row);
// "type" is "LIMIT": BingX, Binance COIN-M, WEEX, ApexOmni, edgeX; XT, WEEX
// and BingX spot, and the spot connections of the Binance-family client.
bool is_binance_limit_row(const json::value& row);
// "ord_type" is "limit": Upbit spot.
bool is_upbit_limit_row(const json::value& row);
// "order_type" is "limit": OrangeX.
bool is_orangex_limit_row(const json::value& row);
// "order_price_type" is "limit": HTX futures. Its post-only orders are
// "post_only" and so not listed.
bool is_htx_futures_limit_row(const json::value& row);

// ---- Tests of other forms --------------------------------------------------

// Kraken spot: the row's "descr" is an object whose "ordertype" is "limit"
// (the row is the value of one entry of the reply's "open" object).
bool is_kraken_spot_limit_row(const json::value& row);
// HTX spot: the text of "type" is at least 6 bytes and ends with "-limit"
// ("buy-limit", "sell-stop-limit"; not "buy-limit-maker").
bool is_htx_spot_limit_row(const json::value& row);
// WhiteBIT futures: "type" is a JSON string that contains "limit" and does
// not contain "stop". WhiteBIT prefixes its words ("margin_limit"), so the
// word is looked for anywhere; a stop-limit order waits for its trigger and
// is not on the book yet, so it is not a resting limit order.
bool is_whitebit_limit_row(const json::value& row);
// MEXC futures: "orderType" read as a number and cut toward zero is 1
// (limit) or 2 (post-only). NaN and values outside the signed 64-bit range
// do not pass.
bool is_mexc_limit_row(const json::value& row);
// Bitunix spot: "orderType" read as a number is not 2 (an absent member
// reads 0 and passes).
bool is_bitunix_spot_limit_row(const json::value& row);
// GRVT: "is_market" is not the JSON true (absent, null, false, the text
// "true" all pass).
bool is_grvt_limit_row(const json::value& row);
// Crypto.com futures: "order_type" is "LIMIT" and the text of
// "instrument_name" ends with "-PERP" (so it has at least 5 bytes).
bool is_cdc_perp_limit_row(const json::value& row);
// Crypto.com spot: "order_type" is "LIMIT" and the text of
// "instrument_name" contains "_".
bool is_cdc_spot_limit_row(const json::value& row);
// Bitfinex derivatives: the row is an array, the text of element 3 (the
// symbol) contains "F0:" and element 8 (the order type) is "LIMIT"; elements
// past the end read as null.
bool is_bitfinex_derivatives_limit_row(const json::value& row);
// Bitget unified account: "category" is a JSON string equal to `category`
// ("USDT-FUTURES", "SPOT") and "orderType" is "limit".
bool is_bitget_unified_limit_row(const json::value& row, std::string_view category);

// ---- Tests outside the open-order readers ---------------------------------

// The reply of a Bitget classic pending-order query holds no order: it has
// "entrustedList" and that is null or an empty array. An absent member, a
// non-empty array or any other value is false.
bool is_bitget_order_list_empty(const json::value& reply);
// parse_time_ms of the row's "updatedDate" is at least `since_ms` (the bound
// included): the income reading of the results.
bool is_updated_since(const json::value& row, std::int64_t since_ms);
// The text of the row's "coin" holds neither "@" nor "/": a Hyperliquid
// perpetual, not one of its spot pairs ("@107", "PURR/USDC"). A row without
// "coin" passes.
bool is_plain_coin(const json::value& row);
