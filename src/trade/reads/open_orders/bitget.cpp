// The open orders of a Bitget unified account: its version 3 list, read in
// pages of 100 behind a cursor. The classic account's single request is a
// table row of branches.cpp.
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/reads/order_rows.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <string>
#include <utility>

namespace {

constexpr std::string_view kUnfilledPath = "/api/v3/trade/unfilled-orders";
constexpr std::size_t kPageRows = 100;
// 500 resting orders are more than a screen shows; past them the read fails
// rather than show part of the book as all of it.
constexpr int kMostPages = 5;

Error unfinished() {
  return Error{is_english() ? "Bitget UTA: could not read every open order"
                            : "Bitget UTA: не удалось дочитать открытые ордера"};
}

Error invalid_list() {
  return Error{is_english() ? "Bitget UTA: invalid open orders response" : "Bitget UTA: некорректный список ордеров"};
}

}  // namespace

void read_bitget_uta_open_orders(const json::array& rows, std::string_view category, std::uint32_t connection,
                                 std::vector<OpenOrder>& out) {
  using namespace open_orders;
  for (const json::value& row : rows) {
    if (!is_bitget_unified_limit_row(row, category)) continue;  // refuses what is not an object too
    const Side side = side_by_words(row, "side", "buy", "sell");
    if (side == Side::unknown) continue;
    // Bitget counts in coins on this list.
    const double open = number(row, "qty") - number(row, "cumExecQty");
    add_order(out, text(row, "orderId"), text(row, "symbol"), side, quantity_text(open, 1.0), number(row, "price"),
              connection);
  }
}

Result<BitgetUtaPage> read_bitget_uta_page(const json::value& payload, std::string_view category,
                                           std::uint32_t connection, std::vector<OpenOrder>& out) {
  const json::value* list = json_member(payload, "list");
  if (!list) return invalid_list();
  BitgetUtaPage page;
  if (list->is_null()) {
    page.end = true;
    return page;
  }
  const json::array* rows = list->if_array();
  if (!rows) return invalid_list();
  read_bitget_uta_open_orders(*rows, category, connection, out);
  // Counted before the row test: a full page of market orders still has a
  // next page.
  page.rows = rows->size();
  page.cursor = json_text(json_member(payload, "cursor"));
  return page;
}

net::awaitable<Result<std::vector<OpenOrder>>> fetch_bitget_uta_open_orders(SessionPtr session, std::string category,
                                                                            std::uint32_t connection) {
  std::vector<OpenOrder> out;
  std::string cursor;
  for (int sent = 0; sent < kMostPages; ++sent) {
    std::string query = "category=" + category + "&limit=100";
    if (!cursor.empty()) query += "&cursor=" + percent_encode(cursor);
    net::awaitable<Result<json::value>> sending =
        send_venue_request(session, "GET", std::string(kUnfilledPath), std::move(query), "");
    Result<json::value> payload = co_await std::move(sending);
    if (!payload) co_return Error{payload.error()};
    Result<BitgetUtaPage> page = read_bitget_uta_page(*payload, category, connection, out);
    if (!page) co_return Error{page.error()};
    if (page->end || page->rows < kPageRows || page->cursor.empty()) co_return out;
    // A full page that hands back the cursor it was asked with would page
    // forever.
    if (page->cursor == cursor) co_return unfinished();
    cursor = std::move(page->cursor);
  }
  co_return unfinished();
}
