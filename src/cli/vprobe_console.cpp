#include "cli/vprobe_console.h"

#include "accounts/account_reads.h"
#include "accounts/connection_client.h"
#include "cli/debug_text.h"
#include "cli/probe_credentials.h"
#include "net/runtime.h"
#include "platform/env.h"
#include "results/fills.h"
#include "shell/time.h"
#include "trade/reads/balance.h"
#include "trade/connect.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/orders/placement/placement.h"
#include "trade/session/session.h"

#include <fmt/format.h>


namespace {

namespace keys = probe_keys;

constexpr std::int64_t kFillWindowMs = 86'400'000;
constexpr std::string_view kBlank12 = "            ";

template <class T>
std::string error_option(const Result<T>& result) {
  return result.ok() ? std::string("None") : "Some(" + debug_quoted(result.error()) + ")";
}

std::string order_result(const Result<OrderId>& result) {
  if (!result.ok()) return "Err(" + debug_quoted(result.error()) + ")";
  return "Ok(" + debug_quoted(result.value().value_or("")) + ")";
}

void put(const VprobeConsoleOptions& options, std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), options.out);
  std::fflush(options.out);
}

std::int64_t now_of(const VprobeConsoleOptions& options) {
  return options.now_ms ? options.now_ms() : now_ms();
}

// One of the three test orders: a limit buy at leverage 1.
struct TestOrder {
  std::string_view symbol;
  std::string_view price;
  std::string_view quantity;
};
constexpr TestOrder kEdgexOrder{"BTCUSDC", "50000.0", "0.001"};
constexpr TestOrder kLighterOrder{"BTC", "50000.0", "0.001"};
constexpr TestOrder kHlOrder{"BTC", "1000", "0.001"};

boost::asio::awaitable<std::string> send_test_order(SessionPtr session, TestOrder order) {
  Result<OrderId> placed = co_await place_venue_order(std::move(session), std::string(order.symbol),
                                                      std::string(order.price), std::string(order.quantity), 1, true);
  co_return order_result(placed);
}

// Connects the wallet venue of `venue_id` and, when `order` is given, sends
// its test order; the two labels are fixed texts aligned at column 13.
boost::asio::awaitable<void> connect_and_order(const VprobeConsoleOptions& options, std::string_view venue_id,
                                               keys::ProbeCredentials creds, std::string_view setup_label,
                                               std::string_view order_label, const TestOrder* order) {
  SessionPtr session = new_futures_session(venue_id, creds.key, creds.secret, creds.pass);
  if (!session) co_return;
  std::string status = co_await connect_venue(session);
  put(options, std::string(setup_label) + status);
  if (order) put(options, std::string(order_label) + co_await send_test_order(session, *order));
}

}  // namespace

std::string probe_padded_id(std::string_view venue_id) { return fmt::format("{:<12}", venue_id); }

boost::asio::awaitable<void> probe_venues(VprobeConsoleOptions options) {
  for (std::string_view id : kProbeClientIds) {
    std::optional<AccountClient> client =
        build_connection_client(id, keys::kClientKey, keys::kClientSecret, keys::kPassword, BitgetMode::Auto);
    if (!client) continue;
    std::string wallet = error_option(co_await fetch_account_usdt_balance(*client));
    std::string orders = error_option(co_await fetch_account_open_orders(*client, 0));
    put(options, probe_padded_id(id) + " wallet: " + wallet);
    put(options, std::string(kBlank12) + " orders: " + orders);
  }

  for (std::string_view id : kProbeSessionIds) {
    SessionPtr session = new_futures_session(id, keys::kSessionKey, keys::kSessionSecret, keys::kPassword);
    if (!session) continue;
    std::string wallet = error_option(co_await fetch_venue_balance(session));
    std::string orders = error_option(co_await fetch_venue_open_orders(session, 0));
    put(options, probe_padded_id(id) + " wallet: " + wallet);
    put(options, std::string(kBlank12) + " orders: " + orders);
    if (options.fills) {
      std::int64_t since = now_of(options) - kFillWindowMs;
      put(options, std::string(kBlank12) + " fills: " + error_option(co_await fetch_venue_fills(session, since)));
    }
  }

  // GRVT: the balance read starts with the API-key login, so a refused key
  // shows as the login's failure.
  if (SessionPtr grvt = new_futures_session("grvt_perp", keys::kFakeKey, keys::kPrivateKey, keys::kGrvtAccountId)) {
    put(options, "grvt_perp    login: " + error_option(co_await fetch_venue_balance(grvt)));
  }

  co_await connect_and_order(options, "edgex_perp", {keys::kFakeKey, keys::kFakeSecret, keys::kEdgexPass},
                             "edgex_perp   setup: ", "edgex_perp   order: ", &kEdgexOrder);
  co_await connect_and_order(options, "apex_usdt", {keys::kFakeKey, keys::kFakeSecret, keys::kApexPass},
                             "apex_usdt    setup: ", "", nullptr);
  {
    // Built for this step only and wiped when it ends, however it ends.
    struct WipedKey {
      std::string text = keys::lighter_test_key();
      ~WipedKey() { keys::wipe_key(text); }
    } lighter_key;
    co_await connect_and_order(options, "lighter_perp",
                               {keys::kLighterAccount, lighter_key.text, keys::kLighterKeyIndex},
                               "lighter_perp setup: ", "lighter_perp order: ", &kLighterOrder);
  }
  co_await connect_and_order(options, "hyperliquid", {keys::kHlWallet, keys::kPrivateKey, ""},
                             "hyperliquid  setup: ", "hyperliquid  order: ", &kHlOrder);
}

bool probe_fills_requested() { return platform::env("PROBE_FILLS").has_value(); }

void run_vprobe_console(Runtime& runtime) {
  VprobeConsoleOptions options;
  options.fills = probe_fills_requested();
  run_vprobe_console(runtime, options);
}

void run_vprobe_console(Runtime& runtime, const VprobeConsoleOptions& options) {
  block_on(runtime, probe_venues(options));
}
