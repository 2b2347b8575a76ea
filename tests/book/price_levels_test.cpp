// A side against the std::map it replaced: the same changes, the same levels
// in the same order, after every change.
#include "book/order_book.h"
#include "book/price_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

using Side = PriceLevels::Side;
using Reference = std::map<std::int64_t, double>;
using Walk = std::vector<std::pair<std::int64_t, double>>;

// Every way a reader sees a side: size, best, farthest, the walk from the
// best, the ascending and descending walks, and lookups of held keys.
void expect_same(const PriceLevels& side, const Reference& ref, const char* step, int i) {
  SCOPED_TRACE(testing::Message() << step << " #" << i);
  ASSERT_EQ(side.size(), ref.size());
  ASSERT_EQ(side.empty(), ref.empty());
  if (ref.empty()) return;
  const bool bid = side.side() == Side::bid;
  const auto best = bid ? *ref.rbegin() : *ref.begin();
  const auto far = bid ? *ref.begin() : *ref.rbegin();
  ASSERT_EQ(side.best().first, best.first);
  ASSERT_EQ(side.best().second, best.second);
  ASSERT_EQ(side.farthest().first, far.first);
  const Walk want(ref.begin(), ref.end());
  ASSERT_EQ(Walk(side.begin(), side.end()), want);
  const Walk descending(side.rbegin(), side.rend());
  ASSERT_EQ(descending, Walk(want.rbegin(), want.rend()));
  const Walk walked(side.from_best().begin(), side.from_best().end());
  if (bid) {
    ASSERT_EQ(walked, descending);
  } else {
    ASSERT_EQ(walked, want);
  }
}

