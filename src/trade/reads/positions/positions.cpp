// The positions read: the venue's branch (its request and its reader), what
// it needs before its request (an account number, CoinW's lot sizes after
// it), and the reply through the reader.
#include "trade/reads/positions/positions.h"

#include "shell/json_writer.h"
#include "trade/session/loaders.h"
#include "trade/reads/positions/rows.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>

#include <cmath>
#include <string>
#include <utility>

namespace {

using positions::Positions;
using Reader = Result<> (*)(FuturesSession&, const json::value&, const PositionPage&, Positions&);

// How a read runs before and around its request.
enum class Course : std::uint8_t {
  one_request,  // the fixed request below
  hyperliquid,  // the info endpoint, by wallet address
  lighter,      // by account index, in the query
  edgex,        // by account id, in the query
  grvt,         // by trading account id, in the body
  coinw,        // the fixed request, then the lot sizes of its coins
};

struct Branch {
  Course course;
  Reader reader;
  std::string_view method, path, query, body;
};

// clang-format off
constexpr Branch kXt{Course::one_request, positions::read_xt, "GET", "/future/user/v1/position/list", "", ""};
constexpr Branch kHyperliquid{Course::hyperliquid, positions::read_hyperliquid, "POST", "/info", "", ""};
// Crypto.com's path is the JSON-RPC method: no leading "/".
constexpr Branch kCdc{Course::one_request, positions::read_cdc, "POST", "private/get-positions", "", ""};
constexpr Branch kOrangex{Course::one_request, positions::read_orangex, "POST", "/private/get_positions", "",
    R"({"currency":"PERPETUAL","kind":"perpetual"})"};
constexpr Branch kBitgetUnified{Course::one_request, positions::read_bitget_unified,
    "GET", "/api/v3/position/current-position", "category=USDT-FUTURES", ""};
constexpr Branch kBitgetClassic{Course::one_request, positions::read_bitget_classic,
    "GET", "/api/v2/mix/position/all-position", "productType=USDT-FUTURES&marginCoin=USDT", ""};
constexpr Branch kKucoin{Course::one_request, positions::read_kucoin, "GET", "/api/v1/positions", "", ""};
constexpr Branch kGate{Course::one_request, positions::read_gate, "GET", "/futures/usdt/positions", "", ""};
constexpr Branch kBingx{Course::one_request, positions::read_bingx, "GET", "/openApi/swap/v2/user/positions", "", ""};
constexpr Branch kOkx{Course::one_request, positions::read_okx, "GET", "/api/v5/account/positions", "instType=SWAP", ""};
constexpr Branch kBitunix{Course::one_request, positions::read_bitunix,
    "GET", "/api/v1/futures/position/get_pending_positions", "", ""};
// WhiteBIT's signer writes the body: the path as "request" and a nonce.
constexpr Branch kWhitebit{Course::one_request, positions::read_whitebit,
    "POST", "/api/v4/collateral-account/positions/open", "", ""};
constexpr Branch kBlofin{Course::one_request, positions::read_blofin, "GET", "/api/v1/account/positions", "", ""};
constexpr Branch kMexc{Course::one_request, positions::read_mexc,
    "GET", "/api/v1/private/position/open_positions", "", ""};
constexpr Branch kHtx{Course::one_request, positions::read_htx,
    "POST", "/linear-swap-api/v1/swap_cross_position_info", "", "{}"};
constexpr Branch kCoinm{Course::one_request, positions::read_coinm, "GET", "/dapi/v1/positionRisk", "", ""};
constexpr Branch kPhemex{Course::one_request, positions::read_phemex,
    "GET", "/g-accounts/accountPositions", "currency=USDT", ""};
constexpr Branch kWeex{Course::one_request, positions::read_weex,
    "GET", "/capi/v3/account/position/allPosition", "", ""};
constexpr Branch kCoinw{Course::coinw, positions::read_coinw, "GET", "/v1/perpum/positions/all", "", ""};
constexpr Branch kBitfinex{Course::one_request, positions::read_bitfinex, "POST", "/v2/auth/r/positions", "", ""};
constexpr Branch kLighter{Course::lighter, positions::read_lighter, "GET", "/api/v1/account", "", ""};
constexpr Branch kKraken{Course::one_request, positions::read_kraken, "GET", "/api/v3/openpositions", "", ""};
constexpr Branch kApex{Course::one_request, positions::read_apex, "GET", "/api/v3/account", "", ""};
constexpr Branch kEdgex{Course::edgex, positions::read_edgex,
    "GET", "/api/v2/private/account/getAccountAsset", "", ""};
constexpr Branch kGrvt{Course::grvt, positions::read_grvt, "POST", "/full/v1/positions", "", ""};
// clang-format on

const Branch& position_branch(const FuturesSession& session) {
  switch (session.venue) {
    case Venue::xt_usdt: return kXt;
    case Venue::hyperliquid: return kHyperliquid;
    case Venue::cdc_perp: return kCdc;
    case Venue::orangex_usdt: return kOrangex;
    case Venue::bitget_usdt: return uses_bitget_unified(session) ? kBitgetUnified : kBitgetClassic;
    case Venue::gate_usdt: return kGate;
    case Venue::bingx_swap: return kBingx;
    case Venue::okx_swap: return kOkx;
    case Venue::bitunix_usdt: return kBitunix;
    case Venue::whitebit_usdt: return kWhitebit;
    case Venue::blofin_usdt: return kBlofin;
    case Venue::mexc_usdt: return kMexc;
    case Venue::htx_linear: return kHtx;
    case Venue::binance_coinm: return kCoinm;
    case Venue::phemex_usdt: return kPhemex;
    case Venue::weex_usdt: return kWeex;
    case Venue::coinw_usdt: return kCoinw;
    case Venue::bitfinex_perp: return kBitfinex;
    case Venue::lighter_perp: return kLighter;
    case Venue::kraken_perp: return kKraken;
    case Venue::apex_usdt: return kApex;
    case Venue::edgex_perp: return kEdgex;
    case Venue::grvt_perp: return kGrvt;
    // KuCoin futures, and every id without a branch of its own. The request
    // still goes through the session's own family and host.
    case Venue::kucoin_usdt:
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return kKucoin;
  }
  return kKucoin;
}

// One request and its reply through the branch's reader.
net::awaitable<Result<Positions>> read_request(SessionPtr session, const Branch* branch, std::string query,
                                               std::string body, std::uint32_t connection) {
  net::awaitable<Result<json::value>> sending = send_venue_request(
      session, std::string(branch->method), std::string(branch->path), std::move(query), std::move(body));
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  Positions out;
  Result<> read = branch->reader(*session, *payload, PositionPage{connection}, out);
  if (!read) co_return Error{read.error()};
  co_return out;
}

net::awaitable<Result<Positions>> read_hyperliquid(SessionPtr session, const Branch* branch,
                                                   std::uint32_t connection) {
  // The address in lower case, as the balance and open-order reads ask.
  std::string user = session->api_key;
  for (char& c : user) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  json::object body;
  body["type"] = "clearinghouseState";
  body["user"] = std::move(user);
  net::awaitable<Result<json::value>> posting = post_hl_info(session, json::value(std::move(body)));
  Result<json::value> reply = co_await std::move(posting);
  if (!reply) co_return Error{reply.error()};
  Positions out;
  Result<> read = branch->reader(*session, *reply, PositionPage{connection}, out);
  if (!read) co_return Error{read.error()};
  co_return out;
}

// CoinW counts in lots: the lot size of each open row's coin, asked after the
// reply and before the rows are read (each cached once known). A coin whose
// size cannot be had counts one coin per lot.
net::awaitable<Result<Positions>> read_coinw(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  net::awaitable<Result<json::value>> sending = send_venue_request(
      session, std::string(branch->method), std::string(branch->path), std::string(branch->query), "");
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  TextMap<double> lots;
  for (const std::string& coin : coinw_position_coins(*payload)) {
    net::awaitable<Result<double>> sizing = fetch_coinw_lot_sizes(session, coin);
    Result<double> lot = co_await std::move(sizing);
    if (lot && std::isfinite(*lot) && *lot > 0) lots[coin] = *lot;
  }
  Positions out;
  Result<> read = branch->reader(*session, *payload, PositionPage{connection, &lots}, out);
  if (!read) co_return Error{read.error()};
  co_return out;
}

}  // namespace

