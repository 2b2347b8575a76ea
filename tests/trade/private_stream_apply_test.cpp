// What the OKX swap and Bitget USDT futures pushes do to the screen's lists,
// what every venue's reading counts as an account event, and the same
// readings under every one-node damage of their fixture frames.
#include "trade/session/cancelled_orders.h"
#include "trade/streams/families.h"
#include "trade/private_stream_support.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace stream_test;

// Drives the reading of private-stream messages and the list applier with literal JSON frames,
// then compares what they leave on a Screen. Two tests go through play(), which reads a frame
// first and applies it only if the verdict is an account event; the other two check the verdict
// alone. The push table compares whole lists, while the damage test checks invariants only.
// order() and position() read g_conn when they are called, so it must be set before a table is
// built and must equal the connection given to screen.context().
json::value parse(std::string_view text) { return json::parse(text); }

// The connection the pushes are for. The cancelled-order registry is
// process-wide, so each pass of the push table takes a connection of its
// own: a repeated run must not find the ids of the last one cancelled.
std::uint32_t g_conn = 1;

// A connection's own entries and another connection's, which no push of
// the connection may touch (the same id and symbol on purpose).
OpenOrder order(std::string id, std::string side, double price, std::string qty, std::uint32_t connection = g_conn) {
  // The helper takes price before quantity and the struct quantity before price, so the two are
  // crossed here. The symbol is fixed, which leaves id, side, price and quantity to tell the
  // entries of a connection apart.
  return OpenOrder{std::move(id), std::string(kSwap), std::move(side), std::move(qty), price, connection};
}
// Total and available quantity start equal and the entry price is 100; a case that needs other
// values changes them on the returned copy. The default connection is read at each call, not once
// at startup.
Position position(std::string symbol, bool is_long, double qty, std::string lever, double liq,
                  std::uint32_t connection = g_conn) {
  Position p;
  p.symbol = std::move(symbol);
  p.leverage = std::move(lever);
  p.quantity_coins = qty;
  p.available_coins = qty;
  p.entry_price = 100;
  p.liquidation_price = liq;
  p.connection = connection;
  p.is_long = is_long;
  return p;
}
const OpenOrder kOtherOrder = order("111", "BUY", 60000, "9", 2);
const Position kOtherPosition = position(std::string(kSwap), true, 9, "3", 1, 2);

// Every frame through the venue's reading, and the applier on each account
// event, as the run does.
void play(const FuturesSession& s, const json::value& frame, const AccountStreamContext& ctx) {
  // The verdict's replies, status line and end are dropped here, so a frame that reads as a ping
  // or a refusal simply leaves the lists as they are.
  if (read_user_stream_message(s, frame).account_event) apply_okx_style_private_message(s, frame, ctx);
}

// One row is one fresh screen. Rows are filled by position, so a new field in the middle shifts
// every row of the table. The want lists leave out the foreign entries that the loop puts in
// front, and their order counts.
struct ApplyCase {
  const char* name;
  const char* venue;
  std::vector<OpenOrder> orders;        // connection 1's before
  std::vector<Position> positions;      // connection 1's before
  std::vector<std::string> cancelled;   // ids this process cancelled
  std::vector<std::string> frames;
  std::vector<OpenOrder> want_orders;   // connection 1's after
  std::vector<Position> want_positions;
};

// This is a format string, so each literal JSON brace is doubled. ordType stands before state in
// the JSON, hence the last two arguments are passed in the opposite order to the signature. sz and
// filled are contracts: 50 with 20 filled leaves (50 - 20) * 0.01 = 0.3 coins.
std::string okx_order(const char* id, const char* side, const char* px, const char* sz, const char* filled,
                      const char* state, const char* type) {
  return fmt::format(
      R"({{"arg":{{"channel":"orders","instType":"SWAP","uid":"7"}},"data":[{{"instType":"SWAP","instId":"BTC-USDT-SWAP",)"
      R"("ordId":"{}","clOrdId":"","px":"{}","sz":"{}","accFillSz":"{}","side":"{}","posSide":"net","ordType":"{}",)"
      R"("state":"{}","lever":"10","fee":"0"}}]}})",
      id, px, sz, filled, side, type, state);
}
// Side is fixed to buy, so rows using this can only expect BUY orders. Size and filled are coins
// already: 0.5 with 0.2 filled leaves 0.3. instId is the same symbol as in the OKX helper, so
// order() serves the want lists of both venues.
std::string bitget_order(const char* id, const char* price, const char* size, const char* filled, const char* status,
                         const char* type) {
  return fmt::format(
      R"({{"action":"snapshot","arg":{{"instType":"USDT-FUTURES","channel":"orders","instId":"default"}},"data":[{{)"
      R"("instId":"BTC-USDT-SWAP","orderId":"{}","clientOid":"c1","price":"{}","size":"{}","accBaseVolume":"{}",)"
      R"("side":"buy","orderType":"{}","status":"{}","posSide":"long","force":"gtc"}}],"ts":1700000000000}})",
      id, price, size, filled, type, status);
}

