// Shared set-up of the trading-screen tests: one loopback mock playing
// Binance USD-M, Bybit linear and OKX swap (books, trades, instrument
// lists), the endpoints.json that points the three venues at it, a
// layout.json of one column per venue, and what a frame drew, read back
// from the draw data as text lines.
#pragma once

#include "support/mock_venue.h"
#include "ui/headless_gui.h"
#include "ui/ladder_view.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace screentest {

namespace fs = std::filesystem;

inline void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The book each venue ends with, as its frames say, and the column's row
// texts for it (one decimal, the layout's scale).
struct VenueBook {
  const char* venue;
  const char* symbol;
  const char* best_bid;
  double bid_qty;
  const char* best_ask;
  double ask_qty;
  const char* second_bid;  // the level below, as the last frame left it
  double second_qty;
};
inline const VenueBook kBooks[] = {
    {"binance_usdm", "BTCUSDT", "63000.5", 1.5, "63001.0", 3, "63000.0", 2},
    {"bybit_linear", "BTCUSDT", "62999.5", 7, "63000.5", 2, "62999.0", 1},
    // OKX counts contracts of 0.01 BTC; its update frame set 99.5 to 400.
    {"okx_swap", "BTC-USDT-SWAP", "100.0", 3, "101.0", 8.5, "99.5", 4},
};

// One mock for all three venues: the paths do not collide.
class ThreeVenues {
 public:
  ThreeVenues() {
    // Binance USD-M: the REST snapshot is the book; the streams stay quiet.
    m_.on(
        "GET", "/fapi/v1/depth",
        mock::Reply{.body = R"({"lastUpdateId":100,"E":1700000000000,"T":1700000000000,)"
                            R"("bids":[["63000.5","1.5"],["63000.0","2"]],"asks":[["63001.0","3"],["63002.0","4"]]})"});
    m_.on_ws("/public/stream", {});
    m_.on_ws("/market/stream", {});
    m_.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = R"({"symbols":[
      {"symbol":"BTCUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT","baseAsset":"BTC",
       "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"},
                  {"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001"}]}]})"});
    // Bybit linear: a snapshot answers the subscription.
    m_.on_ws(
        "/v5/public/linear", {.on_message = [](const std::string& msg) {
          if (msg.find("subscribe") == std::string::npos) return std::vector<std::string>{};
          return std::vector<std::string>{
              R"({"topic":"orderbook.200.BTCUSDT","type":"snapshot","ts":1700000000000,"data":{"s":"BTCUSDT",)"
              R"("b":[["62999.5","7"],["62999","1"]],"a":[["63000.5","2"],["63001","1"]],"u":1,"seq":1},)"
              R"("cts":1700000000000})"};
        }});
    m_.on("GET", "/v5/market/instruments-info", mock::Reply{.body = R"({"retCode":0,"result":{"list":[
      {"symbol":"BTCUSDT","contractType":"LinearPerpetual","status":"Trading","quoteCoin":"USDT","baseCoin":"BTC",
       "priceFilter":{"tickSize":"0.10"},"lotSizeFilter":{"qtyStep":"0.001","minOrderQty":"0.001"},
       "leverageFilter":{"maxLeverage":"100.00"}}]}})"});
    // OKX swap: snapshot, then an update that removes 101.5 and sets 99.5.
    mock::WsScript okx;
    okx.on_message = [](const std::string& msg) -> std::vector<std::string> {
      if (msg == "ping") return {"pong"};
      if (msg.find(R"("op":"subscribe")") == std::string::npos) return {};
      return {
          R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"snapshot","data":[{)"
          R"("asks":[["101","850","0","3"],["101.5","200","0","1"]],"bids":[["100","300","0","2"],["99.5","100","0","1"]],)"
          R"("ts":"1700000000000","checksum":0,"prevSeqId":-1,"seqId":123456}]})",
          R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"update","data":[{)"
          R"("asks":[["101.5","0","0","0"]],"bids":[["99.5","400","0","2"]],)"
          R"("ts":"1700000000100","checksum":0,"prevSeqId":123456,"seqId":123457}]})",
      };
    };
    m_.on_ws("/ws/v5/public", okx);
    m_.on("GET", "/api/v5/public/instruments", mock::Reply{.body = R"({"code":"0","data":[
      {"instId":"BTC-USDT-SWAP","instType":"SWAP","state":"live","settleCcy":"USDT","ctType":"linear",
       "ctVal":"0.01","lotSz":"1","minSz":"1","tickSz":"0.1","lever":"100"}]})"});
  }

  // endpoints.json: every real base the three venues use, to this mock.
  std::string endpoints_json() const {
    const std::string http = m_.http_base(), ws = m_.ws_base();
    return R"({"https://fapi.binance.com":")" + http + R"(","wss://fstream.binance.com":")" + ws +
           R"(","https://api.bybit.com":")" + http + R"(","wss://stream.bybit.com":")" + ws +
           R"(","https://www.okx.com":")" + http + R"(","wss://ws.okx.com:443":")" + ws + R"("})";
  }

  mock::MockVenue& mock() { return m_; }

 private:
  mock::MockVenue m_;
};

// layout.json with one column per venue of kBooks, rows 0.1 apart, on
// connections 1, 2 and 3.
inline std::string three_column_layout() {
  std::string text = "[";
  int conn = 1;
  for (const VenueBook& b : kBooks) {
    if (text.size() > 1) text += ",";
    text += R"({"conn":)" + std::to_string(conn++) + R"(,"ex":")" + b.venue + R"(","sym":")" + b.symbol +
            R"(","scale":"0.1"})";
  }
  return text + "]";
}

// connections.json to go with it: one view-only connection per venue.
inline std::string three_connections() {
  std::string text = "[";
  int id = 1;
  for (const VenueBook& b : kBooks) {
    if (text.size() > 1) text += ",";
    text += R"({"id":)" + std::to_string(id++) + R"(,"exchange":")" + b.venue +
            R"(","name":"","color":[200,160,40],"view_only":true,"autoconnect":true})";
  }
  return text + "]";
}

// A drawn price row: its price text and, on the same line, a volume text.
inline bool shows_row(const std::vector<DrawnText>& texts, float x0, float x1, const std::string& price,
                      const std::string& volume, float* y_out = nullptr) {
  for (const DrawnText& p : texts) {
    if (p.text != price || p.x < x0 || p.x >= x1) continue;
    for (const DrawnText& v : texts) {
      if (v.text == volume && v.x >= x0 && v.x < x1 && std::fabs(v.y - p.y) < 2.f && &v != &p) {
        if (y_out) *y_out = p.y;
        return true;
      }
    }
  }
  return false;
}

// Column i of three side by side across `width`.
inline bool shows_book(const std::vector<DrawnText>& texts, float width, std::size_t i, const VenueBook& b) {
  const float x0 = width * static_cast<float>(i) / 3.f, x1 = width * static_cast<float>(i + 1) / 3.f;
  float ask_y = 0, bid_y = 0;
  return shows_row(texts, x0, x1, b.best_ask, fmt_volume(b.ask_qty), &ask_y) &&
         shows_row(texts, x0, x1, b.best_bid, fmt_volume(b.bid_qty), &bid_y) && ask_y < bid_y &&
         shows_row(texts, x0, x1, b.second_bid, fmt_volume(b.second_qty));
}

inline std::string dump(const std::vector<DrawnText>& texts) {
  std::string out;
  for (const DrawnText& t : texts)
    out += std::to_string(static_cast<int>(t.x)) + "," + std::to_string(static_cast<int>(t.y)) + " " + t.text + "\n";
  return out;
}

}  // namespace screentest
