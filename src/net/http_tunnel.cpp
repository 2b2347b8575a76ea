#include "net/http_tunnel.h"

#include "net/request_text.h"
#include "shell/codec.h"
#include "shell/http_reason.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>

namespace {

constexpr auto step = net::as_tuple(net::use_awaitable);

// A CONNECT reply is a status line and a few headers; a proxy that sends more
// than this is not one we can talk to.
constexpr std::size_t kMaxHead = 16 * 1024;

std::string host_for_request(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;  // IPv6 literal
}

// How many more bytes can arrive before "\r\n\r\n" could be complete: reading
// exactly that many never takes a byte past the head.
std::size_t bytes_to_head_end(const std::string& head) {
  static constexpr std::string_view kEnd = "\r\n\r\n";
  for (std::size_t k = 3; k > 0; --k) {
    if (head.size() >= k && std::string_view(head).substr(head.size() - k) == kEnd.substr(0, k)) return 4 - k;
  }
  return 4;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first word of a reply that is no HTTP status line (a server of another
// protocol names itself there), printable bytes only and at most 40: the rest
// of the line is the peer's to fill, an echo of the request head included.
std::string first_word(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c <= ' ' || c == 0x7F || out.size() == 40) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

net::awaitable<Result<>> http_tunnel_connect(beast::tcp_stream& stream, std::string host, std::uint16_t port,
                                             std::string user, std::string pass) {
  // The name goes into the CONNECT line and its Host header as it is.
  if (!fits_request_line(host)) co_return Error{"proxy CONNECT: bad target host name"};
  std::string target = fmt::format("{}:{}", host_for_request(host), port);
  std::string request = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n", target);
  if (!user.empty()) request += "Proxy-Authorization: Basic " + base64_encode(user + ":" + pass) + "\r\n";
  request += "\r\n";
  auto [sent, sent_n] = co_await net::async_write(stream, net::buffer(request), step);
  if (sent) co_return Error{"proxy CONNECT: send: " + sent.message()};

  std::string head;
  std::array<char, 4> chunk{};
  while (!head.ends_with("\r\n\r\n")) {
    if (head.size() >= kMaxHead) co_return Error{"proxy CONNECT: reply head too long"};
    std::size_t want = bytes_to_head_end(head);
    auto [rd, n] = co_await stream.async_read_some(net::buffer(chunk.data(), want), step);
    if (rd) {
      if (head.empty()) co_return Error{"proxy CONNECT: no reply: " + rd.message()};
      co_return Error{"proxy CONNECT: reply cut short: " + rd.message()};
    }
    head.append(chunk.data(), n);
  }
  std::string_view status_line = std::string_view(head).substr(0, head.find("\r\n"));
  // "HTTP/1.x 200 ...": the code is the second word.
  std::size_t sp = status_line.find(' ');
  const bool coded = status_line.starts_with("HTTP/") && sp != std::string_view::npos &&
                     status_line.size() >= sp + 4 && is_digit(status_line[sp + 1]) && is_digit(status_line[sp + 2]) &&
                     is_digit(status_line[sp + 3]) && (status_line.size() == sp + 4 || status_line[sp + 4] == ' ');
  if (!coded) co_return Error{"proxy CONNECT: not an HTTP reply: " + first_word(status_line)};
  if (status_line[sp + 1] != '2') {
    // A proxy's own reason phrase may echo the request head, and with it the
    // Proxy-Authorization line: only the code and its standard phrase are
    // quoted.
    const int code = (status_line[sp + 1] - '0') * 100 + (status_line[sp + 2] - '0') * 10 + (status_line[sp + 3] - '0');
    std::string_view version = status_line.substr(0, sp);
    if (version != "HTTP/1.0" && version != "HTTP/1.1") version = "HTTP";
    std::string_view reason = reason_phrase(code);
    co_return Error{fmt::format("proxy CONNECT: {} {}{}{}", version, code, reason.empty() ? "" : " ", reason)};
  }
  co_return Result<>{};
}
