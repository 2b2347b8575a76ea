// The canned position replies of every futures venue: for each venue id a
// reply shaped as the venue sends it (a long, a short and a row the venue's
// test refuses, extra fields kept), the session caches connecting would have
// filled, the records the reply must give and the requests the read must
// send. The loopback table and the fuzz read the same fixtures.
#pragma once

#include "trade/open_order_cases.h"
#include "trade/reads/position.h"
#include "trade/session/reply.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// A record in a failure message: its fields, not its bytes.
inline void PrintTo(const Position& p, std::ostream* os) {
  *os << p.symbol << '|' << p.leverage << '|' << p.quantity_coins << '|' << p.available_coins << '|'
      << p.entry_price << '|' << p.liquidation_price << '|' << p.connection << '|' << (p.is_long ? "long" : "short");
}

namespace position_cases {

namespace json = boost::json;

using open_order_cases::Check;
using open_order_cases::kClock;
using open_order_cases::kGrvtCookie;
using open_order_cases::kLighterSecret;
using open_order_cases::kLighterToken;
using open_order_cases::kOrangexSecret;
using open_order_cases::kOrangexToken;
using open_order_cases::kPass;
using open_order_cases::kSecret;
using open_order_cases::kWallet;
using open_order_cases::Sent;
using open_order_cases::set_contracts;
using open_order_cases::set_lighter_token;

// One venue's case, from credentials to expected outcome. fixture_session builds a session from
// the id, the credentials and the seed, and fixture_payload turns the reply into the JSON that the
// position reader works on; want and sent then say what that read must yield and send. The entries
// in fixtures() are filled by position, and six std::string members stand next to each other, so
// swapping two of them still compiles and shows up just as a failing case. A new member belongs at
// the end or needs every entry changed.
struct Fixture {
  const char* name;  // the venue id, and the Bitget account mode where it matters
  // Picks the venue, both when the session is created and when the reply is checked, so it must be
  // a real venue id. The two Bitget entries share bitget_usdt and differ in name, seed, path and
  // reply; code that looks cases up by id would find two of them, while name is distinct.
  const char* id;
  // Some of these values come back in the expected requests, so they must change together. The
  // pass "42" of grvt_perp is the sub_account_id in its body, the 7 inside the edgex_perp pass is
  // accountId=7 in its query, and the key "7" of lighter_perp is value=7. The hyperliquid key is
  // written in mixed case while the expected body holds it in lower case.
  std::string key, secret, pass;
  // These match the method and path of the last entry in sent. For grvt_perp and orangex_usdt an
  // authentication request comes before it, so the position list is the second request there, not
  // the first.
  std::string method, path;  // the position list at the mock
  // The refused row is mostly one of size zero, but three cases refuse for another reason:
  // cdc_perp has a SPOT row of quantity 10, bitfinex_perp has tBTCUST with amount 0.1, and Bitget
  // classic has a total of -1. Keep those non-zero, or the cases stop telling these tests from the
  // plain zero test. lighter_perp also carries a second account, index 8, whose DOGE position must
  // not appear in the result.
  std::string reply;
  // Is nullptr where the read needs nothing cached, and calling an empty std::function throws, so
  // test it before the call as fixture_session does. The contract sizes set here are the factors
  // used in want: 0.01 for BTC-USDT-SWAP turns 3 contracts into 0.03 coins.
  std::function<void(FuturesSession&)> seed;
  // Records stand in the order of their rows in the reply. A liquidation price that is absent,
  // null or an empty string is expected as 0. For htx_linear it is 0 as well, although the first
  // row carries 99999, so that field must not reach the record.
  std::vector<Position> want;  // with connection 0
  // Each entry gives method, path, query and body, then optionally how to check it. The order
  // matters for the venues that authenticate first: the login must precede the position request.
  // Those login entries use Check::path_only and leave query and body empty.
  std::vector<Sent> sent;      // everything the read sends, in order
};

// Builds an expected record from values already turned into coins and prices, so the conversion is
// spelled out at the call. Contracts are multiplied by the contract size, as in 20 * 0.1 = 2 ETH
// for okx_swap. For binance_coinm the contract is worth a fixed sum in dollars, so 3 contracts of
// 100 at 60000 make 3 * 100.0 / 60000 = 0.005 BTC. Writing 100.0 keeps the arithmetic in floating
// point; with whole numbers alone 300 / 60000 would be 0.
inline Position pos(const char* symbol, const char* leverage, double coins, double entry, double liquidation,
                    bool is_long, double available = -1) {
  // A negative available means "the same as the whole position", which is why the default is -1;
  // an explicit 0 stays 0. Bitget unified is the case that passes its own value: 0.5 coins held,
  // 0.3 available. The initialiser is positional, and the four doubles in the middle, quantity,
  // available, entry and liquidation, can be swapped without a compile error.
  return Position{symbol, leverage, coins, available < 0 ? coins : available, entry, liquidation, 0, is_long};
}
// An explicit side in the reply outranks the sign of the size. In bingx_swap the ETH-USDT row has
// positionSide LONG with positionAmt -1 and is expected as a long of 1 coin. Where the side is
// BOTH or net, the sign decides: positionAmt -0.5 with BOTH is a short of 0.5, and okx_swap's pos
// 3 with net is a long.
constexpr bool kLong = true;
// A short is told by this flag alone; its quantity stays positive in the record. The grvt_perp row
// with size -2 becomes 2 coins and kShort, and the mexc_usdt row with positionType "2" and holdVol
// -5 becomes 5 * 0.0001 = 0.0005 coins and kShort.
constexpr bool kShort = false;

inline std::vector<Fixture> fixtures() {
  // Shared by the cases whose venue needs no special form of key. The expected cdc_perp body
  // repeats this text as its api_key, so changing it here means changing it there too.
  const std::string k = "ok-key-1";
  // Each reply is one JSON text made of adjacent raw string pieces, which the compiler joins with
  // nothing between them, so the commas must stand inside the pieces. Leverage is expected as text
  // and its source varies: gate_usdt falls back from leverage "0" to cross_leverage_limit "20",
  // lighter_perp turns a margin fraction of 3.00 percent into 100 / 3, cut to "33", kucoin_usdt
  // keeps "5.5", phemex_usdt keeps the minus in "-10", and cdc_perp and kraken_perp, whose rows
  // give no leverage, expect "cross".
  return {
      {"okx_swap", "okx_swap", k, kSecret, kPass, "GET", "/api/v5/account/positions",
       R"({"code":"0","msg":"","data":[)"
       R"({"instType":"SWAP","instId":"BTC-USDT-SWAP","mgnMode":"cross","posSide":"net","pos":"3","avgPx":"60000.5",)"
       R"("liqPx":"45000","lever":"10","upl":"1.5","cTime":"1700000000000"},)"
       R"({"instType":"SWAP","instId":"ETH-USDT-SWAP","posSide":"short","pos":"20","avgPx":"3100","liqPx":"",)"
       R"("lever":"5"},)"
       R"({"instType":"SWAP","instId":"BTC-USDT-SWAP","posSide":"long","pos":"0","avgPx":"","lever":"10"}]})",
       [](FuturesSession& s) { set_contracts(s, {{"BTC-USDT-SWAP", 0.01}, {"ETH-USDT-SWAP", 0.1}}); },
       {pos("BTC-USDT-SWAP", "10", 3 * 0.01, 60000.5, 45000, kLong),
        pos("ETH-USDT-SWAP", "5", 20 * 0.1, 3100, 0, kShort)},
       {{"GET", "/api/v5/account/positions", "instType=SWAP", ""}}},

      {"cdc_perp", "cdc_perp", k, kSecret, kPass, "POST", "/exchange/v1/private/get-positions",
       R"({"id":1,"method":"private/get-positions","code":0,"result":{"data":[)"
       R"({"account_id":"52e7c00f","quantity":"0.5","cost":"30000.25","open_pos_cost":"30000.25",)"
       R"("open_position_pnl":"0","session_pnl":"0","update_timestamp_ms":1700000000000,)"
       R"("instrument_name":"BTCUSD-PERP","type":"PERPETUAL_SWAP"},)"
       R"({"quantity":"-2","open_pos_cost":"-6400","instrument_name":"ETHUSD-PERP","type":"PERPETUAL_SWAP"},)"
       R"({"quantity":"10","open_pos_cost":"5","instrument_name":"CRO_USD","type":"SPOT"}]}})",
       nullptr,
       {pos("BTCUSD-PERP", "cross", 0.5, 30000.25 / 0.5, 0, kLong), pos("ETHUSD-PERP", "cross", 2, 3200, 0, kShort)},
       {{"POST", "/exchange/v1/private/get-positions", "",
         R"({"api_key":"ok-key-1","id":1,"method":"private/get-positions","nonce":1700000000123,"params":{}})",
         Check::unsigned_sig}}},

      {"gate_usdt", "gate_usdt", k, kSecret, kPass, "GET", "/api/v4/futures/usdt/positions",
       R"([{"user":1,"contract":"BTC_USDT","size":10,"leverage":"5","cross_leverage_limit":"0",)"
       R"("entry_price":"59500","liq_price":"40000","mode":"single","value":"5.95"},)"
       R"({"contract":"ETH_USDT","size":-3,"leverage":"0","cross_leverage_limit":"20","entry_price":"3000.5",)"
       R"("liq_price":"4500","mode":"single"},)"
       R"({"contract":"BTC_USDT","size":0,"leverage":"10","entry_price":"0","mode":"single"}])",
       [](FuturesSession& s) { set_contracts(s, {{"BTC_USDT", 0.0001}, {"ETH_USDT", 0.01}}); },
       {pos("BTC_USDT", "5", 10 * 0.0001, 59500, 40000, kLong), pos("ETH_USDT", "20", 3 * 0.01, 3000.5, 4500, kShort)},
       {{"GET", "/api/v4/futures/usdt/positions", "", ""}}},

      {"mexc_usdt", "mexc_usdt", k, kSecret, kPass, "GET", "/api/v1/private/position/open_positions",
       R"({"success":true,"code":0,"data":[)"
       R"({"positionId":1394650,"symbol":"BTC_USDT","positionType":1,"openType":2,"state":1,"holdVol":12,)"
       R"("holdAvgPrice":58000,"liquidatePrice":30000,"leverage":20,"realised":0},)"
       R"({"positionId":1394651,"symbol":"BTC_USDT","positionType":"2","holdVol":-5,"holdAvgPrice":62000.5,)"
       R"("liquidatePrice":90000,"leverage":20},)"
       R"({"positionId":1394652,"symbol":"BTC_USDT","positionType":1,"holdVol":0,"holdAvgPrice":1,"leverage":20}]})",
       [](FuturesSession& s) { set_contracts(s, {{"BTC_USDT", 0.0001}}); },
       {pos("BTC_USDT", "20", 12 * 0.0001, 58000, 30000, kLong), pos("BTC_USDT", "20", 5 * 0.0001, 62000.5, 90000, kShort)},
       {{"GET", "/api/v1/private/position/open_positions", "", ""}}},

      {"weex_usdt", "weex_usdt", k, kSecret, kPass, "GET", "/capi/v3/account/position/allPosition",
       R"([{"id":587,"symbol":"BTCUSDT","side":"LONG","marginType":"CROSSED","size":"0.01","openValue":"600",)"
       R"("liquidatePrice":"40000","leverage":"20","unrealizePnl":"1"},)"
       R"({"id":588,"symbol":"BTCUSDT","side":"SHORT","size":"0.02","openValue":"1300","liquidatePrice":"90000",)"
       R"("leverage":"20"},)"
       R"({"id":589,"symbol":"ETHUSDT","side":"LONG","size":"0","openValue":"0","leverage":"10"}])",
       nullptr,
       {pos("BTCUSDT", "20", 0.01, 600 / 0.01, 40000, kLong), pos("BTCUSDT", "20", 0.02, 1300 / 0.02, 90000, kShort)},
       {{"GET", "/capi/v3/account/position/allPosition", "", ""}}},

      {"apex_usdt", "apex_usdt", k, kSecret, "omni-pass|0xseedseed", "GET", "/api/v3/account",
       R"({"data":{"id":"584276918236201","ethereumAddress":"0x1","positions":[)"
       R"({"symbol":"BTC-USDT","side":"LONG","size":"0.05","entryPrice":"56000","customInitialMarginRate":"0.05",)"
       R"("fundingFee":"0"},)"
       R"({"symbol":"ETH-USDT","side":"SHORT","size":"-1.5","entryPrice":"3000","customInitialMarginRate":"0"},)"
       R"({"symbol":"BTC-USDT","side":"SHORT","size":"0","entryPrice":"0"}]},"timeCost":12})",
       [](FuturesSession& s) {
         // Supplies the symbol names for the read. Leverage does not come from here but from the
         // reply's customInitialMarginRate, as its inverse: 0.05 gives 1 / 0.05 = "20", while a
         // rate of "0" has no inverse and gives an empty text.
         ApexConfig config;
         // Ties the reply's BTC-USDT to the expected BTCUSDT. ETH-USDT is left out on purpose of
         // the case: its record is still expected, as ETHUSDT, so a symbol missing from the config
         // must not drop the position. Adding it here would end that check.
         config.symbols.push_back(ApexSymbol{"BTCUSDT", "BTC-USDT", 50001, "0.5"});
         // Comes after the symbol is added, so that the cache receives the complete config.
         s.apex_config.set(config);
       },
       {pos("BTCUSDT", "20", 0.05, 56000, 0, kLong), pos("ETHUSDT", "", 1.5, 3000, 0, kShort)},
       {{"GET", "/api/v3/account", "", ""}}},

      {"grvt_perp", "grvt_perp", "grvt-key", kWallet, "42", "POST", "/full/v1/positions",
       R"({"result":[{"event_time":"1700000000000000000","sub_account_id":"42","instrument":"BTC_USDT_Perp",)"
       R"("size":"0.5","notional":"27500","entry_price":"55000.5","est_liquidation_price":"30000","leverage":"10"},)"
       R"({"instrument":"ETH_USDT_Perp","size":"-2","entry_price":"3400","est_liquidation_price":"5000",)"
       R"("leverage":"5"},)"
       R"({"instrument":"SOL_USDT_Perp","size":"0","entry_price":"0","leverage":"1"}]})",
       nullptr,
       {pos("BTC_USDT_Perp", "10", 0.5, 55000.5, 30000, kLong), pos("ETH_USDT_Perp", "5", 2, 3400, 5000, kShort)},
       {{"POST", "/auth/api_key/login", "", "", Check::path_only},
        {"POST", "/full/v1/positions", "", R"({"kind":["PERPETUAL"],"sub_account_id":"42"})"}}},

      {"bingx_swap", "bingx_swap", k, kSecret, kPass, "GET", "/openApi/swap/v2/user/positions",
       R"({"code":0,"msg":"","data":[)"
       R"({"positionId":"1","symbol":"BTC-USDT","currency":"USDT","positionSide":"BOTH","positionAmt":"-0.5",)"
       R"("availableAmt":"0.5","avgPrice":"54000","liquidationPrice":"70000","leverage":10,"isolated":false},)"
       R"({"positionId":"2","symbol":"ETH-USDT","positionSide":"LONG","positionAmt":"-1","avgPrice":"3500",)"
       R"("liquidationPrice":"2000","leverage":5},)"
       R"({"positionId":"3","symbol":"BTC-USDT","positionSide":"SHORT","positionAmt":"0","avgPrice":"0","leverage":10}]})",
       nullptr,
       {pos("BTC-USDT", "10", 0.5, 54000, 70000, kShort), pos("ETH-USDT", "5", 1, 3500, 2000, kLong)},
       {{"GET", "/openApi/swap/v2/user/positions", "", "", Check::signed_query}}},

      {"htx_linear", "htx_linear", k, kSecret, kPass, "POST", "/linear-swap-api/v1/swap_cross_position_info",
       R"({"status":"ok","data":[)"
       R"({"symbol":"BTC","contract_code":"BTC-USDT","volume":3,"available":3,"frozen":0,"cost_open":53000,)"
       R"("cost_hold":53000,"direction":"sell","lever_rate":5,"liquidation_price":99999,"margin_mode":"cross"},)"
       R"({"symbol":"BTC","contract_code":"BTC-USDT","volume":2,"cost_open":52000.5,"direction":"buy","lever_rate":5},)"
       R"({"symbol":"BTC","contract_code":"BTC-USDT","volume":0,"cost_open":0,"direction":"buy","lever_rate":5}],)"
       R"("ts":1700000000000})",
       [](FuturesSession& s) { set_contracts(s, {{"BTC-USDT", 0.001}}); },
       {pos("BTC-USDT", "5", 3 * 0.001, 53000, 0, kShort), pos("BTC-USDT", "5", 2 * 0.001, 52000.5, 0, kLong)},
       {{"POST", "/linear-swap-api/v1/swap_cross_position_info", "", "{}", Check::signed_query}}},

      {"coinw_usdt", "coinw_usdt", k, kSecret, kPass, "GET", "/v1/perpum/positions/all",
       R"({"code":0,"data":[)"
       R"({"id":2435521222638707872,"instrument":"btc","direction":"long","currentPiece":"3","openPrice":"52000",)"
       R"("liquidationPrice":"30000","leverage":10,"positionMargin":"15.6"},)"
       R"({"id":2435521222638707873,"instrument":"BTC","direction":"short","currentPiece":"2","openPrice":"64000",)"
       R"("liquidationPrice":"90000","leverage":"20"},)"
       R"({"id":2435521222638707874,"instrument":"ETH","direction":"long","currentPiece":"0","openPrice":"1"}],)"
       R"("msg":""})",
       [](FuturesSession& s) { s.coinw_lot_sizes.edit([](TextMap<double>& m) { m["BTC"] = 0.001; }); },
       {pos("BTC", "10", 3 * 0.001, 52000, 30000, kLong), pos("BTC", "20", 2 * 0.001, 64000, 90000, kShort)},
       {{"GET", "/v1/perpum/positions/all", "", ""}}},

      {"edgex_perp", "edgex_perp", k, kSecret, std::string("ed-pass|7|") + kWallet, "GET",
       "/api/v2/private/account/getAccountAsset",
       R"({"code":"SUCCESS","data":{"account":{"id":"7"},"collateralList":[],"positionList":[)"
       R"({"userId":"1","accountId":"7","coinId":"1000","contractId":"10000001","openSize":"0.1",)"
       R"("openValue":"5100"},)"
       R"({"accountId":"7","contractId":"10000002","openSize":"-1.5","openValue":"-5400"},)"
       R"({"accountId":"7","contractId":"10000003","openSize":"0","openValue":"0"}],)"
       R"("positionAssetList":[{"contractId":"10000001","avgEntryPrice":"51000.5","liquidatePrice":"30000",)"
       R"("maxLeverage":"50"},{"contractId":"10000002","avgEntryPrice":"0","liquidatePrice":"6000",)"
       R"("maxLeverage":"20"}]},"msg":null,"errorParam":null})",
       [](FuturesSession& s) {
         // Holds one of the two contracts with an open position. The reply itself names contracts
         // by id alone, so this is where the readable name comes from; 10000002 is left without an
         // entry and its record is expected to carry the id as its symbol.
         EdgexMetadata meta;
         // The id must equal the contractId in both positionList and positionAssetList. The
         // expected record joins the two by it: 10000001 takes its size 0.1 from the first and its
         // entry 51000.5, liquidation 30000 and leverage "50" from the second.
         meta.contracts.emplace_back().contract_id = "10000001";
         // Here back() is the contract just appended; another emplace_back between the two lines
         // would give the name to the wrong one.
         meta.contracts.back().contract_name = "BTCUSD";
         // Hands over the metadata once both id and name are filled in.
         s.edgex_meta.set(meta);
       },
       {pos("BTCUSD", "50", 0.1, 51000.5, 30000, kLong), pos("10000002", "20", 1.5, 5400 / 1.5, 6000, kShort)},
       {{"GET", "/api/v2/private/account/getAccountAsset", "accountId=7", ""}}},

      {"bitget_usdt classic", "bitget_usdt", k, kSecret, kPass, "GET", "/api/v2/mix/position/all-position",
       R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":[)"
       R"({"marginCoin":"USDT","symbol":"BTCUSDT","holdSide":"long","openDelegateSize":"0","total":"0.5",)"
       R"("available":"0.5","openPriceAvg":"50000","liquidationPrice":"30000","leverage":"10","marginMode":"crossed"},)"
       R"({"symbol":"ETHUSDT","holdSide":"short","total":"2","available":"2","openPriceAvg":"3700",)"
       R"("liquidationPrice":"","leverage":"5"},)"
       R"({"symbol":"BTCUSDT","holdSide":"short","total":"-1","openPriceAvg":"1","leverage":"10"}]})",
       [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Classic); },
       {pos("BTCUSDT", "10", 0.5, 50000, 30000, kLong), pos("ETHUSDT", "5", 2, 3700, 0, kShort)},
       {{"GET", "/api/v2/mix/position/all-position", "productType=USDT-FUTURES&marginCoin=USDT", ""}}},

      {"bitget_usdt unified", "bitget_usdt", k, kSecret, kPass, "GET", "/api/v3/position/current-position",
       R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":{"list":[)"
       R"({"category":"USDT-FUTURES","symbol":"BTCUSDT","marginCoin":"USDT","holdMode":"hedge_mode",)"
       R"("posSide":"long","marginMode":"crossed","total":"0.5","available":"0.3","avgPrice":"50000",)"
       R"("liquidationPrice":"30000","leverage":"10"},)"
       R"({"category":"USDT-FUTURES","symbol":"ETHUSDT","holdMode":"hedge_mode","posSide":"short","total":"2",)"
       R"("available":"2","avgPrice":"3700","liquidationPrice":"5000","leverage":"5"},)"
       R"({"category":"USDT-FUTURES","symbol":"BTCUSDT","holdMode":"one_way_mode","posSide":"short","total":"0",)"
       R"("available":"0","avgPrice":"0","leverage":"10"}]}})",
       [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Unified); },
       {pos("BTCUSDT", "10", 0.5, 50000, 30000, kLong, 0.3), pos("ETHUSDT", "5", 2, 3700, 5000, kShort)},
       {{"GET", "/api/v3/position/current-position", "category=USDT-FUTURES", ""}}},

