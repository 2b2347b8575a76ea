#include "cli/trades_console.h"

#include "borvex/api.h"
#include "borvex/closed_trades.h"
#include "borvex/polls.h"
#include "borvex/symbols.h"
#include "net/http_client.h"
#include "net/runtime.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "venues/borvex_hosts.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kRows = 15;
// The trades window shows Moscow time; this mode does too, whatever BV_TZ says.
constexpr std::int64_t kRowOffsetHours = 3;

// The contract list, or nothing when it cannot be had; a fresh client
// without the session's proxy, cookie or token.
net::awaitable<std::optional<std::vector<BorvexSymbol>>> fetch_contracts() {
  if (borvex_host_refusal(kBorvexWebApiBase)) co_return std::nullopt;
  std::shared_ptr<HttpClient> client = http_client();
  const std::string origin = borvex_web_origin();
  HttpRequest request;
  request.url = std::string(kBorvexWebApiBase) + "/capi/v3/basic/symbol/futures?business_type=USDT&Platform=";
  request.headers = {{"Origin", origin},
                     {"Referer", origin + "/"},
                     {"platformId", "30"},
                     {"channel", "official"},
                     {"User-Agent", std::string(kBorvexUserAgent)}};
  Result<HttpResponse> got = co_await client->send(std::move(request));
  if (!got.ok() || got.value().status < 200 || got.value().status > 299) co_return std::nullopt;
  std::vector<BorvexSymbol> symbols;
  read_borvex_symbols(got.value().body, symbols);
  co_return symbols;
}

struct TradesOutcome {
  std::size_t fills = 0;
  bool contracts_read = false;
  std::vector<ClosedTrade> closed;
  std::optional<std::string> failure;  // the trades could not be read
};

// Up to this many characters of an unreadable reply go into its text.
constexpr std::size_t kShapeChars = 80;

net::awaitable<TradesOutcome> trades_body(BorvexSessionPtr session) {
  const std::int64_t start = now_ms() - kBorvexHistoryMs;
  TradesOutcome out;
  net::awaitable<Result<std::string>> asking = fetch_borvex_my_trades(session, start);
  Result<std::string> body = co_await std::move(asking);
  // An expired or refused session is a failure, never an empty history.
  if (!body.ok()) {
    out.failure = body.error();
    co_return out;
  }
  std::optional<std::vector<BorvexTrade>> rows = parse_borvex_trades(body.value());
  if (!rows) {
    out.failure = redact_borvex_text(
        *session, fmt::format(fmt::runtime(tr("непонятный ответ: {}")), truncate_chars(body.value(), kShapeChars)));
    co_return out;
  }
  std::vector<BorvexTrade> trades = std::move(*rows);
  std::optional<std::vector<BorvexSymbol>> contracts = co_await fetch_contracts();
  out.fills = trades.size();
  out.contracts_read = contracts.has_value();
  out.closed = compute_borvex_closed_trades(trades, contracts ? *contracts : std::vector<BorvexSymbol>{});
  co_return out;
}

}  // namespace

std::string trades_console_row(const ClosedTrade& t) {
  return fmt::format("{} {:<16} {:<5} {:>10} {:>9.2f}$ {:>10} {:>10} {:>6.2f}% net {:>8.4f} fee {:.4f} fills {}\n",
                     format_ms_local(t.close_ms, kRowOffsetHours, true), t.symbol, t.is_long ? "Long" : "Short",
                     fmt_num(t.qty), t.notional, fmt_num(t.avg_open), fmt_num(t.avg_close), t.pnl_pct, t.net_pnl,
                     t.fee, t.fills);
}

int run_trades_console(Runtime& runtime, BorvexSessionPtr session, const TradesConsoleOptions& options) {
  TradesOutcome outcome = block_on(runtime, trades_body(std::move(session)));
  if (outcome.failure) {
    const std::string line = fmt::format("ERROR {}\n", *outcome.failure);
    std::fwrite(line.data(), 1, line.size(), options.out);
    std::fflush(options.out);
    return 1;
  }
  std::string text = fmt::format("fills {}, closed trades {}\n", outcome.fills, outcome.closed.size());
  // Without the contract list every multiplier is 1: say what the columns hold.
  if (!outcome.contracts_read && !outcome.closed.empty()) {
    text += std::string(tr("список контрактов не получен: количество и объём указаны в контрактах, не в монетах")) + "\n";
  }
  const std::size_t rows = std::min(outcome.closed.size(), kRows);
  for (std::size_t i = 0; i < rows; ++i) text += trades_console_row(outcome.closed[i]);
  std::fwrite(text.data(), 1, text.size(), options.out);
  std::fflush(options.out);
  return 0;
}
