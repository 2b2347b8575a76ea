// The closed trades rebuilt from fills: the worked cases field by field, the
// filters, and random sequences whose rows a separate implementation
// (make_closed_trades_fixture.py) computed once.
#include "results/closed_trades.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Fill buy(double qty, double price, double fee, std::int64_t t, std::string symbol = "BTCUSDT") {
  return Fill{std::move(symbol), t, qty, price, fee, true};
}
Fill sell(double qty, double price, double fee, std::int64_t t, std::string symbol = "BTCUSDT") {
  return Fill{std::move(symbol), t, qty, price, fee, false};
}

ClosedTrade row(double qty, double notional, double avg_open, double avg_close, double pct, double net, double fee,
                std::uint64_t fills, std::int64_t open_ms, std::int64_t close_ms, bool is_long,
                std::string symbol = "BTCUSDT", std::uint32_t conn = 7) {
  return ClosedTrade{std::move(symbol), qty,      notional, avg_open, avg_close, pct, net, fee, fills,
                     open_ms,           close_ms, conn,     is_long};
}

void expect_rows(const std::vector<ClosedTrade>& got, const std::vector<ClosedTrade>& want, double tol,
                 const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const ClosedTrade& g = got[i];
    const ClosedTrade& w = want[i];
    const std::string at = label + " row " + std::to_string(i);
    EXPECT_EQ(g.symbol, w.symbol) << at;
    EXPECT_NEAR(g.qty, w.qty, tol) << at;
    EXPECT_NEAR(g.notional, w.notional, tol) << at;
    EXPECT_NEAR(g.avg_open, w.avg_open, tol) << at;
    EXPECT_NEAR(g.avg_close, w.avg_close, tol) << at;
    EXPECT_NEAR(g.pnl_pct, w.pnl_pct, tol) << at;
    EXPECT_NEAR(g.net_pnl, w.net_pnl, tol) << at;
    EXPECT_NEAR(g.fee, w.fee, tol) << at;
    EXPECT_EQ(g.fills, w.fills) << at;
    EXPECT_EQ(g.open_ms, w.open_ms) << at;
    EXPECT_EQ(g.close_ms, w.close_ms) << at;
    EXPECT_EQ(g.conn, w.conn) << at;
    EXPECT_EQ(g.is_long, w.is_long) << at;
  }
}

struct RebuildCase {
  const char* name;
  std::vector<Fill> fills;
  SignedPositions positions;
  bool long_only;
  std::vector<ClosedTrade> rows;
};

