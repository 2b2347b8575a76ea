/*
 * Filters for rows of parsed venue JSON and for plain texts. The row tests use Boost.JSON's if_
 * accessors, which give null when the kind differs, so a row of another shape counts as false
 * instead of throwing. Texts are compared byte for byte, with case significant.
 */
#include "trade/reads/predicates.h"

#include <algorithm>
#include <iterator>

namespace {

bool is_text(const json::value& v, std::string_view text) {
  const json::string* s = v.if_string();
  return s && *s == text;
}

}  // namespace

bool is_bitfinex_exchange_limit_row(const json::value& row) {
  const json::array* a = row.if_array();
  // The size test must stay first: operator[] needs an index within the array, and 9 elements is
  // the smallest row that has a [8].
  return a && a->size() > 8 && is_text((*a)[8], "EXCHANGE LIMIT");
}

bool is_bitfinex_exchange_wallet(const json::value& row) {
  const json::array* a = row.if_array();
  return a && !a->empty() && is_text(a->front(), "exchange");
}

bool is_buyer_fill(const json::value& row) {
  const json::object* o = row.if_object();
  const json::value* flag = o ? o->if_contains("isBuyer") : nullptr;
  const bool* b = flag ? flag->if_bool() : nullptr;
  return b && *b;
}

bool is_plain_param(std::string_view text) { return !text.empty() && !text.starts_with("command="); }

// "_PERP" is itself 5 bytes: the suffix test is the length test too.
bool is_perp_symbol(std::string_view text) { return text.ends_with("_PERP"); }

bool is_mexc_family_spot(std::string_view venue_id) { return venue_id == "mexc_spot" || venue_id == "ourbit_spot"; }

std::vector<std::string> non_empty_texts(std::vector<std::string> texts) {
  std::erase_if(texts, [](const std::string& t) { return t.empty(); });
  return texts;
}

// The result holds views, not copies, so the characters behind `texts` must outlive it.
std::vector<std::string_view> non_empty_views(std::span<const std::string_view> texts) {
  std::vector<std::string_view> out;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(out), [](std::string_view t) { return !t.empty(); });
  return out;
}
