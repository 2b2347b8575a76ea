// The trading screen as a whole: the application object with its real feeds
// against the loopback mock, drawn in a real GLFW window under Xvfb and in a
// headless ImGui context; clicks on ladder rows reaching the order sink;
// layout.json and hotkeys.json kept byte for byte, damaged ones left alone.
#include "support/find_program.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "trade/session/direct/binance_client.h"
#include "app_window.h"
#include "trade/session/direct/bybit_client.h"
#include "app/terminal_app.h"
#include "keys/connection.h"
#include "net/runtime.h"
#include "screen_test_support.h"
#include "shell/endpoints.h"
#include "shell/settings.h"
#include "support/temp_settings.h"
#include "trade/session/cancelled_orders.h"
#include "ui/hotkeys_file.h"
#include "ui/layout_file.h"
#include "ui/screen_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

// Each test writes settings files first, builds the application object on them, then draws frames
// until replies from the local mock venues have shown up on screen. Two tests need a real window,
// so they start themselves again under a virtual X display and do their work in that second
// process; the rest use ScreenFrames, which draws into a headless context. Executor, log and fonts
// are lent to the application, so they are created before it and outlive it. The file tests swap
// the network for a failing fetch and the monotonic clock for one moved by hand.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace screentest;
using testing::HasSubstr;
using apptest::AppWindow;

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("vantrel-screen") {}
};

using test_support::find_in_path;

// ASSERT_TRUE needs a void function and leaves only this helper, not the calling test. Callers run
// it before building the application, so that its first requests already go to the mock.
void point_endpoints(const std::string& json) {
  Result<Endpoints> parsed = Endpoints::parse(json);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  set_endpoints(std::move(parsed).value());
}

// Appends and does nothing else, so the size of placed is the number of orders handed over since
// the last clear(). The application owns the sink; the test keeps a plain pointer to it, valid
// while the application lives.
class RecordingSink final : public OrderSink {
 public:
  void place(const OrderRequest& order) override { placed.push_back(order); }
  std::vector<OrderRequest> placed;
};

// ---- A real window under Xvfb ------------------------------------------------------

constexpr const char* kXvfbChild = "VANTREL_SCREEN_TEST_CHILD";

void rerun_under_xvfb(const std::string& test_name) { test_support::rerun_under_xvfb(test_name, kXvfbChild); }

// The colours of a frame read back from the window: a screen of one colour
// means nothing was drawn.
std::size_t distinct_colours(const std::vector<unsigned char>& pixels) {
  // Samples one pixel in 97. The step of 291 bytes is a whole number of RGB triples (0, 291, 582),
  // so i stays on a red byte, and i + 2 < size keeps the last triple inside the buffer. Counting
  // stops at 64 colours; an empty buffer gives 0.
  std::set<unsigned> seen;
  for (std::size_t i = 0; i + 2 < pixels.size() && seen.size() < 64; i += 3 * 97)
    seen.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
  return seen.size();
}

