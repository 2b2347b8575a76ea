// cancel_venue_order: each venue's cancel request, and the cancels that take
// more than one step (classic Bitget's second look at the open orders,
// Hyperliquid's signed action, Lighter's nonce and transaction).
#include "trade/orders/cancel.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/orders/lighter_tx.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/reply.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace {

using Outcome = Result<CancelOutcome>;

// How the reply of a one-request cancel is read.
enum class Reading { sent, mexc, bitfinex, binance };

// The whole text as a decimal integer of type Int, or none.
template <class Int>
std::optional<Int> whole_number(std::string_view text) {
  // from_chars takes no leading space or plus sign, and a minus only for signed types. Empty text
  // gives an error code, and so does a number too large for Int, so neither turns into 0.
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check refuses a number with a tail: "12a" parses as 12 but stops at the "a", so the
  // result is none instead of order 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The screen's "pending-…" placeholders and other ids that are no number
// must not reach a venue that would read them as order 0.
Error not_an_order_number(const FuturesSession& session, std::string_view id) {
  // The pattern comes from tr at run time, so fmt::runtime is needed and the compiler cannot check
  // it. Both translations must keep the names {name} and {id}, though they may place them in
  // either order.
  return Error{fmt::format(fmt::runtime(tr("{name}: номер ордера {id}")),
                           fmt::arg("name", venue_short_name(session.venue)), fmt::arg("id", id))};
}

std::string json_body(json::object members) { return write_json(json::value(std::move(members))); }

// A post carries its data in the body and leaves the query empty; del below does the reverse. The
// body may be JSON or form text such as "orderId=42", as the venue's case decides.
VenueCall post(std::string path, std::string body) { return VenueCall{"POST", std::move(path), {}, std::move(body)}; }
VenueCall del(std::string path, std::string query) { return VenueCall{"DELETE", std::move(path), std::move(query), {}}; }

// Awaitables are named before they are awaited (g++ 12 and temporaries
// inside co_await).
net::awaitable<Result<json::value>> send_call(SessionPtr session, VenueCall call) {
  // The call was taken by value, so its four texts can be moved out; nothing reads them
  // afterwards.
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), std::move(call.method), std::move(call.path), std::move(call.query),
                         std::move(call.body));
  co_return co_await std::move(sending);
}

// MEXC answers a cancel with one result per id; the first one's
// "errorCode" (a number or a text) decides.
Outcome read_mexc_cancel(const json::value& payload) {
  const json::array* rows = payload.if_array();
  const json::value* first = rows && !rows->empty() ? &rows->front() : nullptr;
  const json::value* code = first ? json_member(*first, "errorCode") : nullptr;
  if (json_f64(code) == 0) return CancelOutcome::Sent;
  // The venue's code leads the text, so a row with errorCode 7 and errorMsg "x" gives "7: x".
  return Error{fmt::format("{}: {}", json_text(code), json_text(json_member(*first, "errorMsg")))};
}

net::awaitable<Outcome> cancel_bitget_classic(SessionPtr session, std::string symbol, std::string id) {
  json::object body;
  // The id is copied and not moved, because it is compared with the reply and used again in the
  // open-order check.
  body["orderId"] = id;
  body["productType"] = "USDT-FUTURES";
  body["symbol"] = symbol;
  net::awaitable<Result<json::value>> cancelling =
      send_call(session, post("/api/v2/mix/order/cancel-order", json_body(std::move(body))));
  Result<json::value> reply = co_await std::move(cancelling);
  // Any accepted reply is a success. Only an echo of exactly this id raises it to Confirmed; a
  // missing or different orderId still means Sent.
  if (reply) co_return json_text(json_member(*reply, "orderId")) == id ? CancelOutcome::Confirmed : CancelOutcome::Sent;

  // 43001: the venue knows no such order. It says so for an order that has
  // just filled or been cancelled, but also for one it has not finished
  // booking: only both open lists being empty make it gone.
  if (!reply.error().starts_with("43001:")) co_return Error{reply.error()};
  // The cancel's own error is kept, since it is the answer to give when the order turns out to be
  // open or the check itself fails.
  const std::string first = reply.error();
  const std::string base =
      fmt::format("productType=USDT-FUTURES&symbol={}&orderId={}", percent_encode(symbol), percent_encode(id));
  // The order of the two looks matters. An order resting untouched is caught by the "live" look;
  // were "partially_filled" asked first, an order that began to fill between the requests could be
  // absent from both replies and be taken for gone.
  static constexpr std::string_view kStatuses[] = {"live", "partially_filled"};
  for (std::string_view status : kStatuses) {
    net::awaitable<Result<json::value>> looking =
        send_call(session, VenueCall{"GET", "/api/v2/mix/order/orders-pending", fmt::format("{}&status={}", base, status), {}});
    Result<json::value> listed = co_await std::move(looking);
    // A failed look proves nothing about the order, so the result is an error holding both texts,
    // never AlreadyGone.
    if (!listed) co_return Error{fmt::format("{} | open-order check: {}", first, listed.error())};
    const json::value* list = json_member(*listed, "entrustedList");
    // A null list counts as empty, like []. A reply without entrustedList, or with another type
    // there, does not, so an unclear answer ends in the first error.
    const bool empty = list && (list->is_null() || (list->is_array() && list->get_array().empty()));
    if (!empty) co_return Error{first};
  }
  // Reached only when both looks succeeded and both lists were empty.
  co_return CancelOutcome::AlreadyGone;
}