TEST(ClosedTrades, RebuildTable) {
  const std::vector<RebuildCase> cases = {
      {"nothing", {}, {}, false, {}},
      {"only unusable fills",
       {buy(0, 100, 0, 1), buy(1, 0, 0, 2), sell(-1, 100, 0, 3), sell(1, -5, 0, 4)},
       {},
       false,
       {}},
      {"long closed",
       {buy(1, 100, 0.1, 1), sell(1, 110, 0.11, 2)},
       {},
       false,
       {row(1, 100, 100, 110, 10, 10 - 0.21, 0.21, 2, 1, 2, true)}},
      {"short closed",
       {sell(2, 100, 0, 1), buy(2, 90, 0, 2)},
       {},
       false,
       {row(2, 200, 100, 90, 10, 20, 0, 2, 1, 2, false)}},
      // The sell closes the long with a third of its fee and opens a short of
      // 2 with the other two thirds.
      {"reversal",
       {buy(1, 100, 0.1, 1), sell(3, 110, 0.3, 2), buy(2, 105, 0.2, 3)},
       {},
       false,
       {row(2, 220, 110, 105, 5.0 / 110 * 100, 9.6, 0.4, 2, 2, 3, false),
        row(1, 100, 100, 110, 10, 9.8, 0.2, 2, 1, 2, true)}},
      {"reversal left open",
       {buy(1, 100, 0.1, 1), sell(3, 110, 0.3, 2)},
       {{"BTCUSDT", -2}},
       false,
       {row(1, 100, 100, 110, 10, 9.8, 0.2, 2, 1, 2, true)}},
      {"never flat again", {buy(1, 100, 0, 1), buy(1, 102, 0, 2), sell(1, 104, 0, 3)}, {{"BTCUSDT", 1}}, false, {}},
      // A long of 1 now: the walk starts from 1, grows to 2 and returns to 1.
      {"began before the fills", {buy(1, 100, 0, 1), sell(1, 110, 0, 2)}, {{"BTCUSDT", 1}}, false, {}},
      // The cycle open before the fills gives no row; the rest of its closing
      // fill opens one that does.
      {"rest of an earlier cycle",
       {sell(3, 100, 0.3, 1), buy(2, 90, 0.2, 2)},
       {},
       false,
       {row(2, 200, 100, 90, 10, 20 - 0.4, 0.4, 2, 1, 2, false)}},
      {"partial closes keep the entry average",
       {buy(2, 100, 0, 1), sell(1, 100, 0, 2), buy(1, 130, 0, 3), sell(2, 120, 0, 4)},
       {},
       false,
       {row(3, 330, 110, 340.0 / 3, (340.0 / 3 - 110) / 110 * 100, 20, 0, 4, 1, 4, true)}},
      {"within the tolerance",
       {buy(1, 100, 0, 1), sell(0.9999999, 110, 0, 2)},
       {},
       false,
       {row(1, 100, 100, 110, 10, 9.999999, 0, 2, 1, 2, true)}},
      {"long only",
       {sell(1, 100, 0, 1), buy(1, 100, 0, 2), sell(3, 110, 0, 3), buy(3, 100, 0, 4)},
       {},
       true,
       {row(1, 100, 100, 110, 10, 10, 0, 2, 2, 3, true)}},
      {"the same fills in futures mode",
       {sell(1, 100, 0, 1), buy(1, 100, 0, 2), sell(3, 110, 0, 3), buy(3, 100, 0, 4)},
       {},
       false,
       {row(3, 330, 110, 100, 100.0 / 11, 30, 0, 2, 3, 4, false), row(1, 100, 100, 100, 0, 0, 0, 2, 1, 2, false)}},
      // A long only account never starts below zero, whatever the position
      // map says.
      {"long only start clamped",
       {buy(1, 100, 0, 1), sell(1, 120, 0, 2)},
       {{"BTCUSDT", -4}},
       true,
       {row(1, 100, 100, 120, 20, 20, 0, 2, 1, 2, true)}},
      // The input comes newest first; equal times keep the input order, so
      // the sell at 5 comes before the buy at 5: a short cycle.
      {"sorted by time, ties in input order",
       {buy(1, 100, 0, 9), sell(1, 110, 0, 5), buy(1, 100, 0, 5), sell(1, 120, 0, 3), buy(1, 130, 0, 3)},
       {{"BTCUSDT", 1}},
       false,
       {row(1, 110, 110, 100, 100.0 / 11, 10, 0, 2, 5, 5, false),
        row(1, 120, 120, 130, -100.0 / 12, -10, 0, 2, 3, 3, false)}},
      {"symbols apart, newest close first",
       {buy(1, 100, 0, 1, "A"), sell(1, 50, 0, 2, "B"), sell(1, 110, 0, 3, "A"), buy(1, 40, 0, 4, "B")},
       {},
       false,
       {row(1, 50, 50, 40, 20, 10, 0, 2, 2, 4, false, "B"), row(1, 100, 100, 110, 10, 10, 0, 2, 1, 3, true, "A")}},
      // Infinite or unreadable quantities and prices take no part; a fee of
      // nan or inf counts 0; a position of nan counts as flat.
      {"non-finite values",
       {buy(1, 100, 0.1, 1), buy(kInf, 100, 0, 2), buy(1, kInf, 0, 2), sell(kNan, 100, 0, 2), sell(1, kNan, 0, 2),
        sell(1, 110, 0.1, 3), buy(1, 100, kNan, 4), sell(1, 100, kInf, 5)},
       {{"BTCUSDT", kNan}},
       false,
       {row(1, 100, 100, 100, 0, 0, 0, 2, 4, 5, true), row(1, 100, 100, 110, 10, 9.8, 0.2, 2, 1, 3, true)}},
  };
  for (const RebuildCase& c : cases) {
    expect_rows(rebuild_closed_trades(7, c.fills, c.positions, c.long_only), c.rows, 1e-9, c.name);
  }
}

TEST(ClosedTrades, HedgeLegsStartFromTheirNet) {
  const Position long_leg{.symbol = "BTCUSDT", .quantity_coins = 3, .is_long = true};
  const Position short_leg{.symbol = "BTCUSDT", .quantity_coins = 1, .is_long = false};
  const Position broken{.symbol = "ETHUSDT", .quantity_coins = kNan, .is_long = true};
  const SignedPositions map = signed_positions({long_leg, short_leg, broken});
  EXPECT_EQ(map.at("BTCUSDT"), 2);
  EXPECT_EQ(map.at("ETHUSDT"), 0);

  // Both legs of 1 are open and their fills come in one stream. From their
  // net, 0, the stream is one closed cycle; had the short leg replaced the
  // long one (-1), the buy would close a cycle begun before the fills and
  // the sell open a new one: no row.
  const Position one_long{.symbol = "BTCUSDT", .quantity_coins = 1, .is_long = true};
  const Position one_short{.symbol = "BTCUSDT", .quantity_coins = 1, .is_long = false};
  const std::vector<Fill> fills = {buy(1, 100, 0, 1), sell(1, 110, 0, 2)};
  expect_rows(rebuild_closed_trades(7, fills, signed_positions({one_long, one_short}), false),
              {row(1, 100, 100, 110, 10, 10, 0, 2, 1, 2, true)}, 1e-9, "hedge");
}

