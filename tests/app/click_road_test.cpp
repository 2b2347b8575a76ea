// The click's road as a new user walks it, in a real GLFW window under Xvfb:
// a Binance USD-M connection without keys, its keys typed into the settings
// window and applied, a left click on a ladder row, the order at the mock at
// exactly that row's price, its placeholder in the orders panel at once and
// the venue's order in its place after the full refresh, then "Отменить"
// and Space (close at market) reaching the venue. And the same road when the
// venue refuses the order inside a 200, or a portal answers in its place.
#include "app_window.h"
#include "feed/recorder.h"
#include "keys/connection.h"
#include "net/runtime.h"
#include "screen_test_support.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "ui/connection_form.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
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

// The account a Binance USD-M connection reads at the mock: a listen key,
// the account check, the server time, the balance and the leverage.
void serve_binance_account(mock::MockVenue& m) {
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
}

// The settings folder of both tests: the mock's endpoints, connection 7 on
// binance_usdm without keys, and one BTCUSDT column of it.
void write_settings(const TempDir& tmp, const ThreeVenues& venues) {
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
}

std::string log_text(const ScreenState& s) {
  std::string out;
  for (const std::string& line : s.log->lines()) out += line + "\n";
  return out;
}

// F1, "Подключить" on the card without keys opens its form; the keys go
// into the form's two fields, then "Применить ключи"; the book and the
// instrument list arrive, the settings go and the trades window comes.
void apply_keys_and_open_trades(AppWindow& win, ScreenState& s, const std::string& key, const std::string& secret) {
  // A connection without keys shows no book yet.
  ASSERT_TRUE(win.frames_until([&] { return win.shows(tr_text("Настройки")); })) << win.dump();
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
  ASSERT_TRUE(win.frames_until([&] { return s.clients.contains(7); })) << log_text(s);
  EXPECT_TRUE(s.connections[0].enabled);
  ASSERT_TRUE(win.frames_until([&] { return s.instruments.contains("binance_usdm") && win.shows("63000.5"); }))
      << win.dump() << log_text(s);
  win.key(GLFW_KEY_F1);
  ASSERT_TRUE(win.frames_until([&] { return !s.menu.open.settings; }));
  s.menu.open.trades = true;
  ASSERT_TRUE(win.frames_until([&] { return win.shows(tr_text("нет открытых ордеров")); })) << win.dump();
  // The price column lies right of the trades window's default place.
  ASSERT_TRUE(win.find("63000.5")) << win.dump();
  win.frame(2);
}

// The options of a window on a stopped wall clock and a monotonic clock the
// test moves.
TerminalAppOptions app_options(const TempDir& tmp, Runtime& runtime, std::chrono::steady_clock::time_point& mono) {
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.shabbat_mode = false;
  options.clock.wall_ms = [] { return kFridayNoonUtc; };
  options.clock.mono = [&mono] { return mono; };
  return options;
}

