// Which request each venue id sends for its open orders and which members of
// the reply's rows fill a record. One row per venue; the ids without a
// branch of their own read as KuCoin futures.
#include "trade/reads/open_orders/rows.h"
#include "trade/reads/order_rows.h"
#include "trade/sign/venue_cases.h"

namespace open_orders {

namespace {

using enum RowsAt;
using enum SideRule;
using enum Sizing;
using enum Naming;

// clang-format off
// rows, rows member, the row test, id, symbol; side rule, side member, buy and
// sell words; price, size, filled size; sizing, naming.
constexpr RowTable kOkx{payload, "", is_okx_limit_row, "ordId", "instId",
    words, "side", "buy", "sell", "px", "sz", "accFillSz", contracts, as_is};
// Blofin shares Bitget's row test but not its units: its sizes count contracts, while
// OpenOrder::quantity is in coins, so the sizing differs from the Bitget table below. A change to
// is_bitget_limit_row touches both venues.
constexpr RowTable kBlofin{payload, "", is_bitget_limit_row, "orderId", "instId",
    words, "side", "buy", "sell", "price", "size", "filledSize", contracts, as_is};
// Serves the classic account alone; a unified account's rows go through
// read_bitget_uta_open_orders, which reads "qty" and "cumExecQty" instead of these members.
constexpr RowTable kBitgetClassic{member, "entrustedList", is_bitget_limit_row, "orderId", "symbol",
    words, "side", "buy", "sell", "price", "size", "baseVolume", coins, as_is};
// The two side words are blank because the side comes from a rule of its own, not from comparing
// texts.
constexpr RowTable kMexc{payload, "", is_mexc_limit_row, "orderId", "symbol",
    mexc, "side", "", "", "price", "vol", "dealVol", contracts, as_is};
// is_binance_limit_row also serves the BingX, COIN-M, edgeX and ApeX tables, so an edit made for
// one of them changes what all five accept.
constexpr RowTable kWeex{payload, "", is_binance_limit_row, "orderId", "symbol",
    words, "side", "BUY", "SELL", "price", "origQty", "executedQty", coins, as_is};
constexpr RowTable kKucoin{member, "items", is_kucoin_limit_row, "id", "symbol",
    words, "side", "buy", "sell", "price", "size", "filledSize", contracts, as_is};
constexpr RowTable kBingx{member, "orders", is_binance_limit_row, "orderId", "symbol",
    words, "side", "BUY", "SELL", "price", "origQty", "executedQty", coins, as_is};
// The id comes from the text member. HTX order ids can be longer than a double holds exactly
// (2^53), and a rounded id would name another order.
constexpr RowTable kHtx{member, "orders", is_htx_futures_limit_row, "order_id_str", "contract_code",
    words, "direction", "buy", "sell", "price", "volume", "trade_volume", contracts, as_is};
constexpr RowTable kXt{member, "items", is_xt_limit_row, "orderId", "symbol",
    words, "orderSide", "BUY", "SELL", "price", "origQty", "executedQty", contracts, as_is};
constexpr RowTable kCdc{member, "data", is_cdc_perp_limit_row, "order_id", "instrument_name",
    words, "side", "BUY", "SELL", "limit_price", "quantity", "cumulative_quantity", coins, as_is};
// Phemex's "Rp" and "Rq" members carry real decimal values, unlike its scaled integer fields, so
// no scale factor is applied here. The side words are capitalised as the venue writes them.
constexpr RowTable kPhemex{member, "rows", is_phemex_limit_row, "orderID", "symbol",
    words, "side", "Buy", "Sell", "priceRp", "orderQtyRq", "cumQtyRq", coins, as_is};
// "unfilledSize" is already what remains open, so the filled member stays blank. With 10 ordered
// and 4 filled the venue sends 6; taking the 4 off again would show 2.
constexpr RowTable kKraken{member, "openOrders", is_kraken_futures_limit_row, "order_id", "symbol",
    words, "side", "buy", "sell", "limitPrice", "unfilledSize", "", coins, upper};
// Borrows XT's row test, so a change made there for XT applies here too, although the member names
// and the sizing differ.
constexpr RowTable kBitunix{member, "orderList", is_xt_limit_row, "orderId", "symbol",
    words, "side", "BUY", "SELL", "price", "qty", "tradeQty", coins, as_is};
constexpr RowTable kOrangex{payload, "", is_orangex_limit_row, "order_id", "instrument_name",
    words, "direction", "buy", "sell", "price", "amount", "filled_amount", coins, as_is};
// "left" is the amount still to be filled, hence no filled member to subtract.
constexpr RowTable kWhitebit{payload, "", is_whitebit_limit_row, "orderId", "market",
    words, "side", "buy", "sell", "price", "left", "", coins, as_is};
// COIN-M quantities are contracts worth a fixed amount of USD, and the record wants coins, so
// neither the plain coin sizing nor the plain contract sizing fits.
constexpr RowTable kCoinm{RowsAt::list, "", is_binance_limit_row, "orderId", "symbol",
    words, "side", "BUY", "SELL", "price", "origQty", "executedQty", coinm, as_is};
// "contractId" is an id, not a readable symbol, which is why the naming rule is edgeX's own.
constexpr RowTable kEdgex{payload_or_member, "dataList", is_binance_limit_row, "id", "contractId",
    words, "side", "BUY", "SELL", "price", "size", "cumFillSize", coins, edgex};
constexpr RowTable kApex{payload_or_member, "orders", is_binance_limit_row, "id", "symbol",
    words, "side", "BUY", "SELL", "price", "size", "cumSuccessFillSize", coins, apex};
// The side letters stand for bid and ask: "B" is a buy and "A" a sell. "sz" is the size still
// open, so nothing is subtracted.
constexpr RowTable kHyperliquid{payload, "", is_plain_coin, "oid", "coin",
    words, "side", "B", "A", "limitPx", "sz", "", coins, as_is};
// The side is a flag rather than a word, so both words are blank. "market_index" becomes a symbol
// through the market table that read_lighter loads before it asks for the orders.
constexpr RowTable kLighter{member, "orders", is_kucoin_limit_row, "order_index", "market_index",
    ask_flag, "is_ask", "", "", "price", "remaining_base_amount", "", coins, lighter};
// clang-format on

// clang-format off
// venue, course, reader, rows; method, path, query, body.
constexpr Branch kOkxBranch{Venue::okx_swap, Course::one_request, Reader::table, &kOkx,
    "GET", "/api/v5/trade/orders-pending", "instType=SWAP", ""};
// Crypto.com's path is the JSON-RPC method: no leading "/".
constexpr Branch kCdcBranch{Venue::cdc_perp, Course::one_request, Reader::table, &kCdc,
    "POST", "private/get-open-orders", "", ""};
// Reader and rows go together: a branch with Reader::table needs a table, and the four with a
// reader of their own (Gate, GRVT, CoinW, Bitfinex) carry nullptr.
constexpr Branch kGateBranch{Venue::gate_usdt, Course::one_request, Reader::gate, nullptr,
    "GET", "/futures/usdt/orders", "status=open", ""};
constexpr Branch kMexcBranch{Venue::mexc_usdt, Course::one_request, Reader::table, &kMexc,
    "GET", "/api/v1/private/order/list/open_orders", "page_num=1&page_size=100", ""};
constexpr Branch kWeexBranch{Venue::weex_usdt, Course::one_request, Reader::table, &kWeex,
    "GET", "/capi/v3/openOrders", "", ""};
constexpr Branch kApexBranch{Venue::apex_usdt, Course::one_request, Reader::table, &kApex,
    "GET", "/api/v3/open-orders", "", ""};
// The body is blank here because it depends on the session: read_grvt builds it from the
// sub-account id, and sends nothing when that id cannot be read.
constexpr Branch kGrvtBranch{Venue::grvt_perp, Course::grvt, Reader::grvt, nullptr,
    "POST", "/full/v1/open_orders", "", ""};
constexpr Branch kBingxBranch{Venue::bingx_swap, Course::one_request, Reader::table, &kBingx,
    "GET", "/openApi/swap/v2/trade/openOrders", "", ""};
// The page size goes out as the integer 50 (the writer prints a whole double as 50.0).
constexpr Branch kHtxBranch{Venue::htx_linear, Course::one_request, Reader::table, &kHtx,
    "POST", "/linear-swap-api/v1/swap_cross_openorders", "", R"({"page_size":50})"};
// read_coinw sends one request per watched symbol and writes the query itself. A failed lot size
// does not end the read; the page then goes to the reader without one. With no watched symbols the
// result is an empty list and no request.
constexpr Branch kCoinwBranch{Venue::coinw_usdt, Course::coinw, Reader::coinw, nullptr,
    "GET", "/v1/perpum/orders/open", "", ""};
// read_edgex supplies the query, the account id and a page size of 200, so a query written here
// would not be sent.
constexpr Branch kEdgexBranch{Venue::edgex_perp, Course::edgex, Reader::table, &kEdgex,
    "GET", "/api/v2/private/order/getActiveOrderPage", "", ""};
// Path, query and table apply when uses_bitget_unified is false; otherwise start_read hands over
// to the paged version 3 read.
constexpr Branch kBitgetBranch{Venue::bitget_usdt, Course::bitget, Reader::table, &kBitgetClassic,
    "GET", "/api/v2/mix/order/orders-pending", "productType=USDT-FUTURES", ""};
constexpr Branch kBlofinBranch{Venue::blofin_usdt, Course::one_request, Reader::table, &kBlofin,
    "GET", "/api/v1/trade/orders-pending", "", ""};
// Asked once per watched symbol. An error starting with "10002: " counts as no orders for that
// symbol and the loop goes on; any other error ends the read and drops the orders already
// gathered.
constexpr Branch kPhemexBranch{Venue::phemex_usdt, Course::phemex, Reader::table, &kPhemex,
    "GET", "/g-orders/activeList", "", ""};
constexpr Branch kKrakenBranch{Venue::kraken_perp, Course::one_request, Reader::table, &kKraken,
    "GET", "/api/v3/openorders", "", ""};
// read_hyperliquid builds the body, with the lower-cased address as "user", and sends it through
// post_hl_info rather than send_venue_request.
constexpr Branch kHyperliquidBranch{Venue::hyperliquid, Course::hyperliquid, Reader::table, &kHyperliquid,
    "POST", "/info", "", ""};
constexpr Branch kBitunixBranch{Venue::bitunix_usdt, Course::one_request, Reader::table, &kBitunix,
    "GET", "/api/v1/futures/trade/get_pending_orders", "", ""};
// The query is the account index taken from the session's keys, which read_lighter checks before
// anything is sent.
constexpr Branch kLighterBranch{Venue::lighter_perp, Course::lighter, Reader::table, &kLighter,
    "GET", "/api/v1/accountActiveOrders", "", ""};
constexpr Branch kOrangexBranch{Venue::orangex_usdt, Course::one_request, Reader::table, &kOrangex,
    "POST", "/private/get_open_orders_by_currency", "", R"({"currency":"PERPETUAL","kind":"perpetual"})"};
// WhiteBIT's signer writes the body: the path as "request" and a nonce.
constexpr Branch kWhitebitBranch{Venue::whitebit_usdt, Course::one_request, Reader::table, &kWhitebit,
    "POST", "/api/v4/orders", "", ""};
constexpr Branch kCoinmBranch{Venue::binance_coinm, Course::one_request, Reader::table, &kCoinm,
    "GET", "/dapi/v1/openOrders", "", ""};
// Bitfinex's version 2 rows are arrays read by position, not objects with named members, so no
// table can describe them.
constexpr Branch kBitfinexBranch{Venue::bitfinex_perp, Course::one_request, Reader::bitfinex, nullptr,
    "POST", "/v2/auth/r/orders", "", ""};
constexpr Branch kXtBranch{Venue::xt_usdt, Course::one_request, Reader::table, &kXt,
    "GET", "/future/trade/v1/order/list", "state=UNFINISHED&size=100", ""};
constexpr Branch kKucoinBranch{Venue::kucoin_usdt, Course::one_request, Reader::table, &kKucoin,
    "GET", "/api/v1/orders", "status=active", ""};
// clang-format on

}  // namespace

// The reference is to a constant with static storage, so the read's coroutines can keep a pointer
// to it across their suspensions. A new venue needs its branch constant and a case here.
const Branch& order_branch(Venue venue) {
  switch (venue) {
    case Venue::okx_swap: return kOkxBranch;
    case Venue::cdc_perp: return kCdcBranch;
    case Venue::gate_usdt: return kGateBranch;
    case Venue::mexc_usdt: return kMexcBranch;
    case Venue::weex_usdt: return kWeexBranch;
    case Venue::apex_usdt: return kApexBranch;
    case Venue::grvt_perp: return kGrvtBranch;
    case Venue::bingx_swap: return kBingxBranch;
    case Venue::htx_linear: return kHtxBranch;
    case Venue::coinw_usdt: return kCoinwBranch;
    case Venue::edgex_perp: return kEdgexBranch;
    case Venue::bitget_usdt: return kBitgetBranch;
    case Venue::blofin_usdt: return kBlofinBranch;
    case Venue::phemex_usdt: return kPhemexBranch;
    case Venue::kraken_perp: return kKrakenBranch;
    case Venue::hyperliquid: return kHyperliquidBranch;
    case Venue::bitunix_usdt: return kBitunixBranch;
    case Venue::lighter_perp: return kLighterBranch;
    case Venue::orangex_usdt: return kOrangexBranch;
    case Venue::whitebit_usdt: return kWhitebitBranch;
    case Venue::binance_coinm: return kCoinmBranch;
    case Venue::bitfinex_perp: return kBitfinexBranch;
    case Venue::xt_usdt: return kXtBranch;
    // KuCoin futures, and every id without a branch of its own. The request
    // still goes through the session's own family: a gate_spot session signs
    // it with Gate's rule for Gate's host, never KuCoin's.
    case Venue::kucoin_usdt:
    // The macro supplies the case labels of the remaining ids. An id given a case of its own above
    // must leave the macro, or the duplicate label does not compile.
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return kKucoinBranch;
  }
  // Reached when the value matches no label, such as an integer cast to Venue; without it the
  // function would run off its end, which is undefined behaviour.
  return kKucoinBranch;
}

}  // namespace open_orders
