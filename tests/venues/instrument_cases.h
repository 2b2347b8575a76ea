// Table cases for the instrument readers: a reply and the records it must
// give (numbers compared within rounding), and a mutator that damages a real
// reply node by node. Loaders run against the mock through
// instrument_reader_support.h.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace instrument_cases {

// One reply of a venue and the records its reader must give, in reply order.
struct Case {
  const char* name;
  Venue venue;
  std::string reply;
  std::vector<Instrument> want;
};

// Texts compare exactly; the two numbers within a relative 1e-12, since a
// step times a contract size need not be the nearest double of the product.
inline void expect_same(const Instrument& got, const Instrument& want) {
  EXPECT_EQ(got.symbol, want.symbol);
  EXPECT_EQ(got.base, want.base);
  EXPECT_EQ(got.tick, want.tick);
  EXPECT_EQ(got.step, want.step);
  EXPECT_NEAR(got.min_qty, want.min_qty, 1e-12 * std::fabs(want.min_qty)) << "min_qty";
  EXPECT_NEAR(got.contract_size, want.contract_size, 1e-12 * std::fabs(want.contract_size))
      << "contract_size";
  EXPECT_EQ(got.max_leverage, want.max_leverage);
}

template <class Reader>
void check_cases(Reader read, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boost::system::error_code ec;
    boost::json::value reply = boost::json::parse(c.reply, ec);
    ASSERT_FALSE(ec) << "fixture does not parse: " << c.reply;
    std::vector<Instrument> got = read(c.venue, reply);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      expect_same(got[i], c.want[i]);
    }
  }
}

// What every record promises whatever the reply held.
inline void expect_sound(const std::vector<Instrument>& list, std::string_view what) {
  for (const Instrument& r : list) {
    EXPECT_FALSE(r.tick.empty()) << what;
    EXPECT_FALSE(r.step.empty()) << what;
    EXPECT_GE(r.max_leverage, 1u) << what << ": " << r.symbol;
  }
}

// Values a venue may put where another type belongs.
inline std::vector<json::value> replacements(const json::value& original) {
  std::vector<json::value> out = {nullptr, true, false, "", "x", "7", "0", "-1", "nan", "-inf", "1e400",
                                  " 1", json::array(), json::object(), 0, -1, 2.5, -0.0, 1e308, -1e308,
                                  std::int64_t(-9223372036854775807 - 1), std::uint64_t(18446744073709551615u),
                                  json::array{nullptr}, json::array{1, 2}};
  // The same value in another type: a number as its text, a numeric text as
  // a number, an object as the array of its values, an array as an object.
  if (original.is_number()) out.emplace_back(json::serialize(original));
  if (const json::string* s = original.if_string()) {
    boost::system::error_code ec;
    json::value n = json::parse(*s, ec);
    if (!ec && n.is_number()) out.push_back(n);
    if (s->size() > 1) out.emplace_back(s->subview(0, s->size() / 2));  // a text cut short
    out.emplace_back(std::string(*s) + " ");
  }
  if (const json::object* o = original.if_object()) {
    json::array values;
    for (const auto& kv : *o) values.push_back(kv.value());
    out.emplace_back(std::move(values));
  }
  if (const json::array* a = original.if_array()) {
    json::object keyed;
    for (std::size_t i = 0; i < a->size(); ++i) keyed[std::to_string(i)] = (*a)[i];
    out.emplace_back(std::move(keyed));
    if (a->size() > 1) out.emplace_back(json::array(a->begin(), a->begin() + 1));  // a list cut short
  }
  return out;
}

// Calls `visit` with every copy of `root` that has one node changed: each
// replacement in place of it, and (below the root) the node left out: a
// missing member, a shorter list. Readers must take every one of them
// without a crash.
inline void for_each_mutation(const json::value& root, const std::function<void(const json::value&)>& visit) {
  // Nodes are addressed by their index in a depth-first walk, so each copy
  // can find "the same" node again.
  std::size_t count = 0;
  std::function<void(const json::value&)> count_nodes = [&](const json::value& v) {
    ++count;
    if (const json::object* o = v.if_object())
      for (const auto& kv : *o) count_nodes(kv.value());
    if (const json::array* a = v.if_array())
      for (const json::value& e : *a) count_nodes(e);
  };
  count_nodes(root);

  // Calls `at(node, parent_object, key, parent_array, index)` on node n.
  auto find = [](json::value& v, std::size_t n, auto&& at) {
    std::size_t seen = 0;
    std::function<bool(json::value&, json::object*, std::string_view, json::array*, std::size_t)> walk =
        [&](json::value& node, json::object* po, std::string_view key, json::array* pa, std::size_t idx) {
          if (seen++ == n) {
            at(node, po, key, pa, idx);
            return true;
          }
          if (json::object* o = node.if_object())
            for (auto& kv : *o)
              if (walk(kv.value(), o, kv.key(), nullptr, 0)) return true;
          if (json::array* a = node.if_array())
            for (std::size_t i = 0; i < a->size(); ++i)
              if (walk((*a)[i], nullptr, {}, a, i)) return true;
          return false;
        };
    walk(v, nullptr, {}, nullptr, 0);
  };

  for (std::size_t n = 0; n < count; ++n) {
    json::value probe = root;
    std::vector<json::value> kinds;
    find(probe, n, [&](json::value& node, auto*, std::string_view, auto*, std::size_t) {
      kinds = replacements(node);
    });
    for (const json::value& kind : kinds) {
      json::value copy = root;
      find(copy, n, [&](json::value& node, auto*, std::string_view, auto*, std::size_t) { node = kind; });
      visit(copy);
    }
    if (n == 0) continue;
    json::value copy = root;
    find(copy, n, [&](json::value&, json::object* po, std::string_view key, json::array* pa, std::size_t idx) {
      if (po) po->erase(std::string(key));
      if (pa) pa->erase(pa->begin() + static_cast<std::ptrdiff_t>(idx));
    });
    visit(copy);
  }
}

}  // namespace instrument_cases
