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
std::string_view stamp_first_text(const SignInput& in, std::string_view stamp) {
  return signing_text({stamp, in.method, in.path, in.query.empty() ? "" : "?", in.query, in.body});
}

// HMAC-SHA256 keyed by the base64 text of the api-secret (ApexOmni, edgeX):
// the session's key state when the frame passed it, else keyed for this
// call. None when the key is refused.
std::optional<Digest32> base64_key_mac(const KeyedMac* session_mac, std::string_view api_secret,
                                       std::string_view text) {
  if (session_mac && session_mac->ready() && session_mac->hash() == MacHash::sha256) {
    return session_mac->mac<32>(text);
  }
  std::string& key = key_scratch();
  append_base64(key, api_secret);
  return hmac_sha256_checked(key, text);
}

// The shared shape of the stamp-first venues: the MAC of stamp_first_text.
std::optional<Digest32> stamp_first_mac(const SignInput& in, std::string_view stamp) {
  const std::string_view text = stamp_first_text(in, stamp);
  expose_signed_text(in, text);
  return secret_mac<32>(in, text);
}

// The four ACCESS-* headers Bitget and WEEX send first, then the venue's own
// header and the JSON tail.
Result<> access_headers_into(const SignInput& in, HttpRequest& out, std::string_view name, std::string_view value) {
  const Decimal ts(in.ts);
  std::optional<Digest32> mac = stamp_first_mac(in, ts);
  if (!mac) return invalid_length();
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("ACCESS-KEY", in.api_key);
  r.base64_header("ACCESS-SIGN", digest_bytes(*mac));
  r.header("ACCESS-TIMESTAMP", ts.view());
  r.header("ACCESS-PASSPHRASE", in.api_pass);
  r.header(name, value);
  r.json_tail(in.body);
  return {};
}

}  // namespace

Result<> sign_okx_into(const SignInput& in, HttpRequest& out) {
  char iso_buf[32];
  const std::string_view iso(iso_buf, iso8601_ms_cached(in.ts, iso_buf));
  const std::string_view text = stamp_first_text(in, iso);
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("OK-ACCESS-KEY", in.api_key);
  r.base64_header("OK-ACCESS-SIGN", digest_bytes(*mac));
  r.header("OK-ACCESS-TIMESTAMP", iso);
  r.header("OK-ACCESS-PASSPHRASE", in.api_pass);
  r.json_tail(in.body);
  return {};
}

Result<HttpRequest> sign_okx(const SignInput& in) { return fresh_request(in, sign_okx_into, 5); }

Result<> sign_bitget_into(const SignInput& in, HttpRequest& out) {
  return access_headers_into(in, out, "locale", "en-US");
}
Result<HttpRequest> sign_bitget(const SignInput& in) { return fresh_request(in, sign_bitget_into, 6); }

Result<> sign_weex_into(const SignInput& in, HttpRequest& out) {
  // WEEX's rule names the agent itself, in its place among the venue's
  // headers; the client adds its default only where a request names none.
  return access_headers_into(in, out, "User-Agent", kUserAgent);
}
Result<HttpRequest> sign_weex(const SignInput& in) { return fresh_request(in, sign_weex_into, 6); }

Result<> sign_blofin_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  const std::string_view text =
      signing_text({in.path, in.query.empty() ? "" : "?", in.query, in.method, ts.view(), in.hex_id, in.body});
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();
  // BloFin signs the base64 of the hex text, not of the MAC bytes.
  char hex[2 * sizeof(Digest32)];
  write_hex(hex, mac->data(), mac->size());

  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("ACCESS-KEY", in.api_key);
  r.base64_header("ACCESS-SIGN", std::string_view(hex, sizeof hex));
  r.header("ACCESS-TIMESTAMP", ts.view());
  r.header("ACCESS-NONCE", in.hex_id);
  r.header("ACCESS-PASSPHRASE", in.api_pass);
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_blofin(const SignInput& in) { return fresh_request(in, sign_blofin_into, 6); }

Result<> sign_kucoin_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  std::optional<Digest32> sig = stamp_first_mac(in, ts);
  if (!sig) return invalid_length();
  // Key version 2: the passphrase travels as its MAC under the secret.
  std::optional<Digest32> pass = secret_mac<32>(in, in.api_pass);
  if (!pass) return invalid_length();

  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("KC-API-KEY", in.api_key);
  r.base64_header("KC-API-SIGN", digest_bytes(*sig));
  r.header("KC-API-TIMESTAMP", ts.view());
  r.base64_header("KC-API-PASSPHRASE", digest_bytes(*pass));
  r.header("KC-API-KEY-VERSION", "2");
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_kucoin(const SignInput& in) { return fresh_request(in, sign_kucoin_into, 6); }

