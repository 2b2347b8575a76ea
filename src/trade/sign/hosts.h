// The private REST bases of the signed venues. Each is a default base that
// endpoints.json can point elsewhere (a test network, the loopback mock);
// where a public reader uses the same host, the text is the same, so one
// endpoints.json line moves both.
#pragma once

#include "venues/venue.h"

#include <string_view>

// The base URL of the venue's private REST requests (scheme and host, and
// the fixed prefix some venues put before every path): "https://www.okx.com".
// Empty for a venue without signed REST requests here.
std::string_view private_rest_base(Venue venue);

// HTX signs its bare host name: "api.hbdm.com" or "api.huobi.pro".
std::string_view htx_host(Venue venue);

// The public REST host that a family's server time is read from.
std::string_view time_rest_base(Venue family, bool bitget_unified);

inline constexpr std::string_view kGrvtAuthBase = "https://edge.grvt.io";
inline constexpr std::string_view kGrvtTradeBase = "https://trades.grvt.io";
inline constexpr std::string_view kOrangexAuthUrl = "https://api.orangex.com/api/v1/public/auth";
inline constexpr std::string_view kHyperliquidBase = "https://api.hyperliquid.xyz";
