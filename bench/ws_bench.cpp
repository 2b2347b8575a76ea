// The WebSocket receive path: depth-update frames pushed by the loopback mock
// venue (permessage-deflate on, as a venue offers it), read on a runtime of
// one thread. Reports frames per second and the heap allocations the runtime
// thread makes per frame once the stream is warm.
//
// The mock compresses every frame on its own thread, slower than we inflate
// (Beast's deflate needs milliseconds for a 20 KiB update), so the timed part
// starts only once a batch is in flight and has settled in the socket buffers:
// BM_WsReceive is the reader alone. BM_WsPipeline times push and read together,
// the rate the mock can feed.
#include "net/runtime.h"
#include "net/ws.h"
#include "support/mock_venue.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

namespace {

// Only the thread that reads counts: the mock venue's thread allocates for
// every frame it compresses and sends, which is not ours to measure.
thread_local bool t_counting = false;
std::atomic<std::uint64_t> g_allocs{0};

}  // namespace

void* operator new(std::size_t n) {
  if (t_counting) g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kPath = "/bench";

// A Binance-shaped depth update of about `size` bytes; `seed` varies the
// numbers so the deflate stream does not collapse to back references.
std::string depth_update(std::size_t size, unsigned seed) {
  std::string out = fmt::format(R"({{"e":"depthUpdate","E":{},"s":"BTCUSDT","U":{},"u":{},"b":[)",
                                1700000000000ull + seed, 4000000000ull + seed, 4000000100ull + seed);
  unsigned x = seed * 2654435761u + 1;
  for (int level = 0; out.size() + 30 < size; ++level) {
    x = x * 1103515245u + 12345u;
    out += fmt::format(R"({}["{}.{:02}","{}.{:03}"])", level ? "," : "", 63000 + (x >> 20) % 500, (x >> 8) % 100,
                       (x >> 4) % 10, x % 1000);
  }
  out += "]}";
  return out;
}

struct Fixture {
  explicit Fixture(std::size_t frame_size) : rt(1) {
    venue.on_ws(kPath, mock::WsScript{});
    for (unsigned i = 0; i < 16; ++i) frames.push_back(depth_update(frame_size, i));
    WsRequest req;
    req.url = venue.ws_base() + kPath;
    Opened o = block_on(rt, open(std::move(req)));
    if (!o.stream) throw std::runtime_error("bench: connect: " + o.error);
    stream = std::move(o.stream);
    block_on(rt, mark_counting());
  }
  ~Fixture() {
    block_on(rt, [](std::shared_ptr<WsStream> s) -> net::awaitable<int> {
      co_await s->close();
      co_return 0;
    }(stream));
  }

  struct Opened {
    std::shared_ptr<WsStream> stream;
    std::string error;
  };
  static net::awaitable<Opened> open(WsRequest req) {
    Result<std::shared_ptr<WsStream>> r = co_await ws_connect_direct(std::move(req));
    if (!r) co_return Opened{nullptr, r.error()};
    co_return Opened{std::move(r).value(), ""};
  }
  static net::awaitable<int> mark_counting() {
    t_counting = true;
    co_return 0;
  }

  struct Read {
    std::string error;
    std::size_t bytes = 0;
  };
  static net::awaitable<Read> read_n(std::shared_ptr<WsStream> s, int n) {
    Read out;
    for (int i = 0; i < n; ++i) {
      Result<WsMessage> m = co_await s->read();
      if (!m) {
        out.error = m.error();
        co_return out;
      }
      out.bytes += m->data.size();
    }
    co_return out;
  }

  void push_batch(int n) {
    for (int i = 0; i < n; ++i) venue.push_ws(kPath, frames[static_cast<std::size_t>(i) % frames.size()]);
  }

  mock::MockVenue venue;
  Runtime rt;
  std::vector<std::string> frames;
  std::shared_ptr<WsStream> stream;
};

// Frames per batch: the 20 KiB batch (deflated to a few hundred KiB) must fit
// the loopback socket buffers, or the mock would still be sending while we read.
int batch_for(std::size_t frame_size) { return frame_size > 1024 ? 64 : 256; }

void report(benchmark::State& state, double frames, std::size_t bytes, std::uint64_t allocs) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = frames > 0 ? static_cast<double>(allocs) / frames : 0;
}

void BM_WsReceive(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const int batch = batch_for(size);
  Fixture fx(size);
  // Warm-up: buffers and the inflate window reach their working size, and
  // the time the mock needs for a batch tells how long to let one settle.
  auto started = std::chrono::steady_clock::now();
  fx.push_batch(batch);
  (void)block_on(fx.rt, Fixture::read_n(fx.stream, batch));
  const auto settle = 2 * (std::chrono::steady_clock::now() - started) + std::chrono::milliseconds(5);

  std::uint64_t allocs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fx.push_batch(batch);
    std::this_thread::sleep_for(settle);
    state.ResumeTiming();
    std::uint64_t before = g_allocs.load();
    Fixture::Read r = block_on(fx.rt, Fixture::read_n(fx.stream, batch));
    allocs += g_allocs.load() - before;
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    bytes += r.bytes;
  }
  report(state, static_cast<double>(state.iterations()) * batch, bytes, allocs);
}

void BM_WsPipeline(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const int batch = batch_for(size);
  Fixture fx(size);
  fx.push_batch(batch);
  (void)block_on(fx.rt, Fixture::read_n(fx.stream, batch));

  std::uint64_t allocs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    fx.push_batch(batch);
    std::uint64_t before = g_allocs.load();
    Fixture::Read r = block_on(fx.rt, Fixture::read_n(fx.stream, batch));
    allocs += g_allocs.load() - before;
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    bytes += r.bytes;
  }
  report(state, static_cast<double>(state.iterations()) * batch, bytes, allocs);
}

}  // namespace

// Fixed iteration counts: every iteration of BM_WsReceive also sleeps while
// its batch settles, time the library does not see but the run does.
BENCHMARK(BM_WsReceive)->Arg(200)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WsReceive)->Arg(20 * 1024)->Iterations(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WsPipeline)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WsPipeline)->Arg(20 * 1024)->Iterations(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