      {"blofin_usdt", "blofin_usdt", k, kSecret, kPass, "GET", "/api/v1/account/positions",
       R"({"code":"0","msg":"success","data":[)"
       R"({"positionId":"7982","instId":"BTC-USDT","instType":"SWAP","marginMode":"cross","positionSide":"net",)"
       R"("positions":"-10","availablePositions":"-10","averagePrice":"49000","liquidationPrice":"70000",)"
       R"("leverage":"3"},)"
       R"({"positionId":"7983","instId":"ETH-USDT","positionSide":"long","positions":"4","averagePrice":"3000",)"
       R"("liquidationPrice":"1500","leverage":"10"},)"
       R"({"positionId":"7984","instId":"BTC-USDT","positionSide":"net","positions":"0","averagePrice":"0",)"
       R"("leverage":"3"}]})",
       // ETH-USDT is not in the contract table: its contracts count as coins.
       [](FuturesSession& s) { set_contracts(s, {{"BTC-USDT", 0.001}}); },
       {pos("BTC-USDT", "3", 10 * 0.001, 49000, 70000, kShort), pos("ETH-USDT", "10", 4, 3000, 1500, kLong)},
       {{"GET", "/api/v1/account/positions", "", ""}}},

      {"phemex_usdt", "phemex_usdt", k, kSecret, kPass, "GET", "/g-accounts/accountPositions",
       R"({"code":0,"msg":"","data":{"account":{"userID":1,"currency":"USDT","accountBalanceRv":"100"},)"
       R"("positions":[)"
       R"({"accountID":1,"symbol":"BTCUSDT","currency":"USDT","side":"Buy","positionStatus":"Normal",)"
       R"("sizeRq":"0.5","avgEntryPriceRp":"48000","liquidationPriceRp":"30000","leverageRr":"-10",)"
       R"("posSide":"Long"},)"
       R"({"symbol":"ETHUSDT","side":"Sell","sizeRq":"-2","avgEntryPriceRp":"3000","liquidationPriceRp":"4000",)"
       R"("leverageRr":"5","posSide":"Short"},)"
       R"({"symbol":"SOLUSDT","side":"None","sizeRq":"0","avgEntryPriceRp":"0","leverageRr":"5"}]}})",
       nullptr,
       {pos("BTCUSDT", "-10", 0.5, 48000, 30000, kLong), pos("ETHUSDT", "5", 2, 3000, 4000, kShort)},
       {{"GET", "/g-accounts/accountPositions", "currency=USDT", ""}}},

