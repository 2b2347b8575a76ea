// The streaming reader against the DOM it replaced: for every frame, damaged
// or odd, it must read what a Boost.JSON DOM of the same bytes holds (the
// last of a duplicated key, the rows that read as levels) and fail with the
// same text.
#include "venues/streams/depth_frame.h"

#include "book/frame_parser.h"
#include "book/stream_fields.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

// The members as the DOM readers took them.
DepthFrame from_dom(const json::value& message, DepthFrameReader::Shape shape) {
  DepthFrame f;
  const json::value* data = json_member(message, "data");
  if (shape == DepthFrameReader::Shape::binance_depth) {
    const json::object* event = data ? data->if_object() : nullptr;
    if (!event) return f;
    f.event = true;
    f.depth_update = json_text_view(event->if_contains("e")) == "depthUpdate";
    f.first_id = json_unsigned(event->if_contains("U"));
    f.final_id = json_unsigned(event->if_contains("u"));
    f.prev_id = json_unsigned(event->if_contains("pu"));
    f.has_prev = event->contains("pu");
    if (const json::value* b = event->if_contains("b")) levels_from_json(*b, f.bids);
    if (const json::value* a = event->if_contains("a")) levels_from_json(*a, f.asks);
    return f;
  }
  const std::string_view topic = json_text_view(json_member(message, "topic"));
  f.topic = topic.starts_with("orderbook.")     ? DepthFrame::Topic::orderbook
            : topic.starts_with("publicTrade.") ? DepthFrame::Topic::public_trade
            : topic.starts_with("tickers.")     ? DepthFrame::Topic::tickers
                                                : DepthFrame::Topic::other;
  f.snapshot_type = json_text_view(json_member(message, "type")) == "snapshot";
  f.ts = json_time_ms(json_member(message, "ts"));
  if (data && data->is_object()) {
    f.data = DepthFrame::Data::object;
    f.update_id = json_unsigned(json_member(*data, "u"));
    f.mark_price = json_decimal_text(json_member(*data, "markPrice"));
    if (const json::value* b = json_member(*data, "b")) levels_from_json(*b, f.bids);
    if (const json::value* a = json_member(*data, "a")) levels_from_json(*a, f.asks);
  } else if (data && data->is_array()) {
    f.data = DepthFrame::Data::array;
    for (const json::value& row : data->get_array()) {
      // A row that is no object has no time: both readers skip it.
      if (!row.is_object()) continue;
      f.trades.push_back({json_time_ms(json_member(row, "T")), json_decimal_text(json_member(row, "p")).value_or(0),
                          json_decimal_text(json_member(row, "v")).value_or(0),
                          json_text_view(json_member(row, "S")) == "Buy"});
    }
  }
  return f;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_levels(const std::vector<BookLevel>& a, const std::vector<BookLevel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].price_e8 != b[i].price_e8 || !same_bits(a[i].qty, b[i].qty)) return false;
  }
  return true;
}

// Empty when they agree, else what differs.
std::string differences(const DepthFrame& got, const DepthFrame& want) {
  std::string d;
  auto check = [&](bool same, const char* what) {
    if (!same) d += std::string(what) + " ";
  };
  check(got.event == want.event, "event");
  check(got.depth_update == want.depth_update, "e");
  check(got.first_id == want.first_id, "U");
  check(got.final_id == want.final_id, "u");
  check(got.prev_id == want.prev_id, "pu");
  check(got.has_prev == want.has_prev, "pu present");
  check(got.topic == want.topic, "topic");
  check(got.snapshot_type == want.snapshot_type, "type");
  check(got.ts == want.ts, "ts");
  check(got.data == want.data, "data kind");
  check(got.update_id == want.update_id, "data.u");
  check(got.mark_price.has_value() == want.mark_price.has_value() &&
            (!got.mark_price || same_bits(*got.mark_price, *want.mark_price)),
        "markPrice");
  bool trades = got.trades.size() == want.trades.size();
  for (std::size_t i = 0; trades && i < got.trades.size(); ++i) {
    const DepthFrame::Trade &g = got.trades[i], &w = want.trades[i];
    trades = g.at == w.at && same_bits(g.price, w.price) && same_bits(g.qty, w.qty) && g.buy == w.buy;
  }
  check(trades, "trades");
  check(same_levels(got.bids, want.bids), "b");
  check(same_levels(got.asks, want.asks), "a");
  return d;
}

