// The signing rules' common face: what a rule signs (SignInput), the MAC
// keyed once per session, what the request frame must draw first, and the
// dispatch by family. The frame that sends (send_venue_request) is
// trade/session/request.h.
//
// Every rule is a pure function of SignInput: the request, the one timestamp
// of the call, the nonce or id the frame drew for it, the credentials and the
// venue. Tests and benchmarks call the rules without sending.
#pragma once

#include "net/http_client.h"
#include "shell/keyed_mac.h"
#include "shell/result.h"
#include "venues/venue.h"

#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SignInput {
  Venue venue{};   // the session's venue id: some rules pick a base by it
  Venue family{};  // chooses the rule
  std::string_view api_key;
  std::string_view api_secret;
  std::string_view api_pass;
  std::string_view method;  // "GET", "POST", "PUT" or "DELETE"
  std::string_view path;    // begins with "/" (Crypto.com: the method name)
  std::string_view query;   // k=v items joined by "&", without "?"
  std::string_view body;
  std::int64_t ts = 0;           // local ms + the session's offset, taken once
  std::int64_t nonce_ms = 0;     // next_request_ms: Kraken spot, Kraken Futures, Bitfinex, WhiteBIT
  std::string_view hex_id;       // unique_hex_id: BloFin, Bitunix, LBank spot, Upbit, Bithumb
  std::uint64_t seq_id = 0;      // the id counter after its increment: Crypto.com, OrangeX
  std::string_view token;        // GRVT cookie, OrangeX access token, Lighter read token
  std::string_view account_id;   // GRVT account id
  // The session's MAC, keyed once by family_mac; null (tests, the vectors):
  // the rule keys its MAC for this call. Same bytes either way.
  const KeyedMac* mac = nullptr;
  // Tests: when set, the rule copies the exact text it signed here.
  std::string* signed_text = nullptr;
};

// The MAC key state of the family's rule, keyed by what that rule keys its
// MAC with (the api-secret's text, or Kraken's decoded secret), built once
// per session (ApexOmni and edgeX: the base64 text of the secret). Not
// ready for a family that signs without an HMAC, and for a Kraken secret
// that is not base64 (the rule then says why).
KeyedMac family_mac(Venue family, std::string_view api_secret);

// What the frame must draw or fetch before it calls the rule.
struct SignNeeds {
  bool nonce_ms = false;
  bool hex_id = false;
  bool seq_id = false;
  bool grvt_login = false;
  bool orangex_token = false;
  bool lighter_token = false;
};
SignNeeds sign_needs(Venue family, std::string_view method, std::string_view path);

// The rule of `in.family`, or the failure text: a family without a rule
// names the venue id; a MAC failure gives "Invalid Length"; a body that a
// JSON rule must read and cannot gives the parser's text.
Result<HttpRequest> sign_request(const SignInput& in);

// sign_request's request written over `out`, whose texts keep their
// capacity: every MAC and digest family writes it in place and a warm call
// allocates nothing; the token families (GRVT, OrangeX, Lighter) are built
// afresh and moved in. On an error `out` holds nothing to send.
Result<> sign_request_into(const SignInput& in, HttpRequest& out);

// Phemex's MAC of a signed text, REST request and stream login alike: keyed
// by the api-secret's text as issued (Phemex does not decode it). None when
// the library refuses the key.
std::optional<std::array<unsigned char, 32>> phemex_mac(std::string_view api_secret, std::string_view text);

// Values that callers put into a path, query or form body: true when the
// value is not empty, every byte is one of A-Z a-z 0-9 . _ : - (symbols,
// order ids, coins) and it holds no "..". Such a value can neither add a
// signed parameter ("&", "=") nor retarget the path ("/", "?", "#", "..").
bool is_safe_request_value(std::string_view value);

// The request's target as the rules take it: no byte outside visible ASCII
// and no "#" in the path or the query, no "?" and no ".." in the path. Else
// "{venue}: запрос не отправлен: ..." naming what is wrong.
Result<> check_request_target(std::string_view venue, std::string_view path, std::string_view query);

// The method in upper case when it is one the rules sign; none otherwise.
std::optional<std::string_view> standard_method(std::string_view method);

// sign_request without its check of the target, for a caller that checked
// it already (the request frame).
Result<HttpRequest> sign_request_unchecked(const SignInput& in);
