// Real servers for the tests, started on 127.0.0.1 with a free port and
// killed by the destructor: the proxies tinyproxy (HTTP CONNECT, optional
// basic auth) and microsocks (SOCKS5, optional user and password), and
// nghttpd, a web server that speaks nothing but HTTP/2.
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
  std::string cert_file() const { return dir_ + "/cert.pem"; }  // nghttpd only

 private:
  friend std::unique_ptr<RealProxy> start_tinyproxy(std::string, std::string);
  friend std::unique_ptr<RealProxy> start_microsocks(std::string, std::string);
  friend std::unique_ptr<RealProxy> start_nghttpd(const std::string&);
  RealProxy() = default;

  int pid_ = -1;
  std::uint16_t port_ = 0;
  ProxyKind kind_ = ProxyKind::http;
  std::string user_, pass_;
  std::string dir_;  // tinyproxy's configuration, nghttpd's key and certificate
};

// Both throw std::runtime_error when the proxy does not come up in 5 seconds.
std::unique_ptr<RealProxy> start_tinyproxy(std::string user = "", std::string pass = "");
std::unique_ptr<RealProxy> start_microsocks(std::string user = "", std::string pass = "");

// nghttpd serving the files of `docroot` over TLS with a certificate made by
// make_test_cert("localhost"); with TLS it offers only "h2", so a client that
// gets an answer spoke HTTP/2. cert_file() is the PEM file to trust. Throws
// std::runtime_error when it does not come up in 5 seconds.
std::unique_ptr<RealProxy> start_nghttpd(const std::string& docroot);

}  // namespace mock
