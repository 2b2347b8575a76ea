// What the settings window's proxies tab keeps between frames: the editor's
// texts, the last check of each proxy and the check the tab runs
// (proxies_tab.h draws the tab and carries out its actions).
#pragma once

#include "net/proxy.h"
#include "shell/shared_slot.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The editor's texts as typed, kept between frames.
struct ProxyEditor {
  std::string name;
  ProxyKind kind = ProxyKind::http;
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string error;  // shown under the buttons; already in the interface language
  bool editing = false;
  std::uint32_t edited_id = 0;
};

// The last check of one proxy. `run` numbers the checks of that id, so a
// check that a newer one replaced cannot overwrite the newer text.
struct ProxyCheck {
  bool running = false;
  std::string text;
  std::uint64_t run = 0;
  bool operator==(const ProxyCheck&) const = default;
};
using ProxyCheckMap = std::map<std::uint32_t, ProxyCheck>;
using ProxyChecks = Shared<ProxyCheckMap>;

// Tests put a stand-in for the check; empty: check_proxy.
using ProxyChecker = std::function<boost::asio::awaitable<std::string>(ProxySetting)>;

// What the screen keeps for the tab (ScreenState::proxies_tab).
struct ProxiesTabState {
  ProxyEditor editor;
  ProxyChecks checks = make_shared_slot<ProxyCheckMap>();
  ProxyChecker checker;
};
