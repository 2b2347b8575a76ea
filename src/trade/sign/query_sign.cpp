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

// The items of the query in byte order, joined by "&", after "?" in the
// URL (nothing when there are none): the request started with its tail
// sized to them. Returns the joined text, a view into the URL that stays
// valid while the URL is not changed.
class SortedQuery {
 public:
  explicit SortedQuery(std::string_view query) {
    // A request's few items on the stack; a longer query in the thread's list.
    if (const std::size_t n = sorted_query_items(query, local_, kLocal); n <= kLocal) {
      items_ = local_;
      count_ = n;
    } else {
      std::vector<std::string_view>& list = item_scratch();
      query_items(query, list);
      list = sorted_items(std::move(list));
      items_ = list.data();
      count_ = list.size();
    }
    if (count_ == 0) return;
    size_ = count_;  // "?" and the "&" between items
    for (std::size_t i = 0; i < count_; ++i) size_ += items_[i].size();
  }
  SortedQuery(const SortedQuery&) = delete;
  SortedQuery& operator=(const SortedQuery&) = delete;
  RequestWriter::UrlTail tail() const { return RequestWriter::UrlTail(size_); }
  std::string_view write(RequestWriter& r) const {
    if (size_ == 0) return {};
    char* const from = r.url_tail();
    char* at = from;
    for (std::size_t i = 0; i < count_; ++i) {
      *at++ = i == 0 ? '?' : '&';
      at = copy_piece(at, items_[i]);
    }
    return {from + 1, size_ - 1};
  }

 private:
  static constexpr std::size_t kLocal = 16;
  // Not cleared first: sorted_query_items writes the items it counts.
  union {
    std::string_view local_[kLocal];
  };
  const std::string_view* items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t size_ = 0;
};

// A percent_encode that appends: "+", "/" and "=" of a base64 signature
// become %2B, %2F, %3D. Written on the stack and appended whole.
void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[3 * 64];
  while (!text.empty()) {
    const std::size_t take = text.size() < 64 ? text.size() : 64;
    char* at = buf;
    for (std::size_t i = 0; i < take; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
      if (keep) {
        *at++ = static_cast<char>(c);
      } else {
        *at++ = '%';
        *at++ = kHex[c >> 4];
        *at++ = kHex[c & 15];
      }
    }
    out.append(buf, static_cast<std::size_t>(at - buf));
    text.remove_prefix(take);
  }
}

// BingX and Binance COIN-M: the caller's query (kept as written) with the
// timestamp items after it, signed, and the signature appended.
Result<> signed_query_into(const SignInput& in, HttpRequest& out, std::string_view after_ts,
                           std::string_view key_header) {
  const Decimal ts(in.ts);
  constexpr std::string_view kTimestamp = "timestamp=";
  constexpr std::string_view kSignature = "&signature=";
  // The whole tail sized at once, over the last request's: "?", the signed
  // query, then the signature written after its MAC.
  const std::string_view amp = in.query.empty() ? "" : "&";
  const std::size_t signed_size = in.query.size() + amp.size() + kTimestamp.size() + ts.view().size() + after_ts.size();
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path,
                  RequestWriter::UrlTail{1 + signed_size + kSignature.size() + kHex256});
  char* const tail = r.url_tail();
  *tail = '?';
  char* const sig_at = write_pieces(tail + 1, {in.query, amp, kTimestamp, ts.view(), after_ts});
  const std::string_view signed_query(tail + 1, signed_size);
  expose_signed_text(in, signed_query);
  char* const hex_at = copy_piece(sig_at, kSignature);
  // The rest of the request before the MAC: by the time the hash reads the
  // query, the stores that wrote it have landed.
  r.header(key_header, in.api_key);
  r.json_tail(in.body);
  std::optional<Digest32> mac = secret_mac<32>(in, signed_query);
  if (!mac) return invalid_length();
  write_hex(hex_at, mac->data(), mac->size());
  return {};
}

}  // namespace