TEST(TradingScreen, WindowShowsTheThreeVenuesBooksAsTheMockSentThem) {
  // Without the variable this process just launches the second run and returns. The check is also
  // what stops the second run from launching a third.
  if (!std::getenv(kXvfbChild)) {
    rerun_under_xvfb("TradingScreen.WindowShowsTheThreeVenuesBooksAsTheMockSentThem");
    return;
  }
  // In the child, with a display. The settings folder is the process's own
  // temporary one; endpoints.json there is read on the first request.
  ThreeVenues venues;
  const std::optional<fs::path> settings = settings_dir();
  ASSERT_TRUE(settings);
  write_text(*settings / "endpoints.json", venues.endpoints_json());
  write_text(*settings / "layout.json", three_column_layout());
  write_text(*settings / "connections.json", three_connections());

  // These live outside the block below because they are read after the window has gone. The log
  // must also outlast the application, which holds a pointer to it.
  AppLog log;
  std::vector<DrawnText> texts;
  std::array<bool, 3> shown{};
  std::size_t colours = 0;
  {
    // Declared before the window, so it is destroyed after it: the application inside the window
    // runs its work on this executor.
    Runtime runtime(2);
    AppWindow win(/*read_pixels=*/true);
    ASSERT_TRUE(win.ok());
    TerminalAppOptions options;
    options.settings_dir = settings;
    options.ex = runtime.executor();
    options.log = &log;
    // Saturday in display time would keep the connections off.
    options.shabbat_mode = false;
    TerminalApp& app = win.start(std::move(options));
    ASSERT_EQ(app.screen().columns.size(), 3u);

    // True once all three books are visible in the same frame. shown is rewritten on each pass, so
    // after a timeout it still tells which columns were missing in the last frame.
    const bool all = win.frames_until(
        [&] {
          const float width = ImGui::GetIO().DisplaySize.x;
          for (std::size_t i = 0; i < 3; ++i) shown[i] = shows_book(win.texts(), width, i, kBooks[i]);
          return shown[0] && shown[1] && shown[2];
        },
        20s, 10ms);
    texts = win.texts();
    // After a timeout colours stays 0, so the pixel check at the end fails together with the
    // missing books.
    if (all) {
      colours = distinct_colours(win.pixels());
      win.keep("books");
    }
    win.stop();
  }

  // The expectations run after the window is stopped, from the copies taken above, so a failure
  // can print the texts and the whole log.
  std::string lines;
  for (const std::string& l : log.lines()) lines += l + "\n";
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(shown[i]) << kBooks[i].venue << ": best ask " << kBooks[i].best_ask << " and best bid "
                          << kBooks[i].best_bid << " not drawn with their volumes\n"
                          << dump(texts) << "--- log ---\n"
                          << lines;
  EXPECT_GT(colours, 3u) << "the window's pixels are nearly one colour";
}

// ---- Headless frames of the application object ---------------------------------------

// The application object drawn into a headless ImGui context, frame by frame.
class ScreenFrames {
 public:
  // Overwrites the caller's fonts and log with this object's own, then builds the application
  // last, when both exist. Settings files have to be in place by now: tests read columns and
  // connections straight after construction.
  explicit ScreenFrames(TerminalAppOptions options) {
    options.fonts = gui_.fonts();
    options.log = &log_;
    app_.emplace(std::move(options));
  }
  // Ends the application while the ImGui context and the log it uses are still alive.
  ~ScreenFrames() { app_.reset(); }

  // The application may draw only between NewFrame and Render. Input set on the gui beforehand is
  // what this frame sees.
  void frame() {
    ImGui::NewFrame();
    app_->update();
    ImGui::Render();
  }
  // Draws first and tests the condition afterwards, so done() looks at a finished frame. On false,
  // that last frame's texts are still there for the failure message.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // One frame to arrive, one pressed, one released.
  void click(float x, float y, int button, bool ctrl = false) {
    gui_.mouse(x, y);
    frame();
    // Ctrl goes down before the press and stays down through the release frame, so the click
    // counts as Ctrl+click whichever of the two frames acts on it. It is cleared at the end so
    // that the next click starts plain.
    gui_.io().KeyCtrl = ctrl;
    gui_.button(button, true);
    frame();
    gui_.button(button, false);
    frame();
    gui_.io().KeyCtrl = false;
  }

  TerminalApp& app() { return *app_; }
  ScreenState& screen() { return app_->screen(); }
  HeadlessGui& gui() { return gui_; }
  std::string log_text() const {
    std::string out;
    for (const std::string& l : log_.lines()) out += l + "\n";
    return out;
  }

 private:
  // The order of these members matters: app_ comes last because it is built from the two above it
  // and must be destroyed before them.
  HeadlessGui gui_{1200, 700};
  AppLog log_;
  std::optional<TerminalApp> app_;
};

// Asks for trading rights but carries no keys, so the application switches it off at start-up
// although enabled is true here. Tests turn it on again through connected() or by hand.
Connection trading_connection(std::uint32_t id, const char* venue) {
  Connection c;
  c.id = id;
  c.exchange = venue;
  c.name = "main";
  c.view_only = false;
  c.enabled = true;
  return c;
}

// What connecting leaves behind: the client in place and the connection
// switched on (the start-up pass switched it off, having no keys for it).
void connected(ScreenState& s, std::uint32_t id, AccountClient client) {
  // Replaces a client already held under this id. An id missing from connections gets a client but
  // no new connection entry.
  s.clients.insert_or_assign(id, std::move(client));
  for (Connection& c : s.connections)
    if (c.id == id) c.enabled = true;
}