Result<> sign_coinw_futures_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  std::optional<Digest32> sig = stamp_first_mac(in, ts);
  if (!sig) return invalid_length();
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("api_key", in.api_key);
  r.header("timestamp", ts.view());
  r.base64_header("sign", digest_bytes(*sig));
  // CoinW names the type on every request, a GET without a body too.
  r.header("Content-Type", "application/json");
  r.body(in.body);
  return {};
}
Result<HttpRequest> sign_coinw_futures(const SignInput& in) { return fresh_request(in, sign_coinw_futures_into, 4); }

Result<> sign_apex_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  std::string& text = signing_scratch();
  append_pieces(text, {ts.view(), in.method, in.path, in.query.empty() ? "" : "?", in.query});
  // The form is signed with its items in key order and sent as given.
  std::vector<std::string_view>& items = item_scratch();
  query_items(in.body, items);
  items = sorted_by_key(std::move(items));
  join_items(items, '&', text);
  expose_signed_text(in, text);
  // ApexOmni keys the MAC with the base64 text of the secret, not its bytes.
  std::optional<Digest32> mac = base64_key_mac(in.mac, in.api_secret, text);
  if (!mac) return invalid_length();

  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("APEX-API-KEY", in.api_key);
  r.header("APEX-PASSPHRASE", first_key_field(in.api_pass, 2));
  r.header("APEX-TIMESTAMP", ts.view());
  r.base64_header("APEX-SIGNATURE", digest_bytes(*mac));
  if (in.method != "GET") {
    r.header("Content-Type", "application/x-www-form-urlencoded");
    r.body(in.body);
  }
  return {};
}
Result<HttpRequest> sign_apex(const SignInput& in) { return fresh_request(in, sign_apex_into, 5); }

namespace {

// edgeX's MAC, with the signed text shown to the tests on request.
Result<Digest32> edgex_mac(const KeyedMac* session_mac, std::string_view api_secret, std::int64_t ts,
                           std::string_view method, std::string_view path, std::string_view query,
                           std::string_view body, std::string* exposed) {
  const Decimal ts_text(ts);
  std::string& text = signing_scratch();
  append_pieces(text, {ts_text.view(), method, path});
  if (method == "GET") {
    std::vector<std::string_view>& items = item_scratch();
    query_items(query, items);
    items = sorted_items(std::move(items));
    join_items(items, '&', text);
  } else if (FlatObject flat; !body.empty() && read_flat_object(body, flat)) {
    // An order's flat body without a tree: "key=value" by key, a string
    // itself, a number's text, true and false, null nothing.
    bool first = true;
    for (const FlatMember& m : flat.all()) {
      const std::string_view v = m.value();
      const bool null = m.kind == FlatMember::literal && v == "null";
      append_pieces(text, {first ? std::string_view() : "&", m.key(), "=", null ? std::string_view() : v});
      first = false;
    }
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
  std::optional<Digest32> mac = base64_key_mac(session_mac, api_secret, text);
  if (!mac) return invalid_length();
  return *mac;
}

}  // namespace

Result<std::string> edgex_request_signature(std::string_view api_secret, std::int64_t ts, std::string_view method,
                                            std::string_view path, std::string_view query, std::string_view body) {
  Result<Digest32> mac = edgex_mac(nullptr, api_secret, ts, method, path, query, body, nullptr);
  if (!mac) return Error{mac.error()};
  return hex_text(*mac);
}

Result<> sign_edgex_into(const SignInput& in, HttpRequest& out) {
  Result<Digest32> mac = edgex_mac(in.mac, in.api_secret, in.ts, in.method, in.path, in.query, in.body,
                                   in.signed_text);
  if (!mac) return Error{mac.error()};
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("X-edgeX-Api-Key", in.api_key);
  r.header("X-edgeX-Passphrase", first_key_field(in.api_pass, 3));
  r.hex_header("X-edgeX-Signature", *mac);
  r.header("X-edgeX-Timestamp", Decimal(in.ts).view());
  r.header("Content-Type", "application/json");
  if (in.method != "GET") r.body(in.body);
  return {};
}
Result<HttpRequest> sign_edgex(const SignInput& in) { return fresh_request(in, sign_edgex_into, 5); }

std::optional<Digest32> phemex_mac(std::string_view api_secret, std::string_view text) {
  return hmac_sha256_checked(api_secret, text);
}

Result<> sign_phemex_into(const SignInput& in, HttpRequest& out) {
  const Decimal expiry(in.ts / 1000 + 60);
  const std::string_view text = signing_text({in.path, in.query, expiry.view(), in.body});
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("x-phemex-access-token", in.api_key);
  r.header("x-phemex-request-expiry", expiry.view());
  r.hex_header("x-phemex-request-signature", *mac);
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_phemex(const SignInput& in) { return fresh_request(in, sign_phemex_into, 4); }