TEST(PrivateStreamApply, PushesEditTheConnectionsLists) {
  static std::uint32_t pass = 0;
  // Has to come before the table below, because the order() and position() calls in it read g_conn
  // while the rows are built. The static counter gives the first run 1000 and a repeated one 1001.
  g_conn = 1000 + pass++;
  // Puts 1 back on every way out, including the early return of a failed ASSERT. The damage test
  // builds its placeholder with the default connection and plays against context(1); a leftover
  // 1000 would make that placeholder foreign to it.
  struct Restore {
    ~Restore() { g_conn = 1; }
  } restore;
  // A net position carries its direction in the sign: -3 is a short of 3 contracts, 0.03 coins.
  // Against a held long it must turn the entry round and not add a second one.
  const std::string okx_positions =
      R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[)"
      R"({"instId":"BTC-USDT-SWAP","posSide":"net","pos":"-3","avgPx":"61000","lever":"","liqPx":"","mgnMode":"cross"}]})";
  // Each row pins one rule. pending-1 goes while pending-2, on the other side, stays; on Bitget
  // pending-7 of 0.5 goes although the listed remainder is 0.3. A market order is removed even
  // while live. A cancelled id is neither added (a-105) nor updated (b-202 keeps 0.5, not the
  // pushed 0.9). An OKX position push edits single entries, so the long outlives a push about the
  // short, whereas a Bitget push replaces everything the connection holds.
  const ApplyCase cases[] = {
      {"OKX live limit replaces its placeholder",
       "okx_swap",
       {order("pending-1", "BUY", 60000, "0.5"), order("pending-2", "SELL", 60000, "0.5")},
       {},
       {},
       {okx_order("a-101", "buy", "60000", "50", "0", "live", "limit")},
       {order("pending-2", "SELL", 60000, "0.5"), order("a-101", "BUY", 60000, "0.5")},
       {}},
      {"OKX partial fill counts contracts",
       "okx_swap",
       {order("a-102", "BUY", 60000, "0.5")},
       {},
       {},
       {okx_order("a-102", "buy", "60000", "50", "20", "partially_filled", "limit")},
       {order("a-102", "BUY", 60000, "0.3")},
       {}},
      {"OKX market and filled orders only go",
       "okx_swap",
       {order("a-103", "BUY", 60000, "0.5"), order("a-104", "SELL", 61000, "0.1")},
       {},
       {},
       {okx_order("a-103", "buy", "60000", "50", "0", "live", "market"),
        okx_order("a-104", "sell", "61000", "10", "10", "filled", "limit")},
       {},
       {}},
      {"OKX cancelled id is not listed again",
       "okx_swap",
       {},
       {},
       {"a-105"},
       {okx_order("a-105", "buy", "60000", "50", "0", "live", "limit")},
       {},
       {}},
      {"OKX pos 0 removes the entry",
       "okx_swap",
       {},
       {position(std::string(kSwap), true, 0.03, "10", 50000)},
       {},
       {R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[{"instId":"BTC-USDT-SWAP","posSide":"net","pos":"0"}]})"},
       {},
       {}},
      {"OKX net short keeps the old leverage and liquidation price",
       "okx_swap",
       {},
       {position(std::string(kSwap), true, 0.03, "10", 50000)},
       {},
       {okx_positions},
       {},
       {[] {
         // Quantity 0.03 and the short side come from the pushed -3, while leverage 10 and
         // liquidation price 50000 are those of the long being replaced. Only the entry price
         // differs from the helper's value.
         Position p = position(std::string(kSwap), false, 0.03, "10", 50000);
         p.entry_price = 61000;
         return p;
       }()}},
      {"OKX hedge short leaves the long",
       "okx_swap",
       {},
       {position(std::string(kSwap), true, 0.03, "10", 50000)},
       {},
       {R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[{"instId":"BTC-USDT-SWAP","posSide":"short",)"
        R"("pos":"2","avgPx":"100","lever":"5","liqPx":"70000"}]})"},
       {},
       {position(std::string(kSwap), true, 0.03, "10", 50000), position(std::string(kSwap), false, 0.02, "5", 70000)}},
      {"Bitget live limit replaces its placeholder, no contract factor",
       "bitget_usdt",
       {order("pending-7", "BUY", 60000, "0.5")},
       {},
       {},
       {bitget_order("b-201", "60000", "0.5", "0.2", "live", "limit")},
       {order("b-201", "BUY", 60000, "0.3")},
       {}},
      {"Bitget cancelled id is skipped untouched",
       "bitget_usdt",
       {order("b-202", "BUY", 60000, "0.5")},
       {},
       {"b-202"},
       {bitget_order("b-202", "60000", "0.9", "0", "live", "limit")},
       {order("b-202", "BUY", 60000, "0.5")},
       {}},
      {"Bitget filled order goes",
       "bitget_usdt",
       {order("b-203", "BUY", 60000, "0.5")},
       {},
       {},
       {bitget_order("b-203", "60000", "0.5", "0.5", "filled", "limit")},
       {},
       {}},
      {"Bitget empty positions clear the connection",
       "bitget_usdt",
       {},
       {position(std::string(kSwap), true, 1, "10", 5), position("ETHUSDT", false, 2, "5", 9)},
       {},
       {R"({"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"positions","instId":"default"},"data":[]})"},
       {},
       {}},
      {"Bitget positions are a full snapshot",
       "bitget_usdt",
       {},
       {position(std::string(kSwap), true, 1, "10", 5), position("ETHUSDT", false, 2, "5", 9)},
       {},
       {R"({"action":"snapshot","arg":{"instType":"USDT-FUTURES","channel":"positions","instId":"default"},"data":[)"
        R"({"instId":"ETHUSDT","holdSide":"short","total":"3","available":"2","openPriceAvg":"100","leverage":"",)"
        R"("liquidationPrice":"0"},{"instId":"XRPUSDT","holdSide":"long","total":"0","available":"0"}]})"},
       {},
       {[] {
         // The held ETHUSDT short grows from 2 to 3 and keeps leverage 5 and liquidation price 9,
         // the push having 0 for the latter. The BTC long is absent from the snapshot and XRPUSDT
         // has total 0, so neither is expected.
         Position p = position("ETHUSDT", false, 3, "5", 9);
         p.available_coins = 2;
         return p;
       }()}},
      {"OKX spot events leave the lists alone",
       "okx_spot",
       {order("pending-9", "BUY", 60000, "0.5")},
       {},
       {},
       {okx_order("a-106", "buy", "60000", "50", "0", "live", "limit")},
       {order("pending-9", "BUY", 60000, "0.5")},
       {}},
  };
  // The screen is new for each row, but the cancelled ids are not: an id marked in one row stays
  // cancelled for the later ones. The rows therefore use order ids of their own.
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPtr s = stream_session(c.venue);
    Screen screen;
    screen.orders->set(c.orders);
    // Inserted at the front so that entries added or removed for the tested connection do not move
    // it: it is read back as front(), and everything from begin() + 1 must belong to the tested
    // connection.
    screen.orders->edit([](auto& o) { o.insert(o.begin(), kOtherOrder); });
    screen.positions->set(c.positions);
    screen.positions->edit([](auto& p) { p.insert(p.begin(), kOtherPosition); });
    // Must come before the frames are played; a mark made afterwards would be too late to keep
    // a-105 off the list. It is made per connection and so takes the same g_conn as the context.
    for (const std::string& id : c.cancelled) mark_order_cancelled(g_conn, id);
    const AccountStreamContext ctx = screen.context(g_conn);
    for (const std::string& f : c.frames) play(*s, parse(f), ctx);

    std::vector<OpenOrder> orders = screen.orders->get();
    std::vector<Position> positions = screen.positions->get();
    // front() and begin() + 1 are undefined on an empty vector, so a lost foreign entry has to
    // stop the test here. The remaining rows are then not run.
    ASSERT_FALSE(orders.empty());
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(orders.front(), kOtherOrder);
    EXPECT_EQ(positions.front(), kOtherPosition);
    EXPECT_EQ(std::vector<OpenOrder>(orders.begin() + 1, orders.end()), c.want_orders);
    EXPECT_EQ(std::vector<Position>(positions.begin() + 1, positions.end()), c.want_positions);
  }
}

