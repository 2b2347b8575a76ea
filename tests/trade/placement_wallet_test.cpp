// The wallet-signed order builders: every order case of the vector files
// (tests/trade/*.json, read through VANTREL_SOURCE) through the builders, the
// ones whose inputs a placement can stand at through the whole flow against
// the mock, and the market paths the position close takes.
#include "shell/codec.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "trade/sign/edgex/edgex_sign.h"
#include "trade/sign/hl/hl_sign.h"
#include "trade/sign/lighter/ecgfp5.h"
#include "trade/lighter_verify.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/placement_support.h"
#include "trade/sign/grvt_sign.h"
#include "trade/wallet_vectors.h"
#include "trade/wire_record.h"
#include "trade/sign/zklink/zklink_sign.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace placement_test;
using testing::HasSubstr;
using wallet_vectors::cases_of;
using wallet_vectors::text;
using wallet_vectors::vector_file;

// The vector files may give an integer as a JSON string or as a JSON number, and both read here.
// Text that does not start as a number throws from std::stoll, which ends the test.
std::int64_t int_of(const json::value& v) {
  return v.is_string() ? std::stoll(std::string(v.as_string())) : v.to_number<std::int64_t>();
}
// The unsigned twin of int_of, for values that can go past 2^63 - 1. Account and asset ids, nonces
// and hash elements are read through it.
std::uint64_t uint_of(const json::value& v) {
  return v.is_string() ? std::stoull(std::string(v.as_string())) : v.to_number<std::uint64_t>();
}

// The decimals after the point of a decimal text.
std::int64_t decimals_of(std::string_view t) {
  // "0.010" has 5 characters and its point at index 1, so 5 - 1 - 1 = 3 decimals. Trailing zeros
  // count, which lets a size double be written back as the same text later.
  const std::size_t dot = t.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<std::int64_t>(t.size() - dot - 1);
}

// An integer count of 10^-9 as its decimal text: 43567500000000 -> "43567.500000000".
std::string nano_text(const std::string& n) {
  // Padding to at least ten digits leaves one digit in front of the point after nine are cut off:
  // "5" becomes "0000000005" and then "0.000000005". Without it a short count would make the
  // substr length wrap.
  const std::string padded = std::string(n.size() < 10 ? 10 - n.size() : 0, '0') + n;
  return padded.substr(0, padded.size() - 9) + "." + padded.substr(padded.size() - 9);
}

// Finds the newest request to a path. The result points into keep, which the caller owns, so it is
// good only while keep lives unchanged. It is null when no request had that path.
const mock::Request* last_to(const OrderHosts& hosts, std::string_view path, std::vector<mock::Request>& keep) {
  keep = hosts.venue.requests();
  // Walks backwards because the vector loops reuse one mock, whose log still holds the requests of
  // earlier cases.
  for (auto it = keep.rbegin(); it != keep.rend(); ++it)
    if (it->path == path) return &*it;
  return nullptr;
}

// ---------------------------------------------------------------------------
// GRVT

// An order the GRVT builder makes: one leg, never post-only (the placement
// sends none), good till time for a limit and immediate-or-cancel for a
// market order. A case of any other input is not the builder's to check.
bool builder_makes_grvt_order(const json::object& c) {
  // The kind is tested first because the at() calls below throw when a member is absent, and a
  // case of another kind need not hold an order.
  if (text(c, "kind") != "order") return false;
  const json::object& order = c.at("input").at("order").as_object();
  // postOnly may be left out of a case. A missing member and one that is not a bool both count as
  // not post-only.
  const json::value* post_only = order.if_contains("postOnly");
  const bool market = order.at("isMarket").as_bool();
  return order.at("legs").as_array().size() == 1 && !(post_only && post_only->is_bool() && post_only->as_bool()) &&
         int_of(order.at("timeInForce")) == (market ? 3 : 1);
}

