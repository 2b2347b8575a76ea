// Inside the open-order readers: how one reply's rows are found and one row
// becomes a record, shared by every venue's reader, and the table that says
// for each venue id which request it sends and which reader reads it.
#pragma once

#include "shell/result.h"
#include "trade/reads/open_order.h"
#include "trade/reads/open_orders/open_orders.h"
#include "venues/venue.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FuturesSession;

namespace open_orders {

namespace json = boost::json;

// ---- Reading one row -------------------------------------------------------

enum class Side : std::uint8_t { buy, sell, unknown };

// json_f64, with NaN and the infinities read as 0 like any unreadable number.
double number(const json::value* v);
double number(const json::value& row, std::string_view key);
// json_text of the member ("" when missing).
std::string text(const json::value& row, std::string_view key);
// Cut toward zero and held inside the signed 64-bit range; NaN gives 0.
std::int64_t saturating_int64(double d);
// Every letter in upper case by Unicode's simple mapping (Kraken Futures
// writes its symbols in lower case); bytes that are not UTF-8 stay.
std::string upper_text(std::string text);

// The side of a row whose member `key` is the venue's buy or sell word
// (exact JSON strings); any other value is unknown.
Side side_by_words(const json::value& row, std::string_view key, std::string_view buy, std::string_view sell);

// The coins in one contract of the symbol, none when the contract table has
// no usable size for it.
std::optional<double> contract_coins(const FuturesSession& session, std::string_view symbol);

// fmt_num of the open size (below 0 read as 0) times the coins per unit; ""
// when the coins per unit are not known. A product that overflows reads 0.
std::string quantity_text(double open, std::optional<double> coins_per_unit);

// Appends the record of a row whose side is known.
void add_order(std::vector<OpenOrder>& out, std::string id, std::string symbol, Side side, std::string quantity,
               double price, std::uint32_t connection);

// ---- Finding the rows ------------------------------------------------------

enum class RowsAt : std::uint8_t {
  payload,            // the payload is the row array
  list,               // the same, and a null payload is no list: the Binance family
                      // sends [] for none, so its empty body is no reply
  member,             // the payload is an object holding the array
  payload_or_member,  // either
};

// The rows of a payload. A null payload (but for `list`), a missing or null
// member: no rows.
// A value of another kind where the array or its object belongs: the
// "invalid open orders response" text of `venue`.
Result<std::span<const json::value>> order_rows(const json::value& payload, RowsAt at, std::string_view member,
                                                Venue venue);
// The same rule without the text: none when the rows sit in a value of the
// wrong kind (the position readers name their own failure).
std::optional<std::span<const json::value>> find_rows(const json::value& payload, RowsAt at,
                                                      std::string_view member);
Error invalid_response(Venue venue);

// ---- The venues ------------------------------------------------------------

// The readers whose rows map member by member (most venues).
enum class SideRule : std::uint8_t {
  words,     // the side member is the buy or the sell word
  mexc,      // "side" as a number: 1 open long, 2 close short buy; 3, 4 sell
  ask_flag,  // Lighter: "is_ask" true sells, false buys
};
enum class Sizing : std::uint8_t {
  coins,      // the sizes are coins
  contracts,  // contracts of the row symbol's contract size
  coinm,      // Binance COIN-M contracts of a fixed dollar value, at the price
};
enum class Naming : std::uint8_t {
  as_is,
  upper,    // Kraken Futures writes its symbols in lower case
  edgex,    // a contract id, named by the edgeX contract list
  apex,     // ApexOmni's "BTC-USDT", named by its market list
  lighter,  // a market index, named by the Lighter market table
};
struct RowTable {
  RowsAt rows;
  std::string_view rows_member;
  bool (*keep)(const json::value& row);
  std::string_view id, symbol;
  SideRule side_rule;
  std::string_view side, buy, sell;
  std::string_view price;
  std::string_view size, filled;  // no `filled`: the size is what remains
  Sizing sizing;
  Naming naming;
};

// The readers of rows of another shape.
enum class Reader : std::uint8_t { table, gate, bitfinex, coinw, grvt };

// How a read runs before and around its requests.
enum class Course : std::uint8_t {
  one_request,  // the fixed request below
  bitget,       // classic: the fixed request; unified: the paging reader
  coinw,        // per watched symbol, after its lot size
  phemex,       // per watched symbol
  hyperliquid,  // the info endpoint, by wallet address
  lighter,      // keys, the market table, then the list by account index
  grvt,         // by trading account id, in the body
  edgex,        // by account id, in the query
};

struct Branch {
  Venue venue;  // the branch's own id (kucoin_usdt for every id without one)
  Course course;
  Reader reader;
  const RowTable* table;  // Reader::table
  std::string_view method, path, query, body;
};

// The branch of a venue id.
const Branch& order_branch(Venue venue);

// The table reader and the readers of other shapes.
Result<> read_table_rows(const FuturesSession& session, const RowTable& table, const json::value& payload,
                         const OrderPage& page, std::vector<OpenOrder>& out);
Result<> read_gate_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                        std::vector<OpenOrder>& out);
Result<> read_bitfinex_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                            std::vector<OpenOrder>& out);
Result<> read_coinw_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                         std::vector<OpenOrder>& out);
Result<> read_grvt_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                        std::vector<OpenOrder>& out);

}  // namespace open_orders
