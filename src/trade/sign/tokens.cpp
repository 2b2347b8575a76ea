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

Result<HttpRequest> sign_upbit(const SignInput& in) {
  // The hashed text: the body's members as key=value in key order, or the
  // query as the caller joined it.
  std::string_view hashed = in.query;
  std::string& pairs = key_scratch();
  if (!in.body.empty()) {
    JsonArena arena;
    Result<json::value> parsed = parse_json_request(in.body, arena);
    if (!parsed) return Error{parsed.error()};
    const json::object* members = parsed->if_object();
    if (!members) return Error{"Upbit: request body is not a JSON object"};
    json_body_pairs_to(pairs, *members);
    hashed = pairs;
  }

  // Upbit's nonce is the hex id in the 8-4-4-4-12 grouping of a UUID.
  std::string& nonce = signing_scratch();  // until the signing input is made there
  for (std::size_t i = 0; i < in.hex_id.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) nonce.push_back('-');
    nonce.push_back(in.hex_id[i]);
  }
  // The claims as the body writer writes them: keys in byte order.
  std::string& claims = body_scratch();
  {
    TextSink out(claims);
    out.put(R"({"access_key":)");
    put_json_string(out, in.api_key);
    out.put(R"(,"nonce":)");
    put_json_string(out, nonce);
    if (!hashed.empty()) {
      const Digest64 digest = sha512(hashed);
      out.put(R"(,"query_hash":")");
      put_hex(out, digest.data(), digest.size());
      out.put(R"(","query_hash_alg":"SHA512")");
    }
    if (in.venue == Venue::bithumb_krw) {
      out.put(R"(,"timestamp":)");
      put_decimal(out, in.ts);
    }
    out.put('}');
  }

  std::string& signing_input = signing_scratch();
  signing_input.append(kJwtHeader).append(1, '.');
  append_base64url(signing_input, claims);
  expose_signed_text(in, signing_input);
  std::optional<Digest32> mac = secret_mac<32>(in, signing_input);
  if (!mac) return Error{std::string(kInvalidLength)};

  constexpr std::string_view kBearer = "Bearer ";
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 2);
  std::string bearer;
  bearer.reserve(kBearer.size() + signing_input.size() + 1 + 44);  // 44: the padded base64 of a MAC
  bearer.append(kBearer).append(signing_input).append(1, '.');
  append_base64url(bearer, digest_bytes(*mac));
  r.headers.emplace_back("Authorization", std::move(bearer));
  add_json_tail(r, in.body);
  return r;
}

// ---------------------------------------------------------------------------
// Crypto.com

Result<HttpRequest> sign_cdc(const SignInput& in) {
  JsonArena arena;
  Result<json::value> params = params_of(in.body, "Crypto.com", arena);
  if (!params) return Error{params.error()};

  // The signed text and the JSON-RPC body (as the body writer writes it,
  // keys in byte order) share one walk of the params; the body's signature
  // follows once the text is signed.
  std::string& text = signing_scratch();
  std::string& body = body_scratch();
  TextSink sent(body);
  sent.put(R"({"api_key":)");
  put_json_string(sent, in.api_key);
  sent.put(R"(,"id":)");
  put_unsigned(sent, in.seq_id);
  sent.put(R"(,"method":)");
  put_json_string(sent, in.path);
  sent.put(R"(,"nonce":)");
  put_decimal(sent, in.ts);
  sent.put(R"(,"params":)");
  {
    TextSink signed_text(text);
    signed_text.put(in.path);
    put_unsigned(signed_text, in.seq_id);
    signed_text.put(in.api_key);
    put_signing_text_and_json(signed_text, sent, *params);
    put_decimal(signed_text, in.ts);
  }
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return Error{std::string(kInvalidLength)};
  sent.put(R"(,"sig":")");
  put_hex(sent, mac->data(), mac->size());
  sent.put(R"("})");
  sent.finish();

  // The path is the JSON-RPC method; the base ends in "/".
  HttpRequest r = start_request("POST", private_rest_base(in.venue), in.path, {}, 1);
  add_header(r, "Content-Type", kJsonType);
  r.body.assign(body);
  return r;
}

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
