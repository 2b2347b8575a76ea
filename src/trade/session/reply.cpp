#include "trade/session/reply.h"

#include "platform/env.h"
#include "shell/credential_mask.h"
#include "shell/http_reason.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/session.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

constexpr std::size_t kDumpChars = 400;
constexpr std::size_t kKrakenBodyChars = 200;
// A body that is not the venue's answer is quoted this far, as the direct
// clients quote a refused status.
constexpr std::size_t kQuotedBodyChars = 300;

// ---------------------------------------------------------------------------
// The dump's mask

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


// The name a key literal spells, escapes read ("access\u005ftoken" is
// "access_token"); a non-ASCII escape reads as '?', which no secret name
// holds. Names longer than any secret name give "".
std::string key_name(std::string_view lit) {
  constexpr std::size_t kLongest = 64;
  std::string out;
  std::size_t i = 1;  // past the opening quote
  const std::size_t end = lit.size() >= 2 && lit.back() == '"' ? lit.size() - 1 : lit.size();
  while (i < end && out.size() <= kLongest) {
    char c = lit[i++];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= end) break;
    char e = lit[i++];
    if (e != 'u') {
      out.push_back(e == 'n' || e == 't' || e == 'r' || e == 'b' || e == 'f' ? ' ' : e);
      continue;
    }
    unsigned code = 0;
    std::size_t k = 0;
    for (; k < 4 && i < end; ++k, ++i) {
      char h = lit[i];
      unsigned d = h >= '0' && h <= '9'   ? unsigned(h - '0')
                   : h >= 'a' && h <= 'f' ? unsigned(h - 'a' + 10)
                   : h >= 'A' && h <= 'F' ? unsigned(h - 'A' + 10)
                                          : 16u;
      if (d == 16) break;
      code = code * 16 + d;
    }
    out.push_back(k == 4 && code < 0x80 ? static_cast<char>(code) : '?');
  }
  return out.size() > kLongest ? std::string() : out;
}

// Index just past the JSON value that starts at s[at]: a string, a whole
// bracketed value (strings inside skipped), or a bare word up to the next
// separator. The end of the text when it is cut short.
std::size_t value_end(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  if (s[at] == '"') return json_string_end(s, at);
  if (s[at] == '{' || s[at] == '[') return json_bracket_end(s, at);
  std::size_t i = at;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_ws(s[i])) ++i;
  return i;
}

// The masking walk, reading the text as JSON tokens so it also works on a
// body that is cut or broken. Stops once `out` holds `max_bytes`: the dump
// needs only its first characters, and what is written is final.
std::string mask_members(std::string_view s, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(s.size(), max_bytes) + 8);
  std::size_t i = 0;
  while (i < s.size() && out.size() < max_bytes) {
    const std::size_t quote = std::min(s.find('"', i), s.size());
    if (quote > i) {
      // Plain text up to the next literal; a few bytes past the bound keep
      // the last character whole.
      const std::size_t n = std::min(quote - i, max_bytes - out.size() + 4);
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    const std::size_t lit_end = json_string_end(s, i);
    const std::string_view lit = s.substr(i, lit_end - i);
    if (lit.size() > max_bytes - out.size() + 4) {
      out.append(lit.substr(0, max_bytes - out.size() + 4));  // a long text is no member name
      break;
    }
    out.append(lit);
    i = lit_end;
    std::size_t j = lit_end;
    while (j < s.size() && is_ws(s[j])) ++j;
    if (j >= s.size() || s[j] != ':' || !is_secret_name(key_name(lit))) continue;
    ++j;
    while (j < s.size() && is_ws(s[j])) ++j;
    out.append(s.substr(i, j - i));  // the colon and its blanks as sent
    out.append("\"***\"");
    i = value_end(s, j);
  }
  return out;
}

