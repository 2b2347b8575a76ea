// Digest-chain and payload signatures: Kraken Futures, Kraken spot, Bitunix,
// WhiteBIT and Bitfinex. What these venues sign is not the request as sent:
// a digest of one part signed with other parts (Kraken, Bitunix), a body
// rewritten and repeated as a header (WhiteBIT), or a fixed prefix and a
// fallback body (Bitfinex).
#include "shell/codec.h"
#include "shell/lang.h"
#include "trade/sign/hosts.h"
#include "trade/sign/primitives.h"
#include "trade/sign/request_text.h"
#include "trade/sign/rules.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kJsonType = "application/json";

// Both Kraken rules key their MAC with the decoded secret. A secret that is
// not base64 would sign with whatever a lenient decoder makes of it and be
// refused by the venue with a vague "invalid key"; saying so here names the
// cause and sends nothing. The text never holds the secret.
constexpr std::string_view kKrakenSecretNotBase64 = "Kraken: API secret не читается как base64 — вставь его заново";

// The decoded secret lives in the thread's key buffer, wiped when the rule
// returns.
struct KrakenKey {
  std::string& bytes = key_scratch();
  ~KrakenKey() { wipe_scratch(bytes); }
};

Result<> decode_kraken_secret(std::string_view secret, KrakenKey& key) {
  if (!base64_decode_to(key.bytes, secret)) return Error{std::string(tr(kKrakenSecretNotBase64))};
  return {};
}

// HMAC-SHA512 of `message` under the decoded secret: the session's key
// state when the frame passed it, else the secret decoded for this call.
Result<Digest64> kraken_mac(const SignInput& in, std::string_view message) {
  if (in.mac && in.mac->ready() && in.mac->hash() == MacHash::sha512) {
    Digest64 mac;
    in.mac->sign(message, mac.data());
    return mac;
  }
  KrakenKey key;
  if (Result<> r = decode_kraken_secret(in.api_secret, key); !r) return Error{r.error()};
  std::optional<Digest64> mac = hmac_sha512(key.bytes, message);
  if (!mac) return Error{std::string(kInvalidLength)};
  return *mac;
}

// WhiteBIT's request once its body is written (the payload header's value
// `encoded` is the writer's current header): the body's base64 in that
// header, its MAC and the tail.
Result<> whitebit_sign_payload(const SignInput& in, RequestWriter& r, std::string& encoded) {
  const std::string& body = r.request().body;
  append_base64(encoded, body);
  expose_signed_text(in, encoded);
  std::optional<Digest64> mac = secret_mac<64>(in, encoded);
  if (!mac) return Error{std::string(kInvalidLength)};
  r.hex_header("X-TXC-SIGNATURE", *mac);
  r.header("Content-Type", kJsonType);
  return {};
}

}  // namespace

KeyedMac kraken_family_mac(std::string_view api_secret) {
  KeyedMac mac;
  KrakenKey key;
  if (decode_kraken_secret(api_secret, key)) mac.set_key(MacHash::sha512, key.bytes);
  return mac;
}

Result<> sign_kraken_futures_into(const SignInput& in, HttpRequest& out) {
  const Decimal nonce(in.nonce_ms);
  // The body when there is one, else the query: what the venue calls postData.
  const std::string_view post_data = in.body.empty() ? in.query : in.body;

  std::string& text = signing_scratch();
  text.append(post_data).append(nonce.view()).append(in.path);
  expose_signed_text(in, text);
  const Digest32 digest = sha256(text);
  Result<Digest64> mac = kraken_mac(in, digest_bytes(digest));
  if (!mac) return Error{mac.error()};

  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("APIKey", in.api_key);
  r.header("Nonce", nonce.view());
  r.base64_header("Authent", digest_bytes(*mac));
  if (!in.body.empty()) {
    r.header("Content-Type", kFormType);
    r.body(in.body);
  }
  return {};
}

Result<HttpRequest> sign_kraken_futures(const SignInput& in) { return fresh_request(in, sign_kraken_futures_into, 4); }

Result<> sign_kraken_spot_into(const SignInput& in, HttpRequest& out) {
  const Decimal nonce(in.nonce_ms);
  // The form is written into the request's body before anything else of
  // the request: the digest reads it there.
  std::string& body = body_scratch();
  body.append("nonce=").append(nonce.view());
  if (!in.body.empty()) body.append(1, '&').append(in.body);

  std::string& inner = key_scratch();
  inner.append(nonce.view()).append(body);
  const Digest32 digest = sha256(inner);

  std::string& message = signing_scratch();
  message.append(in.path).append(digest_bytes(digest));
  expose_signed_text(in, message);
  Result<Digest64> mac = kraken_mac(in, message);
  if (!mac) return Error{mac.error()};

  // Kraken's private API takes every call as a POST of a form; the caller's
  // query has no place in it.
  RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
  r.header("API-Key", in.api_key);
  r.base64_header("API-Sign", digest_bytes(*mac));
  r.header("Content-Type", kFormType);
  r.body(body);
  return {};
}

