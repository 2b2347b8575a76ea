// The venues that sign one prehash text per request and send the signature
// in headers: OKX, Bitget, WEEX, BloFin, KuCoin, CoinW futures, ApexOmni,
// edgeX and Phemex.
#include "net/http_client.h"
#include "shell/codec.h"
#include "shell/lang.h"
#include "shell/time.h"
#include "trade/sign/hosts.h"
#include "trade/sign/primitives.h"
#include "trade/sign/request_text.h"
#include "trade/sign/rules.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

Error invalid_length() { return Error{std::string(kInvalidLength)}; }

// stamp, METHOD, path, "?" and the query when there is one, body: the
// prehash of OKX (ISO time), Bitget, WEEX, KuCoin and CoinW futures (ms).
void stamp_first_text(std::string& text, const SignInput& in, std::string_view stamp) {
  append_pieces(text, {stamp, in.method, in.path, in.query.empty() ? "" : "?", in.query, in.body});
}

// base64 of HMAC-SHA256 keyed by `key` over `text`.
std::optional<std::string> base64_mac(std::string_view key, std::string_view text) {
  std::optional<Digest32> mac = hmac_sha256_checked(key, text);
  if (!mac) return std::nullopt;
  return base64_encode(digest_bytes(*mac));
}

// The same keyed by the api-secret (the session's key state).
std::optional<std::string> secret_base64_mac(const SignInput& in, std::string_view text) {
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return std::nullopt;
  return base64_encode(digest_bytes(*mac));
}

// The shared shape of the stamp-first venues: the base64 signature of
// stamp_first_text.
Result<std::string> stamp_first_signature(const SignInput& in, std::string_view stamp) {
  std::string& text = signing_scratch();
  stamp_first_text(text, in, stamp);
  expose_signed_text(in, text);
  std::optional<std::string> sig = secret_base64_mac(in, text);
  if (!sig) return invalid_length();
  return std::move(*sig);
}

// The four ACCESS-* headers Bitget and WEEX send first.
Result<HttpRequest> access_headers_request(const SignInput& in, std::size_t more_headers) {
  const Decimal ts(in.ts);
  Result<std::string> sig = stamp_first_signature(in, ts);
  if (!sig) return Error{sig.error()};
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 4 + more_headers);
  r.headers.emplace_back("ACCESS-KEY", in.api_key);
  r.headers.emplace_back("ACCESS-SIGN", std::move(sig).value());
  r.headers.emplace_back("ACCESS-TIMESTAMP", ts.view());
  r.headers.emplace_back("ACCESS-PASSPHRASE", in.api_pass);
  return r;
}

}  // namespace

Result<> sign_okx_into(const SignInput& in, HttpRequest& out) {
  char iso_buf[32];
  const std::string_view iso(iso_buf, iso8601_ms_to(in.ts, iso_buf));
  std::string& text = signing_scratch();
  stamp_first_text(text, in, iso);
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("OK-ACCESS-KEY", in.api_key);
  base64_encode_to(r.header_value("OK-ACCESS-SIGN"), digest_bytes(*mac));
  r.header("OK-ACCESS-TIMESTAMP", iso);
  r.header("OK-ACCESS-PASSPHRASE", in.api_pass);
  if (!in.body.empty()) {
    r.header("Content-Type", "application/json");
    out.body.assign(in.body);
  }
  return {};
}

Result<HttpRequest> sign_okx(const SignInput& in) {
  HttpRequest r;
  r.headers.reserve(5);
  if (Result<> made = sign_okx_into(in, r); !made) return Error{made.error()};
  return r;
}

Result<HttpRequest> sign_bitget(const SignInput& in) {
  Result<HttpRequest> r = access_headers_request(in, 2);
  if (!r) return r;
  r->headers.emplace_back("locale", "en-US");
  add_json_tail(*r, in.body);
  return r;
}

Result<HttpRequest> sign_weex(const SignInput& in) {
  Result<HttpRequest> r = access_headers_request(in, 2);
  if (!r) return r;
  // WEEX's rule names the agent itself, in its place among the venue's
  // headers; the client adds its default only where a request names none.
  r->headers.emplace_back("User-Agent", kUserAgent);
  add_json_tail(*r, in.body);
  return r;
}

Result<HttpRequest> sign_blofin(const SignInput& in) {
  const Decimal ts(in.ts);
  std::string& text = signing_scratch();
  text.reserve(in.path.size() + 1 + in.query.size() + in.method.size() + ts.view().size() + in.hex_id.size() +
               in.body.size());
  text.append(in.path);
  if (!in.query.empty()) text.append(1, '?').append(in.query);
  text.append(in.method).append(ts.view()).append(in.hex_id).append(in.body);
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();
  // BloFin signs the base64 of the hex text, not of the MAC bytes.
  std::string& hex = key_scratch();
  append_hex(hex, *mac);

  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 6);
  r.headers.emplace_back("ACCESS-KEY", in.api_key);
  r.headers.emplace_back("ACCESS-SIGN", base64_encode(hex));
  r.headers.emplace_back("ACCESS-TIMESTAMP", ts.view());
  r.headers.emplace_back("ACCESS-NONCE", in.hex_id);
  r.headers.emplace_back("ACCESS-PASSPHRASE", in.api_pass);
  add_json_tail(r, in.body);
  return r;
}