net::awaitable<Outcome> cancel_hyperliquid(SessionPtr session, std::string symbol, std::string id) {
  // The asset is looked up and the id parsed before the action is built, so an unknown symbol or a
  // placeholder id ends here with nothing posted.
  Result<HlPerpAsset> asset = find_hl_perp_asset(*session, symbol);
  if (!asset) co_return Error{asset.error()};
  // The unsigned type also refuses "-5", which the signed parse used for other venues would
  // accept.
  const std::optional<std::uint64_t> oid = whole_number<std::uint64_t>(id);
  if (!oid) co_return not_an_order_number(*session, id);
  // The pairs' order is part of the signed MessagePack form.
  HlValue one = HlValue::map();
  one.add("a", HlValue::uint(asset->index));
  one.add("o", HlValue::uint(*oid));
  HlValue cancels = HlValue::array();
  cancels.push(std::move(one));
  HlValue action = HlValue::map();
  action.add("type", text_param("cancel"));
  action.add("cancels", std::move(cancels));
  net::awaitable<Result<json::value>> posting = post_hl_exchange(std::move(action), session);
  Result<json::value> posted = co_await std::move(posting);
  if (!posted) co_return Error{posted.error()};
  // The posted value is not examined here: success from post_hl_exchange means Sent, and Confirmed
  // is never given for this venue.
  co_return CancelOutcome::Sent;
}

net::awaitable<Outcome> cancel_lighter(SessionPtr session, std::string symbol, std::string id) {
  net::awaitable<Result<LighterMarket>> finding = fetch_lighter_markets(session, symbol);
  Result<LighterMarket> market = co_await std::move(finding);
  if (!market) co_return Error{market.error()};
  const std::optional<std::int64_t> index = whole_number<std::int64_t>(id);
  if (!index) co_return not_an_order_number(*session, id);
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return Error{keys.error()};

  // Everything but the nonce and the expiry is filled in now; the signer sets those two once the
  // nonce is known.
  LighterCancelTx tx;
  tx.account_index = keys->account_index;
  tx.api_key_index = keys->api_key_index;
  tx.market_index = static_cast<std::int64_t>(market->market_id);
  tx.order_index = *index;
  // The lambda refers to tx, keys and session in this coroutine's frame. That holds because the
  // frame stays suspended until the submission ends; a signer that outlived this function would
  // need copies.
  LighterTxSigner sign = [&](std::int64_t nonce) {
    tx.nonce = nonce;
    // The expiry is counted from the moment of signing, so time spent waiting for the nonce does
    // not shorten the transaction's life. Both fields must be set before the digest is taken,
    // because the signature and the transaction text have to describe the same tx.
    tx.expired_at = session->local_ms() + kLighterTxLife;
    const LighterSignature sig = lighter_schnorr_sign(keys->private_key, lighter_cancel_digest(tx));
    return lighter_tx_form(kLighterCancelOrder, lighter_cancel_tx_info(tx, sig));
  };
  net::awaitable<Result<json::value>> submitting =
      submit_lighter_tx(session, tx.account_index, tx.api_key_index, std::move(sign));
  Result<json::value> submitted = co_await std::move(submitting);
  if (!submitted) co_return Error{submitted.error()};
  co_return CancelOutcome::Sent;
}

}  // namespace