// Checks the body builder alone, with no session or mock: the vector's order goes straight into
// GrvtOrderParts and the resulting signature object must equal the recorded one.
TEST(GrvtOrderVectors, TheSignatureObjectOfEveryOneLegCase) {
  for (const json::object& c : cases_of("grvt.json", builder_makes_grvt_order)) {
    const json::object& order = c.at("input").at("order").as_object();
    SCOPED_TRACE(text(c, "name"));
    const json::object& leg = order.at("legs").at(0).as_object();
    const std::string size = text(leg, "contractSize");
    // A limit price is recorded as an integer count of 10^-9, while the builder takes decimal
    // text, so it is converted. A market order has no price of its own and passes "0".
    const std::string price = order.at("isMarket").as_bool() ? "0" : nano_text(text(leg, "limitPrice"));
    GrvtOrderParts p;
    p.symbol = "BTC_USDT_Perp";
    p.size = size;  // at 0 base decimals the text is the signed integer
    p.price = price;
    p.sub_account_id = uint_of(order.at("subAccountID"));
    p.asset_id = uint_of(leg.at("assetID"));
    p.base_decimals = 0;
    p.is_buy = leg.at("isBuyingContract").as_bool();
    p.reduce_only = order.at("reduceOnly").as_bool();
    p.is_market = order.at("isMarket").as_bool();
    p.nonce = static_cast<std::uint32_t>(uint_of(order.at("nonce")));
    p.expiration_ns = int_of(order.at("expiration"));
    // This is 2^63 + 1, an id with bit 63 set like those the placement makes. It is the same for
    // the whole loop and none of the checks below read it back.
    p.client_order_id = 9223372036854775809u;
    const json::value body = json::parse(grvt_order_body(wallet_vectors::key_of(text(c.at("input").as_object(), "private_key")), p));
    const json::object& sent = body.at("order").as_object();
    // The comparison is between serialized texts, so member order and number formatting have to
    // agree as well as the values.
    EXPECT_EQ(write_json(sent.at("signature")), c.at("expected").at("signature_with_nonce_json").as_string());
    EXPECT_EQ(sent.at("time_in_force"), p.is_market ? "IMMEDIATE_OR_CANCEL" : "GOOD_TILL_TIME");
    // A market order must leave limit_price out of its leg altogether; sending it as "0" would
    // fail here.
    EXPECT_EQ(sent.at("legs").at(0).as_object().contains("limit_price"), !p.is_market);
  }
}

// Runs the vectors that record a derivation through the whole placement. The session is set up so
// that the nonce, expiration and size text the placement works out for itself must reproduce the
// recorded signature.
TEST(GrvtOrderVectors, ThePlacementAtTheDerivationsClocks) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/full/v1/create_order", json_reply(R"({"result":{"order_id":"0x2"}})"));
  // The builder's filter runs first, so the input is known to belong to an order before derivation
  // is looked up.
  auto placed_at_a_clock = [](const json::object& c) {
    return builder_makes_grvt_order(c) && c.at("input").as_object().contains("derivation");
  };
  for (const json::object& c : cases_of("grvt.json", placed_at_a_clock)) {
    // Not null here, since the filter let through only cases with a derivation; the uses below
    // dereference it unchecked.
    const json::value* d = c.at("input").as_object().if_contains("derivation");
    SCOPED_TRACE(text(c, "name"));
    const json::object& order = c.at("input").at("order").as_object();
    const json::object& leg = order.at("legs").at(0).as_object();
    const std::string size_text = text(d->as_object(), "size_text");
    const std::int64_t now = int_of(d->at("now_ms"));
    SessionPtr s = order_session("grvt_perp", "I", now);
    s->wallet_key = wallet_vectors::key_of(text(c.at("input").as_object(), "private_key"));
    // For this venue the session carries the sub-account id in api_pass, and the id is part of
    // what is signed.
    s->api_pass = text(order, "subAccountID");
    // The session's own clock stands at now_ms. The offset is the difference to request_ms, so
    // clock plus offset gives request_ms.
    s->time_offset_ms.store(int_of(d->at("request_ms")) - now);
    // The size reaches the placement as a double, which loses trailing zeros. Seeding the decimals
    // of the original text brings them back: "0.010" gives 3, so 0.01 is written as "0.010" again,
    // as the last check of the loop demands.
    seed_caches(*s, "I", 1.0, decimals_of(size_text));
    s->grvt_instruments.set(
        {{"I", GrvtInstrument{uint_of(leg.at("assetID")), int_of(d->at("base_decimals"))}}});
    const bool market = order.at("isMarket").as_bool();
    net::awaitable<Result<json::value>> placing =
        place_grvt_order(s, "I", text(d->as_object(), "price_text"), std::stod(size_text),
                         leg.at("isBuyingContract").as_bool(), order.at("reduceOnly").as_bool(), market);
    Result<json::value> placed = block_on(rt, std::move(placing));
    ASSERT_TRUE(placed) << placed.error();
    // Must stay in scope as long as r is used, because r points into it.
    std::vector<mock::Request> keep;
    const mock::Request* r = last_to(hosts, "/full/v1/create_order", keep);
    ASSERT_TRUE(r);
    const json::value body = json::parse(r->body);
    EXPECT_EQ(write_json(body.at("order").at("signature")),
              c.at("expected").at("signature_with_nonce_json").as_string());
    EXPECT_EQ(body.at("order").at("legs").at(0).at("size").as_string(), size_text);
  }
}