      {"kraken_perp", "kraken_perp", k, kSecret, kPass, "GET", "/derivatives/api/v3/openpositions",
       R"({"result":"success","openPositions":[)"
       R"({"side":"long","symbol":"pf_xbtusd","price":47000.5,"fillTime":"2023-11-14T22:13:20.123Z","size":0.25,)"
       R"("unrealizedFunding":0.0001,"pnlCurrency":"USD"},)"
       R"({"side":"short","symbol":"pf_ethusd","price":3800,"fillTime":"2023-11-14T22:13:20.123Z","size":1},)"
       R"({"side":"long","symbol":"pf_solusd","price":1,"size":0}],"serverTime":"2023-11-14T22:13:20.123Z"})",
       nullptr,
       {pos("PF_XBTUSD", "cross", 0.25, 47000.5, 0, kLong), pos("PF_ETHUSD", "cross", 1, 3800, 0, kShort)},
       {{"GET", "/derivatives/api/v3/openpositions", "", ""}}},

      {"hyperliquid", "hyperliquid", "0xAbCdEf0123456789aBcDeF0123456789AbCdEf01", kWallet, "", "POST", "/info",
       R"({"marginSummary":{"accountValue":"1000","totalMarginUsed":"50"},"assetPositions":[)"
       R"({"type":"oneWay","position":{"coin":"BTC","szi":"0.02","entryPx":"46000.0","liquidationPx":"30000.5",)"
       R"("leverage":{"type":"cross","value":20},"positionValue":"920","returnOnEquity":"0.1"}},)"
       R"({"type":"oneWay","position":{"coin":"ETH","szi":"-0.5","entryPx":"3900","liquidationPx":null,)"
       R"("leverage":{"type":"isolated","value":5,"rawUsd":"1"}}},)"
       R"({"type":"oneWay","position":{"coin":"SOL","szi":"0.0","entryPx":"100",)"
       R"("leverage":{"type":"cross","value":3}}}],"withdrawable":"100","time":1700000000000})",
       nullptr,
       {pos("BTC", "20", 0.02, 46000, 30000.5, kLong), pos("ETH", "5", 0.5, 3900, 0, kShort)},
       {{"POST", "/info", "", R"({"type":"clearinghouseState","user":"0xabcdef0123456789abcdef0123456789abcdef01"})"}}},