// Reads `frame` both ways and compares; a parse error must be the same text.
void expect_like_dom(DepthFrameReader& reader, FrameParser& dom, const std::string& frame,
                     DepthFrameReader::Shape shape) {
  Result<> got = reader.read(frame);
  Result<const json::value*> want = dom.parse(frame);
  ASSERT_EQ(got.ok(), want.ok()) << frame << "\n" << (got.ok() ? want.error() : got.error());
  if (!want.ok()) {
    EXPECT_EQ(got.error(), want.error()) << frame;
    return;
  }
  EXPECT_EQ(differences(reader.frame(), from_dom(**want, shape)), "") << frame;
}

const char* const kBinanceFrames[] = {
    R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT","U":95,"u":101,"pu":90,"b":[["100.0","1.5"],["99.5","0"]],"a":[["100.5","3"]]}})",
    // The last of a repeated key wins, at every level.
    R"({"data":{"e":"trade","b":[["1","1"]]},"data":{"e":"depthUpdate","U":1,"U":2,"b":[["5","1"]],"b":[["6","2"]]}})",
    R"({"data":{"e":"depthUpdate","b":[["5","1"]],"b":7},"data":5})",
    // Escapes in keys and texts, a key split by an escape.
    R"({"d\u0061ta":{"\u0065":"depth\u0055pdate","p\u0075":null,"b":[["\u0031\u0030","2\u002e5"]]}})",
    // Rows of every wrong shape, extra elements, nesting inside rows.
    R"({"data":{"e":"depthUpdate","b":[5,"x",[],["a","1"],[1.0,2.0],{"p":"1"},["1","2",[3,{"b":[]}],"4"],["7",{"x":1}],["+0.5","1e-8"]],"a":{"x":[["1","1"]]}}})",
    // Ids of every kind: negative, huge, doubles, texts, objects.
    R"({"data":{"e":"depthUpdate","U":-1,"u":18446744073709551615,"pu":1.5}})",
    R"({"data":{"e":"depthUpdate","U":"95","u":[101],"pu":{"x":1}}})",
    R"({"data":{"e":"depthUpdate","U":99999999999999999999}})",
    // Members of the levels named like the ids, deep junk, a root array.
    R"({"x":{"data":{"e":"depthUpdate"}},"data":{"x":{"b":[["1","1"]]},"e":"depthUpdate"}})",
    R"([{"data":{"e":"depthUpdate","b":[["1","1"]]}}])",
    R"("depthUpdate")",
    R"({"data":{"e":"depthUpdate","b":[["1","1"]]}}   )",
    R"({"data":{"e":"depthUpdate","b":[["1","1"]]}} x)",
    R"({"data":{"e":"depthUpdate","b":[["1","1"]]}}{})",
    R"({"data":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
    R"({"data":{"e":"depthUpdate","b":[["1","1"]],"a":[["2","\ud800"]]}})",
    "{\"data\":{\"e\":\"depthUpdate\",\"b\":[[\"1\",\"1\xff\"]]}}",
    R"({"data":{"e":"depthUpdate","b":[["1"  ,  "1"]] , "a" : [ [ "2" , "3" ] ] } })",
    "",
    "   ",
    "{",
};

const char* const kBybitFrames[] = {
    R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1700000000000,"data":{"s":"BTCUSDT","b":[["100","1"]],"a":[["101","0"]],"u":7,"seq":9},"cts":1})",
    R"({"topic":"orderbook.50.BTCUSDT","type":"snapshot","ts":1,"data":{"b":[["100","1"],["99","2"]],"a":[],"u":1}})",
    R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1700000000001,"data":[{"T":1700000000000,"s":"BTCUSDT","S":"Buy","v":"0.5","p":"100.5","L":"PlusTick","i":"x","BT":false},{"T":-5,"S":"Sell","v":"x","p":"1"},7,[1],{"T":2,"p":"0","S":"B\u0075y"}]})",
    R"({"topic":"tickers.BTCUSDT","type":"snapshot","data":{"markPrice":"101.25","b":[["1","1"]]},"ts":"1"})",
    R"({"topic":"tickers.BTCUSDT","data":{"markPrice":101.25}})",
    // The topic last, data twice, the ticker's mark as a text that does not read.
    R"({"data":{"b":[["5","5"]]},"ts":18446744073709551615,"data":{"a":[["6","1"]],"u":1,"markPrice":"1x"},"topic":"orderbook.1.X","type":"snapshot","type":7})",
    R"({"topic":"order\u0062ook.1.X","data":[{"b":[["1","1"]]}],"ts":9223372036854775808})",
    R"({"topic":["orderbook.1"],"data":{"b":[["1","1"]]}})",
    R"({"success":true,"ret_msg":"pong","conn_id":"x","op":"ping"})",
    R"({"topic":"publicTrade.X","data":[{"T":1,"T":"2","p":"1","p":{"a":1},"v":"1","S":"Buy","S":null}]})",
    R"({"topic":"orderbook.1.X","data":{"b":[["1","1",{"u":1}]],"u":{"u":1},"a":[["2","1"]]}})",
    R"({"topic":"orderbook.1.X","data":{"b":[["1","1"]]}})",
    "{\"topic\":",
    "[]",
    "null",
};

