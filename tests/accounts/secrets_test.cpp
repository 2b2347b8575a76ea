// Known credentials go through every direct client, the account reads of
// each kind and a connect, the failing roads too, with the reply dump on;
// afterwards none of them may be found in an error text, a log line or on
// the standard streams. A value with a line break or a NUL inside is
// refused before anything is sent.
#include "client_mock.h"

#include "accounts/account_reads.h"
#include "shell/log.h"
#include "shell/time.h"
#include "trade/connect.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace client_test;
namespace json = boost::json;

// The order is fixed, since the tests pick by index: 0 and 1 go to Binance, 2 and 3 to Bybit, 4 to
// 6 to LBank (token, uid, device) and 7 to 9 to the OKX session. A new value belongs at the end,
// and it proves something only once a client is built with it.
const std::vector<std::string> kSecrets = {
    "BNKEY-5d1c0a",   "BNSECRET-93ee71", "BYKEY-0f7a22",  "BYSECRET-6b3d90", "LBTOKEN-c41e08",
    "LBUID-7a6f1d",   "LBDEVICE-2e9b55", "OKXKEY-11ab3c", "OKXSECRET-8d02f4", "OKXPASS-e7c519",
};

TEST(Secrets, NeverReachErrorsLogsOrStreamsFromTheTradingClients) {
  ClientHosts hosts({url_base(private_rest_base(Venue::okx_swap))});
  Runtime rt(2);
  loopback::ScopedEnv dump("REVIDE_DEBUG", "1");
  // One body carries the refusal fields of several venues at once (code with msg, retCode with
  // retMsg, message), so the same text serves as a refusal for each client. Where it is sent
  // without a status, the HTTP reply is a plain 200 and the refusal has to be read from the body.
  const std::string refused = R"({"code":401,"msg":"denied","retCode":10003,"retMsg":"denied","message":"denied"})";
  hosts.venue.on("GET", "/fapi/v2/account", mock::Reply{.status = 401, .body = refused});
  // The status is fine here but the body is not JSON, which drives the road where the reader's own
  // error text is built from a reply.
  hosts.venue.on("GET", "/fapi/v1/time", mock::Reply{.body = "<html>portal</html>"});
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = refused});
  hosts.venue.on("POST", "/v5/order/create", mock::Reply{.body = refused});
  hosts.venue.on("GET", "/v5/market/time", mock::Reply{.body = R"({"time":"1"})"});
  hosts.venue.on("GET", "/cfd/query/v1.0/Account", mock::Reply{.body = refused});
  hosts.venue.on("POST", "/cfd/cff/v1/SendOrderInsert", mock::Reply{.status = 502, .body = "<html>bad</html>"});
  hosts.venue.on("GET", "/api/v5/account/config", mock::Reply{.status = 401, .body = refused});

  // Capture starts before the first client is built, so that output from construction is searched
  // as well.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::string> errors;
  // The lambda is generic because the calls return Results of different value types. A call that
  // succeeds adds nothing to the list.
  auto note = [&errors](const auto& r) {
    if (!r.ok()) errors.push_back(r.error());
  };

  BinanceClientPtr binance = binance_client_for("binance_usdm", kSecrets[0], kSecrets[1]);
  note(block_on(rt, send_binance_request(binance, "GET", "/fapi/v2/account", "")));
  note(block_on(rt, fetch_binance_server_time(binance)));

  BybitClientPtr bybit = new_bybit_client("bybit_linear", kSecrets[2], kSecrets[3]);
  note(block_on(rt, fetch_bybit_linear_positions(bybit)));
  json::object order;
  order["symbol"] = "BTCUSDT";
  order["side"] = "Buy";
  note(block_on(rt, place_bybit_order(bybit, order)));
  note(block_on(rt, fetch_bybit_server_time(bybit)));

  // The three LBank values arrive the way a user would paste them, as headers of a curl command,
  // so the paste reader handles them too.
  const std::string paste = fmt::format("curl -H 'ex-token: {}' -H 'ex-uid: {}' -H 'ex-device-id: {}'", kSecrets[4],
                                        kSecrets[5], kSecrets[6]);
  LBankSessionPtr lbank = lbank_session_from_paste(paste, "", "");
  ASSERT_TRUE(lbank);
  note(block_on(rt, lbank_web_call(lbank, "GET", "/cfd/query/v1.0/Account", json::parse(R"({"productGroup":"SwapU"})"))));
  note(block_on(rt, lbank_web_call(lbank, "POST", "/cfd/cff/v1/SendOrderInsert", json::object{})));

  SessionPtr okx = new_futures_session("okx_swap", kSecrets[7], kSecrets[8], kSecrets[9]);
  // The connect hands back its text directly and not a Result, so this entry is added whatever the
  // outcome.
  errors.push_back(block_on(rt, connect_venue(okx)));

  // The account reads of every kind, each refused or unscripted.
  hosts.venue.on("GET", "/fapi/v2/balance", mock::Reply{.status = 401, .body = refused});
  hosts.venue.on("GET", "/v5/account/wallet-balance", mock::Reply{.body = refused});
  hosts.venue.on("GET", "/cfd/query/v1.0/Trade", mock::Reply{.body = refused});
  // The same client objects are used again, now behind the common account type, so one loop runs
  // every read for all four kinds.
  const AccountClient clients[] = {AccountClient(binance), AccountClient(bybit), AccountClient(lbank),
                                   AccountClient(okx)};
  for (const AccountClient& client : clients) {
    note(block_on(rt, fetch_account_open_orders(client, 1)));
    note(block_on(rt, fetch_account_positions(client, 1)));
    note(block_on(rt, fetch_account_usdt_balance(client)));
    note(block_on(rt, fetch_account_fills(client, now_ms() - 1000)));
    errors.push_back(block_on(rt, check_account_connection(client)));
  }

  // A transport failure names nothing either.
  const std::string closed = fmt::format("http://127.0.0.1:{}", loopback::closed_port());
  // This must stay behind the scripted Binance calls: from here on the Binance futures base leads
  // to a port where nobody listens, and the mock's replies can no longer reach that client.
  loopback::point({{url_base(binance_family_venue("binance_usdm")->rest_base), closed}});
  note(block_on(rt, send_binance_request(binance, "POST", "/fapi/v1/order", "symbol=BTCUSDT")));

  // Both captures end before the first check below, because gtest prints its failures to stdout
  // and they would otherwise be swallowed.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Five entries are added without asking for a failure, the connect and four connection checks.
  // Reaching 9 therefore takes at least four failed calls from note().
  EXPECT_GE(errors.size(), 9u) << "the failing steps did fail";
  // These two checks keep the search below from passing on empty text: the streams must really
  // hold the LBank reply dump and the OKX refusal.
  EXPECT_NE(err.find("LBank /cfd/query/v1.0/Account: 200 OK {"), std::string::npos) << "the dump was on:\n" << err;
  EXPECT_NE(err.find("[okx_swap] HTTP 401"), std::string::npos) << err;

  // Each text is stored with a label, so that a hit tells where the secret came out.
  std::vector<std::pair<std::string, std::string>> places = {{"stdout", out}, {"stderr", err}};
  for (const std::string& e : errors) places.emplace_back("error text", e);
  for (const std::string& line : app_log().lines()) places.emplace_back("log line", line);
  for (const auto& [where, text] : places) {
    for (const std::string& secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
  }
}

