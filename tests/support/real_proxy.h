// Real proxies for the tests: tinyproxy (HTTP CONNECT, optional basic auth)
// and microsocks (SOCKS5, optional user and password), started on 127.0.0.1
// with a free port and killed by the destructor.
#pragma once

#include "net/proxy.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mock {

class RealProxy {
 public:
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://u:p@127.0.0.1:PORT" or "socks5://..." (no "u:p@" without a user).
  std::string url() const;
  ProxySetting setting() const;

 private:
  friend std::unique_ptr<RealProxy> start_tinyproxy(std::string, std::string);
  friend std::unique_ptr<RealProxy> start_microsocks(std::string, std::string);
  RealProxy() = default;

  int pid_ = -1;
  std::uint16_t port_ = 0;
  ProxyKind kind_ = ProxyKind::http;
  std::string user_, pass_;
  std::string dir_;  // tinyproxy's configuration folder
};

// Both throw std::runtime_error when the proxy does not come up in 5 seconds.
std::unique_ptr<RealProxy> start_tinyproxy(std::string user = "", std::string pass = "");
std::unique_ptr<RealProxy> start_microsocks(std::string user = "", std::string pass = "");

}  // namespace mock
