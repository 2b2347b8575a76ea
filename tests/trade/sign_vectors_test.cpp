// The signing rules against vectors made by independent implementations of
// the venues' published algorithms (hmac.json), and the query-string rules'
// edge cases through the text each rule signs.
#include "shell/codec.h"
#include "shell/text.h"
#include "trade/sign/hosts.h"
#include "trade/sign/primitives.h"
#include "trade/sign/sign.h"
#include "trade/sign_cases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using sign_cases::Case;
using sign_cases::text_of;

// Looks for the signature where a rule may have put it: in the URL, in the body or in a header
// value. The URL is searched twice because a base64 signature can hold "+", "/" or "=", which
// stand percent-encoded in a query; body and headers are searched only for the raw text. An empty
// text is found at position 0 of the URL, so the caller has to check for an empty signature
// itself.
bool request_carries(const HttpRequest& r, const std::string& text) {
  if (r.url.find(text) != std::string::npos || r.url.find(percent_encode(text)) != std::string::npos) return true;
  if (r.body.find(text) != std::string::npos) return true;
  for (const auto& [name, value] : r.headers) {
    if (value.find(text) != std::string::npos) return true;
  }
  return false;
}

// Signs one case and compares the whole request with its expectations. A failed ASSERT leaves only
// this helper, so the loop that calls it still goes on to the next case. The input views the texts
// of `c`, which must outlive it.
void expect_vector(const Case& c) {
  std::string exposed;
  SignInput in = c.input();
  in.signed_text = &exposed;
  Result<HttpRequest> r = sign_request(in);
  ASSERT_TRUE(r.ok()) << c.label() << ": " << r.error();

  // The signed text, where the rule shows it (the binary Kraken message as hex).
  if (!exposed.empty()) {
    // Only the first of these three fields that has text is compared, because text_of gives an
    // empty string for an absent one. A case with none of them is still held to the signature and
    // request checks below.
    if (std::string want = text_of(c.expected, "signed_text"); !want.empty()) {
      EXPECT_EQ(exposed, want) << c.label() << ": signed text";
    } else if (std::string bytes = text_of(c.expected, "signed_bytes_hex"); !bytes.empty()) {
      EXPECT_EQ(to_hex(exposed), bytes) << c.label() << ": signed bytes";
    } else if (std::string params = text_of(c.expected, "parameter_text"); !params.empty()) {
      EXPECT_EQ(exposed, params) << c.label() << ": parameter text";
    }
  }
  // A case may name its proof as "token" instead of "signature"; either way the same search
  // applies.
  std::string sig = text_of(c.expected, "signature");
  if (sig.empty()) sig = text_of(c.expected, "token");
  EXPECT_FALSE(sig.empty()) << c.label() << ": the case names no signature";
  EXPECT_TRUE(request_carries(*r, sig)) << c.label() << ": signature " << sig << " is not in the request";
  EXPECT_EQ(r->method, c.want_method()) << c.label() << ": method";
  EXPECT_EQ(r->url, c.want_url()) << c.label() << ": url";
  // Headers compare as a sequence of name and value pairs, so a different order or a repeated
  // header fails as surely as a wrong value.
  EXPECT_EQ(r->headers, c.want_headers()) << c.label() << ": headers";
  EXPECT_EQ(r->body, c.want_body()) << c.label() << ": body";
}

