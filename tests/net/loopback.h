// Shared set-up of the network tests: venue hosts pointed at loopback, a port
// nobody listens on, and environment variables restored on scope exit.
#pragma once

#include "shell/endpoints.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace loopback {

// Replaces the endpoint table: each real base goes to its loopback twin.
inline void point(const std::vector<std::pair<std::string, std::string>>& bases) {
  std::string text = "{";
  for (const auto& [from, to] : bases) text += fmt::format("{}\"{}\":\"{}\"", text.size() > 1 ? "," : "", from, to);
  text += "}";
  Result<Endpoints> parsed = Endpoints::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  set_endpoints(std::move(parsed).value());
}

// A loopback port that refuses connections: bound once, then released.
inline std::uint16_t closed_port() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::uint16_t port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace loopback