// The nonce is the source modulo 4294967295, not a plain cut to 32 bits: 4294967295 gives 0 and
// 4294967296 gives 1. A clock of 1700000000000 would leave 3487918475 after taking away 395 times
// the modulus.
TEST(GrvtNonces, TheSourceIsTakenModulo2To32Less1AndTheClientIdHasBit63) {
  struct Row {
    std::int64_t source;
    std::uint32_t nonce;
  };
  for (const Row& r : {Row{4294967295, 0}, Row{4294967294, 4294967294u}, Row{4294967296, 1}, Row{kClock, 3487918475u}}) {
    SCOPED_TRACE(r.source);
    // A new session for each row, with its clock at the row's source, so that the first number it
    // hands out is that source. A reused session would have moved on.
    SessionPtr s = order_session("grvt_perp", "BTC_USDT_Perp", r.source);
    seed_caches(*s, "BTC_USDT_Perp", 1.0, 3);
    // Only builds the request text and sends nothing, which is why this test sets up no mock
    // hosts.
    Result<std::string> body = grvt_order_request(*s, "BTC_USDT_Perp", "1", 1, true, false, false);
    ASSERT_TRUE(body) << body.error();
    const json::value v = json::parse(*body);
    EXPECT_EQ(v.at("order").at("signature").at("nonce"), r.nonce);
    const std::uint64_t client = std::stoull(std::string(v.at("order").at("metadata").at("client_order_id").as_string()));
    // The nonce uses the source and the client id uses the number after it, with bit 63 set on
    // top. For the source 4294967294 the id is 2^63 + 4294967295.
    EXPECT_EQ(client, static_cast<std::uint64_t>(r.source + 1) | (std::uint64_t{1} << 63));
  }
}

// ---------------------------------------------------------------------------
// edgeX

TEST(EdgexOrderVectors, TheL2FieldsAndSignatureOfEveryCase) {
  for (const json::object& c : cases_of("edgex.json", [](const json::object& c) { return text(c, "kind") == "order"; })) {
    SCOPED_TRACE(text(c, "name"));
    const json::object& in = c.at("input").as_object();
    const json::object& m = in.at("metadata").as_object();
    const json::object& k = in.at("contract").as_object();
    EdgexOrderMeta meta;
    meta.chain_id = uint_of(m.at("chain_id"));
    meta.contract_address = text(m, "contract_address");
    meta.collateral_coin_id = text(m, "collateral_coin_id");
    meta.collateral_resolution = static_cast<__int128>(uint_of(m.at("collateral_resolution")));
    meta.contract.contract_id = text(k, "contract_id");
    meta.contract.resolution = static_cast<__int128>(uint_of(k.at("resolution")));
    meta.contract.fee_rate = k.at("fee_rate").to_number<double>();
    const std::string price = text(in, "price_text"), size = text(in, "size_text"), client = text(in, "client_order_id");
    EdgexOrderParts p;
    p.account_id = uint_of(in.at("account_id"));
    // The parts keep a pointer to meta, so meta has to outlive the edgex_order_body call.
    p.meta = &meta;
    p.size = size;
    // The working price is the one the signed amounts come from, and the sent price is the one
    // written in the body. They agree for a limit order; a market order sends "0" but still signs
    // a real bound.
    p.working_price = price;
    p.sent_price = price;
    p.client_order_id = client;
    p.l2_expiry_ms = int_of(in.at("expiry_ms"));
    p.is_buy = in.at("is_buying_synthetic").as_bool();
    Result<std::string> body = edgex_order_body(wallet_vectors::key_of(text(in, "private_key")), p);
    ASSERT_TRUE(body) << body.error();
    const json::value sent = json::parse(*body);
    const json::object& want = c.at("expected").as_object();
    const json::object& derived = want.at("derived").as_object();
    for (const char* member : {"l2Size", "l2Value", "l2LimitFee", "l2Nonce"}) {
      EXPECT_EQ(sent.at(member), derived.at(member)) << member;
    }
    EXPECT_EQ(sent.at("expireTime"), derived.at("expireTime_ms"));
    EXPECT_EQ(sent.at("l2Signature"), want.at("l2Signature"));
    // Every member a string but reduceOnly.
    for (const auto& kv : sent.as_object()) {
      // Holds both ways: reduceOnly must not be a string, and no other member may turn into a bare
      // number or bool.
      EXPECT_EQ(kv.value().is_string(), kv.key() != "reduceOnly") << kv.key();
    }
  }
}

