// The request cases of hmac.json (tests/trade/, read through VANTREL_SOURCE)
// as inputs of the signing rules: each case's family named by its Venue, the
// nonce, id or hex id the frame would draw put where the rule reads it, and
// the expected request in the form HttpRequest has it.
#pragma once

#include "net/http_client.h"
#include "trade/sign/hosts.h"
#include "trade/sign/sign.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sign_cases {

namespace json = boost::json;

// hmac.json's family names and the rule each names.
inline std::optional<Venue> family_of(std::string_view name) {
  static const std::pair<std::string_view, Venue> kFamilies[] = {
      {"okx", Venue::okx_swap},
      {"bitget", Venue::bitget_usdt},
      {"weex", Venue::weex_usdt},
      {"blofin", Venue::blofin_usdt},
      {"kucoin", Venue::kucoin_usdt},
      {"coinw_futures", Venue::coinw_usdt},
      {"apex", Venue::apex_usdt},
      {"edgex", Venue::edgex_perp},
      {"phemex", Venue::phemex_usdt},
      {"xt_futures", Venue::xt_usdt},
      {"xt_spot", Venue::xt_spot},
      {"gate", Venue::gate_usdt},
      {"mexc", Venue::mexc_usdt},
      {"bingx", Venue::bingx_swap},
      {"binance_coinm", Venue::binance_coinm},
      {"htx", Venue::htx_linear},
      {"lbank", Venue::lbank_spot},
      {"coinw_spot", Venue::coinw_spot},
      {"kraken_futures", Venue::kraken_perp},
      {"kraken_spot", Venue::kraken_spot},
      {"bitunix", Venue::bitunix_usdt},
      {"whitebit", Venue::whitebit_usdt},
      {"bitfinex", Venue::bitfinex_perp},
      {"jwt", Venue::upbit_krw},
      {"cdc", Venue::cdc_perp},
  };
  for (const auto& [text, venue] : kFamilies) {
    if (text == name) return venue;
  }
  return std::nullopt;
}

inline std::string text_of(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v || !v->is_string()) return {};
  return std::string(v->get_string());
}

inline std::int64_t int_of(const json::object& o, std::string_view key) {
  const std::string t = text_of(o, key);
  return t.empty() ? 0 : std::stoll(t);
}

// One request case, its texts owned here so that input() can view them.
struct Case {
  std::string name;
  std::string family_name;
  Venue family{};
  Venue venue{};
  std::string api_key, api_secret, api_pass, method, path, query, body, hex_id;
  std::int64_t ts = 0;
  std::int64_t nonce_ms = 0;
  std::uint64_t seq_id = 0;
  json::object expected;

  SignInput input() const {
    SignInput in;
    in.venue = venue;
    in.family = family;
    in.api_key = api_key;
    in.api_secret = api_secret;
    in.api_pass = api_pass;
    in.method = method;
    in.path = path;
    in.query = query;
    in.body = body;
    in.ts = ts;
    in.nonce_ms = nonce_ms;
    in.hex_id = hex_id;
    in.seq_id = seq_id;
    return in;
  }

  std::string label() const { return family_name + "/" + name; }

  // What the request must be: method, full URL, headers in order, body.
  std::string want_method() const {
    const std::string sent = text_of(expected, "method_sent");
    return sent.empty() ? method : sent;
  }
  std::string want_url() const {
    if (const json::value* url = expected.if_contains("url")) return std::string(url->as_string());
    return std::string(private_rest_base(venue)) + text_of(expected, "url_after_base");
  }
  std::vector<std::pair<std::string, std::string>> want_headers() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const json::value& h : expected.at("headers").as_array()) {
      out.emplace_back(h.as_array().at(0).as_string(), h.as_array().at(1).as_string());
    }
    return out;
  }
  // body_sent when the case gives it (null: no body), else the caller's body.
  std::string want_body() const {
    const json::value* sent = expected.if_contains("body_sent");
    if (!sent) return body;
    return sent->is_string() ? std::string(sent->get_string()) : std::string();
  }
};

inline std::string source_file(std::string_view relative) {
  const char* root = std::getenv("VANTREL_SOURCE");
  std::ifstream in(std::string(root ? root : ".") + "/" + std::string(relative), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every case of the file, parsed once.
inline const json::array& hmac_file() {
  static const json::value file = [] {
    boost::system::error_code ec;
    json::value v = json::parse(source_file("tests/trade/hmac.json"), ec);
    return ec ? json::value(json::array()) : v;
  }();
  return file.as_array();
}

// The request case as the rule's input; none for a family this table does
// not know (the caller reports it).
inline std::optional<Case> request_case(const json::object& c) {
  Case out;
  out.name = text_of(c, "name");
  out.family_name = text_of(c, "family");
  std::optional<Venue> family = family_of(out.family_name);
  if (!family) return std::nullopt;
  const json::object& in = c.at("input").as_object();
  out.family = *family;
  out.venue = *family;
  if (const std::string id = text_of(in, "venue_id"); !id.empty()) {
    std::optional<Venue> v = venue_from_id(id);
    if (!v) return std::nullopt;
    out.venue = *v;
  }
  out.api_key = text_of(in, "api_key");
  out.api_secret = text_of(in, "api_secret");
  out.api_pass = text_of(in, "api_pass");
  out.method = text_of(in, "method");
  out.path = text_of(in, "path");
  out.query = text_of(in, "query");
  out.body = text_of(in, "body");
  out.ts = int_of(in, "ts");
  // The frame draws these; the case fixes them.
  const std::string nonce = text_of(in, "nonce");
  switch (out.family) {
    case Venue::kraken_perp:
    case Venue::kraken_spot: out.nonce_ms = int_of(in, "nonce"); break;
    // Bitfinex sends the request ms in microseconds.
    case Venue::bitfinex_perp: out.nonce_ms = int_of(in, "nonce") / 1000; break;
    // WhiteBIT's cases were made with the nonce equal to their clock.
    case Venue::whitebit_usdt: out.nonce_ms = nonce.empty() ? out.ts : int_of(in, "nonce"); break;
    default: out.hex_id = nonce; break;
  }
  if (const std::string id = text_of(in, "id"); !id.empty()) out.seq_id = std::stoull(id);
  out.expected = c.at("expected").as_object();
  return out;
}

}  // namespace sign_cases
