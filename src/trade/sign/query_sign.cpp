// The venues that carry their authentication in the query string, or in a
// few headers computed over a canonical form of it: XT futures and spot,
// Gate, MEXC futures, BingX, Binance COIN-M, HTX, LBank spot and CoinW spot.
//
// No rule encodes the caller's items: they reach the URL and the signed text
// as written, which is why the frame refuses a query holding "#" or bytes
// outside visible ASCII and callers check their values.
#include "net/http_client.h"
#include "shell/codec.h"
#include "shell/time.h"
#include "trade/sign/hosts.h"
#include "trade/sign/primitives.h"
#include "trade/sign/request_text.h"
#include "trade/sign/rules.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

Error invalid_length() { return Error{std::string(kInvalidLength)}; }

constexpr std::size_t kHex256 = 64;  // hex digits of a SHA-256 MAC

// The lower-case hex HMAC-SHA256 of `text` under the api-secret, appended
// to `out`.
bool append_secret_hex_mac(std::string& out, const SignInput& in, std::string_view text) {
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return false;
  append_hex(out, *mac);
  return true;
}

// The same as a text of its own (a header value).
std::optional<std::string> hex_mac(const SignInput& in, std::string_view text) {
  std::string sig;
  sig.reserve(kHex256);
  if (!append_secret_hex_mac(sig, in, text)) return std::nullopt;
  return sig;
}

// The items of the query in byte order, joined by "&", appended to the URL
// after "?" (nothing when there are none). Returns the joined text, a view
// into the URL that stays valid while the URL is not changed.
std::string_view append_sorted_query(HttpRequest& r, std::string_view query) {
  std::vector<std::string_view>& items = item_scratch();
  query_items(query, items);
  if (items.empty()) return {};
  items = sorted_items(std::move(items));
  r.url.push_back('?');
  const std::size_t from = r.url.size();
  join_items(items, '&', r.url);
  return std::string_view(r.url).substr(from);
}

// A percent_encode that appends: "+", "/" and "=" of a base64 signature
// become %2B, %2F, %3D.
void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// BingX and Binance COIN-M: the caller's query (kept as written) with the
// timestamp items after it, signed, and the signature appended.
Result<HttpRequest> signed_query_request(const SignInput& in, std::string_view after_ts, const char* key_header) {
  const Decimal ts(in.ts);
  constexpr std::string_view kTimestamp = "timestamp=";
  constexpr std::string_view kSignature = "&signature=";
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, {}, 2,
                                2 + in.query.size() + kTimestamp.size() + ts.view().size() + after_ts.size() +
                                    kSignature.size() + kHex256);
  r.url.push_back('?');
  const std::size_t from = r.url.size();
  if (!in.query.empty()) r.url.append(in.query).append(1, '&');
  r.url.append(kTimestamp).append(ts.view()).append(after_ts);
  const std::string_view signed_query = std::string_view(r.url).substr(from);
  expose_signed_text(in, signed_query);
  // The MAC is computed into the stack before the URL grows past the view.
  std::optional<Digest32> mac = secret_mac<32>(in, signed_query);
  if (!mac) return invalid_length();
  r.url.append(kSignature);
  append_hex(r.url, *mac);
  r.headers.emplace_back(key_header, in.api_key);
  add_json_tail(r, in.body);
  return r;
}

}  // namespace

Result<HttpRequest> sign_xt_futures(const SignInput& in) {
  const Decimal ts(in.ts);
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, {}, 6, 1 + in.query.size());
  const std::string_view sorted = append_sorted_query(r, in.query);

  std::string& text = signing_scratch();
  text.reserve(48 + in.api_key.size() + ts.view().size() + in.path.size() + sorted.size() + in.body.size());
  text.append("validate-appkey=").append(in.api_key).append("&validate-timestamp=").append(ts.view());
  // Futures sign no method, unlike spot.
  text.append(1, '#').append(in.path);
  if (!sorted.empty()) text.append(1, '#').append(sorted);
  if (!in.body.empty()) text.append(1, '#').append(in.body);
  expose_signed_text(in, text);
  std::optional<std::string> sig = hex_mac(in, text);
  if (!sig) return invalid_length();

  r.headers.emplace_back("validate-appkey", in.api_key);
  r.headers.emplace_back("validate-timestamp", ts.view());
  r.headers.emplace_back("validate-signature", std::move(*sig));
  r.headers.emplace_back("validate-algorithms", "HmacSHA256");
  r.headers.emplace_back("validate-recvwindow", "5000");
  if (!in.body.empty()) {
    // XT futures take their parameters as a form, not JSON.
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body.assign(in.body);
  }
  return r;
}