// A market order is sent with price 0, yet its signature needs a price. A buy signs ten times the
// oracle price and a sell signs a single tick, so only the buy depends on the ticker and can be
// refused for lack of a price.
TEST(EdgexMarketOrders, TheBoundsOfAMarketBuyAndSell) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/api/v2/private/order/createOrder", json_reply(R"({"code":"SUCCESS","data":{"orderId":"m"}})"));
  const std::string ticker = "/api/v2/public/quote/getTicker";
  // The result carries as many decimals as the tick: 3 * 10 is "30.0" at a tick of "0.5" but "30"
  // at a tick of "1".
  EXPECT_EQ(edgex_market_buy_price(3, "0.5"), "30.0");
  EXPECT_EQ(edgex_market_buy_price(3, "1"), "30");
  // 3.01 * 10 is 30.1, already on the 0.01 grid, so it only gains a trailing zero and must not
  // move up to 30.11.
  EXPECT_EQ(edgex_market_buy_price(3.01, "0.01"), "30.10");
  EXPECT_EQ(edgex_market_buy_price(2, "x"), "20");  // a tick that does not read counts 0.1, no decimals
  struct Row {
    const char* name;
    bool is_buy;
    const char* reply;  // the ticker's; nullptr: not read
    // Null in the rows that are refused, where error holds the expected text instead.
    const char* working;
    const char* error;
  };
  const Row rows[] = {
      {"a market buy: ten times the oracle up to the tick", true,
       R"({"code":"SUCCESS","data":[{"contractId":"10000001","oraclePrice":"3"}]})", "30.0", nullptr},
      {"a market sell: one tick, no ticker read", false, nullptr, "0.5", nullptr},
      {"an oracle price of 0", true, R"({"code":"SUCCESS","data":[{"oraclePrice":"0"}]})", nullptr,
       "EdgeX: нет цены BTCUSD"},
      {"an empty ticker list", true, R"({"code":"SUCCESS","data":[]})", nullptr, "EdgeX: нет цены BTCUSD"},
  };
  // The expected error texts are the Russian ones, so the language is set for the length of this
  // test.
  LanguageScope russian(false);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The sell row leaves the previous row's ticker reply in place. A needless read would
    // therefore be answered, and it is the count of requests below that catches it.
    if (r.reply) hosts.venue.on("GET", ticker, json_reply(r.reply));
    SessionPtr s = order_session("edgex_perp", "BTCUSD");
    seed_caches(*s, "BTCUSD", 1.0, 2);
    // The mock's log runs on across the rows, so the requests of this row are those from this
    // index on.
    const std::size_t before = hosts.venue.requests().size();
    net::awaitable<Result<json::value>> placing = place_edgex_order(s, "BTCUSD", "0", 0.2, r.is_buy, true, true);
    Result<json::value> placed = block_on(rt, std::move(placing));
    const std::vector<mock::Request> all = hosts.venue.requests();
    std::vector<std::string> lines;
    for (std::size_t i = before; i < all.size(); ++i) lines.push_back(all[i].method + " " + all[i].target);
    if (r.error) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), r.error);
      EXPECT_EQ(lines, std::vector<std::string>{"GET " + ticker + "?contractId=10000001"}) << "no order after it";
      continue;
    }
    ASSERT_TRUE(placed) << placed.error();
    ASSERT_EQ(lines.size(), r.reply ? 2u : 1u);
    if (r.reply) {
      EXPECT_EQ(lines[0], "GET " + ticker + "?contractId=10000001");
    }
    const json::value body = json::parse(all.back().body);
    EXPECT_EQ(body.at("price"), "0");
    EXPECT_EQ(body.at("type"), "MARKET");
    EXPECT_EQ(body.at("timeInForce"), "IMMEDIATE_OR_CANCEL");
    EXPECT_EQ(body.at("reduceOnly"), true);
    // The signature covers the working price.
    const EdgexOrderMeta meta = require_edgex_metadata(*s, "BTCUSD").value();
    EdgexMetadata m;
    m.chain_id = meta.chain_id;
    m.contract_address = meta.contract_address;
    m.collateral_coin_id = meta.collateral_coin_id;
    m.collateral_resolution = meta.collateral_resolution;
    // 0.2 at the seeded 2 decimals is "0.20". The buy is worth 30.0 * 0.20 = 6 and the sell 0.5 *
    // 0.20 = 0.1, before scaling. The client id is read from the body because the placement makes
    // it, and the expiry is 30 days after the clock in milliseconds.
    const EdgexOrderAmounts amounts = multiply_decimal_text(r.working, "0.20", meta.contract.fee_rate,
                                                            std::string(body.at("clientOrderId").as_string()),
                                                            kClock + 2592000000);
    EXPECT_EQ(body.at("l2Value").as_string(), amounts.value);
    Result<std::string> sig =
        edgex_sign_order(wallet_vectors::key_of(kEdgexKey), m, meta.contract, 543210987654321, r.is_buy, amounts);
    ASSERT_TRUE(sig);
    EXPECT_EQ(body.at("l2Signature").as_string(), *sig);
  }
}