Result<HttpRequest> sign_kraken_spot(const SignInput& in) { return fresh_request(in, sign_kraken_spot_into, 3); }

Result<> sign_bitunix_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  // Pairs by key, equal keys by value: the order of std::pair.
  std::vector<KeyValue>& pairs = pair_scratch();
  query_pairs(in.query, pairs);
  pairs = sorted_pairs(std::move(pairs));

  std::string& text = signing_scratch();
  append_pieces(text, {in.hex_id, ts.view(), in.api_key});
  for (const auto& [key, value] : pairs) append_pieces(text, {key, value});
  text.append(in.body);
  expose_signed_text(in, text);
  const Digest32 first = sha256(text);

  // The second round appends the secret itself to the first digest's hex.
  std::string& second = key_scratch();
  append_hex(second, first);
  second.append(in.api_secret);
  const Digest32 sign = sha256(second);
  wipe_scratch(second);

  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  r.header("api-key", in.api_key);
  r.header("nonce", in.hex_id);
  r.header("timestamp", ts.view());
  r.hex_header("sign", sign);
  r.header("language", "en-US");
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_bitunix(const SignInput& in) { return fresh_request(in, sign_bitunix_into, 6); }

Result<> sign_whitebit_into(const SignInput& in, HttpRequest& out) {
  // WhiteBIT reads the path and the nonce from the signed body itself; the
  // nonce must exceed the key's last, so it is the key's stamp, never the
  // request's clock (two requests of one millisecond would share that).
  // An order's flat body is rewritten without a tree.
  FlatObject flat;
  if (in.body.empty() || read_flat_object(in.body, flat)) {
    const Decimal nonce(in.nonce_ms);
    flat.drop("request");
    flat.drop("nonce");
    if (flat.add("request", in.path, FlatMember::string) && flat.add("nonce", nonce, FlatMember::literal) &&
        flat.sort()) {
      RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
      r.header("X-TXC-APIKEY", in.api_key);
      std::string& encoded = r.header_value("X-TXC-PAYLOAD");
      {
        TextSink body(r.body_over(), TextSink::Over{});
        write_flat_json(body, flat);
      }
      return whitebit_sign_payload(in, r, encoded);
    }
  }
  // Any other body as a value, rewritten and written out within the rule:
  // it lives on the stack.
  JsonArena arena;
  json::value payload(json::object_kind, arena.storage());
  if (!in.body.empty()) {
    Result<json::value> parsed = parse_json_request(in.body, arena);
    if (!parsed) return Error{parsed.error()};
    if (!parsed->is_object()) return Error{"WhiteBIT: request body is not a JSON object"};
    payload = std::move(parsed).value();
  }
  json::object& members = payload.get_object();
  members["request"] = in.path;
  members["nonce"] = in.nonce_ms;
  RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
  r.header("X-TXC-APIKEY", in.api_key);
  std::string& encoded = r.header_value("X-TXC-PAYLOAD");
  write_sorted_json_to(r.body_text(), payload);
  return whitebit_sign_payload(in, r, encoded);
}
Result<HttpRequest> sign_whitebit(const SignInput& in) { return fresh_request(in, sign_whitebit_into, 4); }

Result<> sign_bitfinex_into(const SignInput& in, HttpRequest& out) {
  // Bitfinex wants a microsecond-scale nonce.
  const Decimal nonce(in.nonce_ms * 1000);
  const std::string_view sent = in.body.empty() ? std::string_view("{}") : in.body;

  std::string& text = signing_scratch();
  append_pieces(text, {"/api", in.path, nonce.view(), sent});
  expose_signed_text(in, text);
  std::optional<Digest48> mac = secret_mac<48>(in, text);
  if (!mac) return Error{std::string(kInvalidLength)};

  RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
  r.header("bfx-nonce", nonce.view());
  r.header("bfx-apikey", in.api_key);
  r.hex_header("bfx-signature", *mac);
  r.header("Content-Type", kJsonType);
  r.body(sent);
  return {};
}
Result<HttpRequest> sign_bitfinex(const SignInput& in) { return fresh_request(in, sign_bitfinex_into, 4); }
