// Writes a folder of depth frames for bench_depth (VT_BENCH_DEPTH_DIR):
//
//   snapshot.json  a Binance USD-M REST depth snapshot: 1 000 bids and 1 000
//                  asks around 63 000 with a 0.1 tick (lastUpdateId 1000000)
//   depth.jsonl    Binance USD-M combined-stream depth events chained on it,
//                  one a line: 20 bid and 20 ask changes each (about 1 KB),
//                  15 % of them removals, the changed levels spread evenly
//                  from the touch out to 200 ticks
//   bybit.jsonl    a Bybit orderbook.50 stream: a 50-level snapshot, then
//                  deltas of 20 bid and 20 ask changes within 50 ticks of the
//                  touch, 15 % removals
//   okx.jsonl      an OKX "books" stream: a 400-level snapshot, then updates
//                  of 20 bid and 20 ask changes within 200 ticks, 15 % removals
//
// The generator keeps each book itself, so every removal takes a level that
// is there, inserts fill the gaps that removals left, the touch wanders, and
// the book never crosses. Usage: make_depth_frames DIR [EVENTS] (20 000 by
// default); the same arguments give the same bytes.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kTick = 1;        // prices in ticks of 0.1
constexpr std::int64_t kMid = 630'000;   // 63 000.0 in ticks

std::string price_text(std::int64_t ticks) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRId64 ".%" PRId64, ticks / 10, ticks % 10);
  return buf;
}

struct Change {
  std::int64_t price;  // ticks
  double qty;          // 0 removes
};

// One book of the generator: the levels as the venue holds them, and the
// next event's changes drawn from them.
class Book {
 public:
  Book(std::uint64_t seed, int levels, int spread, double max_qty) : rng_(seed), spread_(spread), max_qty_(max_qty) {
    for (int i = 0; i < levels; ++i) {
      bids_[kMid - 1 - i * kTick] = qty();
      asks_[kMid + i * kTick] = qty();
    }
  }

  const std::map<std::int64_t, double>& bids() const { return bids_; }
  const std::map<std::int64_t, double>& asks() const { return asks_; }

  // `n` changes of one side at distinct prices; applied to the book here.
  std::vector<Change> changes(bool bid, int n, double removals) {
    std::map<std::int64_t, double>& side = bid ? bids_ : asks_;
    const std::map<std::int64_t, double>& other = bid ? asks_ : bids_;
    std::vector<Change> out;
    std::set<std::int64_t> used;
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> depth(-2, spread_ - 1);  // a few just inside the touch
    for (int tries = 0; static_cast<int>(out.size()) < n && tries < 100 * n; ++tries) {
      const std::int64_t touch =
          side.empty() ? (bid ? kMid - 1 : kMid) : (bid ? side.rbegin()->first : side.begin()->first);
      std::int64_t price = bid ? touch - depth(rng_) * kTick : touch + depth(rng_) * kTick;
      if (unit(rng_) < removals) {
        // The held level at or beyond that depth.
        auto it = bid ? side.upper_bound(price) : side.lower_bound(price);
        if (bid) {
          if (it == side.begin()) continue;
          --it;
        } else if (it == side.end()) {
          continue;
        }
        if (used.count(it->first) || side.size() < 2) continue;
        price = it->first;
        used.insert(price);
        out.push_back({price, 0});
        side.erase(price);
        continue;
      }
      // Never at or through the other side's touch.
      if (!other.empty() && (bid ? price >= other.begin()->first : price <= other.rbegin()->first)) continue;
      if (used.count(price)) continue;
      used.insert(price);
      const double q = qty();
      out.push_back({price, q});
      side[price] = q;
    }
    return out;
  }

 private:
  double qty() {
    std::uniform_int_distribution<int> thousandths(1, static_cast<int>(max_qty_ * 1000));
    return thousandths(rng_) / 1000.0;
  }

  std::mt19937_64 rng_;
  int spread_;
  double max_qty_;
  std::map<std::int64_t, double> bids_, asks_;
};

// [["63000.1","1.234"],...]; OKX rows carry two more texts.
std::string rows(const std::vector<Change>& levels, bool okx) {
  std::string s = "[";
  char buf[96];
  for (const Change& c : levels) {
    if (okx) {
      // Sizes in whole contracts; a live level holds at least one.
      const double contracts = c.qty == 0 ? 0 : std::max(1.0, std::round(c.qty * 100));
      std::snprintf(buf, sizeof buf, "%s[\"%s\",\"%.0f\",\"0\",\"%d\"]", s.size() > 1 ? "," : "",
                    price_text(c.price).c_str(), contracts, c.qty == 0 ? 0 : 1 + static_cast<int>(c.qty) % 9);
    } else {
      std::snprintf(buf, sizeof buf, "%s[\"%s\",\"%.3f\"]", s.size() > 1 ? "," : "", price_text(c.price).c_str(),
                    c.qty);
    }
    s += buf;
  }
  return s + "]";
}