Result<> read_venue_positions(FuturesSession& session, const json::value& payload, const PositionPage& page,
                              std::vector<Position>& out) {
  // The reader fills a list of its own: a failure leaves `out` as it was.
  Positions read;
  Result<> done = position_branch(session).reader(session, payload, page, read);
  if (!done) return Error{done.error()};
  out.insert(out.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return {};
}

net::awaitable<Result<std::vector<Position>>> fetch_venue_positions(SessionPtr session, std::uint32_t connection) {
  if (!session) co_return Error{"positions: no session"};
  const Branch* branch = &position_branch(*session);
  // The account number comes from the credentials before anything is sent.
  std::string query(branch->query), body(branch->body);
  switch (branch->course) {
    case Course::one_request: break;
    case Course::hyperliquid: {
      net::awaitable<Result<Positions>> reading = read_hyperliquid(session, branch, connection);
      co_return co_await std::move(reading);
    }
    case Course::coinw: {
      net::awaitable<Result<Positions>> reading = read_coinw(session, branch, connection);
      co_return co_await std::move(reading);
    }
    case Course::lighter: {
      // All three fields are checked, as for every Lighter read: a key that
      // could not sign stops the read here, not at the next order.
      Result<LighterKeys> keys = lighter_keys(*session);
      if (!keys) co_return Error{keys.error()};
      query = "by=index&value=" + std::to_string(keys->account_index);
      break;
    }
    case Course::edgex: {
      Result<std::uint64_t> account = edgex_account_id(*session);
      if (!account) co_return Error{account.error()};
      query = "accountId=" + std::to_string(*account);
      break;
    }
    case Course::grvt: {
      Result<std::uint64_t> account = grvt_account_id(*session);
      if (!account) co_return Error{account.error()};
      json::object fields;
      fields["kind"] = json::array{"PERPETUAL"};
      fields["sub_account_id"] = std::to_string(*account);  // a text, as GRVT writes its ids
      body = write_json(json::value(std::move(fields)));
      break;
    }
  }
  net::awaitable<Result<Positions>> reading = read_request(session, branch, std::move(query), std::move(body), connection);
  co_return co_await std::move(reading);
}