// Which messages of each venue are account events, refusals or ends.
TEST(PrivateStreamApply, VenueReadingsOfMessages) {
  struct Case {
    const char* venue;
    const char* message;
    bool event;
    bool refresh;
    const char* end;  // nullptr: the run goes on
  };
  // Several rows differ from a neighbour in one point. An OKX push counts with data [] but not
  // with null, so the array matters and not its content. The account push counts for okx_spot but
  // not okx_swap, and wallets for phemex_spot but not phemex_usdt. On Bitfinex the first element
  // must be the number 0: 5 and a quoted 0 are both ignored.
  const Case cases[] = {
      {"okx_swap", R"({"arg":{"channel":"positions"},"data":[]})", true, false, nullptr},
      {"okx_swap", R"({"arg":{"channel":"account"},"data":[]})", false, false, nullptr},
      {"okx_swap", R"({"arg":{"channel":"orders"},"data":null})", false, false, nullptr},
      {"okx_spot", R"({"arg":{"channel":"account"},"data":[{}]})", true, false, nullptr},
      {"okx_swap", R"({"event":"subscribe","arg":{"channel":"orders"}})", false, true, nullptr},
      // A notice ends the stream though it is no error.
      {"okx_swap", R"({"event":"notice","code":"64008","msg":"service upgrade"})", false, false,
       R"(OKX WebSocket "notice" "64008")"},
      {"okx_spot", R"({"event":"login","code":"60009"})", false, false, R"(OKX WebSocket "login" "60009")"},
      {"okx_swap", R"({"event":"error"})", false, false, "OKX WebSocket \"error\" null"},
      {"okx_swap", R"({"event":"login","code":"0","msg":""})", false, false, nullptr},
      {"blofin_usdt", R"({"arg":{"channel":"orders"},"data":[]})", true, false, nullptr},
      {"blofin_usdt", R"({"event":"notice"})", false, false, nullptr},
      {"bitget_usdt", R"({"arg":{"channel":"positions"},"data":[]})", true, false, nullptr},
      {"bitget_spot", R"({"arg":{"channel":"account"},"data":[]})", true, false, nullptr},
      {"bitget_spot", R"({"arg":{"channel":"positions"},"data":[]})", false, false, nullptr},
      {"bitget_usdt", R"({"event":"error","code":30012,"msg":"x"})", false, false, "Bitget WebSocket 30012"},
      {"gate_usdt", R"({"event":"update","channel":"futures.orders","result":[]})", true, false, nullptr},
      {"gate_spot", R"({"event":"subscribe","channel":"spot.orders","result":{"status":"success"}})", false, false,
       nullptr},
      {"phemex_usdt", R"({"positions_p":[],"sequence":1})", true, false, nullptr},
      {"phemex_usdt", R"({"wallets":[]})", false, false, nullptr},
      {"phemex_spot", R"({"wallets":[]})", true, false, nullptr},
      {"bitunix_usdt", R"({"ch":"order","data":{}})", true, false, nullptr},
      {"bitunix_usdt", R"({"ch":"balance","data":{}})", false, false, nullptr},
      {"kucoin_spot", R"({"type":"message","topic":"/account/balance","data":{}})", true, false, nullptr},
      {"kucoin_usdt", R"({"type":"welcome","id":"x"})", false, false, nullptr},
      {"htx_spot", R"({"action":"push","ch":"orders#BTCUSDT","data":{}})", true, false, nullptr},
      {"htx_spot", R"({"action":"ping","data":{"ts":1}})", false, false, nullptr},
      {"htx_linear", R"({"op":"notify","topic":"orders_cross.btc-usdt","data":[]})", true, false, nullptr},
      {"htx_linear", R"({"op":"sub","topic":"orders_cross.*","err-code":0})", false, false, nullptr},
      // A channel that continues after the prefix still counts.
      {"mexc_usdt", R"({"channel":"push.personal.order.deal","data":{}})", true, false, nullptr},
      {"mexc_usdt", R"({"channel":"push.personal.position","data":{}})", true, false, nullptr},
      {"mexc_usdt", R"({"channel":"push.personal.asset","data":{}})", false, false, nullptr},
      {"mexc_usdt", R"({"channel":"rs.login","data":"success"})", false, false, nullptr},
      {"bitfinex_spot", R"([0,"on",[1,2]])", true, false, nullptr},
      {"bitfinex_spot", R"([0,"wu",["exchange","USD",1]])", true, false, nullptr},
      {"bitfinex_perp", R"([0,"wu",["margin","USD",1]])", false, false, nullptr},
      {"bitfinex_perp", R"([0,"pu",[]])", true, false, nullptr},
      {"bitfinex_perp", R"([0,"hb"])", false, false, nullptr},
      {"bitfinex_perp", R"([5,"on",[]])", false, false, nullptr},
      {"bitfinex_perp", R"(["0","on",[]])", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.message);
    const UserStreamVerdict v = read_user_stream_message(*stream_session(c.venue), parse(c.message));
    EXPECT_EQ(v.account_event, c.event);
    EXPECT_EQ(v.refresh, c.refresh);
    // The text is compared, not just its presence. A null pointer has to become an absent value,
    // because building a string from it would be undefined.
    EXPECT_EQ(v.end, c.end ? std::optional<std::string>(c.end) : std::nullopt);
  }
}

// Server pings get their answer and nothing else; each family's refusal
// becomes one status line, keys hidden, and ends the run.
TEST(PrivateStreamApply, PingsAndRefusals) {
  struct Case {
    const char* venue;
    const char* message;
    std::vector<std::string> replies;
    std::optional<std::string> status;
  };
  // Replies echo the server's value with its type: a ts sent as a string goes back as a string.
  // Some lines show the venue's text alone, while the Gate Spot, Phemex, Whitebit and Binance
  // COIN-M rows show a JSON object whole. Success rows, such as code 200 on HTX Spot or a null
  // error on Gate, prove that the mere presence of such a field is no refusal.
  const Case cases[] = {
      {"htx_spot", R"({"action":"ping","data":{"ts":1}})", {R"({"action":"pong","data":{"ts":1}})"}, std::nullopt},
      {"htx_spot", R"({"action":"ping"})", {R"({"action":"pong","data":null})"}, std::nullopt},
      {"htx_linear", R"({"op":"ping","ts":"1700000000000"})", {R"({"op":"pong","ts":"1700000000000"})"}, std::nullopt},
      {"htx_spot", R"({"action":"req","ch":"auth","code":2002,"message":"invalid.auth.state"})", {},
       "HTX Spot: event stream: invalid.auth.state"},
      {"htx_spot", R"({"action":"req","ch":"auth","code":200,"data":{}})", {}, std::nullopt},
      {"htx_linear", R"({"op":"auth","err-code":2003,"err-msg":"signature mismatch"})", {},
       "HTX: event stream: signature mismatch"},
      {"mexc_usdt", R"({"channel":"rs.error","data":"unknown method"})", {},
       "MEXC: event stream: unknown method"},
      {"mexc_usdt", R"({"channel":"rs.login","data":"invalid sign"})", {},
       "MEXC: event stream: invalid sign"},
      {"bitfinex_perp", R"({"event":"auth","status":"FAILED","msg":"apikey: invalid","code":10100})", {},
       "Bitfinex: event stream: apikey: invalid"},
      {"bitfinex_spot", R"({"event":"auth","status":"OK","userId":1})", {}, std::nullopt},
      {"gate_usdt",
       R"({"time":1,"channel":"futures.orders","event":"subscribe","error":{"code":2,"message":"invalid key vk-3f9a1c2e7b"},)"
       R"("result":{"status":"fail"}})",
       {}, "Gate: event stream: invalid key ***"},
      {"gate_spot", R"({"time":1,"channel":"spot.orders","event":"subscribe","result":{"status":"fail"}})", {},
       R"(Gate Spot: event stream: {"status":"fail"})"},
      {"gate_usdt", R"({"time":1,"channel":"futures.orders","event":"subscribe","error":null,"result":{"status":"success"}})",
       {}, std::nullopt},
      {"kucoin_usdt", R"({"id":"1","type":"error","code":401,"data":"token is invalid"})", {},
       "KuCoin: event stream: 401: token is invalid"},
      {"kucoin_spot", R"({"id":"1","type":"ack"})", {}, std::nullopt},
      {"okx_swap", R"({"event":"error","code":"60012","msg":"Invalid request"})", {}, "OKX: event stream: Invalid request"},
      {"blofin_usdt", R"({"event":"login","code":"152409","msg":"sign"})", {}, "Blofin: event stream: sign"},
      {"bitget_usdt", R"({"event":"error","code":30012,"msg":"bad"})", {}, "Bitget: event stream: bad"},
      {"phemex_usdt", R"({"id":1,"error":{"code":6001},"result":null})", {}, R"(Phemex: event stream: {"code":6001})"},
      {"bitunix_usdt", R"({"event":"error","msg":"bad sign"})", {}, "Bitunix: event stream: bad sign"},
      {"whitebit_spot", R"({"id":1,"result":null,"error":{"code":1,"message":"x"}})", {},
       R"(Whitebit Spot: event stream: {"code":1,"message":"x"})"},
      {"kraken_spot", R"({"method":"subscribe","success":false,"error":"EAPI:Invalid key"})", {},
       "Kraken Spot: event stream: EAPI:Invalid key"},
      {"xt_usdt", R"({"id":"1","code":1,"msg":"token invalid"})", {}, "XT: event stream: token invalid"},
      {"hyperliquid", R"({"channel":"error","data":"Invalid subscription"})", {},
       "HyperLiquid: event stream: Invalid subscription"},
      {"binance_coinm", R"({"error":{"code":2,"msg":"Invalid request"},"id":1})", {},
       R"(Binance COIN-M: event stream: {"code":2,"msg":"Invalid request"})"},
  };
  // The expected lines are English, so the scope has to stay alive for the whole loop; as an
  // unnamed temporary it would end before the first reading.
  placement_test::LanguageScope english(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.message);
    const UserStreamVerdict v = read_user_stream_message(*stream_session(c.venue), parse(c.message));
    EXPECT_EQ(v.replies, c.replies);
    EXPECT_EQ(v.status_line, c.status);
    EXPECT_FALSE(v.account_event);
    // A refusal ends the run, so that the supervisor reconnects.
    EXPECT_EQ(v.end.has_value(), c.status.has_value());
  }
}