// The refresh of a running client, end to end: the venue's lists reach the
// screen's shared lists and the column's ladder, an order this process
// already cancelled stays out, and another connection's entries stay.
TEST(TradingScreen, TheRefreshBringsTheAccountsOrdersAndPositionToTheLadder) {
  ThreeVenues venues;
  mock::MockVenue& m = venues.mock();
  // The replies are registered before any client exists, so the first refresh already finds them.
  // 4011 is partly filled: 0.003 - 0.001 leaves 0.002 open. 4012 is the order that must be left
  // out.
  m.on("GET", "/fapi/v1/openOrders",
       mock::Reply{.body = R"([{"orderId":4011,"symbol":"BTCUSDT","side":"BUY","price":"62000.5",)"
                           R"("origQty":"0.003","executedQty":"0.001","status":"NEW","type":"LIMIT"},)"
                           R"({"orderId":4012,"symbol":"BTCUSDT","side":"SELL","price":"64000.0",)"
                           R"("origQty":"0.002","executedQty":"0","status":"NEW","type":"LIMIT"}])"});
  // The sign of positionAmt carries the direction: -0.010 must come out as a short of 0.01 coins.
  m.on("GET", "/fapi/v2/positionRisk",
       mock::Reply{.body = R"([{"symbol":"BTCUSDT","positionAmt":"-0.010","entryPrice":"61000.0",)"
                           R"("liquidationPrice":"70000","leverage":"5","positionSide":"BOTH"}])"});
  point_endpoints(venues.endpoints_json());
  TempDir tmp;
  ASSERT_TRUE(save_connections({trading_connection(7, "binance_usdm")}, tmp.path() / "connections.json").ok());
  write_text(tmp.path() / "layout.json",
             R"([{"conn":7,"ex":"binance_usdm","sym":"BTCUSDT","scale":"0.1","qty":"0.0255"}])");

  Runtime runtime(2);
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.shabbat_mode = false;
  ScreenFrames f(std::move(options));
  ScreenState& s = f.screen();
  // Marked before the client is put in place, so even the first refresh must skip 4012. The mark
  // names the connection as well as the order id.
  mark_order_cancelled(7, "4012");
  // Belongs to connection 3, so a refresh for connection 7 must leave it alone.
  const OpenOrder other{"9", "ETHUSDT", "BUY", "1", 2000, 3};
  s.open_orders->set({other});
  connected(s, 7, AccountClient(binance_client_for("binance_usdm", "k", "s")));

  // Orders and positions come in separate replies, so the wait covers both. The outer lists are
  // checked for emptiness first because index 0 does not exist until the column has been filled
  // in.
  ASSERT_TRUE(f.frames_until([&] {
    return !s.ladder_positions.empty() && !s.ladder_positions[0].empty() && !s.ladder_orders.empty() &&
           !s.ladder_orders[0].empty();
  })) << f.log_text();

  // The comparison covers order too: the other connection's entry stays in front and the fresh one
  // follows, with its unfilled 0.002 rather than the original 0.003.
  EXPECT_EQ(s.open_orders->get(), (std::vector<OpenOrder>{other, {"4011", "BTCUSDT", "BUY", "0.002", 62000.5, 7}}));
  const std::vector<Position> positions = s.positions->get();
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0], (Position{.symbol = "BTCUSDT", .leverage = "5", .quantity_coins = 0.01,
                                    .available_coins = 0.01, .entry_price = 61000, .liquidation_price = 70000,
                                    .connection = 7, .is_long = false}));
  // The outer index is the column, the inner one the position within it. ASSERT guards the access
  // to element 0 below.
  ASSERT_EQ(s.ladder_positions[0].size(), 1u);
  const LadderPosition& drawn = s.ladder_positions[0][0];
  EXPECT_FALSE(drawn.is_long);
  EXPECT_DOUBLE_EQ(drawn.qty, 0.01);
  EXPECT_DOUBLE_EQ(drawn.entry, 61000);
  EXPECT_EQ(drawn.liquidation, std::optional<double>(70000));
  EXPECT_EQ(drawn.leverage, "5");
  ASSERT_EQ(s.ladder_orders[0].size(), 1u);
  EXPECT_EQ(s.ladder_orders[0][0].id, "4011");
}

