// The small records the connection screens and the frame update share: the
// credential texts typed into a connection's form and a Connect/Disconnect
// request. ScreenState keeps them (screen_state.h); connecting.h acts on them.
#pragma once

#include <cstdint>
#include <string>

// The credential texts of one connection held in memory for its form: what
// the user typed or what the vault gave at connect. Never written to a
// settings file or the log.
struct KeyTextEntry {
  std::string api_key{};
  std::string api_secret{};
  std::string api_pass{};
  bool show_key = false;  // each field drawn in clear while set
  bool show_secret = false;
  bool show_pass = false;
};

// One Connect (enable) or Disconnect request of the connections tab.
struct ConnectRequest {
  std::uint32_t id = 0;
  bool enable = false;
  bool operator==(const ConnectRequest&) const = default;
};