TEST(Secrets, ALineBreakOrNulInAValueIsNeverSent) {
  ClientHosts hosts;
  Runtime rt(2);
  // All three replies are scripted as successes. A request that did go out would come back ok and
  // fail the checks below.
  hosts.venue.on("GET", "/cfd/query/v1.0/Account", mock::Reply{.body = R"({"code":200})"});
  hosts.venue.on("GET", "/fapi/v2/account", mock::Reply{.body = "{}"});
  hosts.venue.on("GET", "/v5/account/wallet-balance", mock::Reply{.body = R"({"retCode":0})"});

  // A paste ends its values at a line break or a quote, but a typed value
  // is only trimmed at its ends: a break inside reaches the client's header
  // check, which refuses it before anything goes out.
  LBankSessionPtr lbank = lbank_session_from_paste("tok\nX-Injected: 1", "", "dev");
  ASSERT_TRUE(lbank);
  Result<json::value> l = block_on(rt, lbank_web_call(lbank, "GET", "/cfd/query/v1.0/Account", json::object{}));
  BinanceClientPtr binance = binance_client_for("binance_usdm", "key\r\nX-Injected: 1", "s");
  Result<std::string> b = block_on(rt, send_binance_request(binance, "GET", "/fapi/v2/account", ""));
  // The length 8 is needed: "key", the NUL and "tail" make 3 + 1 + 4 characters, while a string
  // built from the bare literal would stop at the NUL and hold a valid "key".
  BybitClientPtr bybit = new_bybit_client("bybit_linear", std::string("key\0tail", 8), "s");
  Result<json::value> y = block_on(rt, send_bybit_request(bybit, "/v5/account/wallet-balance", "", false));

  ASSERT_FALSE(l.ok());
  // The message names the header but not its value, so a refused credential does not end up in the
  // error text.
  EXPECT_EQ(l.error(), "invalid HTTP header value for \"ex-token\"");
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "invalid HTTP header value for \"X-MBX-APIKEY\"");
  ASSERT_FALSE(y.ok());
  EXPECT_EQ(y.error(), "invalid HTTP header value for \"X-BAPI-API-KEY\"");
  // One check at the end covers all three clients, since they share the mock.
  EXPECT_TRUE(hosts.venue.requests().empty());
}

}  // namespace