TEST(SignVectors, EveryCaseOfHmacJsonByteForByte) {
  const json::array& file = sign_cases::hmac_file();
  // hmac_file gives an empty array when the file is absent or does not parse. Without this stop
  // the loop below would run zero times and check nothing.
  ASSERT_FALSE(file.empty()) << "tests/trade/hmac.json was not read: is VANTREL_SOURCE set?";
  std::map<std::string, int> families;
  std::set<std::string> in_file;
  for (const json::value& v : file) {
    const json::object& c = v.as_object();
    const std::string label = text_of(c, "family") + "/" + text_of(c, "name");
    SCOPED_TRACE(label);
    // Gathered before the case is dispatched, so a family that request_case turns down is still in
    // the set the final count is held against.
    if (text_of(c, "kind") != "primitive") in_file.insert(text_of(c, "family"));
    if (text_of(c, "kind") == "primitive") {
      // A primitive case has no request: key and message go straight to HMAC-SHA256 and the digest
      // is compared as hex.
      const json::object& in = c.at("input").as_object();
      EXPECT_EQ(to_hex(digest_bytes(hmac_sha256(text_of(in, "key"), text_of(in, "message")))),
                text_of(c.at("expected").as_object(), "hmac_sha256_hex"))
          << label;
      continue;
    }
    std::optional<Case> request = sign_cases::request_case(c);
    if (!request) {
      // Not fatal, so one unknown family or venue id is reported by its label while the remaining
      // cases still run.
      ADD_FAILURE() << label << ": a family or venue this test does not dispatch";
      continue;
    }
    ++families[request->family_name];
    expect_vector(*request);
  }
  // Every family of the file took part, each case of it checked (a family
  // this test does not dispatch fails above).
  EXPECT_EQ(families.size(), in_file.size());
  // The equality above also holds at 0 and 0, which a file of primitive cases alone would give;
  // this line rules that out.
  EXPECT_FALSE(families.empty());
}

// The request a session writes over the one it keeps, with its key state
// made once, is the fresh request of the vectors: every family's case in
// turn over what the case before it left (more headers, a longer URL and
// body, options set), forwards and backwards.
TEST(SignVectors, EveryCaseWrittenOverAKeptRequestWithTheSessionKeyIsTheFreshOne) {
  std::vector<Case> cases;
  for (const json::value& v : sign_cases::hmac_file()) {
    if (text_of(v.as_object(), "kind") == "primitive") continue;
    // Cases that request_case turns down are passed over silently here, since the test above
    // already reports them.
    if (std::optional<Case> c = sign_cases::request_case(v.as_object())) cases.push_back(std::move(*c));
  }
  ASSERT_FALSE(cases.empty()) << "tests/trade/hmac.json was not read: is VANTREL_SOURCE set?";
  // The first case, too, must find something to overwrite: a 300-byte URL, a 500-byte body and
  // nine headers. A writer that appended, or left old headers behind its own, would differ from
  // the fresh request.
  HttpRequest kept;
  kept.url = std::string(300, 'u');
  kept.body = std::string(500, 'b');
  for (int i = 0; i < 9; ++i) kept.headers.emplace_back("X-Left-" + std::to_string(i), std::string(80, 'h'));
  // `kept` is captured by reference, so what one case writes is what the next one starts from. An
  // ASSERT in here ends only the current call.
  const auto check = [&kept](const Case& c) {
    SCOPED_TRACE(c.label());
    // Set again before each case, because a successful write must clear all three; otherwise only
    // the first case would test the clearing.
    kept.timeout = std::chrono::milliseconds(5);
    kept.max_body_bytes = 7;
    kept.stall_timeout = std::chrono::milliseconds(9);
    const KeyedMac session_mac = family_mac(c.family, c.input().api_secret);
    SignInput in = c.input();
    // Signed before `in.mac` is set, so this request takes its key from the secret while the
    // second uses the prepared state. Setting the pointer earlier would send both down the same
    // route and the comparison would lose its point.
    Result<HttpRequest> fresh = sign_request(in);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    in.mac = &session_mac;
    ASSERT_TRUE(sign_request_into(in, kept).ok());
    EXPECT_EQ(kept.method, fresh->method);
    EXPECT_EQ(kept.url, fresh->url);
    EXPECT_EQ(kept.headers, fresh->headers);
    EXPECT_EQ(kept.body, fresh->body);
    EXPECT_FALSE(kept.timeout || kept.max_body_bytes || kept.stall_timeout);
  };
  for (const Case& c : cases) check(c);
  // Going back reverses each neighbouring pair: where the first pass wrote a short request over a
  // long one, this pass writes the long one over the short.
  for (auto c = cases.rbegin(); c != cases.rend(); ++c) check(*c);
}

