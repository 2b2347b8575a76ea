// Token and JSON-RPC signatures: Upbit and Bithumb (a JWT per request),
// Crypto.com (a signed JSON-RPC body), GRVT (the API-key login's cookie),
// OrangeX (its access token and a JSON-RPC 2.0 body) and Lighter (its read
// token on two account paths). The logins that fetch the cookie and the
// tokens are trade/session/logins.cpp.
#include "net/http_client.h"
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "trade/sign/hosts.h"
#include "trade/sign/primitives.h"
#include "trade/sign/request_text.h"
#include "trade/sign/rules.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// to_base64url of {"alg":"HS256","typ":"JWT"}, the same for every token.
constexpr std::string_view kJwtHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";

// The pair is built in place, without texts to move.
void add_header(HttpRequest& r, std::string_view name, std::string_view value) {
  r.headers.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(value));
}

// The body of a JSON-RPC rule as its params object: {} for an empty body;
// the parser's text for one that is not JSON, nothing sent. The value lives
// in `arena`.
Result<json::value> params_of(std::string_view body, std::string_view venue, JsonArena& arena) {
  if (body.empty()) return json::value(json::object_kind, arena.storage());
  Result<json::value> parsed = parse_json_request(body, arena);
  if (!parsed) return Error{parsed.error()};
  if (!parsed->is_object()) return Error{fmt::format("{}: request body is not a JSON object", venue)};
  return parsed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Upbit and Bithumb

namespace {

// Upbit's token once the hashed text is known: the claims, their MAC, the
// Authorization header and the tail.
Result<> upbit_request_into(const SignInput& in, HttpRequest& out, std::string_view hashed) {
  // Upbit's nonce is the hex id in the 8-4-4-4-12 grouping of a UUID.
  std::string& nonce = signing_scratch();
  for (std::size_t i = 0; i < in.hex_id.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) nonce.push_back('-');
    nonce.push_back(in.hex_id[i]);
  }
  // The claims as the body writer writes them: keys in byte order.
  std::string& claims = body_scratch();
  {
    TextSink text(claims);
    text.put(R"({"access_key":)");
    put_json_string(text, in.api_key);
    text.put(R"(,"nonce":)");
    put_json_string(text, nonce);
    if (!hashed.empty()) {
      const Digest64 digest = sha512(hashed);
      text.put(R"(,"query_hash":")");
      put_hex(text, digest.data(), digest.size());
      text.put(R"(","query_hash_alg":"SHA512")");
    }
    if (in.venue == Venue::bithumb_krw) {
      text.put(R"(,"timestamp":)");
      put_decimal(text, in.ts);
    }
    text.put('}');
  }

  // The signing input is written where it is sent, after "Bearer ".
  constexpr std::string_view kBearer = "Bearer ";
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  std::string& bearer = r.header_value("Authorization");
  bearer.append(kBearer).append(kJwtHeader).append(1, '.');
  append_base64url(bearer, claims);
  const std::string_view signing_input = std::string_view(bearer).substr(kBearer.size());
  expose_signed_text(in, signing_input);
  std::optional<Digest32> mac = secret_mac<32>(in, signing_input);
  if (!mac) return Error{std::string(kInvalidLength)};
  bearer.append(1, '.');
  append_base64url(bearer, digest_bytes(*mac));
  r.json_tail(in.body);
  return {};
}

}  // namespace

Result<> sign_upbit_into(const SignInput& in, HttpRequest& out) {
  // The hashed text: the body's members as key=value in key order, or the
  // query as the caller joined it.
  if (in.body.empty()) return upbit_request_into(in, out, in.query);
  std::string& pairs = key_scratch();
  // An order's flat body without a tree: a string unquoted, a number's
  // text, true, false and null nothing (json_body_pairs_to's forms).
  FlatObject flat;
  if (read_flat_object(in.body, flat)) {
    bool first = true;
    for (const FlatMember& m : flat.all()) {
      const std::string_view v = m.value();
      const bool text = m.kind != FlatMember::literal || (v != "true" && v != "false" && v != "null");
      append_pieces(pairs, {first ? std::string_view() : "&", m.key(), "=", text ? v : std::string_view()});
      first = false;
    }
    return upbit_request_into(in, out, pairs);
  }
  JsonArena arena;
  Result<json::value> parsed = parse_json_request(in.body, arena);
  if (!parsed) return Error{parsed.error()};
  const json::object* members = parsed->if_object();
  if (!members) return Error{"Upbit: request body is not a JSON object"};
  json_body_pairs_to(pairs, *members);
  return upbit_request_into(in, out, pairs);
}
Result<HttpRequest> sign_upbit(const SignInput& in) { return fresh_request(in, sign_upbit_into, 2); }

// ---------------------------------------------------------------------------
// Crypto.com

