// The OKX book scan against the DOM road it stands in front of: for every
// frame, the scan either refuses it or leaves the book exactly as
// apply_stream_message leaves it for the parsed frame.
#include "venues/streams/okx_books.h"

#include "book/frame_parser.h"
#include "venues/streams/stream_apply.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Walk = std::vector<std::pair<std::int64_t, std::uint64_t>>;

Walk levels_of(const PriceLevels& side) {
  Walk w;
  for (const PriceLevel& l : side.far_to_best()) w.emplace_back(l.first, std::bit_cast<std::uint64_t>(l.second));
  return w;
}

// A book with levels on both sides, so that removals and snapshots show.
void seed(OrderBook& book) {
  for (int i = 0; i < 8; ++i) {
    book.bids.set(price_key(99.0 - i), 1.0 + i);
    book.asks.set(price_key(101.0 + i), 2.0 + i);
  }
}

// Both roads for one frame; true when the scan took it.
bool expect_same_book(OkxBooksReader& reader, FrameParser& dom, const std::string& frame) {
  OrderBook scanned, parsed;
  seed(scanned);
  seed(parsed);
  const bool took = reader.read(frame);
  if (took) reader.apply(scanned);
  if (Result<const json::value*> message = dom.parse(frame); message) {
    (void)apply_stream_message("okx_swap", **message, parsed, 0);
  } else {
    EXPECT_FALSE(took) << "the scan took a frame the DOM road refuses";
  }
  EXPECT_EQ(levels_of(scanned.bids), levels_of(took ? parsed.bids : scanned.bids));
  EXPECT_EQ(levels_of(scanned.asks), levels_of(took ? parsed.asks : scanned.asks));
  return took;
}

constexpr const char* kUpdate =
    R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"update","data":[{"asks":[["101","0","0","0"],["101.5","3","0","1"]],"bids":[["99","5","0","2"],["98","0","0","0"],["97.5","1","0","1"]],"ts":"1700000000100","checksum":-855196043,"prevSeqId":123,"seqId":130}]})";
constexpr const char* kSnapshot =
    R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"snapshot","data":[{"asks":[["100.5","1","0","1"]],"bids":[["100","2","0","1"],["99","1","0","1"]],"ts":"1","checksum":1,"prevSeqId":-1,"seqId":1}]})";

TEST(OkxBooksReader, TakesTheUsualPushAndLeavesTheBookAsTheDomRoadDoes) {
  struct Case {
    bool scanned;
    const char* frame;
  };
  const Case kCases[] = {
      {true, kUpdate},
      {true, kSnapshot},
      // Empty sides, two-text rows, texts that do not read (a price skips
      // the row, a size removes), exponents, zero and tiny prices.
      {true, R"({"arg":{"channel":"books","instId":"X"},"action":"snapshot","data":[{"asks":[],"bids":[]}]})"},
      {true, R"({"arg":{"channel":"books"},"action":"update","data":[{"bids":[["99","x"],["abc","1"],["0","1"],["-1","1"],["1e2","0.5"],["0.000000001","1"]]}]})"},
      {true, R"({"data":[{"asks":[["101","1"]]}],"arg":{"instId":"X","channel":"books"}})"},
      // The DOM road's: numbers, events, other channels, repeated keys,
      // more than one data item, unknown members.
      {false, R"({"arg":{"channel":"books","instId":"X"},"action":"update","data":[{"bids":[[99,5,0,1]]}]})"},
      {false, R"({"event":"error","code":"60012","msg":"x"})"},
      {false, R"({"arg":{"channel":"trades","instId":"X"},"data":[{"px":"1","sz":"1","side":"buy","ts":"1"}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"action":"update","action":"snapshot","data":[{"bids":[["99","5"]]}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"bids":[["99","5"]],"bids":[["98","5"]]}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"bids":[["99","5"]]},{"asks":[["101","5"]]}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"bids":[["99","5"]],"x":1}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"bids":[["99"]]}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"seqId":99999999999999999999}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"seqId":1.5}]})"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"action":"update"})"},
      // Bad JSON: cut short, trailing bytes, a control byte in a text.
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"bids":[["99","5"]]}])"},
      {false, R"({"arg":{"channel":"books","instId":"X"},"data":[{"bids":[["99","5"]]}]} x)"},
      {false, "{\"arg\":{\"channel\":\"books\"},\"data\":[{\"bids\":[[\"99\",\"5\x01\"]]}]}"},
      {false, "ping"},
  };
  // One reader for all: nothing of one frame may stay for the next.
  OkxBooksReader reader;
  FrameParser dom;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(expect_same_book(reader, dom, c.frame), c.scanned);
  }
}

// A push of 40 rows a side, long enough for the rows to be read by their
// quotes.
std::string long_update() {
  std::string side;
  for (int k = 0; k < 40; ++k) {
    if (k) side += ',';
    side += "[\"" + std::to_string(100 + k) + "." + std::to_string(k % 10) + "\",\"" + std::to_string(k % 6) + "\",\"0\",\"" +
            std::to_string(k % 4) + "\"]";
  }
  return R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"update","data":[{"asks":[)" + side +
         R"(],"bids":[)" + side + R"(],"ts":"1700000000100","checksum":-855196043,"prevSeqId":123,"seqId":130}]})";
}

// The usual pushes cut short, bytes flipped, digits changed.
TEST(OkxBooksReader, DamagedPushesLeaveTheBookAsTheDomRoadDoes) {
  OkxBooksReader reader;
  FrameParser dom;
  std::mt19937 rng(17);
  const std::string kFrames[] = {kUpdate, kSnapshot, long_update()};
  EXPECT_TRUE(expect_same_book(reader, dom, kFrames[2]));
  for (int i = 0; i < 15'000; ++i) {
    std::string frame = kFrames[i % 3];
    for (unsigned k = 0, n = 1 + rng() % 3; k < n && !frame.empty(); ++k) {
      const std::size_t at = rng() % frame.size();
      switch (rng() % 4) {
        case 0: frame.resize(at); break;
        case 1: frame[at] = static_cast<char>(rng() % 256); break;
        case 2: frame[at] = static_cast<char>('0' + rng() % 10); break;
        default: frame[at] = "{}[],:\"\\ "[rng() % 9];
      }
    }
    SCOPED_TRACE(frame);
    (void)expect_same_book(reader, dom, frame);
    if (HasFailure()) return;
  }
}

}  // namespace
