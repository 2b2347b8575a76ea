#include "net/ws_url.h"

#include "net/request_text.h"

#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

#include <algorithm>

#include <arpa/inet.h>

namespace beast = boost::beast;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits, '-' and '_' (some venue hosts have one), 1-63 bytes a
// label, no '-' at either end, 253 bytes at most; one trailing dot allowed.
bool is_host_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  for (std::size_t start = 0; start <= host.size();) {
    std::size_t dot = std::min(host.find('.', start), host.size());
    std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
      if (!ok) return false;
    }
    start = dot + 1;
  }
  return true;
}

// A name whose last label is all digits can only be meant as an IPv4
// address, and must be a whole dotted quad.
bool looks_like_ipv4(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string_view last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  return !last.empty() && std::all_of(last.begin(), last.end(), is_digit);
}

bool parses_as(int family, const std::string& text) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(family, text.c_str(), buf) == 1;
}

}  // namespace

Result<WsUrl> parse_ws_url(std::string_view url) {
  auto bad = [&](std::string_view why) {
    return Error{fmt::format("bad WebSocket URL \"{}\": {}", escape_controls(url), why)};
  };
  // Host and target go into the request line, the Host header and a proxy's
  // CONNECT line: a space or a line break there would let whoever supplied
  // the URL (a venue's reply) end that line and add headers of its own.
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (!fits_request_line(url.substr(i, 1))) return bad(fmt::format("a space or control character at byte {}", i));
  }
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return bad("no scheme");
  WsUrl out;
  std::string_view scheme = url.substr(0, sep);
  if (beast::iequals(scheme, "wss")) out.tls = true;
  else if (!beast::iequals(scheme, "ws")) return bad("the scheme is not ws or wss");
  std::string_view rest = url.substr(sep + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);

  std::string_view port_text;
  const bool bracketed = authority.starts_with('[');
  if (bracketed) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed [");
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return bad("text after ]");
      port_text = after.substr(1);
    }
  } else {
    std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return bad("no host");
  if (bracketed) {
    if (!parses_as(AF_INET6, out.host)) return bad(fmt::format("bad IPv6 address \"{}\"", out.host));
  } else if (looks_like_ipv4(out.host)) {
    if (!parses_as(AF_INET, out.host)) return bad(fmt::format("bad IPv4 address \"{}\"", out.host));
  } else if (!is_host_name(out.host)) {
    return bad(fmt::format("bad host name \"{}\"", out.host));
  }
  const std::uint16_t default_port = out.tls ? 443 : 80;
  out.port = default_port;
  if (!port_text.empty() || authority.ends_with(':')) {
    if (port_text.empty() || port_text.size() > 5) return bad("bad port");
    unsigned value = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return bad("bad port");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return bad("bad port");
    out.port = static_cast<std::uint16_t>(value);
  }
  std::size_t hash = tail.find('#');  // a fragment never goes on the wire
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty()) out.target = "/";
  else if (tail[0] == '?') out.target = "/" + std::string(tail);
  else out.target = std::string(tail);
  const bool v6 = out.host.find(':') != std::string::npos;
  out.host_header = v6 ? "[" + out.host + "]" : out.host;
  if (out.port != default_port) out.host_header += ":" + std::to_string(out.port);
  return out;
}