std::string read_fixture(const std::string& name) {
  const char* root = std::getenv("VANTREL_SOURCE");
  std::ifstream in(std::string(root ? root : ".") + "/tests/results/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double number(const json::value& v) { return v.is_double() ? v.get_double() : static_cast<double>(v.as_int64()); }

TEST(ClosedTrades, RandomSequencesMatchTheSeparateImplementation) {
  const std::string text = read_fixture("closed_trades_random.json");
  ASSERT_FALSE(text.empty()) << "tests/results/closed_trades_random.json was not read: is VANTREL_SOURCE set?";
  const json::array cases = json::parse(text).as_array();
  ASSERT_EQ(cases.size(), 43u);
  std::size_t rows_seen = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::object& c = cases[i].as_object();
    std::vector<Fill> fills;
    for (const json::value& f : c.at("fills").as_array()) {
      const json::array& a = f.as_array();
      fills.push_back(Fill{std::string(a[0].as_string()), a[1].as_int64(), number(a[2]), number(a[3]), number(a[4]),
                           a[5].as_bool()});
    }
    SignedPositions positions;
    for (const auto& [symbol, qty] : c.at("positions").as_object()) positions[std::string(symbol)] = number(qty);
    std::vector<ClosedTrade> want;
    for (const json::value& r : c.at("rows").as_array()) {
      const json::object& o = r.as_object();
      want.push_back(ClosedTrade{
          std::string(o.at("symbol").as_string()), number(o.at("qty")), number(o.at("notional")),
          number(o.at("avg_open")), number(o.at("avg_close")), number(o.at("pnl_pct")), number(o.at("net_pnl")),
          number(o.at("fee")), static_cast<std::uint64_t>(o.at("fills").as_int64()), o.at("open_ms").as_int64(),
          o.at("close_ms").as_int64(), static_cast<std::uint32_t>(o.at("conn").as_int64()), o.at("is_long").as_bool()});
    }
    rows_seen += want.size();
    const auto conn = static_cast<std::uint32_t>(c.at("conn").as_int64());
    expect_rows(rebuild_closed_trades(conn, fills, positions, c.at("long_only").as_bool()), want, 1e-9,
                "case " + std::to_string(i));
  }
  EXPECT_GT(rows_seen, 50u);  // the fixture exercises the walk, not only empty results
}

}  // namespace

namespace {

// Damaged figures anywhere in a fixture's fills: no crash, the same rows
// twice, every figure finite, quantities above 0, closes inside the fills.
TEST(ClosedTrades, DamagedFiguresKeepEveryRowFinite) {
  const double bad[] = {kNan, kInf, -kInf, 1e308, -1e308, 0.0, -0.0, 5e-324};
  std::vector<Fill> base = {buy(1, 100, 0.1, 1), buy(2, 101, 0.1, 2), sell(3, 110, 0.3, 3), sell(1, 105, 0.1, 4),
                            buy(1, 99, 0.1, 5)};
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (int field = 0; field < 3; ++field) {
      for (double v : bad) {
        std::vector<Fill> fills = base;
        (field == 0 ? fills[i].qty : field == 1 ? fills[i].price : fills[i].fee) = v;
        // A cycle whose value overflows a double: left out as unreadable.
        fills.push_back(buy(1e300, 1e300, 0, 6));
        fills.push_back(sell(1e300, 1e300, 0, 6));
        const SignedPositions positions = {{"BTCUSDT", v}};
        const std::vector<ClosedTrade> rows = rebuild_closed_trades(1, fills, positions, field == 2);
        EXPECT_EQ(rows, rebuild_closed_trades(1, fills, positions, field == 2));
        for (const ClosedTrade& r : rows) {
          for (double figure : {r.qty, r.notional, r.avg_open, r.avg_close, r.pnl_pct, r.net_pnl, r.fee})
            EXPECT_TRUE(std::isfinite(figure)) << i << " " << field << " " << v;
          EXPECT_GT(r.qty, 0);
          EXPECT_GE(r.open_ms, 1);
          EXPECT_LE(r.close_ms, 6);
        }
      }
    }
  }
}

}  // namespace
