#include "shell/credential_mask.h"

#include <array>

namespace {

constexpr std::string_view kMask = "***";
// No venue issues a key, secret or passphrase shorter than this (the
// shortest passphrases allowed are 6 or 7 characters); a value of one to
// three characters, masked, would blot out every word that holds it.
constexpr std::size_t kShortestCredential = 4;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Where a bare value (a header's, a query item's) ends: at a blank, a quote,
// a separator of queries, cookies or JSON, or the backslash of an escape
// ("\r\n" of a head quoted inside a JSON text).
bool ends_value(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '"':
    case '\'':
    case ',':
    case '&':
    case ';':
    case '}':
    case ']':
    case ')':
    case '\\':
    case '<':
    case '>': return true;
    default: return false;
  }
}

std::size_t run_end(std::string_view s, std::size_t at) {
  while (at < s.size() && !ends_value(s[at])) ++at;
  return at;
}

bool is_scheme_word(std::string_view w) {
  std::string l;
  for (char c : w) l.push_back(lower(c));
  return l == "basic" || l == "bearer" || l == "digest" || l == "token";
}

// A bare value after a secret name is masked when it looks like what a
// signature, a derived passphrase or a token is (hex, base64, a long mark):
// 8 characters or more with a digit or one of "+/=%", or 20 or more of any.
// "apikey: invalid" or "header ACCESS-PASSPHRASE: control character" are
// words of a message; the credentials themselves are masked by value anyway.
bool looks_derived(std::string_view v) {
  if (v.size() >= 20) return true;
  if (v.size() < 8) return false;
  for (char c : v) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=' || c == '%') return true;
  }
  return false;
}

// Appends the masked form of the value that starts at s[at]; returns the
// index just past the value as sent.
std::size_t mask_value_at(std::string_view s, std::size_t at, std::string& out) {
  if (at >= s.size()) return at;
  if (s[at] == '"') {
    out.push_back('"');
    out.append(kMask);
    out.push_back('"');
    return json_string_end(s, at);
  }
  if (s[at] == '\\' && at + 1 < s.size() && s[at + 1] == '"') {
    // A JSON text quoted inside another: the value runs to the next \".
    const std::size_t close = s.find("\\\"", at + 2);
    out.append("\\\"").append(kMask).append("\\\"");
    return close == std::string_view::npos ? s.size() : close + 2;
  }
  if (s[at] == '{' || s[at] == '[') {
    // As a JSON text, so a masked body still parses.
    out.push_back('"');
    out.append(kMask);
    out.push_back('"');
    return json_bracket_end(s, at);
  }
  std::size_t end = run_end(s, at);
  // "Authorization: Basic dXNlcjpwYXNz": the scheme stays readable.
  if (end + 1 < s.size() && s[end] == ' ' && !ends_value(s[end + 1]) && is_scheme_word(s.substr(at, end - at))) {
    out.append(s.substr(at, end + 1 - at));
    at = end + 1;
    end = run_end(s, at);
  }
  if (!looks_derived(s.substr(at, end - at))) return at;  // words of a message, not a value
  out.append(kMask);
  return end;
}

// The walk over names: each run of name characters that a secret name spells
// and that a ':' or '=' follows (after a closing quote, plain or escaped, and
// blanks) has its value masked.
std::string mask_named_values(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_name_char(s[i]) || (i > 0 && is_name_char(s[i - 1]))) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && is_name_char(s[end])) ++end;
    out.append(s.substr(i, end - i));
    const bool secret = is_secret_name(s.substr(i, end - i));
    i = end;
    if (!secret) continue;
    std::size_t j = end;
    if (j < s.size() && s[j] == '"') {
      ++j;
    } else if (j + 1 < s.size() && s[j] == '\\' && s[j + 1] == '"') {
      j += 2;
    }
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j >= s.size() || (s[j] != ':' && s[j] != '=')) continue;
    ++j;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    out.append(s.substr(i, j - i));  // the quote, the separator and its blanks as sent
    i = mask_value_at(s, j, out);
  }
  return out;
}

void replace_all(std::string& text, std::string_view value) {
  if (value.empty()) return;
  for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + kMask.size()))
    text.replace(at, value.size(), kMask);
}

// The forms a value takes in a URL ("+" as "%2B") and inside a JSON text
// ('"', '\' and '/' escaped); empty when they equal the value.
std::array<std::string, 2> other_forms(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url, json;
  bool url_differs = false, json_differs = false;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      url.push_back(c);
    } else {
      url_differs = true;
      url.push_back('%');
      url.push_back(kHex[u >> 4]);
      url.push_back(kHex[u & 0xF]);
    }
    if (c == '"' || c == '\\' || c == '/') {
      json_differs = true;
      json.push_back('\\');
    }
    json.push_back(c);
  }
  if (!url_differs) url.clear();
  if (!json_differs) json.clear();
  return {url, json};
}

void mask_value(std::string& text, std::string_view value) {
  if (value.size() < kShortestCredential) return;
  replace_all(text, value);
  for (const std::string& form : other_forms(value)) replace_all(text, form);
}

}  // namespace

bool is_secret_name(std::string_view name) {
  std::string n;
  n.reserve(name.size());
  for (char c : name) {
    if (c == '_' || c == '-' || c == ' ') continue;
    n.push_back(lower(c));
  }
  const std::string_view v = n;
  if (v.empty()) return false;
  for (std::string_view tail : {"token", "secret", "sign", "signature", "password", "passwd", "passphrase", "apikey",
                                "accesskey", "privatekey", "secretkey", "listenkey", "authorization", "cookie"}) {
    if (v.ends_with(tail)) return true;
  }
  for (std::string_view whole : {"key", "mnemonic", "seed", "seeds"}) {
    if (v == whole) return true;
  }
  return false;
}

std::string mask_credentials(std::string text, std::initializer_list<std::string_view> credentials,
                             std::span<const std::string> derived) {
  // Names first: a short credential masked inside a header's name would
  // hide the name from the walk.
  std::string out = mask_named_values(text);
  for (std::string_view value : credentials) mask_value(out, value);
  for (const std::string& value : derived) mask_value(out, value);
  return out;
}

std::size_t json_string_end(std::string_view s, std::size_t at) {
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

std::size_t json_bracket_end(std::string_view s, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t i = at; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      i = json_string_end(s, i) - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}