// ---------------------------------------------------------------------------
// Hyperliquid

TEST(HyperliquidOrderVectors, BuiltActionsSignAndPostAsTheVectors) {
  SessionPtr s = new_futures_session("hyperliquid", "", std::string(kHlKey), "");
  ASSERT_TRUE(s);
  // The builder looks up the coin's index here. Index 150 matters for the encoding: MessagePack
  // fits 0 to 127 in one byte, while 150 needs a type byte in front.
  s->hl_assets.set({{"BTC", HlAsset{0, 5}}, {"ETH", HlAsset{1, 4}}, {"SMALL", HlAsset{150, 2}}});
  struct Row {
    const char* name;
    const char* coin;
    bool buy;
    double price, size;
    bool reduce_only;
    const char* tif;
  };
  const Row rows[] = {
      {"hyperliquid_order_buy_limit_gtc", "BTC", true, 43567.891, 0.01, false, "Gtc"},
      {"hyperliquid_order_sell_reduce_only_ioc", "ETH", false, 3120.5, 0.25, true, "Ioc"},
      {"hyperliquid_order_asset_index_150", "SMALL", true, 0.0123456789, 1200, false, "Gtc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const json::object& c = wire_record::vector_case("hyperliquid.json", r.name);
    // An empty object means the name was not found in the vector file; stopping here gives a clear
    // failure instead of a throw from at().
    ASSERT_FALSE(c.empty());
    const json::object& in = c.at("input").as_object();
    const json::object& want = c.at("expected").as_object();
    Result<HlValue> action = build_hl_perp_order(*s, r.coin, r.buy, r.price, r.size, r.reduce_only, r.tif);
    ASSERT_TRUE(action) << action.error();
    std::string bytes;
    // The digest is taken over these bytes, so the order of the map members and the width of the
    // integers are part of what is signed.
    msgpack_encode(*action, bytes);
    EXPECT_EQ(to_hex(bytes), want.at("msgpack_hex").as_string());
    const std::uint64_t nonce = uint_of(in.at("nonce"));
    EXPECT_EQ(wallet_vectors::hex0x(hl_agent_digest(*action, nonce)), want.at("digest").as_string());
    // Signs with the key from the vector, not the session's, and compares the body as text with
    // its signature included.
    EXPECT_EQ(hl_exchange_request_body(wallet_vectors::key_of(text(in, "private_key")), *action, nonce),
              want.at("request_body").as_string());
  }
}

// ---------------------------------------------------------------------------
// Lighter

TEST(LighterOrderVectors, ElementsDigestAndTxInfoOfEveryCreateOrder) {
  auto create_order = [](const json::object& c) {
    return text(c, "kind") == "transaction" && c.at("input").at("tx_type").to_number<int>() == 14;
  };
  for (const json::object& c : cases_of("lighter.json", create_order)) {
    const std::string name = text(c, "name");
    SCOPED_TRACE(name);
    const json::object& want = c.at("expected").as_object();
    const json::object ordered = json::parse(want.at("tx_info").as_string()).as_object();
    const LighterOrderTx tx = wire_record::lighter_order_tx_of(ordered);
    // Guards the input: the transaction record keeps only whether it is a market order, so a
    // vector with another TimeInForce for its type could not be reproduced.
    EXPECT_EQ(int_of(ordered.at("TimeInForce")), tx.is_market ? 0 : 1);

    // Four leading elements, followed by the order's own fields from lighter_hash_fields. They are
    // compared as a sequence, so a swap of two fields fails here before the digest does.
    std::vector<std::uint64_t> elements = {304, kLighterCreateOrder, static_cast<std::uint64_t>(tx.nonce),
                                           static_cast<std::uint64_t>(tx.expired_at)};
    for (std::uint64_t f : lighter_hash_fields(tx)) elements.push_back(f);
    std::vector<std::uint64_t> want_elements;
    for (const json::value& e : want.at("elements").as_array()) want_elements.push_back(uint_of(e));
    EXPECT_EQ(elements, want_elements);

    EXPECT_EQ(wire_record::digest_hex(lighter_order_digest(tx)), wire_record::vector_digest_hex(c));

    // Uses the signature stored in the vector instead of signing, so the check covers just the
    // text and its member order.
    const std::string info = lighter_tx_info(tx, wire_record::vector_signature(want));
    EXPECT_EQ(info, want.at("tx_info_sorted_members").as_string());
    // The JSON travels inside a form body, so its quotes, braces and commas are percent-encoded.
    EXPECT_EQ(lighter_tx_body(info), "tx_type=14&tx_info=" + percent_encode(info));
  }
}

// The bound is 5 % away from the last trade of 200: a buy takes 210 and a sell 190, sent as 21000
// and 19000 at 2 price decimals. Sizes round to the nearest step, so 0.5 becomes 1 and 1.5 becomes
// 2, while 0.25 and 0.004 at 2 decimals (0.4 of a step) become 0 and are refused.
TEST(LighterMarketOrders, PricedOffTheLastTradeAndSizedInSteps) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/api/v1/orderBookDetails",
                 json_reply(R"({"code":200,"order_book_details":[{"market_id":1,"last_trade_price":"200"}]})"));
  hosts.venue.on("GET", "/api/v1/nextNonce", json_reply(R"({"code":200,"nonce":4})"));
  hosts.venue.on("POST", "/api/v1/sendTx", json_reply(R"({"code":200,"tx_hash":"h"})"));
  struct Row {
    const char* name;
    bool is_buy;
    double quantity;
    std::uint32_t size_decimals;
    std::int64_t price;  // the Price sent
    std::int64_t base;   // the BaseAmount sent; 0: refused
  };
  const Row rows[] = {
      {"a buy 5 % above", true, 0.5, 0, 21000, 1},
      {"a sell 5 % below", false, 1.5, 0, 19000, 2},
      {"0.25 at 0 decimals is below a step", true, 0.25, 0, 0, 0},
      {"0.004 at 2 decimals is below a step", false, 0.004, 2, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SessionPtr s = order_session("lighter_perp", "BTC");
    s->lighter_markets.set({{"BTC", LighterMarket{1, 2, r.size_decimals}}});
    const std::size_t before = hosts.venue.requests().size();
    net::awaitable<Result<json::value>> placing = place_lighter_order(s, "BTC", "0", r.quantity, r.is_buy, true, true);
    Result<json::value> placed = block_on(rt, std::move(placing));
    const std::vector<mock::Request> all = hosts.venue.requests();
    // Protects the index on the next check: without a new request, all[before] would be past the
    // end.
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(all[before].target, "/api/v1/orderBookDetails?market_id=1") << "the book is read first";
    if (r.base == 0) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), "Lighter: размер меньше шага");
      // A size that rounds to 0 is refused after the book read but before nextNonce, so just one
      // request may be added.
      EXPECT_EQ(all.size(), before + 1) << "no nonce asked for";
      continue;
    }
    ASSERT_TRUE(placed) << placed.error();
    // The three requests are the book, the nonce and the send, in that order; the send is
    // therefore the last one.
    ASSERT_EQ(all.size(), before + 3);
    // A view into all, which must stay alive and unchanged while the body is cut and decoded.
    const std::string_view body = all.back().body;
    const json::value tx =
        json::parse(wire_record::percent_decoded(body.substr(wire_record::lighter_order_form().prefix.size())));
    EXPECT_EQ(tx.at("Price"), r.price);
    EXPECT_EQ(tx.at("BaseAmount"), r.base);
    EXPECT_EQ(tx.at("Type"), 1);
    EXPECT_EQ(tx.at("TimeInForce"), 0);
    EXPECT_EQ(tx.at("OrderExpiry"), 0);
    EXPECT_EQ(tx.at("ReduceOnly"), 1);
    EXPECT_EQ(tx.at("IsAsk"), r.is_buy ? 0 : 1);
    // The transaction expires 599000 ms, or 9 minutes 59 seconds, after the session's clock.
    // OrderExpiry is separate and stays 0 for the market order.
    EXPECT_EQ(tx.at("ExpiredAt"), kClock + 599000);
    EXPECT_EQ(tx.at("Nonce"), 4);
  }
}