TEST(TradingScreen, ClicksOnLadderRowsHandTheSinkThatRowsPrice) {
  ThreeVenues venues;
  point_endpoints(venues.endpoints_json());
  TempDir tmp;
  ASSERT_TRUE(save_connections({trading_connection(7, "binance_usdm")}, tmp.path() / "connections.json").ok());
  write_text(tmp.path() / "layout.json",
             R"([{"conn":7,"ex":"binance_usdm","sym":"BTCUSDT","scale":"0.1","qty":"0.0255"}])");

  Runtime runtime(2);
  auto sink = std::make_unique<RecordingSink>();
  // Taken before the unique_ptr is moved into the options, since sink is null afterwards.
  RecordingSink* placed = sink.get();
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.order_sink = std::move(sink);
  options.shabbat_mode = false;
  ScreenFrames f(std::move(options));
  // The sender asks for a running client; the recording sink stands in for
  // what it would send.
  connected(f.screen(), 7, AccountClient(binance_client_for("binance_usdm", "k", "s")));

  // The book from the mock and the instrument list (0.001 coin steps).
  ASSERT_TRUE(f.frames_until([&] {
    // The instrument list is needed as well as the prices: the expected quantity depends on its
    // coin step.
    return f.screen().instruments.contains("binance_usdm") && f.gui().shows("63000.5") && f.gui().shows("63001.0");
  })) << f.log_text();

  struct Case {
    const char* name;
    const char* row;
    int button;
    bool ctrl;
    bool buy;
  };
  // The button decides the side, left (0) to buy and right (1) to sell, and the row decides the
  // price. A click inside the spread must therefore send 63000.8, not the nearest quote, and Ctrl
  // must change nothing.
  const Case kCases[] = {
      {"left on the best bid buys there", "63000.5", 0, false, true},
      {"right on the best ask sells there", "63001.0", 1, false, false},
      {"left on an empty row inside the spread", "63000.8", 0, false, true},
      {"Ctrl+left is the same limit buy", "63000.6", 0, true, true},
      {"right below the bid sells at that row", "63000.2", 1, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Looked up again for each case, because the position has to be that of the latest frame
    // drawn.
    std::vector<DrawnText> row = f.gui().find(c.row);
    ASSERT_FALSE(row.empty()) << dump(f.gui().texts());
    // Emptied before the click, so a size of 1 means this click gave exactly one order.
    placed->placed.clear();
    // Aims 4 pixels into the price text and halfway down it: a text at y = 300 with size 14 is
    // clicked at y = 307.
    f.click(row[0].x + 4, row[0].y + row[0].size * 0.5f, c.button, c.ctrl);
    ASSERT_EQ(placed->placed.size(), 1u) << f.log_text();
    const OrderRequest& o = placed->placed[0];
    EXPECT_EQ(o.is_buy, c.buy);
    // Compared as text, so the price has to keep its trailing zero: "63001.0", not "63001".
    EXPECT_EQ(o.price, c.row);
    EXPECT_EQ(o.symbol, "BTCUSDT");
    EXPECT_EQ(o.venue, "binance_usdm");
    EXPECT_EQ(o.connection, 7u);
    // 0.0255 coins on a 0.001 step: cut down, never rounded up.
    EXPECT_EQ(o.quantity, "0.025");
    EXPECT_FALSE(o.reduce_only);
  }
}

TEST(TradingScreen, WithoutATradingClientAClickIsOneRefusalLine) {
  ThreeVenues venues;
  point_endpoints(venues.endpoints_json());
  TempDir tmp;
  ASSERT_TRUE(save_connections({trading_connection(7, "binance_usdm")}, tmp.path() / "connections.json").ok());
  write_text(tmp.path() / "layout.json", R"([{"conn":7,"ex":"binance_usdm","sym":"BTCUSDT","scale":"0.1"}])");
  Runtime runtime(2);
  // No order_sink is set here, so the click goes to the application's own sender, and its refusal
  // is what the test looks for.
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.shabbat_mode = false;
  ScreenFrames f(std::move(options));
  // Switched on, but its client is gone (the start-up pass switched off a
  // connection it had no keys for).
  EXPECT_FALSE(f.screen().connections[0].enabled);
  f.screen().connections[0].enabled = true;
  // Waits for the instrument list too, so that the missing client is what the refusal is about and
  // not a list still loading.
  ASSERT_TRUE(
      f.frames_until([&] { return f.screen().instruments.contains("binance_usdm") && f.gui().shows("63000.5"); }));
  const DrawnText row = f.gui().find("63000.5").at(0);
  f.click(row.x + 4, row.y + row.size * 0.5f, 0);
  // The Russian text says that the order was not sent because there are no API keys, and names the
  // settings page where they are entered.
  EXPECT_THAT(f.log_text(), HasSubstr("BTCUSDT: ордер не отправлен, нет API-ключей: Настройки → Подключения"));
}

// A click in the real window under Xvfb, on a binance_usdm and a bybit_linear
// column whose connections run clients: the placeholder is on its row in
// the next frame, before the (slow) reply; the reply gives it the real id.
TEST(TradingScreen, InTheWindowALeftClickSendsTheSignedOrder) {
  if (!std::getenv(kXvfbChild)) {
    rerun_under_xvfb("TradingScreen.InTheWindowALeftClickSendsTheSignedOrder");
    return;
  }
  ThreeVenues venues;
  mock::MockVenue& m = venues.mock();
  // The 400 ms delay opens a gap between click and reply in which the placeholder can be seen. An
  // immediate reply could replace it before the next frame was drawn.
  m.on("POST", "/fapi/v1/order", mock::Reply{.body = R"({"orderId":4011,"status":"NEW"})", .delay_ms = 400});
  m.on("POST", "/v5/order/create",
       mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{"orderId":"bb-7"}})", .delay_ms = 400});
  const std::optional<fs::path> settings = settings_dir();
  ASSERT_TRUE(settings);
  write_text(*settings / "endpoints.json", venues.endpoints_json());
  write_text(*settings / "layout.json",
             R"([{"conn":7,"ex":"binance_usdm","sym":"BTCUSDT","scale":"0.1","qty":"0.0255"},)"
             R"({"conn":8,"ex":"bybit_linear","sym":"BTCUSDT","scale":"0.1","qty":"0.0255"}])");
  ASSERT_TRUE(save_connections({trading_connection(7, "binance_usdm"), trading_connection(8, "bybit_linear")},
                               *settings / "connections.json")
                  .ok());

  struct Case {
    const char* name;
    const char* row;  // the column's best bid
    bool left;        // the column's half of the window
    const char* path;
    const char* id;
  };
  const Case kCases[] = {
      {"binance_usdm", "63000.5", true, "/fapi/v1/order", "4011"},
      {"bybit_linear", "62999.5", false, "/v5/order/create", "bb-7"},
  };
  // What each click left, checked once the window is gone.
  struct Seen {
    // The row as it was when clicked; the marker is searched for at its height.
    std::optional<DrawnText> row;
    // drawn is what the ladder showed in the frame after the click, settled is the shared list
    // once the reply was handled.
    std::vector<OpenOrder> drawn, settled;
    bool marker = false;
    mock::Request request;
    std::size_t requests = 0;
    std::string line;
  };
  std::vector<Seen> seen(std::size(kCases));
  AppLog log;
  std::vector<DrawnText> texts;
  bool ready = false;
  {
    Runtime runtime(2);
    AppWindow win;
    ASSERT_TRUE(win.ok());
    TerminalAppOptions options;
    options.settings_dir = settings;
    options.ex = runtime.executor();
    options.log = &log;
    options.shabbat_mode = false;
    TerminalApp& app = win.start(std::move(options));
    // The two clients get different keys and secrets, so an order sent through the wrong one shows
    // up in the header and signature checks.
    connected(app.screen(), 7, AccountClient(binance_client_for("binance_usdm", "ck-7", "cs-7")));
    BybitClientPtr bybit = new_bybit_client("bybit_linear", "ck-8", "cs-8");
    // The position mode is filled in beforehand, as the test expects exactly one request per
    // click, with positionIdx 0 in its body.
    bybit->position_modes.edit([](auto& modes) { modes["BTCUSDT"] = PositionMode::one_way; });
    connected(app.screen(), 8, AccountClient(bybit));

    const float half = 640;
    // A price alone does not name a column, since both ladders step by 0.1 around nearly the same
    // level. Text left of x = 640 counts as the first column. Gives none while the row is not
    // drawn.
    auto find_row = [&](const Case& c) {
      std::optional<DrawnText> row;
      for (const DrawnText& t : win.texts())
        if (t.text == c.row && (t.x < half) == c.left) row = t;
      return row;
    };
    ready = win.frames_until(
        [&] {
          return app.screen().instruments.contains("binance_usdm") &&
                 app.screen().instruments.contains("bybit_linear") && find_row(kCases[0]) && find_row(kCases[1]);
        },
        20s);
    // The test on ready keeps the loop from dereferencing a row that was not found when the wait
    // timed out.
    for (std::size_t i = 0; ready && i < std::size(kCases); ++i) {
      const Case& c = kCases[i];
      Seen& out = seen[i];
      out.row = find_row(c);
      // Taken before the click, so that the lines and requests counted later are those that came
      // after it.
      const std::size_t lines_before = log.lines().size(), sent = m.requests().size();
      win.click_at(out.row->x + 4, out.row->y + out.row->size * 0.5f);
      // One more frame, with the reply still held back: the order copied from it on the next line
      // should be the placeholder.
      win.frame();
      out.drawn = app.screen().frame_orders;
      // The marker is the order's size, 0.0255 cut to 0.025, drawn in the clicked half less than 2
      // pixels above or below the clicked row. At a row height of 300, a text at 301 counts and
      // one at 302 does not.
      for (const DrawnText& t : win.texts())
        out.marker = out.marker || (t.text == "0.025" && std::fabs(t.y - out.row->y) < 2.f && (t.x < half) == c.left);
      // The task settles the list, then writes its line.
      win.frames_until(
          [&] {
            // Kept outside the lambda, so a timeout leaves the last list seen for the checks.
            // Waiting for the new log line matters because the last line is read right after this.
            out.settled = app.screen().open_orders->get();
            return out.settled.size() == 1 && out.settled[0].id == c.id && log.lines().size() > lines_before;
          },
          20s);
      out.requests = m.requests().size() - sent;
      // back() on an empty list is undefined, hence the test for at least one request.
      if (out.requests) out.request = m.requests().back();
      out.line = log.lines().back();
      // Emptied so that the next case can again expect exactly one order in the list.
      app.screen().open_orders->set({});
    }
    texts = win.texts();
    win.stop();
  }

  std::string lines;
  for (const std::string& l : log.lines()) lines += l + "\n";
  // Checked before the per-case results, which stay at their defaults if the columns were never
  // ready.
  ASSERT_TRUE(ready) << dump(texts) << lines;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const Seen& out = seen[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(out.drawn.size(), 1u) << lines;
    EXPECT_TRUE(out.drawn[0].id.starts_with("pending-")) << out.drawn[0].id;
    EXPECT_EQ(out.drawn[0].side, "BUY");
    // Exact equality of doubles is enough here: a price such as 63000.5 has an exact binary form.
    EXPECT_EQ(out.drawn[0].price, std::stod(c.row));
    EXPECT_TRUE(out.marker) << "the pending order's size is not drawn on its row";
    ASSERT_EQ(out.settled.size(), 1u) << lines;
    EXPECT_EQ(out.settled[0].id, c.id);
    ASSERT_EQ(out.requests, 1u) << lines;
    const mock::Request& got = out.request;
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, c.path);
    // left also stands for the venue here, the first column being binance_usdm. That venue takes
    // its parameters in the query, the other as a JSON body.
    if (c.left) {
      // Signed over the query with the client's clock of the moment.
      const std::size_t at = got.query.find("&signature=");
      ASSERT_NE(at, std::string::npos) << got.query;
      // The signature is the last parameter and covers all the text before "&signature=". That
      // marker is 11 characters long, so the hex digest starts at at + 11.
      const std::string signed_text = got.query.substr(0, at);
      EXPECT_THAT(signed_text,
                  testing::MatchesRegex("symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63000\\.5&"
                                        "quantity=0\\.025&timestamp=[0-9]{13}&recvWindow=5000"));
      // Recomputed over the text as received, so the changing timestamp does not matter. The key
      // is the client's secret, not the API key sent in the header.
      EXPECT_EQ(got.query.substr(at + 11), hmac_sha256_hex("cs-7", signed_text));
      EXPECT_EQ(got.header("X-MBX-APIKEY"), "ck-7");
      EXPECT_EQ(got.body, "");
    } else {
      // Compared as one string, so the order of the fields, here alphabetical, counts as well as
      // their values.
      EXPECT_EQ(got.body,
                R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"62999.5","qty":"0.025",)"
                R"("side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"})");
      EXPECT_EQ(got.header("X-BAPI-API-KEY"), "ck-8");
    }
    // The round trip in milliseconds differs from run to run, so the pattern accepts any number
    // there.
    EXPECT_THAT(out.line, testing::MatchesRegex(std::string(".* BTCUSDT BUY ") + c.row +
                                                " x 0\\.025: [0-9]+ ms \\(NEW\\)"));
  }
}

