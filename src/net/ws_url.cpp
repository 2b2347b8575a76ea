#include "net/ws_url.h"

#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

namespace beast = boost::beast;

Result<WsUrl> parse_ws_url(std::string_view url) {
  auto bad = [&](std::string_view why) { return Error{fmt::format("bad WebSocket URL \"{}\": {}", url, why)}; };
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
  if (authority.starts_with('[')) {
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

