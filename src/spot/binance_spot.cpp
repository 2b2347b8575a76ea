// The one road of every Binance-family spot request: callers write Binance
// spot paths ("/api/v3/order"), this puts the venue's prefix and, for a
// cross-margin connection, the margin routes in their place.
#include "spot/spot_session.h"

#include "shell/json_parse.h"

#include <string>
#include <utility>

namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const std::size_t at = text.find(from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    out.append(to);
    text.remove_prefix(at + from.size());
  }
  out.append(text);
  return out;
}

}  // namespace

net::awaitable<Result<json::value>> send_binance_spot_request(BinanceClientPtr client, std::string method,
                                                              std::string path, std::string query) {
  if (!client) co_return Error{"Binance: no client"};
  std::string routed = replace_all(path, "/api/v3/", client->api_prefix);
  if (client->venue_id == "binance_margin") {
    const bool placement = method == "POST" && routed == "/api/v3/order";
    routed = replace_all(routed, "/api/v3/", "/sapi/v1/margin/");
    // A market order only repays what was borrowed; any other order may
    // borrow for itself and repays on fill. The parameter joins the query
    // before send_binance_request signs it.
    if (placement) {
      const bool market = query.find("type=MARKET") != std::string::npos;
      query += market ? "&sideEffectType=AUTO_REPAY" : "&sideEffectType=AUTO_BORROW_REPAY";
    }
  }
  Result<std::string> body = co_await send_binance_request(client, std::move(method), std::move(routed),
                                                           std::move(query));
  if (!body.ok()) co_return Error{body.error()};
  co_return parse_json_body(body.value());
}