// The member names are the credential mask's (is_secret_name); the
// session's own credentials are masked wherever they stand, before the cut.
void dump_reply(std::string_view venue_id, int status, std::string_view text,
                std::initializer_list<std::string_view> credentials) {
  // A whole line per write: replies read on several threads do not interleave.
  const std::string shown = mask_members(mask_credentials(std::string(text), credentials), kDumpChars * 4);
  std::string line =
      fmt::format("[{}] HTTP {}: {}\n", venue_id, http_status_text(status), truncate_chars(shown, kDumpChars));
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Reading members the way the rules name them: v.k is null when v is no
// object or lacks k; a member that is null reads like a missing one.

const json::value& null_value() {
  static const json::value kNull;
  return kNull;
}

const json::value& at(const json::value& v, std::string_view key) {
  const json::value* m = json_member(v, key);
  return m ? *m : null_value();
}

const json::value& at(const json::value& v, std::size_t index) {
  const json::array* a = v.if_array();
  return a && index < a->size() ? (*a)[index] : null_value();
}

bool has(const json::value& v, std::string_view key) { return json_member(v, key) != nullptr; }

bool is_text(const json::value& v, std::string_view text) {
  const json::string* s = v.if_string();
  return s && std::string_view(*s) == text;
}

// A text other than `text`: a missing or non-text member is not one.
bool is_other_text(const json::value& v, std::string_view text) { return v.is_string() && !is_text(v, text); }

bool numerically_zero(const json::value& v) { return json_f64(v) == 0.0; }

// A JSON number written without fraction or exponent that fits int64.
std::optional<std::int64_t> integer(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  return std::nullopt;
}

// The member taken out of v, which the reader owns.
json::value take(json::value& v, std::string_view key) {
  json::object* o = v.if_object();
  if (!o) return nullptr;
  json::value* m = o->if_contains(key);
  return m ? std::move(*m) : json::value();
}

struct Reply {
  int status;
  std::string_view text;  // the body after utf8_lossy
  json::value v;          // null when the body is not JSON
  bool ok_2xx() const { return status >= 200 && status <= 299; }
  bool is_json() const { return !v.is_null(); }
  // The families that succeed on the status alone: an empty body is a reply
  // without payload, but a page that is not JSON was never the venue's.
  bool json_or_empty() const { return is_json() || trim(text).empty(); }
};

VenueError code_message(const Reply& r, const json::value& code, std::string_view message) {
  return venue_http_error(r.status, fmt::format("{}: {}", json_text(code), message));
}

std::string text_or(const json::value& preferred, const json::value& other) {
  return json_text(preferred.is_string() ? preferred : other);
}

std::string compact(const json::value& v) { return write_json(v); }

// The rule tables below: success -> the payload, failure -> code: message.
Result<json::value> apex_rule(Reply& r) {
  const json::value& data = at(r.v, "data");
  if (!data.is_null() || (r.ok_2xx() && !has(r.v, "code") && r.is_json())) return take(r.v, "data");
  return code_message(r, at(r.v, "code"), json_text(at(r.v, "msg")));
}

Result<json::value> code_msg_rule(Reply& r, bool success, std::string_view payload) {
  if (success) return take(r.v, payload);
  return code_message(r, at(r.v, "code"), json_text(at(r.v, "msg")));
}

Result<json::value> zero_code_rule(Reply& r) {
  return code_msg_rule(r, numerically_zero(at(r.v, "code")) && r.is_json(), "data");
}

Result<json::value> status_only_rule(Reply& r, std::string_view code_key, std::string_view message_key) {
  if (r.ok_2xx() && r.json_or_empty()) return std::move(r.v);
  return code_message(r, at(r.v, code_key), json_text(at(r.v, message_key)));
}

// COIN-M: the status, then the family's verdict on the body (a 2xx refusal
// carries a code); an empty 2xx body is a reply without payload.
Result<json::value> binance_rule(Reply& r) {
  if (!r.ok_2xx() || !r.json_or_empty()) return code_message(r, at(r.v, "code"), json_text(at(r.v, "msg")));
  if (Result<> verdict = check_binance_reply(r.v, BinanceNeeds::verdict); !verdict)
    return venue_http_error(r.status, verdict.error());
  return std::move(r.v);
}

// Gate spot answers some refusals with a 2xx status and its own "label"
// ({"label":"BALANCE_NOT_ENOUGH","message":...}); every answer of its spot
// API has a JSON body, so an empty or foreign 2xx body is no acceptance
// either.
Result<json::value> gate_spot_rule(Reply& r) {
  if (r.ok_2xx() && r.is_json() && !has(r.v, "label")) return std::move(r.v);
  if (has(r.v, "label")) return code_message(r, at(r.v, "label"), json_text(at(r.v, "message")));
  if (trim(r.text).empty()) return venue_http_error(r.status, std::string(tr("пустой ответ")));
  return venue_http_error(r.status, truncate_chars(r.text, kQuotedBodyChars));
}

Result<json::value> bitfinex_rule(Reply& r) {
  const bool error_row = is_text(at(r.v, std::size_t{0}), "error");
  if (!error_row && r.ok_2xx() && r.json_or_empty()) return std::move(r.v);
  return code_message(r, at(r.v, std::size_t{1}), json_text(at(r.v, std::size_t{2})));
}

Result<json::value> bitget_rule(Reply& r) {
  const json::value& code = at(r.v, "code");
  if (is_text(code, "00000")) return take(r.v, "data");
  const std::string code_text = json_text(code);
  const std::string msg = json_text(at(r.v, "msg"));
  if (code_text == "40084") {
    // Chosen by the flag directly: the hint is not in the text table.
    return venue_http_error(
        r.status,
        is_english()
            ? fmt::format("{}: {}. For a Classic account, select Classic in the Bitget connection settings.",
                          code_text, msg)
            : fmt::format("{}: {}. Для аккаунта Classic выбери Classic в настройках подключения Bitget.",
                          code_text, msg));
  }
  return venue_http_error(r.status, fmt::format("{}: {}", code_text, msg));
}

// OKX and BloFin: a "0" envelope can still carry a refused first row.
Result<json::value> first_row_rule(Reply& r, std::string_view row_code, std::string_view row_msg,
                                   bool row_msg_names_failure) {
  const json::value& code = at(r.v, "code");
  const json::value& row = at(at(r.v, "data"), std::size_t{0});
  const bool envelope_ok = is_text(code, "0");
  if (envelope_ok && !is_other_text(at(row, row_code), "0")) return take(r.v, "data");
  if (envelope_ok || (row_msg_names_failure && at(row, row_msg).is_string())) {
    return code_message(r, at(row, row_code), json_text(at(row, row_msg)));
  }
  return code_message(r, code, json_text(at(r.v, "msg")));
}

Result<json::value> cdc_rule(Reply& r) {
  std::optional<std::int64_t> code = integer(at(r.v, "code"));
  if (code && *code == 0) return take(r.v, "result");
  return code_message(r, at(r.v, "code"), json_text(at(r.v, "message")));
}

Result<json::value> coinw_spot_rule(Reply& r) {
  const json::value& code = at(r.v, "code");
  if (json_text(code) == "200") return take(r.v, "data");
  return code_message(r, code, text_or(at(r.v, "msg"), at(r.v, "message")));
}

Result<json::value> coinw_futures_rule(Reply& r) {
  const json::value& code = at(r.v, "code");
  if (has(r.v, "code") && numerically_zero(code) && r.is_json()) return take(r.v, "data");
  return code_message(r, code, text_or(at(r.v, "msg"), at(r.v, "message")));
}

Result<json::value> edgex_rule(Reply& r) {
  const json::value& code = at(r.v, "code");
  if (is_text(code, "SUCCESS")) return take(r.v, "data");
  const json::value& msg = at(r.v, "msg");
  return code_message(r, code, msg.is_string() ? json_text(msg) : compact(at(r.v, "errorParam")));
}

Result<json::value> grvt_rule(Reply& r) {
  if (r.ok_2xx() && !at(r.v, "result").is_null()) return take(r.v, "result");
  return code_message(r, at(r.v, "code"), text_or(at(r.v, "message"), at(r.v, "error")));
}

Result<json::value> htx_rule(Reply& r) {
  std::optional<std::int64_t> code = integer(at(r.v, "code"));
  if (is_text(at(r.v, "status"), "ok") || (code && *code == 200)) return take(r.v, "data");
  return venue_http_error(r.status,
                          fmt::format("{}: {}", field_or(r.v, "err_code", "err-code"), field_or(r.v, "err_msg", "err-msg")));
}

Result<json::value> kraken_futures_rule(Reply& r) {
  if (is_text(at(r.v, "result"), "success")) return std::move(r.v);
  return venue_http_error(r.status, json_text(at(r.v, "error")));
}

Result<json::value> kraken_spot_rule(Reply& r) {
  const json::array* errors = at(r.v, "error").if_array();
  if (errors && errors->empty()) return take(r.v, "result");
  if (!errors) return venue_http_error(r.status, truncate_chars(r.text, kKrakenBodyChars));
  std::string joined;
  for (std::size_t i = 0; i < errors->size(); ++i) {
    if (i) joined.append(", ");
    joined.append(json_text((*errors)[i]));
  }
  return venue_http_error(r.status, std::move(joined));
}

Result<json::value> lbank_rule(Reply& r) {
  const json::value& result = at(r.v, "result");
  const bool ok = (result.is_bool() && result.get_bool()) || is_text(result, "true");
  if (ok) return take(r.v, "data");
  return code_message(r, at(r.v, "error_code"), json_text(at(r.v, "msg")));
}

Result<json::value> lighter_rule(Reply& r) {
  const json::value& code = at(r.v, "code");
  std::optional<std::int64_t> n = integer(code);
  if (r.ok_2xx() && (!n || *n == 0 || *n == 200) && r.is_json()) return std::move(r.v);
  return code_message(r, code, json_text(at(r.v, "message")));
}

Result<json::value> mexc_rule(Reply& r) {
  const json::value& success = at(r.v, "success");
  if (success.is_bool() && success.get_bool()) return take(r.v, "data");
  return code_message(r, at(r.v, "code"), json_text(at(r.v, "message")));
}

Result<json::value> orangex_rule(Reply& r) {
  const json::value& error = at(r.v, "error");
  if (error.is_null() && r.is_json()) return take(r.v, "result");
  return code_message(r, at(error, "code"), json_text(at(error, "message")));
}

Result<json::value> upbit_rule(Reply& r) {
  const json::value& error = at(r.v, "error");
  if (r.ok_2xx() && error.is_null() && r.json_or_empty()) return std::move(r.v);
  return code_message(r, at(error, "name"), json_text(at(error, "message")));
}

Result<json::value> weex_rule(Reply& r) {
  const json::value& success = at(r.v, "success");
  const bool refused = success.is_bool() && !success.get_bool();
  if (!r.ok_2xx() || !r.is_json()) return code_message(r, at(r.v, "code"), json_text(at(r.v, "msg")));
  if (!refused) return std::move(r.v);
  return code_message(r, at(r.v, "errorCode"), json_text(at(r.v, "errorMessage")));
}

Result<json::value> whitebit_rule(Reply& r) {
  const json::value& code = at(r.v, "code");
  if (r.ok_2xx() && (!has(r.v, "code") || numerically_zero(code)) && r.is_json()) return std::move(r.v);
  const json::value& message = at(r.v, "message");
  return code_message(r, code, !message.is_null() ? json_text(message) : compact(at(r.v, "errors")));
}

// XT accepts with a code of 0; a reply without the code (a gateway's 401
// page, a refusal of another shape) is no acceptance.
Result<json::value> xt_spot_rule(Reply& r) {
  const json::value& rc = at(r.v, "rc");
  if (!rc.is_null() && numerically_zero(rc) && r.is_json()) return take(r.v, "result");
  return code_message(r, at(r.v, "mc"), json_text(at(at(r.v, "ma"), std::size_t{0})));
}

Result<json::value> xt_futures_rule(Reply& r) {
  const json::value& code = at(r.v, "returnCode");
  if (!code.is_null() && numerically_zero(code) && r.is_json()) return take(r.v, "result");
  const json::value& error = at(r.v, "error");
  const json::value& msg = at(error, "msg");
  return code_message(r, at(error, "code"), json_text(msg.is_null() ? at(r.v, "msgInfo") : msg));
}

Result<json::value> default_rule(Reply& r) { return code_msg_rule(r, is_text(at(r.v, "code"), "200000"), "data"); }

Result<json::value> apply_rule(Venue family, Reply& r) {
  switch (family) {
    case Venue::apex_usdt: return apex_rule(r);
    case Venue::binance_coinm: return binance_rule(r);
    case Venue::bingx_swap:
    case Venue::bingx_spot:
    case Venue::bitunix_usdt:
    case Venue::bitunix_spot:
    case Venue::phemex_usdt:
    case Venue::phemex_spot: return zero_code_rule(r);
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot: return bitfinex_rule(r);
    case Venue::bitget_usdt:
    case Venue::bitget_spot: return bitget_rule(r);
    case Venue::blofin_usdt: return first_row_rule(r, "code", "msg", false);
    case Venue::cdc_perp:
    case Venue::cdc_spot: return cdc_rule(r);
    case Venue::coinw_spot: return coinw_spot_rule(r);
    case Venue::coinw_usdt: return coinw_futures_rule(r);
    case Venue::edgex_perp: return edgex_rule(r);
    case Venue::gate_usdt: return status_only_rule(r, "label", "message");
    case Venue::gate_spot: return gate_spot_rule(r);
    case Venue::grvt_perp: return grvt_rule(r);
    case Venue::htx_linear:
    case Venue::htx_spot: return htx_rule(r);
    case Venue::kraken_perp: return kraken_futures_rule(r);
    case Venue::kraken_spot: return kraken_spot_rule(r);
    case Venue::lbank_spot: return lbank_rule(r);
    case Venue::lighter_perp: return lighter_rule(r);
    case Venue::mexc_usdt: return mexc_rule(r);
    case Venue::okx_swap:
    case Venue::okx_spot: return first_row_rule(r, "sCode", "sMsg", true);
    case Venue::orangex_usdt: return orangex_rule(r);
    case Venue::upbit_krw:
    case Venue::bithumb_krw: return upbit_rule(r);
    case Venue::weex_usdt:
    case Venue::weex_spot: return weex_rule(r);
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot: return whitebit_rule(r);
    case Venue::xt_spot: return xt_spot_rule(r);
    case Venue::xt_usdt: return xt_futures_rule(r);
    // KuCoin's envelope, and the families without a rule of their own.
    case Venue::kucoin_usdt:
    case Venue::kucoin_spot:
    case Venue::hyperliquid:
    case Venue::hl_spot:
    VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return default_rule(r);
  }
  return default_rule(r);
}

}  // namespace

