// Every instrument reader against damaged replies: each node of a realistic
// reply swapped for values of other types, members and elements left out,
// lists cut short, texts cut, and the serialized reply with single bytes
// changed or cut off. Nothing may crash (run under the sanitizers), and every
// record that comes out keeps the record's promises.
#include "venues/instrument.h"
#include "venues/instruments/bitfinex.h"
#include "venues/instruments/bitget.h"
#include "venues/instruments/coinw_bitunix.h"
#include "venues/instruments/gate_blofin.h"
#include "venues/instruments/htx_cdc.h"
#include "venues/instruments/hyperliquid.h"
#include "venues/instruments/kraken_whitebit_grvt.h"
#include "venues/instruments/kucoin_bingx.h"
#include "venues/instruments/lbank_orangex_apex.h"
#include "venues/instruments/lighter_edgex.h"
#include "venues/instruments/mexc_ourbit.h"
#include "venues/instruments/okx.h"
#include "venues/instruments/phemex.h"
#include "venues/instruments/weex_bithumb.h"
#include "venues/instruments/xt_upbit.h"

#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using instrument_cases::expect_sound;
using instrument_cases::for_each_mutation;

using Reader = std::function<std::vector<Instrument>(const json::value&)>;

// One reader and a reply shaped like the venue's, trimmed, with at least one
// entry that passes the venue's filter.
struct Target {
  const char* name;
  Reader read;
  const char* reply;
};

template <class F>
Reader family(F f, Venue v) {
  return [f, v](const json::value& reply) { return f(v, reply); };
}

const char* const kPhemex =
    R"({"code":0,"msg":"","data":{"currencies":[{"currency":"FZQ","valueScale":8,"name":"Fuzz"},)"
    R"({"currency":"USDT","valueScale":8}],"products":[{"symbol":"sFZQUSDT","type":"Spot","status":"Listed",)"
    R"("quoteCurrency":"USDT","baseCurrency":"FZQ","baseTickSize":"0.000001 FZQ","baseTickSizeEv":100,)"
    R"("quoteTickSize":"0.01 USDT"}],"perpProductsV2":[{"symbol":"FZQUSDT","status":"Listed",)"
    R"("settleCurrency":"USDT","baseCurrency":"FZQ","tickSize":"0.1","qtyStepSize":"0.001","maxLeverage":100}]}})";

const char* const kBitfinexPairs =
    R"([[["BTCUSD",[null,null,null,"0.00004","2000.0",null,null,null,0.1]],)"
    R"(["AAVE:USD",[null,null,null,"0.02","5000"]],)"
    R"(["BTCF0:USTF0",[null,null,null,"0.0001","100",null,null,null,0.01,0.005]]]])";
const char* const kBitfinexPerpPairs =
    R"([[["BTCF0:USTF0",[null,null,null,"0.0001","100",null,null,null,0.01,0.005]],)"
    R"(["ETHF0:USTF0",[null,null,null,"0.001","100",null,null,null,0.3]]]])";
const char* const kBitfinexTickers =
    R"([["tBTCUSD",1,2,3,4,5,6,97000.5,8,9,10],["tAAVE:USD",1,2,3,4,5,6,"120.5"],)"
    R"(["tBTCF0:USTF0",1,2,3,4,5,6,97000,8],["tETHF0:USTF0",1,2,3,4,5,6,3000]])";

json::value parsed(const char* text) { return json::parse(text); }