      {"bitunix_usdt", "bitunix_usdt", k, kSecret, kPass, "GET", "/api/v1/futures/position/get_pending_positions",
       R"({"code":0,"msg":"Success","data":[)"
       R"({"positionId":"p-1","symbol":"BTCUSDT","qty":"0.5","entryValue":"22500","side":"BUY",)"
       R"("marginMode":"CROSS","positionMode":"HEDGE","leverage":20,"avgOpenPrice":"45000","liqPrice":"30000"},)"
       R"({"positionId":"p-2","symbol":"ETHUSDT","qty":"2","side":"SHORT","leverage":10,"avgOpenPrice":"4000",)"
       R"("liqPrice":"5000"},)"
       R"({"positionId":"p-3","symbol":"BTCUSDT","qty":"0","side":"SELL","leverage":20,"avgOpenPrice":"0"}]})",
       nullptr,
       {pos("BTCUSDT", "20", 0.5, 45000, 30000, kLong), pos("ETHUSDT", "10", 2, 4000, 5000, kShort)},
       {{"GET", "/api/v1/futures/position/get_pending_positions", "", ""}}},

      {"lighter_perp", "lighter_perp", "7", kLighterSecret, "3", "GET", "/api/v1/account",
       R"({"code":200,"total":2,"accounts":[{"code":0,"account_type":0,"index":7,"l1_address":"0x1",)"
       R"("collateral":"1000","positions":[)"
       R"({"market_id":1,"symbol":"BTC","initial_margin_fraction":"3.00","open_order_count":0,"sign":1,)"
       R"("position":"0.015","avg_entry_price":"44000.5","position_value":"660","liquidation_price":"30000"},)"
       R"({"market_id":0,"symbol":"ETH","initial_margin_fraction":"10.00","sign":-1,"position":"1.2",)"
       R"("avg_entry_price":"4100","liquidation_price":"5000"},)"
       R"({"market_id":2,"symbol":"SOL","initial_margin_fraction":"5","sign":1,"position":"0.00",)"
       R"("avg_entry_price":"0"}]},)"
       R"({"index":8,"positions":[{"symbol":"DOGE","sign":1,"position":"5","avg_entry_price":"1"}]}]})",
       [](FuturesSession& s) { set_lighter_token(s); },
       {pos("BTC", "33", 0.015, 44000.5, 30000, kLong), pos("ETH", "10", 1.2, 4100, 5000, kShort)},
       {{"GET", "/api/v1/account", "by=index&value=7", ""}}},

