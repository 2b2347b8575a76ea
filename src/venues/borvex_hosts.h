// The Borvex hosts. Borvex publishes no API document naming them, so the
// defaults are placeholders under the reserved ".invalid" domain: the user
// (or a test) names each one in endpoints.json. A request or a connection to
// a placeholder that no entry replaces is refused before anything is sent,
// so the session's cookie never goes to a host nobody chose.
#pragma once

#include "shell/result.h"

#include <optional>
#include <string>
#include <string_view>

// The web API: every order, account and symbol-list request.
inline constexpr std::string_view kBorvexWebApiBase = "https://api.borvex.invalid";
// The web site; sent as Origin, and with a trailing "/" as Referer.
inline constexpr std::string_view kBorvexWebOrigin = "https://www.borvex.invalid";
// The private user stream.
inline constexpr std::string_view kBorvexUserStreamBase = "wss://ws.borvex.invalid";
// The public quote stream.
inline constexpr std::string_view kBorvexQuoteBase = "wss://quote.borvex.invalid";

// True for a base on the reserved ".invalid" domain.
bool is_placeholder_base(std::string_view base);

// None when requests may go to `base`: it is a real host, or endpoints.json
// replaces it. Else the refusal, "Borvex: адрес не задан — укажи его в
// endpoints.json ({base})" in the language of the moment. The table is
// asked, not resolve_url, whose loopback-only mode rewrites every host.
std::optional<std::string> borvex_host_refusal(std::string_view base);

// The web site's origin as endpoints.json sets it (the placeholder when it
// does not); Origin and Referer carry it.
std::string borvex_web_origin();