Result<> sign_xt_futures_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  const SortedQuery query(in.query);
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, query.tail());
  const std::string_view sorted = query.write(r);

  // Futures sign no method, unlike spot.
  const std::string_view text =
      signing_text({"validate-appkey=", in.api_key, "&validate-timestamp=", ts.view(), "#", in.path,
                    sorted.empty() ? "" : "#", sorted, in.body.empty() ? "" : "#", in.body});
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  r.header("validate-appkey", in.api_key);
  r.header("validate-timestamp", ts.view());
  r.hex_header("validate-signature", *mac);
  r.header("validate-algorithms", "HmacSHA256");
  r.header("validate-recvwindow", "5000");
  if (!in.body.empty()) {
    // XT futures take their parameters as a form, not JSON.
    r.header("Content-Type", "application/x-www-form-urlencoded");
    r.body(in.body);
  }
  return {};
}
Result<HttpRequest> sign_xt_futures(const SignInput& in) { return fresh_request(in, sign_xt_futures_into, 6); }

Result<> sign_xt_spot_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  const SortedQuery query(in.query);
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, query.tail());
  const std::string_view sorted = query.write(r);

  const std::string_view text =
      signing_text({"validate-algorithms=HmacSHA256&validate-appkey=", in.api_key,
                    "&validate-recvwindow=5000&validate-timestamp=", ts.view(), "#", in.method, "#", in.path,
                    sorted.empty() ? "" : "#", sorted, in.body.empty() ? "" : "#", in.body});
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  r.header("validate-algorithms", "HmacSHA256");
  r.header("validate-appkey", in.api_key);
  r.header("validate-recvwindow", "5000");
  r.header("validate-timestamp", ts.view());
  r.hex_header("validate-signature", *mac);
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_xt_spot(const SignInput& in) { return fresh_request(in, sign_xt_spot_into, 6); }

