// --feeds: start the feeds of a fixed list of markets, look up each market's
// instrument, wait ten seconds and print what every book holds.
#include "cli/debug_text.h"
#include "cli/modes.h"
#include "feed/feed.h"
#include "book/order_book.h"
#include "net/runtime.h"
#include "shell/json.h"
#include "venues/binance_family.h"
#include "venues/instrument.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct ProbeMarket {
  std::string_view venue;
  std::string_view symbol;
};

// One market per venue id, named as that venue names it. Binance USD-M,
// Bybit linear and Borvex have none.
constexpr std::array<ProbeMarket, 52> kProbeMarkets = {{
    {"binance_spot", "BTCUSDT"},        {"binance_margin", "BTCUSDT"},
    {"aster_usdm", "BTCUSDT"},          {"bybit_spot", "BTCUSDT"},
    {"okx_swap", "BTC-USDT-SWAP"},      {"okx_spot", "BTC-USDT"},
    {"bitget_usdt", "BTCUSDT"},         {"bitget_spot", "BTCUSDT"},
    {"gate_usdt", "BTC_USDT"},          {"gate_spot", "BTC_USDT"},
    {"mexc_usdt", "BTC_USDT"},          {"mexc_spot", "BTCUSDT"},
    {"kucoin_usdt", "XBTUSDTM"},        {"kucoin_spot", "BTC-USDT"},
    {"bingx_swap", "BTC-USDT"},         {"bingx_spot", "BTC-USDT"},
    {"htx_linear", "BTC-USDT"},         {"htx_spot", "btcusdt"},
    {"hyperliquid", "BTC"},             {"phemex_usdt", "BTCUSDT"},
    {"blofin_usdt", "BTC-USDT"},        {"xt_usdt", "btc_usdt"},
    {"xt_spot", "btc_usdt"},            {"bitunix_usdt", "BTCUSDT"},
    {"whitebit_spot", "BTC_USDT"},      {"whitebit_usdt", "BTC_PERP"},
    {"bitfinex_spot", "tBTCUSD"},       {"kraken_spot", "BTC/USD"},
    {"kraken_perp", "PF_XBTUSD"},       {"cdc_perp", "BTCUSD-PERP"},
    {"cdc_spot", "BTC_USDT"},           {"upbit_krw", "KRW-BTC"},
    {"bithumb_krw", "BTC_KRW"},         {"lbank_spot", "btc_usdt"},
    {"orangex_usdt", "BTC-USDT-PERPETUAL"}, {"ourbit_usdt", "BTC_USDT"},
    {"lighter_perp", "BTC"},            {"apex_usdt", "BTCUSDT"},
    {"grvt_perp", "BTC_USDT_Perp"},     {"hl_spot", "HYPE/USDC"},
    {"binance_coinm", "BTCUSD_PERP"},   {"bitfinex_perp", "tBTCF0:USTF0"},
    {"weex_usdt", "BTCUSDT"},           {"edgex_perp", "BTCUSDC"},
    {"aster_spot", "BTCUSDT"},          {"ourbit_spot", "BTCUSDT"},
    {"weex_spot", "BTCUSDT"},           {"phemex_spot", "sBTCUSDT"},
    {"bitunix_spot", "BTCUSDT"},        {"coinw_usdt", "BTC"},
    {"coinw_spot", "BTC_USDT"},         {"lbank_usdt", "BTCUSDT"},
}};

constexpr auto kWatchFor = 10s;

std::vector<ProbeMarket> select_markets(std::span<const std::string> ids) {
  std::vector<ProbeMarket> out;
  for (const ProbeMarket& m : kProbeMarkets) {
    bool wanted = ids.empty();
    for (const std::string& id : ids) wanted = wanted || id == m.venue;
    if (wanted) out.push_back(m);
  }
  return out;
}

std::string rules_line(const Result<std::vector<SymbolRules>>& list, std::string_view symbol) {
  if (!list) return "symbols ERROR " + list.error();
  std::string found = "NOT FOUND";
  for (const SymbolRules& r : *list) {
    if (r.symbol == symbol) {
      found = fmt::format("tick {} step {} mult 1", r.tick, r.step);
      break;
    }
  }
  return fmt::format("{} instr, BTC: {}", list->size(), found);
}

std::string instrument_line(const Result<std::vector<Instrument>>& list, std::string_view symbol) {
  if (!list) return "symbols ERROR " + list.error();
  std::string found = "NOT FOUND";
  for (const Instrument& r : *list) {
    if (r.symbol == symbol) {
      found = fmt::format("tick {} step {} mult {}", r.tick, r.step, format_double_plain(r.contract_size));
      break;
    }
  }
  return fmt::format("{} instr, BTC: {}", list->size(), found);
}

// One pair after the other, in order: one line each, printed by the caller.
net::awaitable<std::vector<std::string>> instrument_lines(std::vector<ProbeMarket> markets) {
  std::vector<std::string> lines;
  // Each await stands alone with named arguments: g++ 12 mishandles
  // temporaries inside a co_await expression.
  for (const ProbeMarket& m : markets) {
    if (const BinanceFamilyVenue* venue = binance_family_venue(m.venue)) {
      BinanceFamilyVenue descriptor = *venue;
      Result<std::vector<SymbolRules>> list = co_await fetch_binance_exchange_info(descriptor);
      lines.push_back(rules_line(list, m.symbol));
    } else if (m.venue == "bybit_spot") {
      Result<std::vector<SymbolRules>> list = co_await fetch_bybit_instruments("spot");
      lines.push_back(rules_line(list, m.symbol));
    } else {
      Result<std::vector<Instrument>> list = co_await fetch_instruments(m.venue);
      lines.push_back(instrument_line(list, m.symbol));
    }
  }
  co_return lines;
}

std::optional<double> key_to_price(std::int64_t key) { return static_cast<double>(key) / 100000000.0; }

std::string report_line(const ProbeMarket& m, SharedBook& shared, const std::string& instrument) {
  std::lock_guard lock(shared.mutex);
  const OrderBook& b = shared.book;
  std::optional<double> bid, ask, last;
  if (!b.bids.empty()) bid = key_to_price(b.bids.best().first);
  if (!b.asks.empty()) ask = key_to_price(b.asks.best().first);
  if (b.last_trade) last = b.last_trade->first;
  const bool crossed = bid && ask && *bid >= *ask;
  return fmt::format("{:<13} {:<14} bid {} ask {} lv {}/{} trades {:>4} last {} {}| {}\n", m.venue, m.symbol,
                     debug_optional(bid), debug_optional(ask), b.bids.size(), b.asks.size(), b.trades.size(),
                     debug_optional(last), crossed ? "CROSSED " : "", instrument);
}

}  // namespace

void run_feeds_console(Runtime& runtime, std::span<const std::string> args) {
  const std::vector<ProbeMarket> markets = select_markets(args);
  std::vector<BookHandle> books;
  books.reserve(markets.size());
  for (const ProbeMarket& m : markets) {
    books.push_back(new_book());
    // The task runs until the process ends; its handle is not kept.
    (void)start_feed(runtime.executor(), m.venue, m.symbol, "0.1", books.back());
  }
  std::vector<std::string> lines;
  try {
    lines = block_on(runtime, instrument_lines(markets));
  } catch (const std::exception& e) {
    lines.assign(markets.size(), std::string("symbols ERROR ") + e.what());
  }
  std::this_thread::sleep_for(kWatchFor);
  for (std::size_t i = 0; i < markets.size(); ++i) {
    const std::string line = report_line(markets[i], *books[i], lines[i]);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
}
