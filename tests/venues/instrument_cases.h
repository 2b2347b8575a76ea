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

// Calls `visit` with copies of `root` in which one node at a time (the root
// included, every member and element below it) is replaced by a value of
// another kind: null, a bool, a text number, a non-number text, an empty
// array and object, huge, negative and fractional numbers), and once with
// the node left out. Readers must take every one of them without a crash.
inline void for_each_mutation(const boost::json::value& root,
                              const std::function<void(const boost::json::value&)>& visit) {
  const boost::json::value kinds[] = {
      nullptr, true, false, "7", "x", "", boost::json::array(), boost::json::object(),
      1e308, -1e308, -1, 0, 2.5, std::int64_t(9007199254740993), "nan", "-inf"};
  // Paths as sequences of steps into the tree, gathered first.
  std::vector<std::vector<boost::json::string>> paths;
  std::function<void(const boost::json::value&, std::vector<boost::json::string>&)> walk =
      [&](const boost::json::value& v, std::vector<boost::json::string>& path) {
        paths.push_back(path);
        if (const boost::json::object* o = v.if_object()) {
          for (const auto& kv : *o) {
            path.emplace_back(kv.key());
            walk(kv.value(), path);
            path.pop_back();
          }
        } else if (const boost::json::array* a = v.if_array()) {
          for (std::size_t i = 0; i < a->size(); ++i) {
            path.emplace_back("#" + std::to_string(i));
            walk((*a)[i], path);
            path.pop_back();
          }
        }
      };
  std::vector<boost::json::string> start;
  walk(root, start);
  auto descend = [](boost::json::value* at, const boost::json::string& step) {
    if (boost::json::object* o = at->if_object()) return &(*o)[step];
    return &at->as_array().at(std::stoul(std::string(step.subview(1))));
  };
  for (const auto& path : paths) {
    for (const boost::json::value& kind : kinds) {
      boost::json::value copy = root;
      boost::json::value* at = &copy;
      for (const boost::json::string& step : path) at = descend(at, step);
      *at = kind;
      visit(copy);
    }
    // The node left out altogether: a missing member, a shorter list.
    if (path.empty()) continue;
    boost::json::value copy = root;
    boost::json::value* parent = &copy;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) parent = descend(parent, path[i]);
    if (boost::json::object* o = parent->if_object()) {
      o->erase(path.back());
    } else {
      boost::json::array& a = parent->as_array();
      a.erase(a.begin() + static_cast<std::ptrdiff_t>(std::stoul(std::string(path.back().subview(1)))));
    }
    visit(copy);
  }
}

}  // namespace instrument_cases