TEST(DepthFrameReader, ReadsWhatTheDomHolds) {
  struct Shape {
    DepthFrameReader::Shape shape;
    std::span<const char* const> frames;
  };
  const Shape kShapes[] = {{DepthFrameReader::Shape::binance_depth, kBinanceFrames},
                           {DepthFrameReader::Shape::bybit_push, kBybitFrames}};
  for (const Shape& s : kShapes) {
    // One reader for all frames: nothing of one frame may stay for the next.
    DepthFrameReader reader(s.shape);
    FrameParser dom;
    for (const char* frame : s.frames) {
      SCOPED_TRACE(frame);
      expect_like_dom(reader, dom, frame, s.shape);
    }
  }
}

// Frames damaged the way a broken proxy damages them, and made odd the way
// a venue might: cut short, bytes flipped, digits changed, escapes put in.
TEST(DepthFrameReader, DamagedFramesReadLikeTheDom) {
  struct Shape {
    DepthFrameReader::Shape shape;
    std::span<const char* const> frames;
  };
  const Shape kShapes[] = {{DepthFrameReader::Shape::binance_depth, kBinanceFrames},
                           {DepthFrameReader::Shape::bybit_push, kBybitFrames}};
  std::mt19937 rng(99);
  for (const Shape& s : kShapes) {
    DepthFrameReader reader(s.shape);
    FrameParser dom;
    for (int i = 0; i < 20'000; ++i) {
      std::string frame = s.frames[rng() % 3];
      for (unsigned k = 0, n = 1 + rng() % 3; k < n && !frame.empty(); ++k) {
        const std::size_t at = rng() % frame.size();
        switch (rng() % 5) {
          case 0: frame.resize(at); break;
          case 1: frame[at] = static_cast<char>(rng() % 256); break;
          case 2: frame[at] = static_cast<char>('0' + rng() % 10); break;
          case 3: frame[at] = "{}[],:\"\\ "[rng() % 9]; break;
          default:
            // An ASCII character inside a text or key written as an escape.
            if (frame[at] >= 'a' && frame[at] <= 'z') {
              char esc[8];
              std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(frame[at]));
              frame.replace(at, 1, esc);
            }
        }
      }
      expect_like_dom(reader, dom, frame, s.shape);
      if (HasFailure()) return;
    }
  }
}