std::vector<Target> targets() {
  return {
      {"okx_swap", family(read_okx_instruments, Venue::okx_swap),
       R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","state":"live","settleCcy":"USDT",)"
       R"("ctType":"linear","ctVal":"0.01","lotSz":"1","minSz":"1","tickSz":"0.1","lever":"100"},)"
       R"({"instId":"BTC-USD-SWAP","state":"live","settleCcy":"BTC","ctType":"inverse","ctVal":"100"}]})"},
      {"okx_spot", family(read_okx_instruments, Venue::okx_spot),
       R"({"code":"0","data":[{"instId":"BTC-USDT","state":"live","quoteCcy":"USDT","lotSz":"0.00000001",)"
       R"("minSz":"0.00001","tickSz":"0.1","lever":"10"}]})"},
      {"hyperliquid", family(read_hyperliquid_instruments, Venue::hyperliquid),
       R"([{"universe":[{"szDecimals":5,"name":"BTC","maxLeverage":40},{"szDecimals":2,"name":"OLD","isDelisted":true},)"
       R"({"szDecimals":0,"name":"kPEPE","maxLeverage":"10"}]},[{"markPx":"65000.5","midPx":"65000.6"},)"
       R"({"markPx":"1"},{"markPx":0.0123}]])"},
      {"hl_spot", family(read_hyperliquid_instruments, Venue::hl_spot),
       R"([{"universe":[{"tokens":[150,0],"name":"@107","index":107},{"tokens":[1,0],"name":"PURR/USDC","index":0}],)"
       R"("tokens":[{"name":"USDC","szDecimals":8,"index":0},{"name":"PURR","szDecimals":0,"index":1},)"
       R"({"name":"HYPE","szDecimals":2,"index":150}]},[{"coin":"PURR/USDC","midPx":"0.2","markPx":"0.19"},)"
       R"({"coin":"@107","midPx":null,"markPx":"38.5"}]])"},
      {"lighter_perp", family(read_lighter_edgex_instruments, Venue::lighter_perp),
       R"({"code":200,"order_books":[{"symbol":"BTC","market_id":1,"market_type":"perp","status":"active",)"
       R"("supported_price_decimals":1,"supported_size_decimals":5,"min_base_amount":"0.00020"}]})"},
      {"edgex_perp", family(read_lighter_edgex_instruments, Venue::edgex_perp),
       R"({"code":"SUCCESS","data":{"contractList":[{"contractName":"BTCUSDC","enableTrade":true,"enableDisplay":true,)"
       R"("tickSize":"0.1","stepSize":"0.001","minOrderSize":"0.001","displayMaxLeverage":"100"}]}})"},
      {"bitget_usdt", family(read_bitget_instruments, Venue::bitget_usdt),
       R"({"code":"00000","data":[{"symbol":"BTCUSDT","baseCoin":"BTC","symbolStatus":"normal","pricePlace":"1",)"
       R"("priceEndStep":"5","volumePlace":"3","sizeMultiplier":"0.01","minTradeNum":"0.01","maxLever":"125"}]})"},
      {"bitget_spot", family(read_bitget_instruments, Venue::bitget_spot),
       R"({"code":"00000","data":[{"symbol":"FZQUSDT","baseCoin":"FZQ","quoteCoin":"USDT","status":"online",)"
       R"("isReality":"yes","pricePrecision":4,"quantityPrecision":"2","minOrderQty":"0.5","minTradeAmount":"1"}]})"},
      {"gate_usdt", family(read_gate_blofin_instruments, Venue::gate_usdt),
       R"([{"name":"BTC_USDT","quanto_multiplier":"0.0001","order_price_round":"0.1","order_size_min":1,)"
       R"("leverage_max":"125","in_delisting":false}])"},
      {"gate_spot", family(read_gate_blofin_instruments, Venue::gate_spot),
       R"([{"id":"BTC_USDT","base":"BTC","quote":"USDT","trade_status":"tradable","precision":1,)"
       R"("amount_precision":6,"min_base_amount":"0.00001"}])"},
      {"blofin_usdt", family(read_gate_blofin_instruments, Venue::blofin_usdt),
       R"({"code":"0","data":[{"instId":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT","contractValue":"0.001",)"
       R"("lotSize":"1","minSize":"1","tickSize":"0.1","maxLeverage":"150","state":"live"}]})"},
      {"mexc_usdt", family(read_mexc_ourbit_instruments, Venue::mexc_usdt),
       R"({"success":true,"code":0,"data":[{"symbol":"BTC_USDT","baseCoin":"BTC","quoteCoin":"USDT",)"
       R"("contractSize":0.0001,"priceUnit":0.1,"volUnit":1,"minVol":1,"maxLeverage":500,"state":0}]})"},
      {"ourbit_usdt", family(read_mexc_ourbit_instruments, Venue::ourbit_usdt),
       R"({"success":true,"code":0,"data":[{"symbol":"ETH_USDT","baseCoin":"ETH","quoteCoin":"USDT",)"
       R"("contractSize":0.01,"priceUnit":0.01,"volUnit":1,"minVol":1,"maxLeverage":200,"state":"0"}]})"},
      {"mexc_spot", family(read_mexc_ourbit_instruments, Venue::mexc_spot),
       R"({"timezone":"CST","symbols":[{"symbol":"BTCUSDT","baseAsset":"BTC","quoteAsset":"USDT","status":"1",)"
       R"("isSpotTradingAllowed":true,"quotePrecision":2,"baseSizePrecision":"0.000001"}]})"},
      {"ourbit_spot", family(read_mexc_ourbit_instruments, Venue::ourbit_spot),
       R"({"symbols":[{"symbol":"BTCUSDT","baseAsset":"BTC","quoteAsset":"USDT","status":"ENABLED",)"
       R"("quotePrecision":2,"baseAssetPrecision":6}]})"},
      {"weex_spot", family(read_weex_bithumb_instruments, Venue::weex_spot),
       R"({"symbols":[{"symbol":"BTCUSDT","baseAsset":"BTC","quoteAsset":"USDT","status":"TRADING","enableTrade":true,)"
       R"("tickSize":"0.01","stepSize":"0.000001","minTradeAmount":"0.00001"}]})"},
      {"weex_usdt", family(read_weex_bithumb_instruments, Venue::weex_usdt),
       R"({"symbols":[{"symbol":"cmt_btcusdt","baseAsset":"BTC","quoteAsset":"USDT","contractType":"PERPETUAL",)"
       R"("pricePrecision":1,"quantityPrecision":4,"minOrderSize":"0.0001","maxLeverage":"400"}]})"},
      {"bithumb_krw", family(read_weex_bithumb_instruments, Venue::bithumb_krw),
       R"({"status":"0000","data":{"BTC":{"opening_price":"95000000","closing_price":"95500000","units_traded":"1"},)"
       R"("ETH":{"closing_price":"4500000"},"date":"1717000000000"}})"},
      {"kucoin_usdt", family(read_kucoin_bingx_instruments, Venue::kucoin_usdt),
       R"({"code":"200000","data":[{"symbol":"XBTUSDTM","baseCurrency":"XBT","quoteCurrency":"USDT","status":"Open",)"
       R"("multiplier":0.001,"lotSize":1,"tickSize":0.1,"maxLeverage":125}]})"},
      {"kucoin_spot", family(read_kucoin_bingx_instruments, Venue::kucoin_spot),
       R"({"code":"200000","data":[{"symbol":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT","enableTrading":true,)"
       R"("priceIncrement":"0.1","baseIncrement":"0.00000001","baseMinSize":"0.00001"}]})"},
      {"bingx_swap", family(read_kucoin_bingx_instruments, Venue::bingx_swap),
       R"({"code":0,"data":[{"symbol":"BTC-USDT","status":1,"pricePrecision":1,"quantityPrecision":4,)"
       R"("tradeMinQuantity":0.0001}]})"},
      {"bingx_spot", family(read_kucoin_bingx_instruments, Venue::bingx_spot),
       R"({"code":0,"data":{"symbols":[{"symbol":"BTC-USDT","status":1,"tickSize":0.01,"stepSize":0.000001,)"
       R"("minQty":0.00001}]}})"},
      {"xt_usdt", family(read_xt_upbit_instruments, Venue::xt_usdt),
       R"({"returnCode":0,"result":[{"symbol":"btc_usdt","baseCoin":"btc","quoteCoin":"usdt","tradeSwitch":true,)"
       R"("contractType":"PERPETUAL","contractSize":"0.0001","pricePrecision":1}]})"},
      {"xt_spot", family(read_xt_upbit_instruments, Venue::xt_spot),
       R"({"rc":0,"result":{"symbols":[{"symbol":"btc_usdt","baseCurrency":"btc","quoteCurrency":"usdt",)"
       R"("tradingEnabled":true,"pricePrecision":2,"quantityPrecision":6}]}})"},
      {"upbit_krw tickers", family(read_xt_upbit_instruments, Venue::upbit_krw),
       R"([{"market":"KRW-BTC","trade_price":95000000.0,"change":"RISE"},{"market":"KRW-ETH","trade_price":4500000}])"},
      {"upbit_krw market list",
       [](const json::value& reply) {
         // The ticker query goes into a URL: it may only hold ids and commas.
         std::string markets = upbit_ticker_markets(reply);
         for (char c : markets)
           EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ',')
               << markets;
         return read_xt_upbit_instruments(Venue::upbit_krw, json::parse(R"([{"market":"KRW-BTC","trade_price":1}])"));
       },
       R"([{"market":"KRW-BTC","korean_name":"b"},{"market":"BTC-ETH"},{"market":"KRW-ETH"}])"},
      {"phemex_usdt", family(read_phemex_instruments, Venue::phemex_usdt), kPhemex},
      {"phemex_spot", family(read_phemex_instruments, Venue::phemex_spot), kPhemex},
      {"coinw_usdt", family(read_coinw_bitunix_instruments, Venue::coinw_usdt),
       R"({"code":0,"data":[{"base":"btc","quote":"usdt","status":"online","pricePrecision":1,"oneLotSize":0.001,)"
       R"("minSize":1,"maxLeverage":200}]})"},
      {"coinw_spot", family(read_coinw_bitunix_instruments, Venue::coinw_spot),
       R"({"code":"200","data":[{"currencyPair":"BTC_USDT","currencyBase":"BTC","currencyQuote":"USDT","state":1,)"
       R"("pricePrecision":2,"countPrecision":6,"minBuyCount":"0.0001"}]})"},
      {"bitunix_spot", family(read_coinw_bitunix_instruments, Venue::bitunix_spot),
       R"({"code":"0","data":[{"symbol":"BTCUSDT","base":"BTC","quote":"USDT","isOpen":1,"quotePrecision":2,)"
       R"("basePrecision":6,"minVolume":"0.0001"}]})"},
      {"bitunix_usdt", family(read_coinw_bitunix_instruments, Venue::bitunix_usdt),
       R"({"code":0,"data":[{"symbol":"BTCUSDT","base":"BTC","quote":"USDT","symbolStatus":"OPEN","quotePrecision":1,)"
       R"("basePrecision":4,"minTradeVolume":"0.0001","maxLeverage":125}]})"},
      {"bitfinex_spot pairs",
       [](const json::value& pairs) {
         return read_bitfinex_instruments(Venue::bitfinex_spot, pairs, parsed(kBitfinexTickers));
       },
       kBitfinexPairs},
      {"bitfinex_perp pairs",
       [](const json::value& pairs) {
         return read_bitfinex_instruments(Venue::bitfinex_perp, pairs, parsed(kBitfinexTickers));
       },
       kBitfinexPerpPairs},
      {"bitfinex_perp tickers",
       [](const json::value& tickers) {
         return read_bitfinex_instruments(Venue::bitfinex_perp, parsed(kBitfinexPerpPairs), tickers);
       },
       kBitfinexTickers},
      {"kraken_spot", family(read_kraken_whitebit_grvt_instruments, Venue::kraken_spot),
       R"({"error":[],"result":{"XXBTZUSD":{"altname":"XBTUSD","wsname":"XBT/USD","status":"online",)"
       R"("tick_size":"0.1","lot_decimals":8,"ordermin":"0.0001"},"XDGUSDT":{"wsname":"XDG/USDT",)"
       R"("status":"online","tick_size":"0.0000001","lot_decimals":2,"ordermin":"10"}}})"},
      {"kraken_perp", family(read_kraken_whitebit_grvt_instruments, Venue::kraken_perp),
       R"({"result":"success","instruments":[{"symbol":"PF_XBTUSD","tradeable":true,"tickSize":0.5,)"
       R"("contractValueTradePrecision":4},{"symbol":"PI_XBTUSD","tradeable":true}]})"},
      {"whitebit_spot", family(read_kraken_whitebit_grvt_instruments, Venue::whitebit_spot),
       R"([{"name":"BTC_USDT","stock":"BTC","money":"USDT","type":"spot","tradesEnabled":true,"tickSize":"0.01",)"
       R"("stepSize":"0.000001","minAmount":"0.0001"}])"},
      {"whitebit_usdt", family(read_kraken_whitebit_grvt_instruments, Venue::whitebit_usdt),
       R"([{"name":"BTC_PERP","stock":"BTC","money":"USDT","type":"futures","tradesEnabled":true,"tickSize":"0.1",)"
       R"("stepSize":"0.0001","minAmount":"0.0001"}])"},
      {"grvt_perp", family(read_kraken_whitebit_grvt_instruments, Venue::grvt_perp),
       R"({"result":[{"instrument":"BTC_USDT_Perp","base":"BTC","quote":"USDT","kind":"PERPETUAL",)"
       R"("tick_size":"0.1","min_size":"0.001"}]})"},
      {"htx_linear", family(read_htx_cdc_instruments, Venue::htx_linear),
       R"({"status":"ok","data":[{"symbol":"BTC","contract_code":"BTC-USDT","contract_size":0.001,)"
       R"("price_tick":0.1,"contract_status":1}]})"},
      {"htx_spot", family(read_htx_cdc_instruments, Venue::htx_spot),
       R"({"status":"ok","data":[{"sc":"btcusdt","bc":"btc","qc":"usdt","state":"online","tpp":2,"tap":6}]})"},
      {"cdc_perp", family(read_htx_cdc_instruments, Venue::cdc_perp),
       R"({"id":1,"code":0,"result":{"data":[{"symbol":"BTCUSD-PERP","inst_type":"PERPETUAL_SWAP","base_ccy":"BTC",)"
       R"("quote_ccy":"USD","tradable":true,"price_tick_size":"0.1","qty_tick_size":"0.0001","max_leverage":"100"}]}})"},
      {"cdc_spot", family(read_htx_cdc_instruments, Venue::cdc_spot),
       R"({"id":1,"code":0,"result":{"data":[{"symbol":"BTC_USDT","inst_type":"CCY_PAIR","base_ccy":"BTC",)"
       R"("quote_ccy":"USDT","tradable":true,"price_tick_size":"0.01","qty_tick_size":"0.00001","max_leverage":"10"}]}})"},
      {"lbank_usdt", family(read_lbank_orangex_apex_instruments, Venue::lbank_usdt),
       R"({"data":[{"symbol":"BTCUSDT","baseCurrency":"BTC","clearCurrency":"USDT","needSuspend":0,"priceTick":"0.1",)"
       R"("volumeTick":"0.0001","minOrderVolume":"0.0001","volumeMultiple":"1","maxLeverage":"100"}]})"},
      {"lbank_spot", family(read_lbank_orangex_apex_instruments, Venue::lbank_spot),
       R"({"result":"true","data":[{"symbol":"btc_usdt","priceAccuracy":"2","quantityAccuracy":"4","minTranQua":"0.0001"}]})"},
      {"orangex_usdt", family(read_lbank_orangex_apex_instruments, Venue::orangex_usdt),
       R"({"result":[{"instrument_name":"BTC-USDT-PERPETUAL","kind":"perpetual","is_active":true,"tick_size":"0.1",)"
       R"("min_trade_amount":"0.001","min_qty":"0.001","leverage":"100"}]})"},
      {"apex_usdt", family(read_lbank_orangex_apex_instruments, Venue::apex_usdt),
       R"({"data":{"contractConfig":{"perpetualContract":[{"crossSymbolName":"BTCUSDT","baseTokenId":"BTC",)"
       R"("enableTrade":true,"tickSize":"0.1","stepSize":"0.001","minOrderSize":"0.001","displayMaxLeverage":"100"}]}}})"},
  };
}

