// Which venue family plans and reads a generic venue id.
#include "venues/streams/stream_apply.h"
#include "venues/streams/stream_plan.h"

#include "venues/streams/okx_blofin.h"
#include "venues/streams/bitget.h"
#include "venues/streams/bitfinex.h"
#include "venues/streams/kraken.h"
#include "venues/streams/upbit_bithumb.h"
#include "venues/streams/gate.h"
#include "venues/streams/cdc.h"
#include "venues/streams/whitebit.h"
#include "venues/streams/phemex.h"
#include "venues/streams/orangex.h"
#include "venues/streams/mexc_ourbit.h"
#include "venues/streams/weex_coinw.h"
#include "venues/streams/htx.h"
#include "venues/streams/bingx.h"
#include "venues/streams/kucoin.h"
#include "venues/streams/lbank.h"
#include "venues/streams/xt.h"
#include "venues/streams/bitunix.h"
#include "venues/streams/hyperliquid.h"
#include "venues/streams/lighter.h"
#include "venues/streams/edgex.h"
#include "venues/streams/apex.h"
#include "venues/streams/grvt.h"

namespace {

using PrepareFn = net::awaitable<Result<StreamPlan>> (*)(std::string, std::string);

struct VenueStreamBranch {
  std::string_view venue;
  PrepareFn prepare;
  StreamReaderFn apply;
};

// venue id, plan, reader.
constexpr VenueStreamBranch kBranches[] = {
    {"okx_swap", &prepare_okx_blofin_stream, &apply_okx_blofin_message},
    {"okx_spot", &prepare_okx_blofin_stream, &apply_okx_blofin_message},
    {"blofin_usdt", &prepare_okx_blofin_stream, &apply_okx_blofin_message},
    {"bitget_usdt", &prepare_bitget_stream, &apply_bitget_message},
    {"bitget_spot", &prepare_bitget_stream, &apply_bitget_message},
    {"bitfinex_spot", &prepare_bitfinex_stream, &apply_bitfinex_message},
    {"bitfinex_perp", &prepare_bitfinex_stream, &apply_bitfinex_message},
    {"kraken_spot", &prepare_kraken_stream, &apply_kraken_message},
    {"kraken_perp", &prepare_kraken_stream, &apply_kraken_message},
    {"upbit_krw", &prepare_upbit_bithumb_stream, &apply_upbit_bithumb_message},
    {"bithumb_krw", &prepare_upbit_bithumb_stream, &apply_upbit_bithumb_message},
    {"gate_usdt", &prepare_gate_stream, &apply_gate_message},
    {"gate_spot", &prepare_gate_stream, &apply_gate_message},
    {"cdc_perp", &prepare_cdc_stream, &apply_cdc_message},
    {"cdc_spot", &prepare_cdc_stream, &apply_cdc_message},
    {"whitebit_usdt", &prepare_whitebit_stream, &apply_whitebit_message},
    {"whitebit_spot", &prepare_whitebit_stream, &apply_whitebit_message},
    {"phemex_usdt", &prepare_phemex_stream, &apply_phemex_message},
    {"phemex_spot", &prepare_phemex_stream, &apply_phemex_message},
    {"orangex_usdt", &prepare_orangex_stream, &apply_orangex_message},
    {"mexc_usdt", &prepare_mexc_ourbit_stream, &apply_mexc_ourbit_message},
    {"mexc_spot", &prepare_mexc_ourbit_stream, &apply_mexc_ourbit_message},
    {"ourbit_spot", &prepare_mexc_ourbit_stream, &apply_mexc_ourbit_message},
    {"ourbit_usdt", &prepare_mexc_ourbit_stream, &apply_mexc_ourbit_message},
    {"weex_spot", &prepare_weex_coinw_stream, &apply_weex_coinw_message},
    {"weex_usdt", &prepare_weex_coinw_stream, &apply_weex_coinw_message},
    {"coinw_spot", &prepare_weex_coinw_stream, &apply_weex_coinw_message},
    {"coinw_usdt", &prepare_weex_coinw_stream, &apply_weex_coinw_message},
    {"htx_spot", &prepare_htx_stream, &apply_htx_message},
    {"htx_linear", &prepare_htx_stream, &apply_htx_message},
    {"bingx_swap", &prepare_bingx_stream, &apply_bingx_message},
    {"bingx_spot", &prepare_bingx_stream, &apply_bingx_message},
    {"kucoin_usdt", &prepare_kucoin_stream, &apply_kucoin_message},
    {"kucoin_spot", &prepare_kucoin_stream, &apply_kucoin_message},
    {"lbank_usdt", &prepare_lbank_stream, &apply_lbank_message},
    {"lbank_spot", &prepare_lbank_stream, &apply_lbank_message},
    {"xt_usdt", &prepare_xt_stream, &apply_xt_message},
    {"xt_spot", &prepare_xt_stream, &apply_xt_message},
    {"bitunix_spot", &prepare_bitunix_stream, &apply_bitunix_message},
    {"bitunix_usdt", &prepare_bitunix_stream, &apply_bitunix_message},
    {"hyperliquid", &prepare_hyperliquid_stream, &apply_hyperliquid_message},
    {"hl_spot", &prepare_hyperliquid_stream, &apply_hyperliquid_message},
    {"lighter_perp", &prepare_lighter_stream, &apply_lighter_message},
    {"edgex_perp", &prepare_edgex_stream, &apply_edgex_message},
    {"apex_usdt", &prepare_apex_stream, &apply_apex_message},
    {"grvt_perp", &prepare_grvt_stream, &apply_grvt_message},
};

const VenueStreamBranch* branch_of(std::string_view venue) {
  // Every generic id is 7 to 13 characters long.
  if (venue.size() < 7 || venue.size() > 13) return nullptr;
  for (const VenueStreamBranch& b : kBranches) {
    if (b.venue == venue) return &b;
  }
  return nullptr;
}

}  // namespace

bool has_venue_stream(std::string_view venue) { return branch_of(venue) != nullptr; }

net::awaitable<Result<StreamPlan>> prepare_venue_stream(std::string venue, std::string symbol) {
  const VenueStreamBranch* b = branch_of(venue);
  if (!b) co_return Error{venue + ": no market-data connector"};
  co_return co_await b->prepare(std::move(venue), std::move(symbol));
}

StreamReaderFn stream_reader_of(std::string_view venue) {
  const VenueStreamBranch* b = branch_of(venue);
  return b ? b->apply : nullptr;
}

std::optional<std::string> apply_stream_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                std::int64_t now) {
  const VenueStreamBranch* b = branch_of(venue);
  if (!b) return std::nullopt;
  return b->apply(venue, message, book, now);
}

std::optional<std::string> apply_stream_message(std::string_view venue, const json::value& message,
                                                OrderBook& book) {
  return apply_stream_message(venue, message, book, now_ms());
}