// ---- The screen's files ------------------------------------------------------------

// A fake monotonic clock the layout check reads.
struct FakeMono {
  // Shared, because the application keeps its own clock: advancing this object has to move the
  // time that clock reads. It starts an hour past the zero point.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
  ScreenClock clock() const {
    // The wall clock returns a constant; just the monotonic one moves. Capturing the pointer by
    // value keeps the time alive for as long as the clock is in use.
    return ScreenClock{[] { return std::int64_t{1'700'000'000'000}; }, [n = now] { return *n; }};
  }
  // Can be const since it changes the time pointed to, not the pointer. This lets a const FakeMono
  // be advanced.
  void advance(std::chrono::milliseconds d) const { *now += d; }
};

TerminalAppOptions file_options(const fs::path& dir, const FakeMono& mono, net::any_io_executor ex) {
  TerminalAppOptions options;
  options.settings_dir = dir;
  options.ex = std::move(ex);
  options.clock = mono.clock();
  options.shabbat_mode = false;
  // No venue list ever arrives, so nothing but the user changes a column.
  options.fetch_instruments = [](std::string) -> net::awaitable<Result<std::vector<Instrument>>> {
    co_return Error{"offline"};
  };
  return options;
}

TEST(TradingScreen, LayoutAndHotkeysComeBackByteForByte) {
  TempDir tmp;
  Runtime runtime(1);
  FakeMono mono;
  // Files as the terminal writes them, with values away from the defaults.
  std::vector<LadderColumn> columns;
  columns.push_back(make_ladder_column(runtime.executor(), 3, "okx_swap", "", "0.01"));
  columns.back().qty = "250";
  columns.back().qty_usd = true;
  columns.back().weight = 1.5f;
  columns.push_back(make_ladder_column(runtime.executor(), 4, "borvex", "", "0.5"));
  columns.back().coin_presets = {"0.1", "0.25"};
  // Made by the terminal's own writer, so that loading and saving again can be compared byte for
  // byte. Hand-written JSON could differ in spacing or field order alone.
  const std::string layout = layout_json_text(columns);
  HotkeyTable keys = default_hotkeys();
  keys.find("center")->key = "Ctrl+Shift+F5";
  keys.find("buy_market")->on = false;
  const std::string hotkeys = hotkeys_json_text(keys);
  write_text(tmp.path() / "layout.json", layout);
  write_text(tmp.path() / "hotkeys.json", hotkeys);

  // The second run loads what the first one left on disk, which catches a value that drifts a
  // little with each load and save.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ScreenFrames f(file_options(tmp.path(), mono, runtime.executor()));
    EXPECT_EQ(f.screen().columns.size(), 2u);
    EXPECT_EQ(f.screen().hotkeys, keys);
    for (int i = 0; i < 3; ++i) {
      f.frame();
      // Real time hardly passes in this loop, so the layout check falls due because the fake clock
      // is moved 2500 ms between frames.
      mono.advance(2500ms);
    }
    // Called before the files are read, so that whatever is written on exit is compared as well.
    f.app().on_exit();
    EXPECT_EQ(read_text(tmp.path() / "layout.json"), layout);
    EXPECT_EQ(read_text(tmp.path() / "hotkeys.json"), hotkeys);
  }

  // A change is written at the next check, and reads back as it was written.
  std::string changed;
  {
    ScreenFrames f(file_options(tmp.path(), mono, runtime.executor()));
    // A frame with the layout as loaded comes first, so the new weight is a change made while
    // running.
    f.frame();
    f.screen().columns[1].weight = 2.f;
    mono.advance(2500ms);
    f.frame();
    // Read before on_exit() is called, so it was the check inside frame() that wrote the file.
    changed = read_text(tmp.path() / "layout.json");
    EXPECT_NE(changed, layout);
    EXPECT_EQ(changed, layout_json_text(f.screen().columns));
  }
  // A fresh application on the changed file, started after the previous one has ended, must load
  // it and leave the same bytes on exit.
  ScreenFrames again(file_options(tmp.path(), mono, runtime.executor()));
  again.frame();
  again.app().on_exit();
  EXPECT_EQ(read_text(tmp.path() / "layout.json"), changed);
}