// ---------------------------------------------------------------------------
// ApexOmni

TEST(ApexOrderVectors, TheFormCarriesEveryCasesSignature) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/api/v3/order", json_reply(R"({"data":{"id":"a"}})"));
  // The placement's client id is its clock: a case with another id is not
  // one it can make.
  auto placeable = [](const json::object& c) {
    // The client id is passed to std::stoll as the session's clock, so it must be digits only. The
    // test for empty is needed because an empty text also contains no other character.
    if (text(c, "kind") != "order") return false;
    const std::string client = text(c.at("input").at("order").as_object(), "client_id");
    return !client.empty() && client.find_first_not_of("0123456789") == std::string::npos;
  };
  for (const json::object& c : cases_of("zklink.json", placeable)) {
    const json::object& o = c.at("input").at("order").as_object();
    const std::string client = text(o, "client_id");
    SCOPED_TRACE(text(c, "name"));
    const std::string size = text(o, "size");
    SessionPtr s = order_session("apex_usdt", "M", std::stoll(client));
    // api_pass holds two parts joined by a bar, with the vector's seeds text after it.
    s->api_pass = "omni-pass|" + text(c.at("input").as_object(), "seeds_text");
    // The decimals come from the vector's own size text, so that the double made from it is
    // written back with the same trailing zeros.
    seed_caches(*s, "M", 1.0, decimals_of(size));
    ApexConfig config;
    config.symbols.push_back(ApexSymbol{"M", "M-USDT", uint_of(o.at("pair_id")), "0.5"});
    config.account_id = text(o, "account_id");
    config.taker_fee_rate = o.at("taker_fee_rate").to_number<double>();
    config.maker_fee_rate = o.at("maker_fee_rate").to_number<double>();
    config.collateral_decimals = static_cast<std::uint32_t>(uint_of(o.at("decimals")));
    s->apex_config.set(config);
    net::awaitable<Result<json::value>> placing =
        place_apex_order(s, "M", text(o, "price"), std::stod(size), o.at("buy").as_bool(), false, false);
    Result<json::value> placed = block_on(rt, std::move(placing));
    ASSERT_TRUE(placed) << placed.error();
    std::vector<mock::Request> keep;
    const mock::Request* r = last_to(hosts, "/api/v3/order", keep);
    ASSERT_TRUE(r);
    // The names on either side pin both values to their full length: a size of "0.01" cannot pass
    // for "0.010", as "&price=" has to follow directly.
    EXPECT_THAT(r->body, HasSubstr("&size=" + size + "&price=" + text(o, "price") + "&"));
    EXPECT_THAT(r->body, HasSubstr("&clientId=" + client + "&signature=" + text(c.at("expected").as_object(), "signature") +
                                   "&reduceOnly=False"));
  }
}