TEST(PriceLevels, MatchesAMapThroughRandomChanges) {
  for (Side which : {Side::bid, Side::ask}) {
    SCOPED_TRACE(which == Side::bid ? "bids" : "asks");
    std::mt19937_64 rng(which == Side::bid ? 2024 : 4048);
    PriceLevels side(which);
    Reference ref;
    // Changes cluster at a touch that wanders, some land far out on either
    // end, and a few are whole snapshots, trims and sweeps.
    std::int64_t touch = 1'000'000;
    std::vector<BookLevel> snapshot;
    for (int i = 0; i < 100'000; ++i) {
      const unsigned pick = static_cast<unsigned>(rng() % 1000);
      if (pick < 3) touch += static_cast<std::int64_t>(rng() % 41) - 20;
      std::int64_t key = touch + static_cast<std::int64_t>(rng() % 400) - 200;
      if (pick % 17 == 0) key = touch + static_cast<std::int64_t>(rng() % 200'000) - 100'000;
      if (pick == 999) {
        key = rng() % 2 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
      }
      const double qty = static_cast<double>(rng() % 1000) / 8.0;
      const char* step = "set";
      if (pick < 300) {
        step = "erase";
        EXPECT_EQ(side.erase(key), ref.erase(key));
      } else if (pick < 310) {
        step = "delta with a 0";
        const BookLevel delta[] = {{key, qty}, {key + 1, 0.0}, {key - 1, qty + 1}};
        apply_delta(side, delta);
        for (const BookLevel& l : delta) {
          if (l.qty == 0) {
            ref.erase(l.price_e8);
          } else {
            ref[l.price_e8] = l.qty;
          }
        }
      } else if (pick >= 330 && pick < 345) {
        // A venue delta: up to 90 changes near the touch, some far out,
        // repeated prices, removals of held and of absent prices, sent best
        // first, farthest first or in any order.
        step = "long delta";
        std::vector<BookLevel> delta;
        const std::size_t n = rng() % 90;
        for (std::size_t k = 0; k < n; ++k) {
          std::int64_t at = touch + static_cast<std::int64_t>(rng() % 300) - 150;
          if (rng() % 23 == 0) at = touch + static_cast<std::int64_t>(rng() % 200'000) - 100'000;
          if (rng() % 9 == 0 && !delta.empty()) at = delta[rng() % delta.size()].price_e8;
          delta.push_back({at, rng() % 4 == 0 ? 0.0 : static_cast<double>(rng() % 1000) / 8.0});
        }
        const unsigned order = static_cast<unsigned>(rng() % 3);
        auto by_key = [](const BookLevel& a, const BookLevel& b) { return a.price_e8 < b.price_e8; };
        if (order == 0) std::stable_sort(delta.begin(), delta.end(), by_key);
        if (order == 1) std::stable_sort(delta.rbegin(), delta.rend(), by_key);
        apply_delta(side, delta);
        for (const BookLevel& l : delta) {
          if (l.qty == 0) {
            ref.erase(l.price_e8);
          } else {
            ref[l.price_e8] = l.qty;
          }
        }
      } else if (pick < 312) {
        step = "keep nearest";
        const std::size_t n = rng() % (ref.size() + 2);
        side.keep_nearest(n);
        while (ref.size() > n) ref.erase(which == Side::bid ? ref.begin() : std::prev(ref.end()));
      } else if (pick < 314) {
        step = "erase through";
        side.erase_through(key);
        if (which == Side::bid) {
          ref.erase(ref.lower_bound(key), ref.end());
        } else {
          ref.erase(ref.begin(), ref.upper_bound(key));
        }
      } else if (pick < 316) {
        step = "snapshot";
        // Best first, farthest first or shuffled, with repeated prices.
        snapshot.clear();
        const std::size_t n = rng() % 700;
        for (std::size_t k = 0; k < n; ++k)
          snapshot.push_back({touch + static_cast<std::int64_t>(rng() % 900) - 450, static_cast<double>(k % 7)});
        const unsigned order = static_cast<unsigned>(rng() % 3);
        auto by_key = [](const BookLevel& a, const BookLevel& b) { return a.price_e8 < b.price_e8; };
        if (order == 0) std::stable_sort(snapshot.begin(), snapshot.end(), by_key);
        if (order == 1) std::stable_sort(snapshot.rbegin(), snapshot.rend(), by_key);
        apply_snapshot(side, snapshot);
        ref.clear();
        for (const BookLevel& l : snapshot) ref[l.price_e8] = l.qty;
      } else if (pick == 316) {
        step = "clear";
        side.clear();
        ref.clear();
      } else if (pick < 330) {
        step = "lookup";
        const double* held = side.find(key);
        auto it = ref.find(key);
        ASSERT_EQ(held != nullptr, it != ref.end());
        if (held) {
          EXPECT_EQ(*held, it->second);
        }
      } else {
        side.set(key, qty);
        ref[key] = qty;
      }
      expect_same(side, ref, step, i);
      if (HasFatalFailure()) return;
    }
  }
}

// A side that has held N levels changes without the heap while it holds at
// most N, whatever end the changes come to.
TEST(PriceLevels, WarmSideAllocatesNothing) {
  struct Counting : std::pmr::memory_resource {
    int allocations = 0;
    void* do_allocate(std::size_t bytes, std::size_t align) override {
      ++allocations;
      return std::pmr::new_delete_resource()->allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
      std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
  } counting;
  std::pmr::memory_resource* old = std::pmr::set_default_resource(&counting);
  {
    PriceLevels asks(Side::ask);
    std::vector<BookLevel> snap;
    for (int i = 0; i < 1000; ++i) snap.push_back({1000 + i, 1.0});
    apply_snapshot(asks, snap);
    const int warm = counting.allocations;
    std::mt19937 rng(5);
    for (int i = 0; i < 20'000; ++i) {
      // Remove a level near either end, then add one back at either end.
      const std::int64_t key = asks.empty() ? 1000 : (rng() % 2 ? asks.best().first : asks.farthest().first);
      asks.erase(key);
      asks.set(rng() % 2 ? asks.best().first - 1 : asks.farthest().first + 1, 2.0);
    }
    EXPECT_EQ(asks.size(), 1000u);
    EXPECT_EQ(counting.allocations, warm);
  }
  std::pmr::set_default_resource(old);
}

}  // namespace