namespace {

// Crypto.com's request once its params can be written: `put_params` writes
// their flattening into the signed text and their JSON into the body. The
// signed text and the JSON-RPC body (as the body writer writes it, keys in
// byte order) share that one walk; the body's signature follows once the
// text is signed.
template <class PutParams>
Result<> cdc_request_into(const SignInput& in, HttpRequest& out, PutParams&& put_params) {
  // The path is the JSON-RPC method; the base ends in "/".
  RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
  r.header("Content-Type", kJsonType);
  std::string& text = signing_scratch();
  const Decimal nonce(in.ts);
  TextSink sent(r.body_over(), TextSink::Over{});
  sent.put(R"({"api_key":)");
  put_json_string(sent, in.api_key);
  sent.put(R"(,"id":)");
  put_unsigned(sent, in.seq_id);
  sent.put(R"(,"method":)");
  put_json_string(sent, in.path);
  sent.put(R"(,"nonce":)");
  sent.put(nonce);
  sent.put(R"(,"params":)");
  {
    TextSink signed_text(text);
    signed_text.put(in.path);
    put_unsigned(signed_text, in.seq_id);
    signed_text.put(in.api_key);
    put_params(signed_text, sent);
    signed_text.put(nonce);
  }
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return Error{std::string(kInvalidLength)};
  sent.put(R"(,"sig":")");
  put_hex(sent, mac->data(), mac->size());
  sent.put(R"("})");
  sent.finish();
  return {};
}

}  // namespace

Result<> sign_cdc_into(const SignInput& in, HttpRequest& out) {
  // An order's flat params without a tree.
  FlatObject flat;
  if (in.body.empty() || read_flat_object(in.body, flat)) {
    return cdc_request_into(in, out, [&flat](TextSink& signed_text, TextSink& sent) {
      // The flattening: each key, then its value's text.
      for (const FlatMember& m : flat.all()) signed_text.put(m.key()), signed_text.put(m.value());
      write_flat_json(sent, flat);
    });
  }
  // Any other body through the parser, its value on the stack.
  JsonArena arena;
  Result<json::value> params = params_of(in.body, "Crypto.com", arena);
  if (!params) return Error{params.error()};
  return cdc_request_into(in, out, [&params](TextSink& signed_text, TextSink& sent) {
    put_signing_text_and_json(signed_text, sent, *params);
  });
}
Result<HttpRequest> sign_cdc(const SignInput& in) { return fresh_request(in, sign_cdc_into, 1); }

// ---------------------------------------------------------------------------
// GRVT

Result<HttpRequest> sign_grvt(const SignInput& in) {
  if (in.token.empty()) return Error{"GRVT: no session cookie; log in first"};
  HttpRequest r = start_request("POST", private_rest_base(in.venue), in.path, {}, 3);
  add_header(r, "Cookie", in.token);
  add_header(r, "X-Grvt-Account-Id", in.account_id);
  add_header(r, "Content-Type", kJsonType);
  r.body.assign(in.body.empty() ? std::string_view("{}") : in.body);
  return r;
}

// ---------------------------------------------------------------------------
// OrangeX

Result<HttpRequest> sign_orangex(const SignInput& in) {
  if (in.token.empty()) return Error{"OrangeX: no access token; log in first"};
  JsonArena arena;
  Result<json::value> params = params_of(in.body, "OrangeX", arena);
  if (!params) return Error{params.error()};

  // The JSON-RPC 2.0 body as the body writer writes it: keys in byte order.
  std::string& body = body_scratch();
  {
    TextSink sent(body);
    sent.put(R"({"id":)");
    put_unsigned(sent, in.seq_id);
    sent.put(R"(,"jsonrpc":"2.0","method":)");
    put_json_string(sent, in.path);
    sent.put(R"(,"params":)");
    write_sorted_json(sent, *params);
    sent.put('}');
  }

  HttpRequest r = start_request("POST", private_rest_base(in.venue), in.path, {}, 2);
  std::string bearer;
  bearer.reserve(7 + in.token.size());
  bearer.append("bearer ").append(in.token);  // OrangeX writes it in lower case
  r.headers.emplace_back("Authorization", std::move(bearer));
  add_header(r, "Content-Type", kJsonType);
  r.body.assign(body);
  return r;
}

// ---------------------------------------------------------------------------
// Lighter

Result<HttpRequest> sign_lighter(const SignInput& in) {
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 1);
  // Only the two account reads carry the read token; they have no body.
  if (in.method == "GET" && (in.path == "/api/v1/accountActiveOrders" || in.path == "/api/v1/trades")) {
    if (in.token.empty()) return Error{std::string(kLighterNeedsSigner)};
    add_header(r, "authorization", in.token);
    return r;
  }
  // Lighter's transactions travel as forms its callers built.
  add_header(r, "Content-Type", kFormType);
  r.body.assign(in.body);
  return r;
}
