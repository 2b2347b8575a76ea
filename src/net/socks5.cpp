#include "net/socks5.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>
#include <vector>

namespace {

constexpr auto step = net::as_tuple(net::use_awaitable);

constexpr unsigned char kVersion = 5;
constexpr unsigned char kNoLogin = 0x00;
constexpr unsigned char kUserPass = 0x02;
constexpr unsigned char kNoAcceptable = 0xFF;
constexpr unsigned char kConnect = 0x01;
constexpr unsigned char kIpv4 = 1, kName = 3, kIpv6 = 4;

}  // namespace

const char* socks5_reply_text(unsigned code) {
  switch (code) {
    case 0: return "succeeded";
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
  }
  return "unknown reply";
}

net::awaitable<Result<>> socks5_connect(beast::tcp_stream& stream, std::string host, std::uint16_t port,
                                        std::string user, std::string pass) {
  const bool login = !user.empty();
  if (login && (user.size() > 255 || pass.size() > 255))
    co_return Error{"SOCKS5: user name or password longer than 255 bytes"};
  if (host.empty() || host.size() > 255) co_return Error{"SOCKS5: the target host name is empty or too long"};

  // Greeting: the login methods we can do.
  std::vector<unsigned char> out;
  if (login) out = {kVersion, 2, kNoLogin, kUserPass};
  else out = {kVersion, 1, kNoLogin};
  auto [greet, greet_n] = co_await net::async_write(stream, net::buffer(out), step);
  if (greet) co_return Error{"SOCKS5: greeting: " + greet.message()};
  std::array<unsigned char, 2> choice{};
  auto [chosen, chosen_n] = co_await net::async_read(stream, net::buffer(choice), step);
  if (chosen) co_return Error{"SOCKS5: greeting reply: " + chosen.message()};
  if (choice[0] != kVersion) co_return Error{fmt::format("SOCKS5: not a SOCKS5 proxy (version {})", choice[0])};
  if (choice[1] == kNoAcceptable) {
    co_return Error{login ? "SOCKS5: proxy accepts none of our login methods" : "SOCKS5: proxy requires a login"};
  }
  if (choice[1] == kUserPass) {
    if (!login) co_return Error{"SOCKS5: proxy asks for a login we did not offer"};
    // RFC 1929: version 1, then the two length-prefixed texts.
    out.assign({1, static_cast<unsigned char>(user.size())});
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(static_cast<unsigned char>(pass.size()));
    out.insert(out.end(), pass.begin(), pass.end());
    auto [sent, sent_n] = co_await net::async_write(stream, net::buffer(out), step);
    if (sent) co_return Error{"SOCKS5: login: " + sent.message()};
    std::array<unsigned char, 2> verdict{};
    auto [got, got_n] = co_await net::async_read(stream, net::buffer(verdict), step);
    // Some proxies close the connection instead of answering a bad login.
    if (got) co_return Error{"SOCKS5: proxy refused the login (" + got.message() + ")"};
    if (verdict[1] != 0) co_return Error{"SOCKS5: proxy refused the login"};
  } else if (choice[1] != kNoLogin) {
    co_return Error{fmt::format("SOCKS5: proxy chose an unknown login method {}", choice[1])};
  }

  // CONNECT: an address literal as an address, anything else as a name.
  out.assign({kVersion, kConnect, 0});
  boost::system::error_code not_ip;
  net::ip::address ip = net::ip::make_address(host, not_ip);
  if (!not_ip && ip.is_v4()) {
    out.push_back(kIpv4);
    auto b = ip.to_v4().to_bytes();
    out.insert(out.end(), b.begin(), b.end());
  } else if (!not_ip && ip.is_v6()) {
    out.push_back(kIpv6);
    auto b = ip.to_v6().to_bytes();
    out.insert(out.end(), b.begin(), b.end());
  } else {
    out.push_back(kName);
    out.push_back(static_cast<unsigned char>(host.size()));
    out.insert(out.end(), host.begin(), host.end());
  }
  out.push_back(static_cast<unsigned char>(port >> 8));
  out.push_back(static_cast<unsigned char>(port & 0xFF));
  auto [req, req_n] = co_await net::async_write(stream, net::buffer(out), step);
  if (req) co_return Error{"SOCKS5: connect request: " + req.message()};

  // Reply: VER REP RSV ATYP, then the bound address of its type and a port.
  std::array<unsigned char, 4> head{};
  auto [rep, rep_n] = co_await net::async_read(stream, net::buffer(head), step);
  if (rep) co_return Error{"SOCKS5: connect reply: " + rep.message()};
  if (head[0] != kVersion) co_return Error{fmt::format("SOCKS5: connect reply of version {}", head[0])};
  if (head[1] != 0) {
    co_return Error{fmt::format("SOCKS5: connect failed: {} ({})", socks5_reply_text(head[1]), head[1])};
  }
  std::size_t rest = 0;
  switch (head[3]) {
    case kIpv4: rest = 4 + 2; break;
    case kIpv6: rest = 16 + 2; break;
    case kName: {
      std::array<unsigned char, 1> len{};
      auto [l, l_n] = co_await net::async_read(stream, net::buffer(len), step);
      if (l) co_return Error{"SOCKS5: connect reply: " + l.message()};
      rest = len[0] + 2u;
      break;
    }
    default: co_return Error{fmt::format("SOCKS5: connect reply with unknown address type {}", head[3])};
  }
  std::array<unsigned char, 255 + 2> bound{};
  auto [addr, addr_n] = co_await net::async_read(stream, net::buffer(bound.data(), rest), step);
  if (addr) co_return Error{"SOCKS5: connect reply: " + addr.message()};
  co_return Result<>{};
}