// The scan against the SAX pass: the usual book frames take the scan (else
// the scan would be a dead road the figures above never see),
// anything odd leaves it, and either way the frame and the error text are
// the SAX pass's. A frame the scan refuses after reading part of it must
// leave nothing of that part behind.
TEST(DepthFrameReader, TheScanReadsWhatTheSaxPassReads) {
  using Shape = DepthFrameReader::Shape;
  struct Case {
    Shape shape;
    bool scanned;
    const char* frame;
  };
  const Case kCases[] = {
      // The usual frames, and the forms of their values the scan still takes.
      {Shape::binance_depth, true, R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT","U":95,"u":101,"pu":90,"b":[["100.0","1.5"],["99.5","0"]],"a":[["100.5","3"]]}})"},
      {Shape::binance_depth, true, R"({"data":{"e":"depthUpdate","U":1,"u":2,"b":[],"a":[]}})"},
      {Shape::binance_depth, true, R"({"data":{"e":"depthUpdate","b":[["1e2","1E-3"],["-5","2"],["abc","1"],["0.00000001","0.0"],["1","+1"]]}})"},
      {Shape::binance_depth, true, R"({"data":{"e":"depthUpdate","u":18446744073709551615,"b":[["123456789012.123456789","99999999999999999999"]]}})"},
      {Shape::binance_depth, true, R"({"data":{"e":"kline","b":[["1","1"]]}})"},
      {Shape::bybit_push, true, R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1700000000000,"data":{"s":"BTCUSDT","b":[["100","1"]],"a":[["101","0"]],"u":7,"seq":9},"cts":1})"},
      {Shape::bybit_push, true, R"({"topic":"orderbook.200.BTCUSDT","type":"snapshot","ts":1,"data":{"b":[],"a":[["1.5e1","0.000"]],"u":1}})"},
      {Shape::bybit_push, true, R"({"topic":"orderbook.50.X","type":"delta","ts":0,"data":{"b":[["1","1"]],"u":0}})"},
      {Shape::bybit_push, true, R"({"topic":"x","data":{}})"},
      // Numbers for prices, other types, repeated keys, unknown members,
      // huge numbers, escapes: the SAX pass reads them.
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[[100.5,"1"]]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["100.5",1]]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1","x"]]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1"]]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","U":1.0}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","U":-1}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","U":18446744073709551616}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","U":1,"U":2}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1"]],"b":[["2","2"]]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","x":1,"b":[["1","1"]]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1"]]},"data":{"e":"depthUpdate"}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":{"1":"1"}}})"},
      {Shape::binance_depth, false, R"({"data":[["1","1"]]})"},
      {Shape::binance_depth, false, R"({"stream":"x"})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","ts":9223372036854775808,"data":{"b":[["1","1"]]}})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","ts":"1","data":{"b":[["1","1"]]}})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","data":{"b":[[1,1]],"u":7}})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","data":{"b":[["1","1"]],"u":7,"u":8}})"},
      {Shape::bybit_push, false, R"({"topic":"tickers.X","data":{"markPrice":"101.25"}})"},
      {Shape::bybit_push, false, R"({"topic":"publicTrade.X","data":[{"T":1,"p":"1","v":"1","S":"Buy"}]})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","type":"delta"})"},
      // Bad frames: cut short, bytes the parser refuses, something after
      // the object. The error text is the SAX pass's.
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1"]])"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1"]]}} x)"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1"]]}}{})"},
      {Shape::binance_depth, false, "{\"data\":{\"e\":\"depthUpdate\",\"b\":[[\"1\",\"1\x01\"]]}}"},
      {Shape::binance_depth, false, "{\"data\":{\"e\":\"depthUpdate\",\"b\":[[\"1\",\"1\xff\"]]}}"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","b":[["1","1"],]}})"},
      {Shape::binance_depth, false, R"({"data":{"e":"depthUpdate","U":1e999}})"},
      {Shape::binance_depth, false, ""},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","data":{"b":[["1","1"]],"u":7})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","data":{"b":[["1","1"]],"u":07}})"},
      {Shape::bybit_push, false, R"({"topic":"orderbook.50.X","data":{"b":[["1","1"]],"u":7}},)"},
      {Shape::bybit_push, false, "{\"topic\":"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frame);
    DepthFrameReader fast(c.shape), sax(c.shape);
    // A frame read before, so that a refused scan that left any of its
    // members behind shows.
    (void)fast.read(kCases[c.shape == Shape::binance_depth ? 0 : 5].frame);
    EXPECT_EQ(fast.read_fixed(c.frame), c.scanned);
    Result<> got = fast.read(c.frame);
    Result<> want = sax.read_general(c.frame);
    ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? want.error() : got.error());
    if (!want.ok()) {
      EXPECT_EQ(got.error(), want.error());
      EXPECT_TRUE(got.error().starts_with("invalid JSON: ")) << got.error();
      continue;
    }
    EXPECT_EQ(differences(fast.frame(), sax.frame()), "");
  }
}