// The frame reads a path and a query sixteen bytes at a time, a short one
// as its first and last eight or four bytes and the shortest through a
// table: every byte at every place of texts around those sizes is refused
// exactly when it should be, both ways in.
TEST(SignVectors, TargetBytesAreCheckedAtEveryPlace) {
  SignInput in;
  in.venue = in.family = Venue::bingx_swap;
  in.api_key = "K";
  in.api_secret = "S";
  in.method = "GET";
  in.ts = 1700000000123;
  HttpRequest kept;
  // The sizes sit on and beside the edges of the block reads. At 5 bytes, for example, the first
  // four and last four overlap and only the second read sees the final byte; 33 is two blocks of
  // sixteen and one byte over.
  for (std::size_t size : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 40}) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      // Compared as the int `b`, since `char` may be signed and bytes from 128 up would then be
      // negative. What passes is 0x21 to 0x7E without "#", which would begin a URL fragment.
      const bool visible = b > ' ' && b < 0x7F && c != '#';
      for (std::size_t at = 0; at < size; ++at) {
        std::string path(size, 'p');
        path[0] = '/';
        std::string query(size, 'q');
        query[at] = c;
        // Place 0 of a path must stay "/", so it is never replaced, and size 1 tests the query
        // alone.
        if (at > 0) path[at] = c;
        SCOPED_TRACE(std::to_string(size) + " bytes, byte " + std::to_string(b) + " at " + std::to_string(at));
        in.path = at > 0 ? std::string_view(path) : "/p";
        in.query = "a=1";
        if (at > 0) {
          // "?" is refused in a path but accepted in a query. The filler is "p", so a single
          // replaced byte cannot make "..", and a lone "." is expected to pass at each place.
          const bool path_ok = visible && c != '?' && path.find("..") == std::string::npos;
          EXPECT_EQ(sign_request(in).ok(), path_ok);
          EXPECT_EQ(sign_request_into(in, kept).ok(), path_ok);
        }
        // The path goes back to a plain good one, so that only the query byte can decide the
        // result.
        in.path = "/p";
        in.query = query;
        EXPECT_EQ(sign_request(in).ok(), visible);
        EXPECT_EQ(sign_request_into(in, kept).ok(), visible);
      }
    }
  }
}