TEST(TradingScreen, DamagedFilesGiveDefaultsAndStayUntilTheUserChangesSomething) {
  TempDir tmp;
  Runtime runtime(1);
  FakeMono mono;
  const std::string bad_layout = R"([{"conn":1,"ex":"okx_swap"},)";  // cut off mid-write
  const std::string bad_hotkeys = "{\"center\":{\"key\":";
  write_text(tmp.path() / "layout.json", bad_layout);
  write_text(tmp.path() / "hotkeys.json", bad_hotkeys);
  Connection watching = trading_connection(1, "okx_swap");
  watching.view_only = true;  // stays on without keys
  ASSERT_TRUE(save_connections({watching}, tmp.path() / "connections.json").ok());

  ScreenFrames f(file_options(tmp.path(), mono, runtime.executor()));
  // The first entry of the damaged file is complete, yet no column is taken from it: a file that
  // does not parse is dropped as a whole.
  EXPECT_TRUE(f.screen().columns.empty());
  EXPECT_EQ(f.screen().hotkeys, default_hotkeys());
  EXPECT_THAT(f.log_text(), HasSubstr("layout.json"));
  EXPECT_THAT(f.log_text(), HasSubstr("hotkeys.json"));
  for (int i = 0; i < 3; ++i) {
    f.frame();
    mono.advance(2500ms);
  }
  // Frames were drawn at 0, 2.5 and 5 seconds of fake time, so checks fell due and still left the
  // damaged files as they were.
  EXPECT_EQ(read_text(tmp.path() / "layout.json"), bad_layout);
  EXPECT_EQ(read_text(tmp.path() / "hotkeys.json"), bad_hotkeys);

  // The user captures a key for "center": F5, pressed and released.
  f.screen().hotkey_state.capture_id = "center";
  f.gui().io().KeysDown[GLFW_KEY_F5] = true;
  f.frame();
  f.gui().io().KeysDown[GLFW_KEY_F5] = false;
  f.frame();
  HotkeyTable expected = default_hotkeys();
  expected.find("center")->key = "F5";
  // The file is replaced by a whole table, the defaults with one key changed, not by a repair of
  // the damaged text.
  EXPECT_EQ(read_text(tmp.path() / "hotkeys.json"), hotkeys_json_text(expected));
  // A change to the hotkeys must not cause the layout to be written: the two files are kept apart.
  EXPECT_EQ(read_text(tmp.path() / "layout.json"), bad_layout);

  // And adds a column.
  std::vector<ColumnActions> none;
  // There are no actions for single columns; the request to add one travels in FrameRequests. The
  // column limit is set below so that there is room for it.
  FrameRequests add;
  add.add_column = true;
  f.screen().max_columns = 5;
  apply_frame_actions(f.screen(), none, add);
  mono.advance(2500ms);
  f.frame();
  // Now the user has changed the layout, so the damaged file gives way to one that describes the
  // single new column.
  EXPECT_EQ(read_text(tmp.path() / "layout.json"), layout_json_text(f.screen().columns));
  EXPECT_EQ(f.screen().columns.size(), 1u);
}

}  // namespace