TEST(InstrumentReadersFuzz, FixturesReachTheMapping) {
  // A fixture whose entries all fail the filter would test nothing below.
  for (const Target& t : targets()) {
    SCOPED_TRACE(t.name);
    EXPECT_FALSE(t.read(json::parse(t.reply)).empty());
  }
}

TEST(InstrumentReadersFuzz, DamagedNodesNeverCrash) {
  for (const Target& t : targets()) {
    SCOPED_TRACE(t.name);
    std::size_t runs = 0;
    for_each_mutation(json::parse(t.reply), [&](const json::value& damaged) {
      ++runs;
      expect_sound(t.read(damaged), t.name);
    });
    EXPECT_GT(runs, 20u);
  }
}

TEST(InstrumentReadersFuzz, DamagedBytesNeverCrash) {
  // Bytes changed or the text cut: whatever still parses goes to the reader.
  const unsigned char swaps[] = {'0', '9', '-', '.', '"', 'e', ',', ']', '}', '[', '{', ' ', 0x00, 0xFF};
  for (const Target& t : targets()) {
    SCOPED_TRACE(t.name);
    const std::string text = t.reply;
    std::size_t parsed_ok = 0;
    auto feed = [&](const std::string& s) {
      boost::system::error_code ec;
      json::value v = json::parse(s, ec);
      if (ec) return;
      ++parsed_ok;
      expect_sound(t.read(v), t.name);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      feed(text.substr(0, i));
      for (unsigned char c : swaps) {
        if (static_cast<unsigned char>(text[i]) == c) continue;
        std::string s = text;
        s[i] = static_cast<char>(c);
        feed(s);
      }
      std::string dropped = text;
      dropped.erase(i, 1);
      feed(dropped);
    }
    EXPECT_GT(parsed_ok, 10u);
  }
}

TEST(InstrumentReadersFuzz, ForeignShapesGiveNothingOrSoundRecords) {
  const char* shapes[] = {"null", "true", "0", "\"data\"", "[]", "{}", "[[]]", "[null,null]", "[[[]]]",
                          R"({"data":null})", R"({"data":{}})", R"({"data":[null,1,"x",[]]})",
                          R"({"data":{"list":[{}]}})", R"({"result":[{}]})", R"({"result":{"data":[{}]}})",
                          R"({"symbols":[{}]})", R"([{"universe":[{}]},[{}]])", R"([[["",[]]]])"};
  for (const Target& t : targets()) {
    SCOPED_TRACE(t.name);
    for (const char* shape : shapes) expect_sound(t.read(json::parse(shape)), std::string(t.name) + " " + shape);
  }
}

}  // namespace