TEST(SignVectors, BinancePublishedHmacExample) {
  // Binance's API documentation: COIN-M signs its own timestamp order, so
  // this reaches the primitive only.
  const std::string secret = "NhqMdurVZNhDcYAxH3XZu3Mcz5G0HFvS2l1XCnSvHtJF41MWplbaD0D1H7pFTf7v";
  // Here recvWindow stands before timestamp, whereas the COIN-M rule appends
  // "timestamp=...&recvWindow=5000", as its row in the edge cases shows.
  const std::string message =
      "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&timestamp=1499827319559";
  EXPECT_EQ(to_hex(digest_bytes(hmac_sha256(secret, message))),
            "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
}

// One request of a query-string or prehash rule, the text it signs and the
// start of its URL after the base (the signature, where the URL carries
// one, comes after it).
struct EdgeCase {
  const char* name;
  // The family selects the signing rule and the venue the base URL. They can differ: one Gate row
  // signs by gate_usdt and is addressed to gate_spot.
  Venue family;
  Venue venue;
  const char* method;
  const char* path;
  const char* query;
  const char* body;
  std::int64_t ts;
  const char* signed_text;
  const char* url_after_base;  // the whole rest of the URL unless `url_prefix`
  bool url_prefix = false;
  // An empty string means the body must be sent empty; other text is only the expected start, as
  // in the LBank row, where the signature follows "&sign=".
  const char* body_sent = nullptr;  // nullptr: the caller's body
};

// 2023-11-14T22:13:20.123Z. The odd 123 ms show whether a rule signs milliseconds or whole
// seconds.
constexpr std::int64_t kTs = 1700000000123;
constexpr const char* kEmptySha512 =
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";

TEST(SignVectors, QueryItemsOrderAndEmptyParts) {
  // EdgeCase holds bare pointers, so these two strings need names that live as long as the table.
  // The first row's time ends in 999 ms yet signs 1700000000: the seconds are cut, not rounded.
  const std::string gate_empty = std::string("GET\n/api/v4/p\n\n") + kEmptySha512 + "\n1700000000";
  const std::string gate_kept = std::string("DELETE\n/api/v4/p\na=1&&b=2\n") + kEmptySha512 + "\n1700000000";
  // Some rows are easy to misread. Phemex signs "a=1" directly followed by 1700000060, the seconds
  // plus 60, hence "a=11700000060". LBank orders equal keys by value (a=1, a=2), while ApexOmni
  // keeps them as given (a=9, a=1). CoinW signs secret_key but leaves it out of the URL, and sends
  // the command without signing it.
  const EdgeCase cases[] = {
      {"XT futures: empty items left out, query sorted", Venue::xt_usdt, Venue::xt_usdt, "GET", "/p", "b=2&&a=1&", "",
       kTs, "validate-appkey=K&validate-timestamp=1700000000123#/p#a=1&b=2", "/p?a=1&b=2"},
      {"XT futures: no query, no body: no segments after the path", Venue::xt_usdt, Venue::xt_usdt, "GET", "/p", "",
       "", kTs, "validate-appkey=K&validate-timestamp=1700000000123#/p", "/p"},
      {"XT spot: method first, upper case sorts before lower", Venue::xt_spot, Venue::xt_spot, "GET", "/p",
       "symbol=X&limit=5&B=1", "", kTs,
       "validate-algorithms=HmacSHA256&validate-appkey=K&validate-recvwindow=5000&validate-timestamp=1700000000123"
       "#GET#/p#B=1&limit=5&symbol=X",
       "/p?B=1&limit=5&symbol=X"},
      {"MEXC: a body is signed alone, the URL keeps the sorted query", Venue::mexc_usdt, Venue::mexc_usdt, "POST",
       "/p", "symbol=X&limit=5", R"({"a":1})", kTs, R"(K1700000000123{"a":1})", "/p?limit=5&symbol=X"},
      {"MEXC: no query, no body", Venue::mexc_usdt, Venue::mexc_usdt, "GET", "/p", "", "", kTs, "K1700000000123",
       "/p"},
      {"Gate: empty query line, SHA-512 of the empty body, whole seconds", Venue::gate_usdt, Venue::gate_spot, "GET",
       "/p", "", "", 1700000000999, gate_empty.c_str(), "/api/v4/p"},
      {"Gate: the query signed and sent as written", Venue::gate_usdt, Venue::gate_usdt, "DELETE", "/p", "a=1&&b=2",
       "", 1700000000000, gate_kept.c_str(), "/api/v4/p?a=1&&b=2"},
      {"BingX: the caller's order and empty items kept", Venue::bingx_swap, Venue::bingx_spot, "GET", "/p",
       "symbol=X&&limit=5", "", kTs, "symbol=X&&limit=5&timestamp=1700000000123",
       "/p?symbol=X&&limit=5&timestamp=1700000000123&signature=", true},
      {"COIN-M: empty query, timestamp then recvWindow", Venue::binance_coinm, Venue::binance_coinm, "GET", "/p", "",
       "", kTs, "timestamp=1700000000123&recvWindow=5000", "/p?timestamp=1700000000123&recvWindow=5000&signature=",
       true},
      {"HTX: seconds with \":\" encoded, empty items left out, sorted with its own items", Venue::htx_linear,
       Venue::htx_spot, "GET", "/p", "&b=2&&a=1&", "", 1704164645678,
       "GET\napi.huobi.pro\n/p\nAccessKeyId=K&SignatureMethod=HmacSHA256&SignatureVersion=2"
       "&Timestamp=2024-01-02T03%3A04%3A05&a=1&b=2",
       nullptr, true},
      {"LBank: GET sent as POST, an item without \"=\" dropped, equal keys by value", Venue::lbank_spot,
       Venue::lbank_spot, "GET", "/p", "flag&a=2&a=1", "ignored", kTs,
       "a=1&a=2&api_key=K&echostr=E&signature_method=HmacSHA256&timestamp=1700000000123", "/p", false,
       "a=1&a=2&api_key=K&echostr=E&signature_method=HmacSHA256&timestamp=1700000000123&sign="},
      {"CoinW spot: the command first, later commands dropped, no body", Venue::coinw_spot, Venue::coinw_spot, "POST",
       "/p", "x=1&command=a&b=2&command=b", "ignored", kTs, "api_key=K&b=2&x=1&secret_key=S",
       "/p?command=a&api_key=K&b=2&x=1&sign=", true, ""},
      {"CoinW spot: no command leaves an empty item before \"&\"", Venue::coinw_spot, Venue::coinw_spot, "GET", "/p",
       "", "", kTs, "api_key=K&secret_key=S", "/p?&api_key=K&sign=", true},
      {"OKX: no query, no \"?\" in the prehash", Venue::okx_swap, Venue::okx_spot, "GET", "/p", "", "", kTs,
       "2023-11-14T22:13:20.123ZGET/p", "/p"},
      {"Phemex: the query signed without \"?\", a secret that is no base64 is fine", Venue::phemex_usdt,
       Venue::phemex_spot, "GET", "/p", "a=1", "", kTs, "/pa=11700000060", "/p?a=1"},
      {"edgeX: a POST without a body signs nothing after the path", Venue::edgex_perp, Venue::edgex_perp, "POST",
       "/p", "", "", kTs, "1700000000123POST/p", "/p"},
      {"ApexOmni: form items by key, equal keys in their order, sent as given", Venue::apex_usdt, Venue::apex_usdt,
       "POST", "/p", "", "b=2&a=9&ab=1&a=1", kTs, "1700000000123POST/pa=9&a=1&ab=1&b=2", "/p"},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SignInput in;
    in.family = c.family;
    in.venue = c.venue;
    in.api_key = "K";
    in.api_secret = "S";
    in.api_pass = "P|seeds";
    in.method = c.method;
    in.path = c.path;
    in.query = c.query;
    in.body = c.body;
    in.ts = c.ts;
    // Shows up as "echostr=E" in the LBank row.
    in.hex_id = "E";
    std::string exposed;
    in.signed_text = &exposed;
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(exposed, c.signed_text);
    if (c.url_after_base) {
      const std::string want = std::string(private_rest_base(c.venue)) + c.url_after_base;
      // Such a URL goes on with values the table does not spell out, such as the signature, so
      // only its start is compared.
      if (c.url_prefix) {
        EXPECT_TRUE(r->url.starts_with(want)) << r->url;
      } else {
        EXPECT_EQ(r->url, want);
      }
    }
    if (!c.body_sent) {
      EXPECT_EQ(r->body, c.body);
    } else if (!*c.body_sent) {
      EXPECT_EQ(r->body, "");
    } else {
      EXPECT_TRUE(std::string_view(r->body).starts_with(c.body_sent)) << r->body;
    }
  }
}

// The host is part of the text HTX signs, so the URL must go to that same host or the signature
// would not match the request. Both venues share one rule, and the host has to follow the venue.
TEST(SignVectors, HtxAddressesTheHostItSigns) {
  for (Venue venue : {Venue::htx_spot, Venue::htx_linear}) {
    SCOPED_TRACE(std::string(venue_id(venue)));
    SignInput in;
    in.family = Venue::htx_linear;
    in.venue = venue;
    in.method = "GET";
    in.path = "/p";
    in.ts = kTs;
    std::string exposed;
    in.signed_text = &exposed;
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string host(htx_host(venue));
    EXPECT_TRUE(exposed.starts_with("GET\n" + host + "\n/p\n")) << exposed;
    // AccessKeyId comes first because the items are sorted. A 32-byte digest in base64 is 44
    // characters with one "=" of padding, which is why the URL is expected to end in "%3D".
    EXPECT_TRUE(r->url.starts_with("https://" + host + "/p?AccessKeyId=")) << r->url;
    // The base64 signature's "=" travels encoded, and comes last.
    EXPECT_TRUE(r->url.ends_with("%3D")) << r->url;
  }
}

// The refusal comes back as an error result, with no request to send. ApexOmni, by contrast,
// accepts form items as a body, as its edge case shows.
TEST(SignVectors, EdgexRefusesABodyThatIsNotJson) {
  SignInput in;
  in.family = in.venue = Venue::edgex_perp;
  in.method = "POST";
  in.path = "/api/v1/private/order/createOrder";
  in.body = "side=BUY";
  in.ts = kTs;
  Result<HttpRequest> r = sign_request(in);
  ASSERT_FALSE(r.ok());
  // The whole message is compared, including the body quoted through error_text, so a change of
  // wording in the rule has to be made here as well.
  EXPECT_EQ(r.error(), "edgeX: тело запроса не JSON, запрос не отправлен: " + error_text(in.body));
}

}  // namespace
