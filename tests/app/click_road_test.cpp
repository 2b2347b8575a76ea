// The click's road as a new user walks it, in a real GLFW window under Xvfb:
// a Binance USD-M connection without keys, its keys typed into the settings
// window and applied, a left click on a ladder row, the order at the mock at
// exactly that row's price, its placeholder in the orders panel at once and
// the venue's order in its place after the full refresh, then "Отменить"
// and Space (close at market) reaching the venue.
#include "app_window.h"
#include "keys/connection.h"
#include "net/runtime.h"
#include "screen_test_support.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "ui/connection_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

using namespace screentest;
using apptest::AppWindow;
using testing::HasSubstr;

constexpr const char* kXvfbChild = "VANTREL_CLICK_ROAD_CHILD";
// 2024-01-05 12:00 UTC, a Friday: Shabbat stays out of the way.
constexpr std::int64_t kFridayNoonUtc = 1704456000000;

std::string tr_text(std::string_view ru) { return std::string(tr(ru)); }

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("vantrel-click-road") {}
};

// The value of `name` in a query text ("a=1&b=2"), "" when absent.
std::string query_value(const std::string& query, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    if (query.compare(at, key.size(), key) == 0) return query.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

// The signed Binance order requests the mock received, oldest first; both
// the query and a form body count.
std::vector<std::string> order_params(const mock::MockVenue& m, const char* method) {
  std::vector<std::string> out;
  for (const mock::Request& r : m.requests())
    if (r.method == method && r.path == "/fapi/v1/order") out.push_back(r.query.empty() ? r.body : r.query);
  return out;
}

TEST(ClickRoad, ApplyKeysClickRefreshCancelAndCloseAgainstTheMock) {
  if (!std::getenv(kXvfbChild)) {
    test_support::rerun_under_xvfb("ClickRoad.ApplyKeysClickRefreshCancelAndCloseAgainstTheMock", kXvfbChild);
    return;
  }
  const std::string key = "CLICKROADKEY-6b1d", secret = "CLICKROADSECRET-90fe";
  ThreeVenues venues;
  mock::MockVenue& m = venues.mock();
  // The account: a listen key, the account check, the server time; the
  // order list and the position follow what the venue was asked.
  std::atomic<bool> placed{false}, cancelled{false};
  m.on("POST", "/fapi/v1/listenKey", mock::Reply{.body = R"({"listenKey":"lk-1"})"});
  m.on("PUT", "/fapi/v1/listenKey", mock::Reply{.body = "{}"});
  m.on_ws("/ws/lk-1", {});
  m.on("GET", "/fapi/v1/time", [](const mock::Request&) {
    return mock::Reply{.body = R"({"serverTime":)" + std::to_string(now_ms()) + "}"};
  });
  const std::string account =
      R"({"totalWalletBalance":"100","availableBalance":"100","totalMarginBalance":"100",)"
      R"("assets":[{"asset":"USDT","walletBalance":"100","availableBalance":"100","marginBalance":"100"}],"positions":[]})";
  m.on("GET", "/fapi/v2/account", mock::Reply{.body = account});
  m.on("GET", "/fapi/v3/account", mock::Reply{.body = account});
  m.on("GET", "/fapi/v2/balance",
       mock::Reply{.body = R"([{"asset":"USDT","balance":"100","availableBalance":"100","crossUnPnl":"0"}])"});
  m.on("POST", "/fapi/v1/leverage", mock::Reply{.body = R"({"leverage":5,"symbol":"BTCUSDT"})"});
  m.on("POST", "/fapi/v1/order", [&](const mock::Request& r) {
    const std::string params = r.query.empty() ? r.body : r.query;
    if (query_value(params, "type") == "LIMIT") placed = true;
    // The answer takes a moment, so the placeholder is seen before the
    // venue's id replaces it.
    return mock::Reply{.body = R"({"orderId":5001,"symbol":"BTCUSDT","status":"NEW","price":"63000.5",)"
                               R"("origQty":"0.025","executedQty":"0","type":"LIMIT","side":"BUY"})",
                       .delay_ms = 600};
  });
  m.on("DELETE", "/fapi/v1/order", [&](const mock::Request&) {
    cancelled = true;
    return mock::Reply{.body = R"({"orderId":5001,"symbol":"BTCUSDT","status":"CANCELED"})"};
  });
  m.on("GET", "/fapi/v1/openOrders", [&](const mock::Request&) {
    if (!placed || cancelled) return mock::Reply{.body = "[]"};
    return mock::Reply{.body = R"([{"orderId":5001,"symbol":"BTCUSDT","side":"BUY","price":"63000.5",)"
                               R"("origQty":"0.025","executedQty":"0","status":"NEW","type":"LIMIT"}])"};
  });
  m.on("GET", "/fapi/v2/positionRisk", [&](const mock::Request&) {
    if (!placed) return mock::Reply{.body = "[]"};
    return mock::Reply{.body = R"([{"symbol":"BTCUSDT","positionAmt":"0.025","entryPrice":"63000.5",)"
                               R"("liquidationPrice":"50000","leverage":"5","positionSide":"BOTH"}])"};
  });

  TempDir tmp;
  write_text(tmp.path() / "endpoints.json", venues.endpoints_json());
  Result<Endpoints> endpoints = Endpoints::parse(venues.endpoints_json());
  ASSERT_TRUE(endpoints.ok());
  set_endpoints(std::move(endpoints).value());
  Connection c;
  c.id = 7;
  c.exchange = "binance_usdm";
  c.name = "main";
  c.view_only = false;
  c.enabled = false;
  ASSERT_TRUE(save_connections({c}, tmp.path() / "connections.json").ok());
  write_text(tmp.path() / "layout.json",
             R"([{"conn":7,"ex":"binance_usdm","sym":"BTCUSDT","scale":"0.1","qty":"0.0255","lev":5}])");

  AppWindow win;
  ASSERT_TRUE(win.ok());
  Runtime runtime(2);
  std::chrono::steady_clock::time_point mono = std::chrono::steady_clock::now();
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.shabbat_mode = false;
  options.clock.wall_ms = [] { return kFridayNoonUtc; };
  options.clock.mono = [&mono] { return mono; };
  TerminalApp& app = win.start(std::move(options));
  ScreenState& s = app.screen();
  const auto log_text = [&] {
    std::string out;
    for (const std::string& line : s.log->lines()) out += line + "\n";
    return out;
  };

  // A connection without keys shows no book yet.
  ASSERT_TRUE(win.frames_until([&] { return win.shows(tr_text("Настройки")); })) << win.dump();

  // F1, "Подключить" on the card without keys opens its form; the keys go
  // into the form's two fields, then "Применить ключи".
  win.key(GLFW_KEY_F1);
  ASSERT_TRUE(win.frames_until([&] { return win.shows(tr_text("Подключить")); })) << win.dump();
  ASSERT_TRUE(win.click(tr_text("Подключить")));
  const CredentialLabels labels = credential_labels("binance_usdm");
  for (const auto& [label, text] : {std::pair{tr_text(labels.key), key}, std::pair{tr_text(labels.secret), secret}}) {
    ASSERT_TRUE(win.frames_until([&] { return win.shows(std::string(label)); })) << label << "\n" << win.dump();
    const std::optional<DrawnText> row = win.find(std::string(label));
    win.click_at(row->x + 190.f + 160.f, row->y + row->size / 2);
    win.type(text);
  }
  win.frame();
  ASSERT_EQ(s.key_texts[7].api_key, key) << win.dump();
  win.keep("keys-typed");
  ASSERT_TRUE(win.click(tr_text("Применить ключи"))) << win.dump();
  ASSERT_TRUE(win.frames_until([&] { return s.clients.contains(7); })) << log_text();
  EXPECT_TRUE(s.connections[0].enabled);
  // Now the book and the instrument list arrive.
  ASSERT_TRUE(win.frames_until([&] { return s.instruments.contains("binance_usdm") && win.shows("63000.5"); }))
      << win.dump() << log_text();
  // The settings go, the trades window with the orders panel comes.
  win.key(GLFW_KEY_F1);
  ASSERT_TRUE(win.frames_until([&] { return !s.menu.open.settings; }));
  s.menu.open.trades = true;
  ASSERT_TRUE(win.frames_until([&] { return win.shows(tr_text("нет открытых ордеров")); })) << win.dump();
  // The price column lies right of the trades window's default place.
  const std::optional<DrawnText> row = win.find("63000.5");
  ASSERT_TRUE(row) << win.dump();
  win.frame(2);
  win.keep("before-click");

  // A left click on the best bid: the placeholder shows in the panel at
  // once, and the venue gets a signed limit buy at exactly that price.
  const std::optional<DrawnText> bid = win.find("63000.5");
  ASSERT_TRUE(bid);
  win.click_at(bid->x + 4, bid->y + bid->size / 2);
  std::vector<OpenOrder> orders = s.open_orders->get();
  ASSERT_EQ(orders.size(), 1u) << log_text();
  EXPECT_TRUE(orders[0].id.starts_with("pending-")) << orders[0].id;
  EXPECT_TRUE(win.shows_containing("BTCUSDT 63000.5 x 0.025")) << win.dump();
  EXPECT_FALSE(win.shows(tr_text("нет открытых ордеров"))) << win.dump();
  win.keep("placeholder");
  ASSERT_TRUE(win.frames_until([&] { return placed.load(); })) << log_text();
  std::vector<std::string> sent = order_params(m, "POST");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(query_value(sent[0], "price"), "63000.5");
  EXPECT_EQ(query_value(sent[0], "quantity"), "0.025");
  EXPECT_EQ(query_value(sent[0], "side"), "BUY");
  EXPECT_EQ(query_value(sent[0], "symbol"), "BTCUSDT");
  EXPECT_EQ(query_value(sent[0], "signature").size(), 64u) << sent[0];

  // The full refresh (the screen's clock moved past 30 s) brings the venue's
  // order in the placeholder's place, and the long it made.
  mono += std::chrono::seconds(31);
  ASSERT_TRUE(win.frames_until([&] {
    const std::vector<OpenOrder> now = s.open_orders->get();
    return now.size() == 1 && now[0].id == "5001" && !s.positions->get().empty();
  })) << log_text();
  win.frame(2);
  EXPECT_TRUE(win.shows_containing("BTCUSDT 63000.5 x 0.025")) << win.dump();
  win.keep("refreshed");

  // "Отменить" on its row: a DELETE for that order id.
  ASSERT_TRUE(win.click(tr_text("Отменить"))) << win.dump();
  ASSERT_TRUE(win.frames_until([&] { return cancelled.load(); })) << log_text();
  const std::vector<std::string> deletes = order_params(m, "DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(query_value(deletes[0], "orderId"), "5001");

  // Space over the column closes the long at market, reduce-only.
  const std::optional<DrawnText> over = win.find("63000.5");
  ASSERT_TRUE(over) << win.dump();
  win.hover(over->x + 4, over->y + over->size / 2);
  win.frame();
  win.key(GLFW_KEY_SPACE);
  ASSERT_TRUE(win.frames_until([&] { return order_params(m, "POST").size() == 2; })) << log_text();
  const std::string close = order_params(m, "POST")[1];
  EXPECT_EQ(query_value(close, "type"), "MARKET") << close;
  EXPECT_EQ(query_value(close, "side"), "SELL") << close;
  EXPECT_EQ(query_value(close, "quantity"), "0.025") << close;
  EXPECT_EQ(query_value(close, "reduceOnly"), "true") << close;

  // The keys never reach the log.
  EXPECT_THAT(log_text(), testing::Not(HasSubstr("6b1d")));
  EXPECT_THAT(log_text(), testing::Not(HasSubstr("90fe")));
  win.stop();
}

}  // namespace