Result<HttpRequest> sign_xt_spot(const SignInput& in) {
  const Decimal ts(in.ts);
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, {}, 6, 1 + in.query.size());
  const std::string_view sorted = append_sorted_query(r, in.query);

  std::string& text = signing_scratch();
  text.reserve(96 + in.api_key.size() + ts.view().size() + in.method.size() + in.path.size() + sorted.size() +
               in.body.size());
  text.append("validate-algorithms=HmacSHA256&validate-appkey=")
      .append(in.api_key)
      .append("&validate-recvwindow=5000&validate-timestamp=")
      .append(ts.view());
  text.append(1, '#').append(in.method).append(1, '#').append(in.path);
  if (!sorted.empty()) text.append(1, '#').append(sorted);
  if (!in.body.empty()) text.append(1, '#').append(in.body);
  expose_signed_text(in, text);
  std::optional<std::string> sig = hex_mac(in, text);
  if (!sig) return invalid_length();

  r.headers.emplace_back("validate-algorithms", "HmacSHA256");
  r.headers.emplace_back("validate-appkey", in.api_key);
  r.headers.emplace_back("validate-recvwindow", "5000");
  r.headers.emplace_back("validate-timestamp", ts.view());
  r.headers.emplace_back("validate-signature", std::move(*sig));
  add_json_tail(r, in.body);
  return r;
}

Result<HttpRequest> sign_gate(const SignInput& in) {
  // Callers leave the API prefix out; Gate signs the whole path.
  constexpr std::string_view kPrefix = "/api/v4";
  const Decimal seconds(in.ts / 1000);
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), {}, {}, 4,
                                kPrefix.size() + in.path.size() + 1 + in.query.size());
  r.url.append(kPrefix).append(in.path);
  if (!in.query.empty()) r.url.append(1, '?').append(in.query);

  std::string& text = signing_scratch();
  text.reserve(in.method.size() + kPrefix.size() + in.path.size() + in.query.size() + 128 + seconds.view().size() + 4);
  text.append(in.method).append(1, '\n').append(kPrefix).append(in.path).append(1, '\n');
  text.append(in.query).append(1, '\n');
  // The hash of the empty text when there is no body: still 128 digits.
  const Digest64 body_hash = sha512(in.body);
  append_hex(text, body_hash);
  text.append(1, '\n').append(seconds.view());
  expose_signed_text(in, text);
  std::optional<Digest64> mac = secret_mac<64>(in, text);
  if (!mac) return invalid_length();
  r.headers.emplace_back("KEY", in.api_key);
  r.headers.emplace_back("SIGN", hex_text(*mac));
  r.headers.emplace_back("Timestamp", seconds.view());
  add_json_tail(r, in.body);
  return r;
}

Result<HttpRequest> sign_mexc_futures(const SignInput& in) {
  const Decimal ts(in.ts);
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, {}, 4, 1 + in.query.size());
  const std::string_view sorted = append_sorted_query(r, in.query);

  // A request with a body signs the body alone, whatever its query.
  const std::string_view params = in.body.empty() ? sorted : in.body;
  std::string& text = signing_scratch();
  text.reserve(in.api_key.size() + ts.view().size() + params.size());
  text.append(in.api_key).append(ts.view()).append(params);
  expose_signed_text(in, text);
  std::optional<std::string> sig = hex_mac(in, text);
  if (!sig) return invalid_length();

  r.headers.emplace_back("ApiKey", in.api_key);
  r.headers.emplace_back("Request-Time", ts.view());
  r.headers.emplace_back("Signature", std::move(*sig));
  add_json_tail(r, in.body);
  return r;
}

Result<HttpRequest> sign_bingx(const SignInput& in) { return signed_query_request(in, {}, "X-BX-APIKEY"); }

Result<HttpRequest> sign_binance_coinm(const SignInput& in) {
  return signed_query_request(in, "&recvWindow=5000", "X-MBX-APIKEY");
}

