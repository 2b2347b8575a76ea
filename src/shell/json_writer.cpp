#include "shell/json_writer.h"

#include "shell/json.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

struct Writer {
  std::string& out;
  bool pretty;
  bool sorted;

  void newline(int depth) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void value(const json::value& v, int depth) {
    switch (v.kind()) {
      case json::kind::null: out.append("null"); break;
      case json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); break;
      case json::kind::int64: {
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v.get_int64()).ptr);
        break;
      }
      case json::kind::uint64: {
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v.get_uint64()).ptr);
        break;
      }
      case json::kind::double_: {
        char buf[32];
        out.append(buf, format_double(v.get_double(), buf));
        break;
      }
      case json::kind::string: write_json_string(out, v.get_string()); break;
      case json::kind::array: array(v.get_array(), depth); break;
      case json::kind::object: object(v.get_object(), depth); break;
    }
  }

  void array(const json::array& a, int depth) {
    if (a.empty()) {
      out.append("[]");
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const json::value& item : a) {
      if (!first) out.push_back(',');
      first = false;
      if (pretty) newline(depth + 1);
      value(item, depth + 1);
    }
    if (pretty) newline(depth);
    out.push_back(']');
  }

  void member(const json::key_value_pair& kv, int depth, bool first) {
    if (!first) out.push_back(',');
    if (pretty) newline(depth + 1);
    write_json_string(out, kv.key());
    out.push_back(':');
    if (pretty) out.push_back(' ');
    value(kv.value(), depth + 1);
  }

  void object(const json::object& o, int depth) {
    if (o.empty()) {
      out.append("{}");
      return;
    }
    out.push_back('{');
    if (sorted) {
      std::vector<const json::key_value_pair*> order;
      order.reserve(o.size());
      for (const json::key_value_pair& kv : o) order.push_back(&kv);
      std::sort(order.begin(), order.end(),
                [](auto* a, auto* b) { return a->key() < b->key(); });
      for (std::size_t i = 0; i < order.size(); ++i) member(*order[i], depth, i == 0);
    } else {
      bool first = true;
      for (const json::key_value_pair& kv : o) {
        member(kv, depth, first);
        first = false;
      }
    }
    if (pretty) newline(depth);
    out.push_back('}');
  }
};

}  // namespace

void write_json_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);  // UTF-8 passes through unescaped
        }
    }
  }
  out.push_back('"');
}

void write_json_to(std::string& out, const json::value& v, JsonStyle style) {
  Writer{out, style == JsonStyle::pretty, true}.value(v, 0);
}

std::string write_json(const json::value& v, JsonStyle style) {
  std::string out;
  write_json_to(out, v, style);
  return out;
}

std::string write_json_in_order(const json::value& v, JsonStyle style) {
  std::string out;
  Writer{out, style == JsonStyle::pretty, false}.value(v, 0);
  return out;
}

std::string json_quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  write_json_string(out, s);
  return out;
}