      {"orangex_usdt", "orangex_usdt", "ox-key", kOrangexSecret, "", "POST", "/api/v1/private/get_positions",
       R"({"jsonrpc":"2.0","id":1,"result":[)"
       R"({"instrument_name":"BTC-USDT-PERPETUAL","kind":"perpetual","direction":"buy","size":"5",)"
       R"("average_price":"43000","liquid_price":"30000","leverage":"10","mark_price":"43100"},)"
       R"({"instrument_name":"ETH-USDT-PERPETUAL","direction":"sell","size":"-1","average_price":"4200",)"
       R"("liquid_price":"5000","leverage":"5"},)"
       R"({"instrument_name":"SOL-USDT-PERPETUAL","direction":"zero","size":"0","average_price":"0",)"
       R"("leverage":"1"}],"usIn":1,"usOut":2})",
       nullptr,
       {pos("BTC-USDT-PERPETUAL", "10", 5, 43000, 30000, kLong), pos("ETH-USDT-PERPETUAL", "5", 1, 4200, 5000, kShort)},
       {{"POST", "/api/v1/public/auth", "", "", Check::path_only},
        {"POST", "/api/v1/private/get_positions", "",
         R"({"id":1,"jsonrpc":"2.0","method":"/private/get_positions",)"
         R"("params":{"currency":"PERPETUAL","kind":"perpetual"}})"}}},