Result<HttpRequest> sign_kucoin(const SignInput& in) {
  const Decimal ts(in.ts);
  Result<std::string> sig = stamp_first_signature(in, ts);
  if (!sig) return Error{sig.error()};
  // Key version 2: the passphrase travels as its MAC under the secret.
  std::optional<std::string> pass = secret_base64_mac(in, in.api_pass);
  if (!pass) return invalid_length();

  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 6);
  r.headers.emplace_back("KC-API-KEY", in.api_key);
  r.headers.emplace_back("KC-API-SIGN", std::move(sig).value());
  r.headers.emplace_back("KC-API-TIMESTAMP", ts.view());
  r.headers.emplace_back("KC-API-PASSPHRASE", std::move(*pass));
  r.headers.emplace_back("KC-API-KEY-VERSION", "2");
  add_json_tail(r, in.body);
  return r;
}

Result<HttpRequest> sign_coinw_futures(const SignInput& in) {
  const Decimal ts(in.ts);
  Result<std::string> sig = stamp_first_signature(in, ts);
  if (!sig) return Error{sig.error()};
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 4);
  r.headers.emplace_back("api_key", in.api_key);
  r.headers.emplace_back("timestamp", ts.view());
  r.headers.emplace_back("sign", std::move(sig).value());
  // CoinW names the type on every request, a GET without a body too.
  r.headers.emplace_back("Content-Type", "application/json");
  r.body.assign(in.body);
  return r;
}

Result<HttpRequest> sign_apex(const SignInput& in) {
  const Decimal ts(in.ts);
  std::string& text = signing_scratch();
  text.reserve(ts.view().size() + in.method.size() + in.path.size() + 1 + in.query.size() + in.body.size());
  text.append(ts.view()).append(in.method).append(in.path);
  if (!in.query.empty()) text.append(1, '?').append(in.query);
  // The form is signed with its items in key order and sent as given.
  std::vector<std::string_view>& items = item_scratch();
  query_items(in.body, items);
  items = sorted_by_key(std::move(items));
  join_items(items, '&', text);
  expose_signed_text(in, text);
  // ApexOmni keys the MAC with the base64 text of the secret, not its bytes.
  std::string& key = key_scratch();
  base64_encode_to(key, in.api_secret);
  std::optional<std::string> sig = base64_mac(key, text);
  if (!sig) return invalid_length();

  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 5);
  r.headers.emplace_back("APEX-API-KEY", in.api_key);
  r.headers.emplace_back("APEX-PASSPHRASE", first_key_field(in.api_pass, 2));
  r.headers.emplace_back("APEX-TIMESTAMP", ts.view());
  r.headers.emplace_back("APEX-SIGNATURE", std::move(*sig));
  if (in.method != "GET") {
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body.assign(in.body);
  }
  return r;
}

namespace {

// edgeX's signature, with the signed text shown to the tests on request.
Result<std::string> edgex_signature(std::string_view api_secret, std::int64_t ts, std::string_view method,
                                    std::string_view path, std::string_view query, std::string_view body,
                                    std::string* exposed) {
  const Decimal ts_text(ts);
  std::string& text = signing_scratch();
  text.reserve(ts_text.view().size() + method.size() + path.size() + query.size() + body.size());
  text.append(ts_text.view()).append(method).append(path);
  if (method == "GET") {
    std::vector<std::string_view>& items = item_scratch();
    query_items(query, items);
    items = sorted_items(std::move(items));
    join_items(items, '&', text);
  } else if (!body.empty()) {
    // A body without parameters signs nothing after the path. The value
    // lives only while its text is made, so it is parsed into the stack.
    JsonArena arena;
    Result<json::value> params = parse_json_request(body, arena);
    if (!params) {
      return Error{fmt::format(fmt::runtime(tr("edgeX: тело запроса не JSON, запрос не отправлен: {}")),
                               params.error())};
    }
    edgex_param_text_to(text, *params);
  }
  if (exposed) exposed->assign(text);
  std::string& key = key_scratch();
  base64_encode_to(key, api_secret);
  std::optional<Digest32> mac = hmac_sha256_checked(key, text);
  if (!mac) return invalid_length();
  return hex_text(*mac);
}

}  // namespace

Result<std::string> edgex_request_signature(std::string_view api_secret, std::int64_t ts, std::string_view method,
                                            std::string_view path, std::string_view query, std::string_view body) {
  return edgex_signature(api_secret, ts, method, path, query, body, nullptr);
}

Result<HttpRequest> sign_edgex(const SignInput& in) {
  Result<std::string> sig =
      edgex_signature(in.api_secret, in.ts, in.method, in.path, in.query, in.body, in.signed_text);
  if (!sig) return Error{sig.error()};
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 5);
  r.headers.emplace_back("X-edgeX-Api-Key", in.api_key);
  r.headers.emplace_back("X-edgeX-Passphrase", first_key_field(in.api_pass, 3));
  r.headers.emplace_back("X-edgeX-Signature", std::move(sig).value());
  r.headers.emplace_back("X-edgeX-Timestamp", Decimal(in.ts).view());
  r.headers.emplace_back("Content-Type", "application/json");
  if (in.method != "GET") r.body.assign(in.body);
  return r;
}

std::optional<Digest32> phemex_mac(std::string_view api_secret, std::string_view text) {
  return hmac_sha256_checked(api_secret, text);
}

Result<HttpRequest> sign_phemex(const SignInput& in) {
  const Decimal expiry(in.ts / 1000 + 60);
  std::string& text = signing_scratch();
  text.reserve(in.path.size() + in.query.size() + expiry.view().size() + in.body.size());
  text.append(in.path).append(in.query).append(expiry.view()).append(in.body);
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 4);
  r.headers.emplace_back("x-phemex-access-token", in.api_key);
  r.headers.emplace_back("x-phemex-request-expiry", expiry.view());
  r.headers.emplace_back("x-phemex-request-signature", hex_text(*mac));
  add_json_tail(r, in.body);
  return r;
}