TEST(ApexOrderForm, FieldOrderFeeAndExpiration) {
  EXPECT_EQ(apex_limit_fee("0.010", "43567.5", 0.0005), "0.217838");  // 0.2178375 rounded up
  // A zero fee still has six decimals, and a size that does not read gives the same text instead
  // of an error.
  EXPECT_EQ(apex_limit_fee("0.010", "43567.5", 0), "0.000000");
  EXPECT_EQ(apex_limit_fee("x", "1", 0.0005), "0.000000");
  // The form is compared as one string, which fixes the order of its fields. The fee and signature
  // are handed in ready-made and must appear unchanged, and the flag is written as "True" with a
  // capital.
  ApexOrderParts p;
  p.market_symbol = "BTC-USDT";
  p.is_buy = false;
  p.is_market = true;
  p.size = "15";
  p.price = "43500.5";
  p.limit_fee = "0.326254";
  p.expiration_ms = 1702419200000;
  p.client_id = "1700000000000";
  p.signature = "0xabc";
  p.reduce_only = true;
  EXPECT_EQ(apex_order_form(p),
            "symbol=BTC-USDT&side=SELL&type=MARKET&timeInForce=IMMEDIATE_OR_CANCEL&size=15&price=43500.5"
            "&limitFee=0.326254&expiration=1702419200000&clientId=1700000000000&signature=0xabc&reduceOnly=True");
}

