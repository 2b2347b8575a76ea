// Hyperliquid instrument lists: perpetuals and the spot pairs quoted in USDC.
// Neither reply carries a price step or a minimum size: both come from the
// asset's size decimals and its current price (at most five significant
// digits of price).
#pragma once

#include "shell/result.h"
#include "venues/instrument.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One spot pair quoted in USDC.
struct HlSpotMarket {
  std::string symbol;  // base token name + "/USDC"
  std::string coin;    // the venue's id of the pair ("@107", or "PURR/USDC"): orders and streams use it
  std::string base;    // base token name
  double tick = 0;     // price step
  double step = 0;     // size step in tokens, also the minimum size
  bool operator==(const HlSpotMarket&) const = default;
};

// The records of a metaAndAssetCtxs reply (hyperliquid) or of a
// spotMetaAndAssetCtxs reply (hl_spot), in the venue's order; empty for any
// other id or a reply of another shape.
std::vector<Instrument> read_hyperliquid_instruments(Venue v, const json::value& reply);

// The pairs of a spotMetaAndAssetCtxs reply, in the order of its universe. A
// pair is kept when its quote token is "USDC" and its base token has a name;
// a pair without both token indices is dropped.
std::vector<HlSpotMarket> read_hl_spot_markets(const json::value& reply);

// Sends the spot request through the proxy of hl_spot and reads it.
net::awaitable<Result<std::vector<HlSpotMarket>>> fetch_hl_spot_markets();

// A copy of the first token whose "index" is a JSON non-negative integer equal
// to `index`; null when none is. Non-objects, and "index" values that are
// missing, negative, fractional or texts, never match.
json::value find_by_index(std::span<const json::value> tokens, std::uint64_t index);