Result<HttpRequest> sign_htx(const SignInput& in) {
  const std::string_view host = htx_host(in.venue);
  // The UTC time to the second, ":" encoded as the signed text has it.
  char iso_buf[32];
  iso8601_ms_to(in.ts, iso_buf);
  const std::string_view date(iso_buf, 10), hh(iso_buf + 11, 2), mm(iso_buf + 14, 2), ss(iso_buf + 17, 2);

  // HTX's own items live in one buffer, reserved whole before the views into
  // it are taken.
  constexpr std::string_view kKeyId = "AccessKeyId=";
  constexpr std::string_view kMethod = "SignatureMethod=HmacSHA256";
  constexpr std::string_view kVersion = "SignatureVersion=2";
  constexpr std::string_view kTimestamp = "Timestamp=";
  std::string& own = key_scratch();
  own.reserve(kKeyId.size() + in.api_key.size() + kTimestamp.size() + 25);
  own.append(kKeyId).append(in.api_key);
  const std::size_t time_from = own.size();
  own.append(kTimestamp).append(date).append(1, 'T').append(hh).append("%3A").append(mm).append("%3A").append(ss);
  const std::string_view own_text(own);

  std::vector<std::string_view>& items = item_scratch();
  query_items(in.query, items);
  items.push_back(own_text.substr(0, time_from));
  items.push_back(kMethod);
  items.push_back(kVersion);
  items.push_back(own_text.substr(time_from));
  items = sorted_items(std::move(items));

  std::string& text = signing_scratch();
  text.reserve(in.method.size() + host.size() + in.path.size() + 3 + own.size() + kMethod.size() + kVersion.size() +
               in.query.size() + 4);
  text.append(in.method).append(1, '\n').append(host).append(1, '\n').append(in.path).append(1, '\n');
  const std::size_t params_from = text.size();
  join_items(items, '&', text);
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  // The host is signed, so the URL is built from the bare host name; the
  // Signature item follows the sorted ones, outside the order.
  constexpr std::string_view kScheme = "https://";
  constexpr std::string_view kSignature = "&Signature=";
  const std::string_view params = std::string_view(text).substr(params_from);
  HttpRequest r;
  r.method.assign(in.method);
  r.url.reserve(kScheme.size() + host.size() + in.path.size() + 1 + params.size() + kSignature.size() + 64);
  r.url.append(kScheme).append(host).append(in.path).append(1, '?').append(params).append(kSignature);
  std::string& sig = key_scratch();  // HTX's own items are no longer viewed
  base64_encode_to(sig, digest_bytes(*mac));
  append_percent_encoded(r.url, sig);
  r.headers.reserve(1);
  add_json_tail(r, in.body);
  return r;
}

Result<HttpRequest> sign_lbank_spot(const SignInput& in) {
  const Decimal ts(in.ts);
  std::vector<KeyValue>& pairs = pair_scratch();
  query_pairs(in.query, pairs);
  pairs.emplace_back("api_key", in.api_key);
  pairs.emplace_back("signature_method", "HmacSHA256");
  pairs.emplace_back("timestamp", ts.view());
  pairs.emplace_back("echostr", in.hex_id);
  // By key, then by value: "a" sorts before "a-b" although "a-b=1" < "a=1".
  pairs = sorted_pairs(std::move(pairs));

  // Every parameter travels in the form; the caller's method and body do not.
  constexpr std::string_view kSign = "&sign=";
  HttpRequest r = start_request("POST", private_rest_base(in.venue), in.path, {}, 4);
  std::size_t need = kSign.size() + kHex256;
  for (const KeyValue& p : pairs) need += p.first.size() + p.second.size() + 2;
  r.body.reserve(need);
  for (const KeyValue& p : pairs) {
    if (!r.body.empty()) r.body.push_back('&');
    r.body.append(p.first).append(1, '=').append(p.second);
  }
  expose_signed_text(in, r.body);
  // The MAC is taken over the 32 upper-case hex digits of the MD5.
  const Digest16 digest = md5(r.body);
  std::string& digest_hex = key_scratch();
  upper_hex_to(digest_hex, digest_bytes(digest));
  r.body.append(kSign);
  if (!append_secret_hex_mac(r.body, in, digest_hex)) return invalid_length();

  r.headers.emplace_back("timestamp", ts.view());
  r.headers.emplace_back("signature_method", "HmacSHA256");
  r.headers.emplace_back("echostr", in.hex_id);
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return r;
}

Result<HttpRequest> sign_coinw_spot(const SignInput& in) {
  constexpr std::string_view kKey = "api_key=";
  constexpr std::string_view kSecret = "&secret_key=";
  constexpr std::string_view kSign = "&sign=";
  std::string& key_item = key_scratch();
  key_item.reserve(kKey.size() + in.api_key.size());
  key_item.append(kKey).append(in.api_key);
  std::vector<std::string_view>& items = item_scratch();
  query_items_without_command(in.query, items);
  items.push_back(key_item);
  items = sorted_items(std::move(items));

  // CoinW reads its command first, whatever its place in the caller's query.
  const std::string_view command = command_item(in.query);
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, {}, 0,
                                2 + command.size() + in.query.size() + key_item.size() + kSign.size() + 32);
  r.url.append(1, '?').append(command).append(1, '&');
  const std::size_t params_from = r.url.size();
  join_items(items, '&', r.url);
  const std::string_view params = std::string_view(r.url).substr(params_from);

  // The secret enters only the digest, never the URL.
  std::string& text = signing_scratch();
  text.reserve(params.size() + kSecret.size() + in.api_secret.size());
  text.append(params).append(kSecret).append(in.api_secret);
  expose_signed_text(in, text);
  const Digest16 digest = md5(text);
  wipe_scratch(text);
  r.url.append(kSign);
  upper_hex_to(r.url, digest_bytes(digest));
  // No headers and no body, whatever the caller gave.
  return r;
}