// Every fixture frame of every venue, then each one-node damage of it
// played twice after the good frames before it: no crash, the other
// connection's entries untouched, at most one entry per order id.
TEST(PrivateStreamApply, DamagedFramesKeepTheListsSound) {
  // The frames of a venue are in playing order, as the earlier ones are replayed before each
  // damage of a later one. Some are extreme even undamaged: 1e999 is beyond a double (about
  // 1.8e308), and 18446744073709551617 is 2^64 + 1, too large for an unsigned 64-bit integer.
  const std::map<std::string, std::vector<std::string>> fixtures = {
      {"okx_swap",
       {okx_order("d-1", "buy", "60000", "50", "20", "partially_filled", "limit"),
        R"({"arg":{"channel":"positions","instType":"SWAP"},"data":[{"instId":"BTC-USDT-SWAP","posSide":"long",)"
        R"("pos":"3","avgPx":"61000","lever":"10","liqPx":"50000"},{"instId":"BTC-USDT-SWAP","posSide":"net",)"
        R"("pos":"99999999999999999999999","avgPx":"NaN","liqPx":"1e999"}]})",
        R"({"event":"notice","code":"64008"})"}},
      {"bitget_usdt",
       {bitget_order("d-2", "60000", "0.5", "0.2", "live", "limit"),
        R"({"arg":{"channel":"positions"},"data":[{"instId":"ETHUSDT","holdSide":"short","total":"3",)"
        R"("available":"2","openPriceAvg":"100","leverage":"5","liquidationPrice":"9"},)"
        R"({"instId":"ETHUSDT","holdSide":"short","total":"NaN"}]})"}},
      {"okx_spot", {R"({"arg":{"channel":"account"},"data":[{"ccy":"USDT"}]})"}},
      {"blofin_usdt", {R"({"event":"login","code":"152409","msg":"sign"})"}},
      {"gate_usdt", {R"({"event":"update","channel":"futures.orders","result":[{"id":18446744073709551617}]})"}},
      {"phemex_usdt", {R"({"id":1,"error":{"code":6001},"result":null})", R"({"orders_p":[],"positions_p":[]})"}},
      {"bitunix_usdt", {R"({"ch":"position","data":{"positionId":"1"}})"}},
      {"kucoin_usdt", {R"({"type":"message","topic":"/contract/positionAll","data":{"qty":"1"}})"}},
      {"htx_spot", {R"({"action":"ping","data":{"ts":1}})", R"({"action":"req","ch":"auth","code":2002,"message":"x"})"}},
      {"htx_linear", {R"({"op":"ping","ts":1})", R"({"op":"auth","err-code":1,"err-msg":"x"})"}},
      {"mexc_usdt", {R"({"channel":"rs.login","data":"fail"})", R"({"channel":"push.personal.order","data":{}})"}},
      {"bitfinex_perp", {R"([0,"pu",["tBTCF0:USTF0","ACTIVE",0.1]])", R"({"event":"auth","status":"FAILED"})"}},
      {"xt_usdt", {R"({"topic":"order","event":"order","data":{"symbol":"btc_usdt"}})"}},
      {"whitebit_spot", {R"({"id":1,"result":null,"error":{"code":1,"message":"x"}})",
                         R"({"method":"ordersPending_update","params":[1,{"id":1}]})"}},
      {"kraken_spot", {R"({"channel":"executions","type":"update","data":[{"order_id":"O1"}]})",
                       R"({"method":"subscribe","success":false,"error":"x"})"}},
      {"kraken_perp", {R"({"event":"challenge","message":"c3e1"})", R"({"event":"alert","message":"x"})",
                       R"({"feed":"open_orders","orders":[]})"}},
      {"bingx_swap", {R"({"e":"ORDER_TRADE_UPDATE","E":1700000000000,"o":{"s":"BTC-USDT","i":18446744073709551616}})"}},
      {"bingx_spot", {R"({"dataType":"spot.executionReport","data":{"e":"executionReport"}})"}},
      {"binance_coinm", {R"({"e":"ACCOUNT_UPDATE","a":{"P":[]}})"}},
  };
  for (const auto& [venue, frames] : fixtures) {
    SessionPtr s = stream_session(venue);
    std::vector<json::value> good;
    for (const std::string& f : frames) good.push_back(parse(f));
    for (std::size_t i = 0; i < good.size(); ++i) {
      SCOPED_TRACE(venue + " frame " + std::to_string(i));
      // Counts the callbacks, because all checks sit inside the lambda and would pass unseen if it
      // were never called.
      std::size_t tried = 0;
      instrument_cases::for_each_mutation(good[i], [&](const json::value& damaged) {
        Screen screen;
        // The placeholder has the side, price and full size of the orders d-1 and d-2, so their
        // good frames replace it. It takes the default connection, which is 1 here, like the
        // context below.
        screen.orders->set({kOtherOrder, order("pending-d", "BUY", 60000, "0.5")});
        screen.positions->set({kOtherPosition});
        const AccountStreamContext ctx = screen.context(1);
        // Brings the lists to the state the damaged frame would meet in a run: for the third OKX
        // frame, the order and the positions frames are played first.
        for (std::size_t j = 0; j < i; ++j) play(*s, good[j], ctx);
        play(*s, damaged, ctx);
        // The second time, the frame meets the entries it created itself; an applier that appends
        // without looking for the id would list the order twice.
        play(*s, damaged, ctx);
        ++tried;
        const std::vector<OpenOrder> orders = screen.orders->get();
        ASSERT_FALSE(orders.empty());
        EXPECT_EQ(orders.front(), kOtherOrder);
        ASSERT_FALSE(screen.positions->get().empty());
        EXPECT_EQ(screen.positions->get().front(), kOtherPosition);
        std::map<std::string, int> ids;
        for (const OpenOrder& o : orders) {
          if (o.connection == 1) {
            // A new map entry starts at 0, so the first sight of an id gives 1 and passes, and a
            // duplicate gives 2 and fails.
            EXPECT_EQ(++ids[o.id], 1) << o.id;
          }
        }
        for (const Position& p : screen.positions->get()) {
          // Both halves are needed: infinity is greater than 0, so the comparison alone would let
          // an overflowed quantity through. Zero fails as well, because a closed position has to
          // leave the list.
          EXPECT_TRUE(std::isfinite(p.quantity_coins) && p.quantity_coins > 0);
          EXPECT_TRUE(std::isfinite(p.entry_price) && std::isfinite(p.liquidation_price));
        }
      });
      EXPECT_GT(tried, 0u);
    }
  }
}

}  // namespace
