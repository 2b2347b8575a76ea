#include "shell/json_parse.h"

#include "shell/text.h"

#include <boost/json/parser.hpp>
#include <boost/json/stream_parser.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <string>

// Boost.JSON says "syntax error" for nearly everything. The texts callers
// show (and tests and users compare) name what was expected and where, in the
// wording of the serde_json parser the rest of the venue tooling speaks:
// "expected `,` or `]` at line 1 column 7". So when Boost.JSON refuses a body,
// this scanner walks it again the way that parser does and reports its first
// complaint at the same position: line from 1, column = bytes since the last
// newline, taken either at the offending byte (peek errors) or just before it.

namespace {

constexpr int kMaxJsonDepth = 127;  // the 128th open bracket is refused

class JsonErrorScanner {
 public:
  explicit JsonErrorScanner(std::string_view s) : s_(s) {}

  // The error text, or "" when the scanner finds the body acceptable.
  std::string run() {
    if (!value()) return error_;
    if (skip_ws()) fail_peek("trailing characters");
    return error_;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = kMaxJsonDepth + 1;
  std::string error_;

  // Position of byte offset `at` as "line L column C".
  std::string position(std::size_t at) const {
    std::size_t line = 1, start = 0;
    for (std::size_t k = 0; k < at; ++k) {
      if (s_[k] == '\n') {
        ++line;
        start = k + 1;
      }
    }
    return fmt::format("line {} column {}", line, at - start);
  }
  bool fail_at(std::string_view what, std::size_t at) {
    error_ = fmt::format("{} at {}", what, position(at));
    return false;
  }
  // Errors found while looking at the next byte: reported just past it.
  bool fail_peek(std::string_view what) { return fail_at(what, std::min(s_.size(), i_ + 1)); }
  // Errors found after consuming the offending byte.
  bool fail(std::string_view what) { return fail_at(what, i_); }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  // Skips white space; true when a byte follows.
  bool skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    return i_ < s_.size();
  }

  bool value() {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    switch (peek()) {
      case 'n': ++i_; return ident("ull");
      case 't': ++i_; return ident("rue");
      case 'f': ++i_; return ident("alse");
      case '-': ++i_; return number();
      case '"': ++i_; return string();
      case '[': return array();
      case '{': return object();
      default:
        if (peek() >= '0' && peek() <= '9') return number();
        return fail_peek("expected value");
    }
  }

  bool ident(std::string_view rest) {
    for (char c : rest) {
      if (at_end()) return fail("EOF while parsing a value");
      if (s_[i_++] != c) return fail("expected ident");
    }
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const std::size_t start = (i_ > 0 && s_[i_ - 1] == '-') ? i_ - 1 : i_;
    if (at_end()) return fail("EOF while parsing a value");
    char first = s_[i_++];
    if (first == '0') {
      if (!at_end() && digit(peek())) return fail_peek("invalid number");
    } else if (digit(first)) {
      while (!at_end() && digit(peek())) ++i_;
    } else {
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      bool any = false;
      while (!at_end() && digit(peek())) {
        ++i_;
        any = true;
      }
      if (!any) return fail_peek(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit(s_[i_++])) return fail("invalid number");
      while (!at_end() && digit(peek())) ++i_;
    }
    // A number the parser cannot hold as a double is refused, not made infinite.
    std::string text(s_.substr(start, i_ - start));
    if (std::isinf(std::strtod(text.c_str(), nullptr))) return fail("number out of range");
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; -1 when the text fails (error_ set).
  int hex4() {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      fail("EOF while parsing a string");
      return -1;
    }
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(s_[i_++]);
      if (h < 0) {
        fail("invalid escape");
        return -1;
      }
      n = n * 16 + h;
    }
    return n;
  }

  bool escape() {
    if (at_end()) return fail("EOF while parsing a string");
    char c = s_[i_++];
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    int n = hex4();
    if (n < 0) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) return true;
    // A leading surrogate must be followed by "\u" and a trailing one.
    if (at_end()) return fail("EOF while parsing a string");
    if (s_[i_++] != '\\') return fail("unexpected end of hex escape");
    if (at_end()) return fail("EOF while parsing a string");
    if (s_[i_++] != 'u') return fail("unexpected end of hex escape");
    int n2 = hex4();
    if (n2 < 0) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
    return true;
  }

  // After the opening quote, through the closing one.
  bool string() {
    const std::size_t start = i_;
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        std::string_view raw = s_.substr(start, i_ - start);
        ++i_;
        if (!is_valid_utf8(raw)) return fail("invalid unicode code point");
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (!escape()) return false;
      } else if (c < 0x20) {
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else {
        ++i_;
      }
    }
  }

  bool enter() {
    if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
    ++i_;
    return true;
  }

  bool array() {
    if (!enter()) return false;
    for (bool first = true;; first = false) {
      if (!skip_ws()) return fail_peek("EOF while parsing a list");
      if (peek() == ']') break;
      if (!first) {
        if (peek() != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        if (!skip_ws()) return fail_peek("EOF while parsing a value");
        if (peek() == ']') return fail_peek("trailing comma");
      }
      if (!value()) return false;
    }
    ++i_;
    ++depth_left_;
    return true;
  }

  bool object() {
    if (!enter()) return false;
    for (bool first = true;; first = false) {
      if (!skip_ws()) return fail_peek("EOF while parsing an object");
      if (peek() == '}') break;
      if (!first) {
        if (peek() != ',') return fail_peek("expected `,` or `}`");
        ++i_;
        if (!skip_ws()) return fail_peek("EOF while parsing a value");
        if (peek() == '}') return fail_peek("trailing comma");
      }
      if (peek() != '"') return fail_peek("key must be a string");
      ++i_;
      if (!string()) return false;
      if (!skip_ws()) return fail_peek("EOF while parsing an object");
      if (peek() != ':') return fail_peek("expected `:`");
      ++i_;
      if (!value()) return false;
    }
    ++i_;
    ++depth_left_;
    return true;
  }
};

}  // namespace

Result<json::value> parse_json_body(std::string_view body) {
  Result<json::value> v = parse_json_text(body);
  if (v.ok()) return v;
  return Error{fmt::format("{}: {}", v.error(), truncate_chars(utf8_lossy(body), 120))};
}

Result<json::value> parse_json_text(std::string_view body) {
  json::parse_options opts;
  opts.max_depth = kMaxJsonDepth;
  json::stream_parser parser({}, opts);
  boost::system::error_code ec;
  std::size_t used = parser.write(body.data(), body.size(), ec);
  if (!ec) parser.finish(ec);
  if (!ec) return parser.release();

  std::string text = JsonErrorScanner(body).run();
  if (text.empty()) {
    // Boost.JSON refused what the scanner accepts (one of its own limits):
    // its message, placed where it stopped.
    std::size_t line = 1, start = 0;
    for (std::size_t k = 0; k < used && k < body.size(); ++k) {
      if (body[k] == '\n') {
        ++line;
        start = k + 1;
      }
    }
    text = fmt::format("{} at line {} column {}", ec.message(), line, std::min(used, body.size()) - start);
  }
  return Error{std::move(text)};
}
