// The trading connections and connections.json. Keys never go in this file:
// they live in the key vault.
#pragma once

#include "shell/result.h"

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

struct VenueInfo;

// The Bitget account mode. Auto is written "legacy", which reading does not
// recognise, so it comes back as Auto like every unknown text.
enum class BitgetMode : std::uint8_t { Auto = 0, Classic = 1, Unified = 2 };

// Exactly "classic" or "unified" (case as given); anything else, and none, is Auto.
BitgetMode parse_bitget_mode(std::optional<std::string_view> text);
// "legacy", "classic", "unified".
std::string_view bitget_mode_text(BitgetMode mode);
// "Авто" / "Auto" by the English flag; "Classic", "Unified".
std::string_view bitget_mode_label(BitgetMode mode);

// One account the user set up on one venue; the list keeps the user's order.
struct Connection {
  std::uint32_t id = 0;          // columns, stored keys and clients refer to it
  std::string exchange;          // venue id, e.g. "binance_usdm"
  std::string name;              // may be empty
  std::array<std::uint8_t, 3> color{};  // red, green, blue
  bool view_only = true;         // watch only, no trading
  bool enabled = true;           // the Connect/Disconnect switch
  bool save_keys = false;        // keys kept in the vault between runs
  bool autoconnect = true;       // connect at start-up
  bool proxy_on = false;
  std::optional<std::uint32_t> proxy;  // proxy id in proxies.json
  BitgetMode bitget_mode = BitgetMode::Auto;
  bool operator==(const Connection&) const = default;
};

// A new connection to the venue of `row`: the row's id and display name,
// the colour, view-only when the venue is not tradable, every switch at its
// default.
Connection connection_from_venue(std::uint32_t id, const VenueInfo& row, std::array<std::uint8_t, 3> color);

// The eleven members, all of them, whatever the connection holds.
json::value connection_to_json(const Connection& c);

// None unless "id" is a non-negative integer, "exchange" a string and "color"
// an array with at least three non-negative integers (others are passed
// over; each taken as its low 8 bits). Missing switches take their defaults;
// "enabled" is written but not read: both `enabled` and `autoconnect` come
// from "autoconnect".
std::optional<Connection> connection_from_json(const json::value& entry);

// The settings folder joined with "connections.json"; none without one.
std::optional<std::filesystem::path> connections_path();

// Never fails: a missing, empty, unreadable or non-array file gives an empty
// list, a bad entry is dropped alone. A file that is there but cannot be read
// as a list is first copied to "connections.json.bak" (with one log line), so
// the next save cannot destroy the only copy of a list the user can repair.
std::vector<Connection> load_connections(const std::optional<std::filesystem::path>& file = connections_path());

// The whole list, pretty printed with sorted keys and no final line break,
// written through a temporary file and a rename: a crash or a full disk
// leaves the previous file whole. The error names the file and the system's
// reason; "нет папки настроек" without a settings folder.
Result<> save_connections(const std::vector<Connection>& list,
                          const std::optional<std::filesystem::path>& file = connections_path());

// The text save_connections writes.
std::string connections_text(const std::vector<Connection>& list);
