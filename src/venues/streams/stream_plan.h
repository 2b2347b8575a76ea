// What the generic stream runner needs of a venue to open its public market
// data: the URL, the subscriptions, the keep-alive. Each venue family's
// source builds its plans; prepare_venue_stream picks the family.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;

// A message item that starts with this is no subscription: the text after
// it is the URL of a REST snapshot (the last such item wins).
inline constexpr std::string_view kSnapshotPrefix = "__snapshot__";
// The key the runner wraps a REST snapshot's body in: {"__snapshot": body}.
inline constexpr std::string_view kSnapshotKey = "__snapshot";

struct StreamPlan {
  std::string url;                    // wss://...; its host passes through resolve_url
  std::vector<std::string> messages;  // Text frames sent in order after the connect
  std::optional<std::string> ping_text;
  std::uint32_t ping_secs = 0;  // at least 1 whenever ping_text is set
};

// The plan of one connection attempt for `venue` and `symbol`; may read REST
// data first (instrument lists, tokens), whose failure is the plan's error.
// An id no family takes: "{venue}: no market-data connector".
net::awaitable<Result<StreamPlan>> prepare_venue_stream(std::string venue, std::string symbol);

// True for the ids a venue family plans and reads: the generic runner's ids.
bool has_venue_stream(std::string_view venue);

// "__snapshot__" + url.
inline std::string snapshot_item(std::string_view url) { return std::string(kSnapshotPrefix) + std::string(url); }
