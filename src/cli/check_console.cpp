#include "cli/check_console.h"

#include "borvex/api.h"
#include "keys/vault.h"
#include "net/runtime.h"
#include "shell/text.h"
#include "shell/time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace {

// Shorter values are no secret worth a mask and would shred every number
// of a reply that happens to hold them.
constexpr std::size_t kShortestMasked = 4;

// "scheme://host/path?query" keeps "scheme://host/path": a transport's text
// may name the URL, and the URL carries the token.
std::string drop_url_queries(std::string text) {
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    std::size_t end = at + 3;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
           text[end] != '\'' && text[end] != '?' && text[end] != ')' && text[end] != '>')
      ++end;
    if (end < text.size() && text[end] == '?') {
      std::size_t stop = end;
      while (stop < text.size() && !std::isspace(static_cast<unsigned char>(text[stop])) && text[stop] != '"' &&
             text[stop] != '\'' && text[stop] != ')' && text[stop] != '>')
        ++stop;
      text.erase(end, stop - end);
    }
  }
  return text;
}

struct Outcome {
  std::string label;
  Result<std::string> body;
  std::int64_t ms = 0;
};

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void store(BorvexSession& session, BorvexCredentials c) {
  std::unique_lock lock(session.lock);
  session.credentials = std::move(c);
}

net::awaitable<Outcome> read_path(BorvexSessionPtr session, std::string label, std::string path, std::string query) {
  BorvexRequest request;
  request.path = std::move(path);
  request.query = std::move(query);
  Result<BorvexReply> reply = co_await send_borvex_request(session, std::move(request));
  Outcome out{std::move(label), borvex_reply_body(*session, reply), reply.ok() ? reply.value().ms : 0};
  co_return out;
}

net::awaitable<std::vector<std::string>> check_body(BorvexSessionPtr session) {
  const BorvexCredentials saved = session->copy_credentials();
  const std::vector<std::string> candidates = cookie_c_tokens(saved.cookie.value_or(""));
  auto mask = [&saved](std::string_view text) { return mask_check_text(saved, text); };

  std::vector<std::string> lines;
  std::string lengths;
  for (const std::string& c : candidates) {
    if (!lengths.empty()) lengths += ", ";
    lengths += std::to_string(count_chars(c));
  }
  lines.push_back(fmt::format("c_token entries in cookie: {} (lengths [{}])", candidates.size(), lengths));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (bool minimal : {false, true}) {
      BorvexCredentials variant = saved;
      variant.c_token = candidates[i];
      if (minimal) variant.cookie.reset();
      store(*session, std::move(variant));
      Result<std::string> got = co_await fetch_borvex_open_orders(session);
      const std::string outcome = got.ok() ? "OK " + truncate_chars(mask(got.value()), 60)
                                           : truncate_chars(mask(got.error()), 120);
      lines.push_back(fmt::format("token #{} {}: {}", i, minimal ? "minimal cookie" : "full cookie", outcome));
    }
  }
  store(*session, saved);

  std::vector<Outcome> rows;
  auto timed = [](std::string label, Result<std::string> body, std::chrono::steady_clock::time_point start) {
    return Outcome{std::move(label), std::move(body), ms_since(start)};
  };
  auto start = std::chrono::steady_clock::now();
  Result<std::string> orders = co_await fetch_borvex_open_orders(session);
  rows.push_back(timed("open_orders", std::move(orders), start));
  rows.push_back(co_await read_path(session, "positions", "/capi/v1/futures/order/position",
                                    "&from_order_id=0&limit=100&firstReq=true"));
  rows.push_back(co_await read_path(
      session, "my_trades", "/bapi/v1/futures/order/my_trades",
      "&time_range=14d&type=LIMIT&limit=20&symbol_id=&business_type=USDT&account_id=&start_time="));
  rows.push_back(co_await read_path(session, "assets", "/capi/v1/futures/asset/available",
                                    "&token_ids=USDT&unit=USDT&business_type=USDT"));
  start = std::chrono::steady_clock::now();
  Result<std::string> fills = co_await fetch_borvex_my_trades(session, now_ms() - 86'400'000);
  rows.push_back(timed("fills_since_today", std::move(fills), start));

  for (const Outcome& row : rows) {
    if (row.body.ok()) {
      lines.push_back(fmt::format("{}: OK {} ms {}", row.label, row.ms, mask(row.body.value())));
    } else {
      lines.push_back(fmt::format("{}: ERROR {}", row.label, truncate_chars(mask(row.body.error()), 400)));
    }
  }
  co_return lines;
}

}  // namespace

std::string mask_check_text(const BorvexCredentials& saved, std::string_view text) {
  std::vector<std::string> secrets;
  auto add = [&secrets](const std::string& v) {
    if (v.size() < kShortestMasked) return;
    secrets.push_back(v);
    if (std::string encoded = percent_encode(v); encoded != v) secrets.push_back(std::move(encoded));
  };
  add(saved.c_token);
  add(saved.d);
  for (const std::string& c : cookie_c_tokens(saved.cookie.value_or(""))) add(c);
  // The longest first, so a token that holds another goes whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out = drop_url_queries(std::string(text));
  for (const std::string& s : secrets) replace_every(out, s, "***");
  BorvexSession probe;
  probe.credentials = saved;
  return redact_borvex_text(probe, out);
}

std::vector<std::string> check_console_lines(Runtime& runtime, const BorvexSessionPtr& session) {
  return block_on(runtime, check_body(session));
}

void run_check_console(Runtime& runtime, BorvexSessionPtr session, const CheckConsoleOptions& options) {
  for (const std::string& line : check_console_lines(runtime, session)) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), options.out);
  }
  std::fflush(options.out);
}