Result<> sign_gate_into(const SignInput& in, HttpRequest& out) {
  // Callers leave the API prefix out; Gate signs the whole path.
  constexpr std::string_view kPrefix = "/api/v4";
  const Decimal seconds(in.ts / 1000);
  RequestWriter r(out, in.method, private_rest_base(in.venue), kPrefix, {});
  append_pieces(out.url, {in.path, in.query.empty() ? "" : "?", in.query});

  // The hash of the empty text when there is no body: still 128 digits.
  const Digest64 body_hash = sha512(in.body);
  char body_hex[2 * sizeof(Digest64)];
  write_hex(body_hex, body_hash.data(), body_hash.size());
  std::string& text = signing_scratch();
  append_pieces(text, {in.method, "\n", kPrefix, in.path, "\n", in.query, "\n",
                       std::string_view(body_hex, sizeof body_hex), "\n", seconds.view()});
  expose_signed_text(in, text);
  std::optional<Digest64> mac = secret_mac<64>(in, text);
  if (!mac) return invalid_length();
  r.header("KEY", in.api_key);
  r.hex_header("SIGN", *mac);
  r.header("Timestamp", seconds.view());
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_gate(const SignInput& in) { return fresh_request(in, sign_gate_into, 4); }

Result<> sign_mexc_futures_into(const SignInput& in, HttpRequest& out) {
  const Decimal ts(in.ts);
  const SortedQuery query(in.query);
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, query.tail());
  const std::string_view sorted = query.write(r);

  // A request with a body signs the body alone, whatever its query.
  const std::string_view params = in.body.empty() ? sorted : in.body;
  const std::string_view text = signing_text({in.api_key, ts.view(), params});
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  r.header("ApiKey", in.api_key);
  r.header("Request-Time", ts.view());
  r.hex_header("Signature", *mac);
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_mexc_futures(const SignInput& in) { return fresh_request(in, sign_mexc_futures_into, 4); }

Result<> sign_bingx_into(const SignInput& in, HttpRequest& out) {
  return signed_query_into(in, out, {}, "X-BX-APIKEY");
}
Result<HttpRequest> sign_bingx(const SignInput& in) { return fresh_request(in, sign_bingx_into, 2); }

Result<> sign_binance_coinm_into(const SignInput& in, HttpRequest& out) {
  return signed_query_into(in, out, "&recvWindow=5000", "X-MBX-APIKEY");
}
Result<HttpRequest> sign_binance_coinm(const SignInput& in) { return fresh_request(in, sign_binance_coinm_into, 2); }

Result<> sign_htx_into(const SignInput& in, HttpRequest& out) {
  const std::string_view host = htx_host(in.venue);
  // The UTC time to the second, ":" encoded as the signed text has it.
  char iso_buf[32];
  iso8601_ms_cached(in.ts, iso_buf);
  const std::string_view date(iso_buf, 10), hh(iso_buf + 11, 2), mm(iso_buf + 14, 2), ss(iso_buf + 17, 2);

  // HTX's own items live in one buffer, written whole before the views into
  // it are taken.
  constexpr std::string_view kKeyId = "AccessKeyId=";
  constexpr std::string_view kMethod = "SignatureMethod=HmacSHA256";
  constexpr std::string_view kVersion = "SignatureVersion=2";
  constexpr std::string_view kTimestamp = "Timestamp=";
  std::string& own = key_scratch();
  append_pieces(own, {kKeyId, in.api_key, kTimestamp, date, "T", hh, "%3A", mm, "%3A", ss});
  const std::string_view own_text(own);
  const std::size_t time_from = kKeyId.size() + in.api_key.size();

  std::vector<std::string_view>& items = item_scratch();
  query_items(in.query, items);
  items.push_back(own_text.substr(0, time_from));
  items.push_back(kMethod);
  items.push_back(kVersion);
  items.push_back(own_text.substr(time_from));
  items = sorted_items(std::move(items));

  // The host is signed, so the URL is built from the bare host name; the
  // Signature item follows the sorted ones, outside the order. The signed
  // text is the method, host and path, then the items as the URL has them.
  constexpr std::string_view kSignature = "&Signature=";
  RequestWriter r(out, in.method, "https://", host, {});
  std::string& url = out.url;
  url.append(in.path).append(1, '?');
  const std::size_t params_from = url.size();
  join_items(items, '&', url);
  const std::string_view params = std::string_view(url).substr(params_from);
  std::string& text = signing_scratch();
  append_pieces(text, {in.method, "\n", host, "\n", in.path, "\n", params});
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return invalid_length();

  url.append(kSignature);
  std::string& sig = key_scratch();  // HTX's own items are no longer viewed
  append_base64(sig, digest_bytes(*mac));
  append_percent_encoded(url, sig);
  r.json_tail(in.body);
  return {};
}
Result<HttpRequest> sign_htx(const SignInput& in) { return fresh_request(in, sign_htx_into, 1); }

Result<> sign_lbank_spot_into(const SignInput& in, HttpRequest& out) {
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
  RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
  std::string& body = r.body_text();
  std::size_t need = kSign.size() + kHex256;
  for (const KeyValue& p : pairs) need += p.first.size() + p.second.size() + 2;
  body.reserve(need);
  for (const KeyValue& p : pairs) append_pieces(body, {body.empty() ? "" : "&", p.first, "=", p.second});
  expose_signed_text(in, body);
  // The MAC is taken over the 32 upper-case hex digits of the MD5.
  const Digest16 digest = md5(body);
  std::string& digest_hex = key_scratch();
  upper_hex_to(digest_hex, digest_bytes(digest));
  body.append(kSign);
  if (!append_secret_hex_mac(body, in, digest_hex)) return invalid_length();

  r.header("timestamp", ts.view());
  r.header("signature_method", "HmacSHA256");
  r.header("echostr", in.hex_id);
  r.header("Content-Type", "application/x-www-form-urlencoded");
  return {};
}
Result<HttpRequest> sign_lbank_spot(const SignInput& in) { return fresh_request(in, sign_lbank_spot_into, 4); }

Result<> sign_coinw_spot_into(const SignInput& in, HttpRequest& out) {
  constexpr std::string_view kKey = "api_key=";
  constexpr std::string_view kSecret = "&secret_key=";
  constexpr std::string_view kSign = "&sign=";
  std::string& key_item = key_scratch();
  append_pieces(key_item, {kKey, in.api_key});
  std::vector<std::string_view>& items = item_scratch();
  query_items_without_command(in.query, items);
  items.push_back(key_item);
  items = sorted_items(std::move(items));

  // CoinW reads its command first, whatever its place in the caller's query.
  const std::string_view command = command_item(in.query);
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, {});
  std::string& url = out.url;
  append_pieces(url, {"?", command, "&"});
  const std::size_t params_from = url.size();
  join_items(items, '&', url);
  const std::string_view params = std::string_view(url).substr(params_from);

  // The secret enters only the digest, never the URL.
  std::string& text = signing_scratch();
  append_pieces(text, {params, kSecret, in.api_secret});
  expose_signed_text(in, text);
  const Digest16 digest = md5(text);
  wipe_scratch(text);
  url.append(kSign);
  upper_hex_to(url, digest_bytes(digest));
  // No headers and no body, whatever the caller gave.
  return {};
}
Result<HttpRequest> sign_coinw_spot(const SignInput& in) { return fresh_request(in, sign_coinw_spot_into, 0); }