// A market order takes its price from get-worst-price, given there as text or as a number. A price
// that is missing, zero or negative stops the placement before an order is posted.
TEST(ApexMarketOrders, TheWorstPriceOrNothing) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/api/v3/order", json_reply(R"({"data":{"id":"a"}})"));
  struct Row {
    const char* name;
    const char* reply;
    const char* price;  // the form's price; nullptr: refused
  };
  const Row rows[] = {
      {"a text", R"({"data":{"worstPrice":"43500.5","bidOnePrice":"43501"}})", "43500.5"},
      {"a number", R"({"data":{"worstPrice":43500.25}})", "43500.25"},
      {"the text 0", R"({"data":{"worstPrice":"0"}})", nullptr},
      {"a negative number", R"({"data":{"worstPrice":-2}})", nullptr},
      {"missing", R"({"data":{}})", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hosts.venue.on("GET", "/api/v3/get-worst-price", json_reply(r.reply));
    SessionPtr s = order_session("apex_usdt", "BTCUSDT");
    // A factor of 0.001 with 0 decimals turns the quantity 0.015 into 0.015 / 0.001 = 15, the size
    // seen in both the price query and the form.
    seed_caches(*s, "BTCUSDT", 0.001, 0);
    const std::size_t before = hosts.venue.requests().size();
    net::awaitable<Result<json::value>> placing = place_apex_order(s, "BTCUSDT", "0", 0.015, false, true, true);
    Result<json::value> placed = block_on(rt, std::move(placing));
    const std::vector<mock::Request> all = hosts.venue.requests();
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(all[before].path, "/api/v3/get-worst-price");
    EXPECT_TRUE(all[before].query.starts_with("symbol=BTC-USDT&size=15&side=SELL")) << all[before].query;
    if (!r.price) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), "ApexOmni: нет цены BTCUSDT");
      EXPECT_EQ(all.size(), before + 1) << "no order after it";
      continue;
    }
    ASSERT_TRUE(placed) << placed.error();
    ASSERT_EQ(all.size(), before + 2);
    const std::string& form = all.back().body;
    // The price in the form must be written just as the reply gave it: "43500.5" from the text and
    // "43500.25" from the number. The fee's value is left out of this check.
    EXPECT_TRUE(form.starts_with(fmt::format(
        "symbol=BTC-USDT&side=SELL&type=MARKET&timeInForce=IMMEDIATE_OR_CANCEL&size=15&price={}&limitFee=", r.price)))
        << form;
    EXPECT_TRUE(form.ends_with("&reduceOnly=True")) << form;
    // 2419200000 ms is 28 days after the session's clock.
    EXPECT_THAT(form, HasSubstr(fmt::format("&expiration={}&", kClock + 2419200000)));
  }
}

// The client id is the clock in milliseconds, and this session's clock stands still. The second
// order must then take the next number, or both would carry the same id; the one session is shared
// so that it can remember the last id.
TEST(ApexClientIds, TwoOrdersInOneMillisecondDifferByOne) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/api/v3/order", json_reply(R"({"data":{"id":"a"}})"));
  SessionPtr s = order_session("apex_usdt", "BTCUSDT");
  seed_caches(*s, "BTCUSDT", 1.0, 3);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(place(rt, s, "BTCUSDT", "43567.5", "0.01", true));
  const std::vector<mock::Request> all = hosts.venue.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_THAT(all[0].body, HasSubstr(fmt::format("&clientId={}&", kClock)));
  EXPECT_THAT(all[1].body, HasSubstr(fmt::format("&clientId={}&", kClock + 1)));
}

}  // namespace