      {"whitebit_usdt", "whitebit_usdt", k, kSecret, kPass, "POST", "/api/v4/collateral-account/positions/open",
       R"([{"positionId":111,"market":"BTC_PERP","openDate":1700000000.1,"modifyDate":1700000000.1,)"
       R"("amount":"0.01","basePrice":"42000","liquidationPrice":"30000","leverage":"5","pnl":"0"},)"
       R"({"positionId":112,"market":"ETH_PERP","amount":"-0.5","basePrice":"4300","liquidationPrice":null,)"
       R"("leverage":"10"},)"
       R"({"positionId":113,"market":"SOL_PERP","amount":"0","basePrice":"0","leverage":"1"}])",
       nullptr,
       {pos("BTC_PERP", "5", 0.01, 42000, 30000, kLong), pos("ETH_PERP", "10", 0.5, 4300, 0, kShort)},
       {{"POST", "/api/v4/collateral-account/positions/open", "",
         R"({"nonce":1700000000123,"request":"/api/v4/collateral-account/positions/open"})"}}},

      {"binance_coinm", "binance_coinm", k, kSecret, kPass, "GET", "/dapi/v1/positionRisk",
       R"([{"symbol":"BTCUSD_PERP","positionAmt":"-3","entryPrice":"60000","breakEvenPrice":"0",)"
       R"("markPrice":"60100","unRealizedProfit":"0","liquidationPrice":"90000","leverage":"20",)"
       R"("maxQty":"100","marginType":"cross","isolatedMargin":"0","positionSide":"BOTH","notionalValue":"0"},)"
       R"({"symbol":"ETHUSD_PERP","positionAmt":"5","entryPrice":"2500","liquidationPrice":"1000","leverage":"10",)"
       R"("positionSide":"BOTH"},)"
       R"({"symbol":"BTCUSD_PERP","positionAmt":"0","entryPrice":"0","leverage":"20","positionSide":"BOTH"}])",
       nullptr,
       {pos("BTCUSD_PERP", "20", 3 * 100.0 / 60000, 60000, 90000, kShort),
        pos("ETHUSD_PERP", "10", 5 * 10.0 / 2500, 2500, 1000, kLong)},
       {{"GET", "/dapi/v1/positionRisk", "", "", Check::signed_query}}},