std::string http_status_text(int status) {
  std::string_view reason = reason_phrase(status);
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

VenueError venue_http_error(int status, std::string message) {
  message.append(" (HTTP ").append(http_status_text(status)).push_back(')');
  return VenueError{std::move(message)};
}

std::string field_or(const json::value& v, std::string_view first, std::string_view second) {
  const json::value* m = json_member(v, first);
  if (m && !m->is_null()) return json_text(*m);
  return json_text(json_member(v, second));
}

Result<> check_binance_reply(const json::value& reply, BinanceNeeds needs) {
  const json::object* o = reply.if_object();
  const json::value* id = o ? o->if_contains("orderId") : nullptr;
  const json::value* code = o ? o->if_contains("code") : nullptr;
  if (!id && code && code->is_number()) {
    const double c = code->to_number<double>();
    if (c != 0 && c != 200) return Error{fmt::format("{}: {}", json_text(*code), json_text(o->if_contains("msg")))};
  }
  if (needs == BinanceNeeds::verdict) return {};
  const json::value* status = o ? o->if_contains("status") : nullptr;
  const json::string* status_text = status ? status->if_string() : nullptr;
  if (id && !id->is_null() && status_text && !status_text->empty()) return {};
  // Nothing says the order exists: a proxy's "{}" or another body of the
  // right syntax is no acceptance.
  const std::string shown = truncate_chars(write_json(reply), kQuotedBodyChars);
  return Error{is_english() ? fmt::format("no orderId/status in the venue's reply: {}", shown)
                            : fmt::format("в ответе биржи нет orderId/status: {}", shown)};
}

Result<json::value> read_binance_reply(int status, std::string_view body, BinanceNeeds needs,
                                       std::initializer_list<std::string_view> hide) {
  Result<json::value> parsed = parse_json_text(body);
  if (!parsed) {
    // The page is masked whole before it is cut, which could leave the
    // start of a key.
    return Error{fmt::format("HTTP {}: {}", http_status_text(status),
                             truncate_chars(utf8_lossy(hide_credentials(std::string(body), hide)), kQuotedBodyChars))};
  }
  if (Result<> verdict = check_binance_reply(*parsed, needs); !verdict)
    return Error{hide_credentials(verdict.error(), hide)};
  return std::move(parsed).value();
}

std::string mask_secret_members(std::string_view body) {
  return mask_members(body, std::numeric_limits<std::size_t>::max() / 2);
}

namespace {

Result<json::value> check_reply(std::string_view venue_id, Venue family, int status, std::string_view body,
                                std::initializer_list<std::string_view> credentials) {
  Reply r{status, {}, {}};
  const std::string text = utf8_lossy(body);
  r.text = text;
  if (platform::env("REVIDE_DEBUG")) dump_reply(venue_id, status, text, credentials);
  // Not JSON (a page, a cut body, nesting past the parser's depth) and the
  // literal null both leave v null.
  if (Result<json::value> parsed = parse_json_text(text); parsed.ok()) r.v = std::move(parsed).value();
  // A Gate spot session signs as the Gate family but reads by its spot API's
  // rule.
  Result<json::value> read = venue_id == "gate_spot" ? gate_spot_rule(r) : apply_rule(family, r);
  // A page that is not the venue's (a portal, a proxy, a CDN) has no code
  // or message to show: it is quoted, so the user sees who answered.
  if (!read && !r.is_json() && !trim(text).empty())
    return venue_http_error(status, truncate_chars(text, kQuotedBodyChars));
  return read;
}

}  // namespace

Result<json::value> check_venue_reply(std::string_view venue_id, Venue family, int status, std::string_view body) {
  return check_reply(venue_id, family, status, body, {});
}

Result<json::value> check_venue_reply(const FuturesSession& session, const Result<HttpResponse>& reply) {
  if (!reply.ok()) return VenueError{reply.error()};
  return check_reply(session.venue_id, session.family, reply->status, reply->body,
                     {session.api_key, session.api_secret, session.api_pass});
}

std::string hide_secrets(std::string text, std::initializer_list<std::string_view> secrets) {
  return mask_credentials(std::move(text), secrets);
}

std::string hide_credentials(std::string text, std::initializer_list<std::string_view> credentials) {
  return mask_credentials(std::move(text), credentials);
}