TEST(ClickRoad, ApplyKeysClickRefreshCancelAndCloseAgainstTheMock) {
  if (!std::getenv(kXvfbChild)) {
    test_support::rerun_under_xvfb("ClickRoad.ApplyKeysClickRefreshCancelAndCloseAgainstTheMock", kXvfbChild);
    return;
  }
  const std::string key = "CLICKROADKEY-6b1d", secret = "CLICKROADSECRET-90fe";
  ThreeVenues venues;
  mock::MockVenue& m = venues.mock();
  // The order list and the position follow what the venue was asked.
  std::atomic<bool> placed{false}, cancelled{false};
  serve_binance_account(m);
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
  write_settings(tmp, venues);

  AppWindow win;
  ASSERT_TRUE(win.ok());
  Runtime runtime(2);
  std::chrono::steady_clock::time_point mono = std::chrono::steady_clock::now();
  TerminalApp& app = win.start(app_options(tmp, runtime, mono));
  ScreenState& s = app.screen();
  const auto log_text = [&] { return ::log_text(s); };
  apply_keys_and_open_trades(win, s, key, secret);
  if (testing::Test::HasFatalFailure()) return;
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

// Binance answers some refusals with a 200 and a code; a hotel's or a
// proxy's portal answers in the venue's place with a page. Both orders end
// as refused: the placeholder goes, the log and the screen say why, and the
// order-traffic recording calls neither accepted.
TEST(ClickRoad, RefusalsInsideA200EndAsRefusedOnTheScreen) {
  if (!std::getenv(kXvfbChild)) {
    test_support::rerun_under_xvfb("ClickRoad.RefusalsInsideA200EndAsRefusedOnTheScreen", kXvfbChild);
    return;
  }
  const std::string key = "CLICKROADKEY-77aa", secret = "CLICKROADSECRET-e3c1";
  const std::string portal =
      "<html><head><title>Hotel Wi-Fi</title></head><body><p>Please accept the terms of use to continue.</p>" +
      std::string(300, ' ') + "<p>Room number</p></body></html>";
  ThreeVenues venues;
  mock::MockVenue& m = venues.mock();
  serve_binance_account(m);
  m.on("POST", "/fapi/v1/order",
       std::vector<mock::Reply>{mock::Reply{.body = R"({"code":-2019,"msg":"Margin is insufficient."})", .delay_ms = 300},
                                mock::Reply{.body = portal, .content_type = "text/html", .delay_ms = 300}});
  m.on("GET", "/fapi/v1/openOrders", mock::Reply{.body = "[]"});
  m.on("GET", "/fapi/v2/positionRisk", mock::Reply{.body = "[]"});

  TempDir tmp;
  write_settings(tmp, venues);
  AppWindow win;
  ASSERT_TRUE(win.ok());
  Runtime runtime(2);
  std::chrono::steady_clock::time_point mono = std::chrono::steady_clock::now();
  TerminalApp& app = win.start(app_options(tmp, runtime, mono));
  ScreenState& s = app.screen();
  apply_keys_and_open_trades(win, s, key, secret);
  if (testing::Test::HasFatalFailure()) return;
  Result<std::filesystem::path> recording = start_recording_file(s.recording, tmp.path() / "orders.jsonl");
  ASSERT_TRUE(recording.ok()) << recording.error();

  // What the screen drew, its wrapped lines joined again.
  const auto screen_text = [&] {
    std::string out;
    for (const DrawnText& t : win.texts()) out += t.text + " ";
    return out;
  };
  const std::string page_quote = "HTTP 200 OK: " + portal.substr(0, 300);
  struct Click {
    const char* name;
    std::string logged;  // the line's text after the order's words
    std::string shown;   // a part of it the logs window draws
  };
  const Click clicks[] = {
      {"a refusal inside a 200", "BTCUSDT BUY 63000.5: ERROR -2019: Margin is insufficient. (",
       "ERROR -2019: Margin is insufficient."},
      {"a portal's page", "BTCUSDT BUY 63000.5: ERROR " + page_quote + " (",
       "<title>Hotel Wi-Fi</title></head><body><p>Please accept the terms of use to continue.</p>"},
  };
  std::size_t sent = 0;
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.name);
    s.hosted.logs_open = false;
    win.frame(2);
    const std::optional<DrawnText> bid = win.find("63000.5");
    ASSERT_TRUE(bid) << win.dump();
    win.click_at(bid->x + 4, bid->y + bid->size / 2);
    ASSERT_EQ(s.open_orders->get().size(), 1u) << log_text(s);
    ASSERT_TRUE(win.frames_until([&] { return order_params(m, "POST").size() == sent + 1; })) << log_text(s);
    ++sent;
    ASSERT_TRUE(win.frames_until([&] { return log_text(s).find(click.logged) != std::string::npos; }))
        << log_text(s);
    // Refused: the placeholder went and nothing took its place.
    ASSERT_TRUE(win.frames_until([&] { return s.open_orders->get().empty(); })) << log_text(s);
    EXPECT_FALSE(log_text(s).find("(?)") != std::string::npos) << log_text(s);
    s.hosted.logs_open = true;
    ASSERT_TRUE(win.frames_until([&] { return screen_text().find(click.shown) != std::string::npos; }))
        << win.dump();
    win.keep(click.name);
  }
  EXPECT_TRUE(win.shows(tr_text("нет открытых ордеров")) || s.open_orders->get().empty());

  ASSERT_TRUE(stop_recording(s.recording).ok());
  std::ifstream in(*recording, std::ios::binary);
  std::size_t responses = 0;
  for (std::string line; std::getline(in, line);) {
    const boost::json::value v = boost::json::parse(line);
    if (v.at("event").as_string() != "limit_response") continue;
    ++responses;
    EXPECT_FALSE(v.at("data").at("accepted").as_bool()) << line;
    EXPECT_TRUE(v.at("data").at("order_id").is_null()) << line;
  }
  EXPECT_EQ(responses, 2u);
  EXPECT_THAT(log_text(s), testing::Not(HasSubstr("77aa")));
  EXPECT_THAT(log_text(s), testing::Not(HasSubstr("e3c1")));
  win.stop();
}

}  // namespace