      {"bitfinex_perp", "bitfinex_perp", k, kSecret, kPass, "POST", "/v2/auth/r/positions",
       R"([["tBTCF0:USTF0","ACTIVE",0.02,41000,0,0,null,null,30000,2.5,null,142355652,1700000000000,)"
       R"(1700000000000,null,0,null,0,0,{"reason":"TRADE"}],)"
       R"(["tETHF0:USTF0","ACTIVE",-0.5,4400,0,0,null,null,6000,10],)"
       R"(["tBTCUST","ACTIVE",0.1,40000,0,0,null,null,1,1]])",
       nullptr,
       {pos("tBTCF0:USTF0", "2.5", 0.02, 41000, 30000, kLong), pos("tETHF0:USTF0", "10", 0.5, 4400, 6000, kShort)},
       {{"POST", "/v2/auth/r/positions", "", "{}"}}},

      {"xt_usdt", "xt_usdt", k, kSecret, kPass, "GET", "/future/user/v1/position/list",
       R"({"returnCode":0,"msgInfo":"success","error":null,"result":[)"
       R"({"symbol":"btc_usdt","positionType":"CROSSED","positionSide":"LONG","contractType":"PERPETUAL",)"
       R"("positionSize":"5","closeOrderSize":"0","availableCloseSize":"5","entryPrice":"40000",)"
       R"("liquidationPrice":"30000","leverage":20},)"
       R"({"symbol":"btc_usdt","positionType":"CROSSED","positionSide":"SHORT","positionSize":"30",)"
       R"("entryPrice":"70000","liquidationPrice":"90000","leverage":20},)"
       R"({"symbol":"eth_usdt","positionSide":"LONG","positionSize":"0","entryPrice":"0","leverage":10}]})",
       [](FuturesSession& s) { set_contracts(s, {{"btc_usdt", 0.0001}}); },
       {pos("btc_usdt", "20", 5 * 0.0001, 40000, 30000, kLong), pos("btc_usdt", "20", 30 * 0.0001, 70000, 90000, kShort)},
       {{"GET", "/future/user/v1/position/list", "", ""}}},