HlValue text_param(std::string_view text) { return HlValue::str(std::string(text)); }

// Hands back the venue's payload whole instead of a CancelOutcome; cancel_venue_order reduces a
// success to Sent. Here only the session is checked, and both texts travel as JSON members, not as
// part of a path or query.
net::awaitable<Result<json::value>> cancel_bitget_uta_order(std::string category, std::string order_id,
                                                            SessionPtr session) {
  if (!session) co_return Error{"no session"};
  json::object body;
  body["category"] = category;
  body["orderId"] = order_id;
  net::awaitable<Result<json::value>> sending =
      send_call(std::move(session), post("/api/v3/trade/cancel-order", json_body(std::move(body))));
  co_return co_await std::move(sending);
}

net::awaitable<Result<CancelOutcome>> cancel_venue_order(SessionPtr session, std::string symbol,
                                                         std::string order_id) {
  if (!session) co_return Error{"no session"};
  // Both texts go into signed paths, queries and forms as they are.
  if (!is_safe_request_value(symbol)) co_return invalid_order_value(symbol);
  // Both texts are checked for every venue, even where the request carries only the id, so a bad
  // symbol stops a cancel that would not have sent it.
  if (!is_safe_request_value(order_id)) co_return invalid_order_value(order_id);
  // The reference is to the by-value parameter, which lives in this coroutine's frame and so stays
  // valid across each co_await below.
  const std::string& id = order_id;

  VenueCall call;
  // A case that sets only the call gets the plain reading, where a reply without an error means
  // Sent. A venue that can report a refusal inside a successful reply must choose its own reading
  // as well.
  Reading reading = Reading::sent;
  // Cases that break leave one request for the shared send after the switch; those that need their
  // own steps return from inside it. There is no default label, so a compiler that warns about
  // unhandled enumerators can point out a new venue.
  switch (session->venue) {
    case Venue::xt_usdt: call = post("/future/trade/v1/order/cancel", "orderId=" + id); break;
    case Venue::okx_swap: call = post("/api/v5/trade/cancel-order", json_body({{"instId", symbol}, {"ordId", id}})); break;
    case Venue::cdc_perp:
      call = post("private/cancel-order", json_body({{"instrument_name", symbol}, {"order_id", id}}));
      break;
    case Venue::gate_usdt: call = del("/futures/usdt/orders/" + id, {}); break;
    case Venue::mexc_usdt: {
      const std::optional<std::int64_t> n = whole_number<std::int64_t>(id);
      if (!n) co_return not_an_order_number(*session, id);
      // The body is a bare array holding one number, so id "42" goes out as [42]. This is why
      // json_body, which wraps an object, is not used.
      call = post("/api/v1/private/order/cancel", write_json(json::value(json::array{*n})));
      reading = Reading::mexc;
      break;
    }
    case Venue::apex_usdt: call = post("/api/v3/delete-order", "id=" + id); break;
    case Venue::grvt_perp: {
      Result<std::uint64_t> account = grvt_account_id(*session);
      if (!account) co_return Error{account.error()};
      // The account number is sent as text, while the id stays the text the caller gave.
      call = post("/full/v1/cancel_order", json_body({{"order_id", id}, {"sub_account_id", std::to_string(*account)}}));
      break;
    }
    case Venue::weex_usdt: call = del("/capi/v3/order", "orderId=" + id); break;
    case Venue::bingx_swap: call = del("/openApi/swap/v2/trade/order", fmt::format("symbol={}&orderId={}", symbol, id)); break;
    case Venue::htx_linear:
      call = post("/linear-swap-api/v1/swap_cross_cancel", json_body({{"contract_code", symbol}, {"order_id", id}}));
      break;
    case Venue::coinw_usdt: call = del("/v1/perpum/order", "id=" + id); break;
    case Venue::edgex_perp: {
      Result<std::uint64_t> account = edgex_account_id(*session);
      if (!account) co_return Error{account.error()};
      // The endpoint takes a list, so the single id is wrapped: id "42" gives
      // "orderIdList":["42"].
      call = post("/api/v2/private/order/cancelOrderById",
                  json_body({{"accountId", std::to_string(*account)}, {"orderIdList", json::array{json::value(id)}}}));
      break;
    }
    case Venue::bitget_usdt: {
      // The two account kinds use different endpoints. Only the classic path can answer Confirmed
      // or AlreadyGone; the unified one gives Sent or the error text.
      if (uses_bitget_unified(*session)) {
        net::awaitable<Result<json::value>> cancelling = cancel_bitget_uta_order("USDT-FUTURES", id, session);
        Result<json::value> reply = co_await std::move(cancelling);
        if (!reply) co_return Error{reply.error()};
        co_return CancelOutcome::Sent;
      }
      net::awaitable<Outcome> cancelling = cancel_bitget_classic(session, symbol, id);
      co_return co_await std::move(cancelling);
    }
    case Venue::blofin_usdt: call = post("/api/v1/trade/cancel-order", json_body({{"orderId", id}})); break;
    case Venue::phemex_usdt:
      call = del("/g-orders/cancel", fmt::format("orderID={}&posSide=Merged&symbol={}", id, symbol));
      break;
    case Venue::kraken_perp: call = post("/api/v3/cancelorder", "order_id=" + id); break;
    case Venue::hyperliquid: {
      net::awaitable<Outcome> cancelling = cancel_hyperliquid(session, symbol, id);
      co_return co_await std::move(cancelling);
    }
    case Venue::bitunix_usdt:
      call = post("/api/v1/futures/trade/cancel_orders",
                  json_body({{"orderList", json::array{json::object{{"orderId", id}}}}, {"symbol", symbol}}));
      break;
    case Venue::orangex_usdt: call = post("/private/cancel", json_body({{"order_id", id}})); break;
    case Venue::lighter_perp: {
      net::awaitable<Outcome> cancelling = cancel_lighter(session, symbol, id);
      co_return co_await std::move(cancelling);
    }
    case Venue::whitebit_usdt: {
      const std::optional<std::int64_t> n = whole_number<std::int64_t>(id);
      if (!n) co_return not_an_order_number(*session, id);
      // The id goes out as a JSON number, hence the parse above; the other venues with an
      // "orderId" member in their body get it as text.
      call = post("/api/v4/order/cancel", json_body({{"market", symbol}, {"orderId", *n}}));
      break;
    }
    case Venue::binance_coinm:
      call = del("/dapi/v1/order", fmt::format("symbol={}&orderId={}", symbol, id));
      reading = Reading::binance;
      break;
    case Venue::bitfinex_perp: {
      const std::optional<std::int64_t> n = whole_number<std::int64_t>(id);
      if (!n) co_return not_an_order_number(*session, id);
      call = post("/v2/auth/w/order/cancel", json_body({{"id", *n}}));
      reading = Reading::bitfinex;
      break;
    }
    // KuCoin Futures, and the cancel every other id falls back to.
    case Venue::kucoin_usdt:
    // The macro supplies the case labels, and the colon written here closes the last of them.
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: call = del("/api/v1/orders/" + id, {}); break;
  }

  net::awaitable<Result<json::value>> sending = send_call(session, std::move(call));
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  // Request failures have already returned, so what is read here is a reply that
  // send_venue_request accepted.
  switch (reading) {
    case Reading::sent: break;
    case Reading::mexc: co_return read_mexc_cancel(*reply);
    case Reading::bitfinex: {
      // Only the error matters: the value read is dropped, and a reply without a failure falls
      // through to Sent.
      Result<json::value> read = read_failure_reason(std::move(reply).value());
      if (!read) co_return Error{read.error()};
      break;
    }
    // Binance answers with the order itself, CANCELED when it is.
    case Reading::binance: {
      if (Result<> order = check_binance_reply(*reply, BinanceNeeds::order); !order) co_return Error{order.error()};
      // The reply's orderId is turned into text first, so it can be compared with the caller's id
      // whichever JSON type it has.
      const bool same = json_text(json_member(*reply, "orderId")) == id;
      // Confirmed needs both the same id and the CANCELED status. A valid order reply that lacks
      // either is still an accepted request and ends as Sent.
      if (same && json_text(json_member(*reply, "status")) == "CANCELED") co_return CancelOutcome::Confirmed;
      break;
    }
  }
  co_return CancelOutcome::Sent;
}