// Long sides take the road that reads rows by their quotes, 64 bytes at a
// time. One odd row at each place of a long frame (the first rows, across a
// 64-byte block, the rows near the end that the block road leaves to the
// character road): the frame reads as the SAX pass reads it, and the scan
// still takes the frames whose odd row is JSON it reads.
TEST(DepthFrameReader, AnOddRowAnywhereInALongSideReadsLikeTheSaxPass) {
  using Shape = DepthFrameReader::Shape;
  struct Odd {
    const char* row;
    bool scanned;
  };
  const Odd kOdd[] = {
      {R"(["63000.5","1.25"])", true},               // the usual row
      {R"([ "63000.5" , "1.25" ])", true},           // spaces inside
      {"\n [\"63000.5\",\"1.25\"]\t", true},           // and around
      {R"(["63000","7"])", true},                    // no point
      {R"(["1e2","1E-3"])", true},                   // read whole
      {R"(["123456789012.123456789","99999999999999999999"])", true},
      {R"(["12345678.12345678","0.00000001"])", true},  // 8 digits either side
      {R"(["123456789","0.123456789"])", true},     // 9 digits: read whole
      {R"(["5.","1"])", true},                       // no plain decimal
      {R"([".5","-1"])", true},
      {R"(["00.10","+1"])", true},
      {R"(["abc","1"])", true},                      // skipped, as the SAX pass does
      {R"(["",""])", true},
      {R"(["1.2.3","4"])", true},
      {R"(["1","2","3"])", false},                   // a third text
      {R"(["1"])", false},
      {R"([1,"2"])", false},
      {R"(["1",2])", false},
      {R"(["1\u0030","2"])", false},                // an escape
      {"[\"1\x7f\",\"2\"]", false},                // DEL
      {"[\"1\xc3\xa9\",\"2\"]", false},           // UTF-8
      {"[\"1\xff\",\"2\"]", false},                // no UTF-8 at all
      {"[\"1\t\",\"2\"]", false},                  // a control byte
      {R"(["1","2"],)", false},                      // a trailing comma
      {R"(["1","2")", false},                        // cut
  };
  auto frame_with = [](std::size_t at, const char* odd, bool binance) {
    std::string side;
    for (std::size_t k = 0; k < 40; ++k) {
      if (k) side += ',';
      side += k == at ? std::string(odd) : "[\"" + std::to_string(63000 + k) + "." + std::to_string(k % 10) + "\",\"" +
                                              std::to_string(k % 7) + ".125\"]";
    }
    if (binance) {
      return R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT","U":95,"u":101,"pu":90,"b":[)" +
             side + R"(],"a":[)" + side + "]}}";
    }
    return R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1,"data":{"s":"BTCUSDT","b":[)" + side + R"(],"a":[)" + side +
           R"(],"u":7,"seq":9},"cts":1})";
  };
  for (const bool binance : {true, false}) {
    const Shape shape = binance ? Shape::binance_depth : Shape::bybit_push;
    for (const Odd& odd : kOdd) {
      for (const std::size_t at : {0, 1, 2, 3, 4, 5, 20, 36, 37, 38, 39}) {
        const std::string frame = frame_with(at, odd.row, binance);
        SCOPED_TRACE(frame);
        DepthFrameReader fast(shape), sax(shape);
        EXPECT_EQ(fast.read_fixed(frame), odd.scanned);
        Result<> got = fast.read(frame);
        Result<> want = sax.read_general(frame);
        ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? want.error() : got.error());
        if (!want.ok()) {
          EXPECT_EQ(got.error(), want.error());
          continue;
        }
        EXPECT_EQ(differences(fast.frame(), sax.frame()), "");
        EXPECT_GE(fast.frame().bids.size(), 39u);
      }
    }
  }
}

// Every plain text the row road splits at once against read_price_key and
// read_quantity, bit for bit: every length either side of the point, at
// every place of a row, with the digits that carry in the word sums.
TEST(DepthFrameReader, SplitTextsGiveTheBitsOfTheGeneralRead) {
  std::mt19937_64 rng(7);
  const char* kDigits = "0123456789";
  for (int round = 0; round < 2000; ++round) {
    std::string side;
    std::vector<std::pair<std::string, std::string>> texts;
    for (int k = 0; k < 24; ++k) {
      auto number = [&] {
        const int whole = 1 + static_cast<int>(rng() % 9), decimals = static_cast<int>(rng() % 10);
        std::string t;
        for (int i = 0; i < whole; ++i) t += kDigits[rng() % 10];
        if (decimals > 0) {
          t += '.';
          for (int i = 0; i < decimals; ++i) t += kDigits[rng() % 10];
        }
        return t;
      };
      texts.emplace_back(number(), number());
      if (k) side += ',';
      side += "[\"" + texts.back().first + "\",\"" + texts.back().second + "\"]";
    }
    const std::string frame = R"({"data":{"e":"depthUpdate","b":[)" + side + "]}}";
    DepthFrameReader reader(DepthFrameReader::Shape::binance_depth);
    ASSERT_TRUE(reader.read_fixed(frame)) << frame;
    const std::vector<BookLevel>& bids = reader.frame().bids;
    std::size_t i = 0;
    for (const auto& [price, qty] : texts) {
      BookLevel want;
      if (!read_price_key(price, want.price_e8) || !read_quantity(qty, want.qty)) continue;
      ASSERT_LT(i, bids.size());
      EXPECT_EQ(bids[i].price_e8, want.price_e8) << price;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(bids[i].qty), std::bit_cast<std::uint64_t>(want.qty)) << qty;
      ++i;
    }
    EXPECT_EQ(i, bids.size());
  }
}

}  // namespace
