#include "cli/lbank_check_console.h"

#include "trade/session/direct/lbank_session.h"
#include "net/runtime.h"
#include "platform/env.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/result.h"
#include "shell/text.h"
#include "shell/time.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace {

constexpr const char* kUsage = "LBANK_CURL: вставь «Copy as cURL» запроса к uuapi (с ex-token, ex-uid, ex-device-id)";
constexpr std::int64_t kTradesWindowMs = 2'592'000'000;  // 30 days
constexpr std::size_t kDataChars = 1500;

struct LabelledResult {
  std::string label;
  Result<json::value> result;
};

net::awaitable<std::vector<LabelledResult>> send_queries(LBankSessionPtr session, std::vector<LBankCheckQuery> queries) {
  std::vector<LabelledResult> results;
  results.reserve(queries.size());
  for (LBankCheckQuery& q : queries) {
    // One after the other: a query starts once the previous one has ended.
    net::awaitable<Result<json::value>> call =
        lbank_web_call(session, "POST", std::move(q.path), std::move(q.body));
    Result<json::value> r = co_await std::move(call);
    results.push_back({std::move(q.label), std::move(r)});
  }
  co_return results;
}

// The venue may echo the token in a message or in data: it is replaced before
// any cut, so no part of it reaches the console.
std::string mask_token(std::string text, std::string_view token) {
  replace_every(text, token, "***");
  return text;
}

}  // namespace

std::vector<LBankCheckQuery> lbank_check_queries(std::int64_t now_ms) {
  auto object = [](std::initializer_list<std::pair<json::string_view, json::value>> members) {
    json::object o;
    for (const auto& [k, v] : members) o[k] = v;
    return json::value(std::move(o));
  };
  std::vector<LBankCheckQuery> q;
  q.push_back({"positions", "/cfd/query/v1.0/Position",
               object({{"ProductGroup", "SwapU"}, {"Valid", "1"}, {"pageIndex", 1}, {"pageSize", 1000}})});
  q.push_back({"orders", "/cfd/query/v1.0/Order",
               object({{"ProductGroup", "SwapU"}, {"ExchangeID", "Exchange"}, {"pageIndex", 1}, {"pageSize", 1000}})});
  q.push_back({"account", "/cfd/query/v1.0/Account", object({{"SettlementGroup", "SwapU"}, {"Currency", "USDT"}})});
  q.push_back({"trades", "/cfd/query/v1.0/Trade",
               object({{"ProductGroup", "SwapU"},
                       {"orderType", "price"},
                       {"pageNo", 1},
                       {"pageSize", 3},
                       {"fakeOnePage", 1},
                       {"startTime", now_ms - kTradesWindowMs},
                       {"endTime", now_ms}})});
  q.push_back({"income", "/cfd/cff/v1/AccountDetail",
               object({{"Currency", "USDT"}, {"SettlementGroup", "SwapU"}, {"pageIndex", 1}, {"pageSize", 5}})});
  return q;
}

std::optional<std::string> lbank_curl_from_env() { return platform::env("LBANK_CURL"); }

void run_lbank_check_console(Runtime& runtime) {
  LBankCheckOptions options;
  options.curl = lbank_curl_from_env();
  run_lbank_check_console(runtime, options);
}

void run_lbank_check_console(Runtime& runtime, const LBankCheckOptions& options) {
  auto usage = [&] { fmt::print(options.err, "{}\n", tr(kUsage)); };
  if (!options.curl || !is_valid_utf8(*options.curl)) return usage();
  // Every value comes from the pasted headers; a bare token is no paste, and
  // a session needs the user id as well as the token.
  LBankSessionPtr session = lbank_session_from_paste(*options.curl, "", "");
  if (!session) {
    // The connect screen insists on a device id; this check goes without
    // one and sends it empty.
    session = lbank_session_from_paste(*options.curl, "", "-");
    if (session) session->device_id.clear();
  }
  if (!session || session->uid.empty()) return usage();

  std::vector<LabelledResult> results = block_on(runtime, send_queries(session, lbank_check_queries(now_ms())));
  for (const LabelledResult& r : results) {
    if (r.result.ok())
      fmt::print(options.out, "{}: OK {}\n", r.label,
                 truncate_chars(mask_token(write_json(r.result.value()), session->token), kDataChars));
    else
      fmt::print(options.out, "{}: ERROR {}\n", r.label, mask_token(r.result.error(), session->token));
  }
  std::fflush(options.out);
}
