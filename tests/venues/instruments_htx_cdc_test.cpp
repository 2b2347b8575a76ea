#include "venues/instruments/htx_cdc.h"

#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using ::testing::ElementsAre;

struct Case {
  const char* name;
  std::string entry;  // one element of the list
  std::vector<std::string> want;
};

std::string htx(const std::string& entry) {
  return R"({"status":"ok","data":[)" + entry + R"(],"ts":1700000000000})";
}

std::string cdc(const std::string& entry) {
  return R"({"id":1,"method":"public/get-instruments","code":0,"result":{"data":[)" + entry + "]}}";
}

TEST(HtxCdcInstruments, HtxLinearOneContractIsStepAndMinimum) {
  auto contract = [](const std::string& status) {
    return R"({"symbol":"BTC","contract_code":"BTC-USDT","contract_size":0.001,"price_tick":0.1,)"
           R"("delivery_date":"","create_date":"20201021","contract_status":)" +
           status + R"(,"support_margin_mode":"all","business_type":"swap","pair":"BTC-USDT"})";
  };
  const Case cases[] = {
      {"listed", contract("1"), {"BTC-USDT|BTC|0.1|0.001|0.001|0.001|100"}},
      {"status as text 1", contract(R"("1")"), {"BTC-USDT|BTC|0.1|0.001|0.001|0.001|100"}},
      {"status 0", contract("0"), {}},
      {"status 5", contract("5"), {}},
      {"status text that is no number", contract(R"("listed")"), {}},
      {"status true", contract("true"), {}},
      {"status missing", R"({"symbol":"BTC","contract_code":"BTC-USDT"})", {}},
      {"no size: kept at 0", R"({"symbol":"ETH","contract_code":"ETH-USDT","contract_status":1,"price_tick":"0.01"})",
       {"ETH-USDT|ETH|0.01|0|0|0|100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(read_htx_cdc_instruments(Venue::htx_linear, json::parse(htx(c.entry)))), c.want);
  }
}

TEST(HtxCdcInstruments, HtxSpotDecimalCounts) {
  const Case cases[] = {
      {"online usdt",
       R"({"tags":"","state":"online","sc":"btcusdt","bcdn":"BTC","qcdn":"USDT","tpp":2,"tap":4,"fp":8,
           "bc":"btc","qc":"usdt","te":true,"dn":"BTC/USDT"})",
       {"btcusdt|btc|0.01|0.0001|0.0001|1|1"}},
      {"counts as texts", R"({"state":"online","sc":"ethusdt","bc":"eth","qc":"usdt","tpp":"2","tap":"4"})",
       {"ethusdt|eth|0.01|0.0001|0.0001|1|1"}},
      {"counts missing", R"({"state":"online","sc":"xusdt","bc":"x","qc":"usdt"})", {"xusdt|x|1|1|1|1|1"}},
      {"upper-case quote", R"({"state":"online","sc":"btcusdt","bc":"btc","qc":"USDT","tpp":2})", {}},
      {"offline", R"({"state":"offline","sc":"btcusdt","bc":"btc","qc":"usdt"})", {}},
      {"pre-online", R"({"state":"pre-online","sc":"btcusdt","bc":"btc","qc":"usdt"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(read_htx_cdc_instruments(Venue::htx_spot, json::parse(htx(c.entry)))), c.want);
  }
}

TEST(HtxCdcInstruments, CryptoComIdsShareOneListByType) {
  const std::string reply = cdc(R"(
    {"symbol":"BTCUSD-PERP","inst_type":"PERPETUAL_SWAP","display_name":"BTCUSD Perpetual","base_ccy":"BTC",
     "quote_ccy":"USD","quote_decimals":1,"quantity_decimals":4,"price_tick_size":"0.1","qty_tick_size":"0.0001",
     "max_leverage":"100","tradable":true,"expiry_timestamp_ms":0,"underlying_symbol":"BTCUSD-INDEX"},
    {"symbol":"BTC_USDT","inst_type":"CCY_PAIR","base_ccy":"BTC","quote_ccy":"USDT","price_tick_size":"0.01",
     "qty_tick_size":"0.00001","max_leverage":"50","tradable":true},
    {"symbol":"ETH_USD","inst_type":"CCY_PAIR","base_ccy":"ETH","quote_ccy":"USD","price_tick_size":0.01,
     "qty_tick_size":0.0001,"max_leverage":0.5,"tradable":true},
    {"symbol":"SOL_USDT","inst_type":"CCY_PAIR","base_ccy":"SOL","quote_ccy":"USDT","max_leverage":"n/a","tradable":true},
    {"symbol":"XRP_USDT","inst_type":"CCY_PAIR","base_ccy":"XRP","quote_ccy":"USDT","tradable":true},
    {"symbol":"BTC_EUR","inst_type":"CCY_PAIR","base_ccy":"BTC","quote_ccy":"EUR","tradable":true},
    {"symbol":"BTC_USDC","inst_type":"CCY_PAIR","base_ccy":"BTC","quote_ccy":"USDC","tradable":true},
    {"symbol":"ADA_USDT","inst_type":"CCY_PAIR","base_ccy":"ADA","quote_ccy":"usdt","tradable":true},
    {"symbol":"DOT_USDT","inst_type":"CCY_PAIR","base_ccy":"DOT","quote_ccy":"USDT","tradable":false},
    {"symbol":"LTC_USDT","inst_type":"CCY_PAIR","base_ccy":"LTC","quote_ccy":"USDT","tradable":"true"},
    {"symbol":"BNB_USDT","inst_type":"CCY_PAIR","base_ccy":"BNB","quote_ccy":"USDT"},
    {"symbol":"BTCUSD-241227","inst_type":"FUTURE","base_ccy":"BTC","quote_ccy":"USD","tradable":true},
    {"symbol":"ETHUSD-PERP","inst_type":"perpetual_swap","base_ccy":"ETH","quote_ccy":"USD","tradable":true},
    {"symbol":"SUIUSDT-PERP","inst_type":"PERPETUAL_SWAP","base_ccy":"SUI","quote_ccy":"USDT","max_leverage":"75.5",
     "tradable":true},
    "BTCUSD-PERP")");
  EXPECT_EQ(describe(read_htx_cdc_instruments(Venue::cdc_perp, json::parse(reply))),
            (std::vector<std::string>{"BTCUSD-PERP|BTC|0.1|0.0001|0.0001|1|100",
                                      "SUIUSDT-PERP|SUI|0|0|0|1|75"}));
  EXPECT_EQ(describe(read_htx_cdc_instruments(Venue::cdc_spot, json::parse(reply))),
            (std::vector<std::string>{"BTC_USDT|BTC|0.01|0.00001|1e-05|1|50", "ETH_USD|ETH|0.01|0.0001|0.0001|1|1",
                                      "SOL_USDT|SOL|0|0|0|1|1", "XRP_USDT|XRP|0|0|0|1|1"}));
}

TEST(HtxCdcInstruments, WrongShapesGiveNoRecords) {
  const Venue all[] = {Venue::htx_linear, Venue::htx_spot, Venue::cdc_perp, Venue::cdc_spot};
  const std::string entry = R"({"contract_status":1,"state":"online","qc":"usdt","inst_type":"CCY_PAIR",)"
                            R"("quote_ccy":"USD","tradable":true})";
  const std::string replies[] = {
      R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid","data":null})",
      R"({"status":"ok","data":[]})",
      R"({"data":)" + entry + "}",
      R"({"result":)" + entry + "}",
      R"({"result":{"data":)" + entry + "}}",
      R"({"result":[)" + entry + "]}",
      "[" + entry + "]",
      R"({"code":10004,"message":"BAD_REQUEST"})",
  };
  for (Venue v : all) {
    for (const std::string& reply : replies) {
      SCOPED_TRACE(std::string(venue_id(v)) + " " + reply);
      EXPECT_TRUE(read_htx_cdc_instruments(v, json::parse(reply)).empty());
    }
  }
}

TEST(HtxCdcInstruments, LoaderSendsOneGetPerId) {
  struct LoaderCase {
    Venue venue;
    const char* base;
    const char* path;
    const char* target;
    std::string reply;
    const char* want;
  };
  const std::string cdc_list = cdc(
      R"({"symbol":"BTCUSD-PERP","inst_type":"PERPETUAL_SWAP","base_ccy":"BTC","quote_ccy":"USD","tradable":true},
         {"symbol":"BTC_USDT","inst_type":"CCY_PAIR","base_ccy":"BTC","quote_ccy":"USDT","tradable":true})");
  const LoaderCase cases[] = {
      {Venue::htx_linear, "https://api.hbdm.com", "/linear-swap-api/v1/swap_contract_info",
       "/linear-swap-api/v1/swap_contract_info?business_type=swap",
       htx(R"({"symbol":"BTC","contract_code":"BTC-USDT","contract_size":0.001,"price_tick":0.1,"contract_status":1})"),
       "BTC-USDT|BTC|0.1|0.001|0.001|0.001|100"},
      {Venue::htx_spot, "https://api.huobi.pro", "/v2/settings/common/symbols", "/v2/settings/common/symbols",
       htx(R"({"state":"online","sc":"btcusdt","bc":"btc","qc":"usdt","tpp":2,"tap":6})"),
       "btcusdt|btc|0.01|0.000001|1e-06|1|1"},
      {Venue::cdc_perp, "https://api.crypto.com", "/exchange/v1/public/get-instruments",
       "/exchange/v1/public/get-instruments", cdc_list, "BTCUSD-PERP|BTC|0|0|0|1|1"},
      {Venue::cdc_spot, "https://api.crypto.com", "/exchange/v1/public/get-instruments",
       "/exchange/v1/public/get-instruments", cdc_list, "BTC_USDT|BTC|0|0|0|1|1"},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({c.base});
    hosts.venue.on("GET", c.path, mock::Reply{.body = c.reply});
    Result<std::vector<Instrument>> got = instrument_test::run_loader(load_htx_cdc_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_THAT(describe(got.value()), ElementsAre(c.want));
    EXPECT_THAT(hosts.seen(), ElementsAre(std::string("GET ") + c.target));
  }
}

}  // namespace