std::vector<Change> best_first(const std::map<std::int64_t, double>& side, bool bid) {
  std::vector<Change> out;
  if (bid) {
    for (auto it = side.rbegin(); it != side.rend(); ++it) out.push_back({it->first, it->second});
  } else {
    for (const auto& [p, q] : side) out.push_back({p, q});
  }
  return out;
}

bool write_binance(const std::filesystem::path& dir, int events) {
  Book book(18, 1000, 200, 30.0);
  const std::uint64_t last_update_id = 1'000'000;
  std::ofstream snap(dir / "snapshot.json", std::ios::binary);
  snap << R"({"lastUpdateId":)" << last_update_id << R"(,"E":1700000000000,"T":1700000000000,"bids":)"
       << rows(best_first(book.bids(), true), false) << R"(,"asks":)" << rows(best_first(book.asks(), false), false)
       << "}\n";
  std::ofstream out(dir / "depth.jsonl", std::ios::binary);
  std::uint64_t prev = last_update_id;
  std::int64_t ms = 1'700'000'000'100;
  for (int i = 0; i < events; ++i) {
    const std::uint64_t first = prev + 1, final_id = prev + 5;
    const std::vector<Change> b = book.changes(true, 20, 0.15);
    const std::vector<Change> a = book.changes(false, 20, 0.15);
    out << R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":)" << ms + 3 << R"(,"T":)" << ms
        << R"(,"s":"BTCUSDT","U":)" << first << R"(,"u":)" << final_id << R"(,"pu":)" << prev << R"(,"b":)"
        << rows(b, false) << R"(,"a":)" << rows(a, false) << "}}\n";
    prev = final_id;
    ms += 100;
  }
  return static_cast<bool>(snap) && static_cast<bool>(out);
}

bool write_bybit(const std::filesystem::path& dir, int events) {
  Book book(27, 50, 50, 5.0);
  std::ofstream out(dir / "bybit.jsonl", std::ios::binary);
  std::int64_t ms = 1'700'000'000'000;
  std::uint64_t u = 1, seq = 7'000'000'000;
  out << R"({"topic":"orderbook.50.BTCUSDT","type":"snapshot","ts":)" << ms << R"(,"data":{"s":"BTCUSDT","b":)"
      << rows(best_first(book.bids(), true), false) << R"(,"a":)" << rows(best_first(book.asks(), false), false)
      << R"(,"u":)" << u << R"(,"seq":)" << seq << R"(},"cts":)" << ms - 2 << "}\n";
  for (int i = 0; i < events; ++i) {
    ms += 20;
    const std::vector<Change> b = book.changes(true, 20, 0.15);
    const std::vector<Change> a = book.changes(false, 20, 0.15);
    out << R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":)" << ms << R"(,"data":{"s":"BTCUSDT","b":)"
        << rows(b, false) << R"(,"a":)" << rows(a, false) << R"(,"u":)" << ++u << R"(,"seq":)" << (seq += 3)
        << R"(},"cts":)" << ms - 2 << "}\n";
  }
  return static_cast<bool>(out);
}

bool write_okx(const std::filesystem::path& dir, int events) {
  Book book(36, 400, 200, 30.0);
  std::ofstream out(dir / "okx.jsonl", std::ios::binary);
  std::int64_t ms = 1'700'000'000'000;
  std::int64_t seq = 123'456'789;
  out << R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"snapshot","data":[{"asks":)"
      << rows(best_first(book.asks(), false), true) << R"(,"bids":)" << rows(best_first(book.bids(), true), true)
      << R"(,"ts":")" << ms << R"(","checksum":-855196043,"prevSeqId":-1,"seqId":)" << seq << "}]}\n";
  for (int i = 0; i < events; ++i) {
    ms += 100;
    const std::vector<Change> b = book.changes(true, 20, 0.15);
    const std::vector<Change> a = book.changes(false, 20, 0.15);
    out << R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"update","data":[{"asks":)"
        << rows(a, true) << R"(,"bids":)" << rows(b, true) << R"(,"ts":")" << ms
        << R"(","checksum":1385224187,"prevSeqId":)" << seq << R"(,"seqId":)" << seq + 7 << "}]}\n";
    seq += 7;
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [EVENTS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int events = argc == 3 ? std::atoi(argv[2]) : 20'000;
  if (events < 1) {
    std::fprintf(stderr, "EVENTS: a count above 0\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  if (!write_binance(dir, events) || !write_bybit(dir, events) || !write_okx(dir, events)) {
    std::fprintf(stderr, "%s: a file could not be written\n", dir.c_str());
    return 1;
  }
  std::printf("%s: snapshot.json, depth.jsonl, bybit.jsonl, okx.jsonl (%d events each)\n", dir.c_str(), events);
  return 0;
}