      {"kucoin_usdt", "kucoin_usdt", k, kSecret, kPass, "GET", "/api/v1/positions",
       R"({"code":"200000","data":[)"
       R"({"id":"615ba79f83a3410001cde321","symbol":"XBTUSDTM","crossMode":false,"currentQty":10,)"
       R"("avgEntryPrice":"39000","liquidationPrice":"20000","realLeverage":5.5,"isOpen":true},)"
       R"({"symbol":"ETHUSDTM","currentQty":-3,"avgEntryPrice":"3000","liquidationPrice":"4000",)"
       R"("realLeverage":"3","isOpen":true},)"
       R"({"symbol":"XBTUSDTM","currentQty":0,"avgEntryPrice":0,"realLeverage":1,"isOpen":false}]})",
       // ETHUSDTM is not in the contract table: its contracts count as coins.
       [](FuturesSession& s) { set_contracts(s, {{"XBTUSDTM", 0.001}}); },
       {pos("XBTUSDTM", "5.5", 10 * 0.001, 39000, 20000, kLong), pos("ETHUSDTM", "3", 3, 3000, 4000, kShort)},
       {{"GET", "/api/v1/positions", "", ""}}},
  };
}

// The session of a fixture: its credentials, the stopped clock and the
// caches connecting would have filled.
inline SessionPtr fixture_session(const Fixture& f) {
  // Makes a new session on each call, so what a seed or a read caches for one case does not carry
  // over to the next through the session object itself.
  SessionPtr s = new_futures_session(f.id, f.key, f.secret, f.pass);
  // The caller gets the null pointer back and has to test it; going on would dereference it in the
  // lines below.
  if (!s) return s;
  // A fixed time makes the requests repeatable. The expected bodies of cdc_perp and whitebit_usdt
  // contain the literal nonce 1700000000123, which a running clock could not reproduce. If the
  // stopped time changes, those bodies must change with it.
  s->clock = [] { return kClock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  // Runs last, on a session that is known to exist and already has its stopped clock and its own
  // key stamp. The test skips the cases whose seed is nullptr.
  if (f.seed) f.seed(*s);
  return s;
}

// The payload the reader gets from the fixture's reply: what the reply
// checker hands on, the whole reply for Hyperliquid.
inline Result<json::value> fixture_payload(const Fixture& f, const FuturesSession& s) {
  // json::parse throws on malformed text instead of returning an error, and nothing here catches
  // it, so a caller that passes an altered reply for this venue must be ready for the exception.
  if (s.venue == Venue::hyperliquid) return json::parse(f.reply);
  // The family comes from the session, so f and s must belong together: pass the session that
  // fixture_session made from this same fixture. What the checker rejects comes back as the error
  // in the Result.
  return check_venue_reply(f.id, s.family, 200, f.reply);
}

// Adapts the expected records, written with connection 0, to a read made for another connection:
// with_connection(f.want, 3) gives the same positions, each marked 3. The list is taken by value,
// so the fixture's own want stays as it was and can be used again with a different number.
inline std::vector<Position> with_connection(std::vector<Position> list, std::uint32_t connection) {
  // The reference is needed: without it the loop would mark copies and return the list with its
  // old connections.
  for (Position& p : list) p.connection = connection;
  return list;
}

}  // namespace position_cases
